// The command line: options, default output path, exit status, and what
// goes to standard output and standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "Korvanec.h"
#include "TempDir.h"

namespace {

struct Outcome {
  int Status;
  std::string Out;
  std::string Err;
};

Outcome Korvanec(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int status = RealMain(args, out, err);
  return {status, out.str(), err.str()};
}

const std::string kGood = "tokens a 'a' grammar S -> a ;";
const std::string kDone = "Parsing...\nGenerating code...\nDone.\n\n";

TEST(Korvanec, DefaultOutputPath) {
  EXPECT_EQ(DefaultOutputPath("calc.grm"), "calc.pas");
  EXPECT_EQ(DefaultOutputPath("dir.v2/calc"), "dir.v2/calc.pas");
  EXPECT_EQ(DefaultOutputPath("a/b.c.grm"), "a/b.c.pas");
  EXPECT_EQ(DefaultOutputPath(".grammar"), ".grammar.pas");
  EXPECT_EQ(DefaultOutputPath("calc"), "calc.pas");
}

TEST(Korvanec, CompilesBesideTheGrammarByDefault) {
  TempDir dir;
  const std::string grammar = dir.Write("calc.grm", kGood);
  Outcome o = Korvanec({grammar});
  EXPECT_EQ(o.Status, ExitSuccess);
  EXPECT_EQ(o.Out, kDone);
  EXPECT_EQ(o.Err, "");
  EXPECT_NE(TempDir::Read(dir.File("calc.pas")).find("function TParser.S: TSNode;"), std::string::npos);
}

TEST(Korvanec, OutputAndNodesOptionsInEveryForm) {
  TempDir dir;
  const std::string grammar = dir.Write("g.grm", kGood);
  const std::vector<std::vector<std::string>> forms = {
      {"-o", dir.File("x.pas"), "-n", "3", grammar},
      {"--output", dir.File("x.pas"), "--nodes", "3", grammar},
      {grammar, "--output=" + dir.File("x.pas"), "--nodes=3"},
      {"-n", "3", "-o", dir.File("x.pas"), "--", grammar},
  };
  for (const auto& args : forms) {
    std::filesystem::remove(dir.File("x.pas"));
    Outcome o = Korvanec(args);
    EXPECT_EQ(o.Status, ExitSuccess) << o.Err;
    EXPECT_NE(TempDir::Read(dir.File("x.pas")).find("  node1, node2, node3: TNode;"), std::string::npos);
  }
}

TEST(Korvanec, UsageErrorsTouchNothing) {
  TempDir dir;
  const std::string grammar = dir.Write("g.grm", kGood);
  const std::string out = dir.File("g.pas");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-x", grammar},
      {"-n", "0", grammar},
      {"-n", "9", grammar},
      {"-n", "two", grammar},
      {"-n", "2x", grammar},
      {"--nodes=", grammar},
      {grammar, "-n"},
      {grammar, "-o"},
      {"-o", "", grammar},
      {grammar, "other.grm"},
  };
  for (const auto& args : cases) {
    Outcome o = Korvanec(args);
    EXPECT_EQ(o.Status, ExitUsage);
    EXPECT_EQ(o.Out, "");
    EXPECT_EQ(std::count(o.Err.begin(), o.Err.end(), '\n'), 1) << o.Err;
    EXPECT_EQ(o.Err.rfind("korvanec: ", 0), 0u) << o.Err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(Korvanec, HelpAndVersion) {
  Outcome help = Korvanec({"--help"});
  EXPECT_EQ(help.Status, ExitSuccess);
  EXPECT_EQ(help.Out.rfind("Usage: korvanec [-o FILE] [-n N] GRAMMAR\n", 0), 0u);
  Outcome version = Korvanec({"--version"});
  EXPECT_EQ(version.Status, ExitSuccess);
  EXPECT_EQ(version.Out, "korvanec (Korvane) 1.0\n");
}

TEST(Korvanec, FailuresAddOneLineForEditors) {
  TempDir dir;
  struct Case {
    std::string Grammar;
    std::string Log;
    std::string ErrSuffix;
  } cases[] = {
      {"tokens\n  A 'a'\ngrammar\n  S -> A ) ;\n",
       "Parsing...\nSyntax error on line 4:\n\n  S -> A ) ;\n        ^^\n\n", ":4:9: error: Syntax error.\n"},
      {"tokens a 'a' grammar P -> P a ;", "Parsing...\nProduction 'P' is left-recursive.\n\n",
       ": error: Production 'P' is left-recursive.\n"},
      {"tokens a 'a' grammar S -> a u ;",
       "Parsing...\nGenerating code...\nSemantic error - undefined production 'u'.\n\n",
       ": error: Semantic error - undefined production 'u'.\n"},
  };
  for (const Case& c : cases) {
    const std::string grammar = dir.Write("g.grm", c.Grammar);
    Outcome o = Korvanec({grammar});
    EXPECT_EQ(o.Status, ExitFailure);
    EXPECT_EQ(o.Out, c.Log);
    EXPECT_EQ(o.Err, grammar + c.ErrSuffix);
  }
}

TEST(Korvanec, MissingGrammar) {
  TempDir dir;
  const std::string grammar = dir.File("none.grm");
  Outcome o = Korvanec({grammar});
  const std::string message =
      "Unable to open input file \"" + grammar + "\" for scanning.  File \"" + grammar + "\" does not exist.";
  EXPECT_EQ(o.Status, ExitFailure);
  EXPECT_EQ(o.Out, "Parsing...\n" + message + "\n\n");
  EXPECT_EQ(o.Err, grammar + ": error: " + message + "\n");
}

TEST(Korvanec, OutputThatCannotBeCreated) {
  TempDir dir;
  const std::string grammar = dir.Write("g.grm", kGood);
  const std::string out = dir.File("no/such/dir/g.pas");
  Outcome o = Korvanec({"-o", out, grammar});
  EXPECT_EQ(o.Status, ExitFailure);
  EXPECT_EQ(o.Out, "");
  EXPECT_EQ(o.Err, grammar + ": error: Cannot create file \"" + out + "\": No such file or directory.\n");

  Outcome same = Korvanec({"-o", grammar, grammar});
  EXPECT_EQ(same.Status, ExitFailure);
  EXPECT_EQ(same.Err, grammar + ": error: The parser file \"" + grammar + "\" is the grammar file itself.\n");
  EXPECT_EQ(TempDir::Read(grammar), kGood);
}

}  // namespace
