// The command line: options, default output path, exit status, and what
// goes to standard output and standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Korvanec.h"
#include "TempDir.h"

namespace {

// What one run leaves behind: the exit status and the whole text of both streams, kept apart so
// that a test can tell the log from the findings.
struct Outcome {
  int Status;
  std::string Out;
  std::string Err;
};

// Runs the command in this process through RealMain, with string streams in place of the real
// ones. The streams are local, so no text carries over from one run to the next. The default
// environment stands for no terminal, and so output has no colour unless a test asks for it.
Outcome Korvanec(const std::vector<std::string>& args, const KorvanecEnvironment& environment = {}) {
  std::ostringstream out, err;
  int status = RealMain(args, out, err, environment);
  return {status, out.str(), err.str()};
}

// Without a newline, find gives npos and substr then returns the whole text, so a one-line report
// needs no special case.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// rfind with position 0 can match at index 0 and nowhere else, so a prefix found later in the text
// does not count.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The one token is declared and used, so this grammar yields no finding; tests that expect an
// empty standard error depend on that.
const std::string kGood = "tokens a 'a' grammar S -> a ;";
// Good, but for a token that no production uses.
const std::string kUnusedToken = "tokens a 'a' b 'b' grammar S -> a ;";
// The complete log of a successful run. A failed run stops after the phase it was in, and its
// message takes the place of the remaining lines.
const std::string kDone = "Parsing...\nGenerating code...\nDone.\n\n";

TEST(Korvanec, DefaultOutputPath) {
  EXPECT_EQ(DefaultOutputPath("calc.grm"), "calc.pas");
  // The dot belongs to the folder, not to the file name, so nothing is cut off and .pas is added.
  EXPECT_EQ(DefaultOutputPath("dir.v2/calc"), "dir.v2/calc.pas");
  EXPECT_EQ(DefaultOutputPath("a/b.c.grm"), "a/b.c.pas");
  // A leading dot starts a hidden file's name and is not an extension; treating it as one would
  // give just ".pas".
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
  // An exit status of 0 does not prove that a parser was written; the function generated for
  // production S does.
  EXPECT_NE(TempDir::Read(dir.File("calc.pas")).find("function TParser.S: TSNode;"), std::string::npos);
}

TEST(Korvanec, OutputAndNodesOptionsInEveryForm) {
  TempDir dir;
  const std::string grammar = dir.Write("g.grm", kGood);
  // The same request in short, long and joined spelling, with the grammar before or after the
  // options, and with "--" ending the options.
  const std::vector<std::vector<std::string>> forms = {
      {"-o", dir.File("x.pas"), "-n", "3", grammar},
      {"--output", dir.File("x.pas"), "--nodes", "3", grammar},
      {grammar, "--output=" + dir.File("x.pas"), "--nodes=3"},
      {"-n", "3", "-o", dir.File("x.pas"), "--", grammar},
  };
  for (const auto& args : forms) {
    // The forms share one output path, so a file left by the form before would hide one that
    // writes nothing.
    std::filesystem::remove(dir.File("x.pas"));
    Outcome o = Korvanec(args);
    EXPECT_EQ(o.Status, ExitSuccess) << o.Err;
    // The node count is visible in the generated code as the number of variables declared: 3 gives
    // node1 to node3.
    EXPECT_NE(TempDir::Read(dir.File("x.pas")).find("  node1, node2, node3: TNode;"), std::string::npos);
  }
}

TEST(Korvanec, UsageErrorsTouchNothing) {
  TempDir dir;
  const std::string grammar = dir.Write("g.grm", kGood);
  const std::string out = dir.File("g.pas");
  // The grammar is a good one, so a refusal can come only from the arguments. The node count shows
  // the kinds of bad value: 0 and 9 are out of range, "two" is no number, "2x" has text after the
  // number, and the value may also be empty or absent.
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
      {"-Wbogus", grammar},
      {"-Wno-bogus", grammar},
      {"-W", grammar},
      {"-Wno-", grammar},
      {"-Werror=first-follow", grammar},
      {"-WFirst-follow", grammar},
      {"--diagnostics-format=xml", grammar},
      {"--diagnostics-format=", grammar},
      {grammar, "--diagnostics-format"},
      {"-fdiagnostics-color=sometimes", grammar},
      {"-fdiagnostics-color=", grammar},
      {"--quiet=yes", grammar},
      {"--try", grammar, "in.txt", "more.txt"},
      {"--try", "--tree=xml", grammar},
      {"--try", "--diagrams", "d.html", grammar},
      {"--diagrams-format=png", "--diagrams", "d.html", grammar},
      {"--diagrams=", grammar},
  };
  for (const auto& args : cases) {
    Outcome o = Korvanec(args);
    EXPECT_EQ(o.Status, ExitUsage);
    // Not even "Parsing..." appears, so the arguments are refused before any work starts.
    EXPECT_EQ(o.Out, "");
    // Exactly one newline means a message of one line, with no usage text after it.
    EXPECT_EQ(std::count(o.Err.begin(), o.Err.end(), '\n'), 1) << o.Err;
    EXPECT_EQ(o.Err.rfind("korvanec: ", 0), 0u) << o.Err;
    // g.pas is the default output for g.grm, so it would be there if the run had gone ahead in
    // spite of the error.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST(Korvanec, OptionsApplyInOrder) {
  // The enabled warnings, by name, for comparison.
  auto enabled = [](const TWarningSet& set) {
    // Joins the names in index order. The cast from index to TWarning requires WarningNames to
    // follow the order of the enumeration, and a list written out in a case must keep that order
    // too.
    std::string names;
    for (std::size_t i = 0; i < WarningNames.size(); ++i)
      if (set.Has(static_cast<TWarning>(i))) names += (names.empty() ? "" : ",") + std::string(WarningNames[i]);
    return names;
  };
  // Computed, so most cases need no change when a warning is added. The case that turns off two
  // warnings spells out the rest and does need the new name.
  const std::string all = enabled(TWarningSet::All());
  // The member initializers are the expected defaults of the options, so a case names just what
  // its arguments change, up to the last field it needs.
  struct Case {
    std::vector<std::string> Args;
    // Later options act on the result of earlier ones: "-w -Wfirst-follow" empties the set and
    // puts one warning back, while the reverse order ends with the empty set.
    std::string Warnings;
    bool AsErrors = false;
    TDiagnosticsFormat Format = TDiagnosticsFormat::Text;
    TColorMode Color = TColorMode::Auto;
    bool Check = false;
    bool Quiet = false;
  } cases[] = {
      {{"g.grm"}, all},
      {{"-w", "g.grm"}, ""},
      {{"-w", "-Wfirst-follow", "g.grm"}, "first-follow"},
      {{"-Wfirst-follow", "-w", "g.grm"}, ""},
      {{"-Wno-duplicate", "-Wduplicate", "g.grm"}, all},
      {{"-Wno-first-first", "-Wno-node-count", "g.grm"},
       "first-follow,empty-loop,unreachable,unused-token,duplicate,nonterminating,missing-label,pascal-name,"
       "plus-means-optional,shadowed-token,unproduced-token,description-literal,longest-match"},
      {{"-Werror", "g.grm"}, all, true},
      {{"-Werror", "-Wno-error", "g.grm"}, all, false},
      {{"--diagnostics-format=json", "g.grm"}, all, false, TDiagnosticsFormat::Json},
      {{"--diagnostics-format", "sarif", "g.grm"}, all, false, TDiagnosticsFormat::Sarif},
      {{"--diagnostics-format=sarif", "--diagnostics-format=text", "g.grm"}, all, false, TDiagnosticsFormat::Text},
      {{"-fdiagnostics-color=always", "g.grm"}, all, false, TDiagnosticsFormat::Text, TColorMode::Always},
      {{"-fdiagnostics-color=never", "g.grm"}, all, false, TDiagnosticsFormat::Text, TColorMode::Never},
      {{"-fdiagnostics-color=never", "-fdiagnostics-color=auto", "g.grm"}, all},
      {{"-fdiagnostics-color", "g.grm"}, all, false, TDiagnosticsFormat::Text, TColorMode::Always},
      {{"-fno-diagnostics-color", "g.grm"}, all, false, TDiagnosticsFormat::Text, TColorMode::Never},
      {{"--check", "-q", "g.grm"}, all, false, TDiagnosticsFormat::Text, TColorMode::Auto, true, true},
      {{"--quiet", "g.grm"}, all, false, TDiagnosticsFormat::Text, TColorMode::Auto, false, true},
  };
  for (const Case& c : cases) {
    // Fresh for each case, because ParseArguments changes the options it is given and settings
    // from the previous case would otherwise remain.
    KorvanecOptions options;
    std::string error;
    ASSERT_TRUE(ParseArguments(c.Args, options, error)) << c.Args[0] << ": " << error;
    EXPECT_EQ(options.Grammar, "g.grm");
    EXPECT_EQ(enabled(options.Warnings), c.Warnings) << c.Args[0];
    EXPECT_EQ(options.WarningsAsErrors, c.AsErrors) << c.Args[0];
    EXPECT_EQ(options.Format, c.Format) << c.Args[0];
    EXPECT_EQ(options.Color, c.Color) << c.Args[0];
    EXPECT_EQ(options.Check, c.Check) << c.Args[0];
    EXPECT_EQ(options.Quiet, c.Quiet) << c.Args[0];
  }
}

TEST(Korvanec, ColourWhenAskedOrOnATerminalWithoutNoColor) {
  struct Case {
    TColorMode Mode;
    bool Terminal;
    // Empty counts as not set. The value "1" turns colour off in Auto mode even on a terminal, but
    // does not override Always.
    std::string NoColor;
    bool Expected;
  } cases[] = {
      {TColorMode::Auto, true, "", true},      {TColorMode::Auto, true, "1", false},
      {TColorMode::Auto, false, "", false},    {TColorMode::Always, false, "1", true},
      {TColorMode::Never, true, "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UseColor(c.Mode, {c.Terminal, c.NoColor}), c.Expected)
        << static_cast<int>(c.Mode) << c.Terminal << c.NoColor;
}

TEST(Korvanec, HelpAndVersion) {
  Outcome help = Korvanec({"--help"});
  EXPECT_EQ(help.Status, ExitSuccess);
  EXPECT_EQ(help.Out.rfind("Usage: korvanec [OPTION]... GRAMMAR\n", 0), 0u);
  // A warning added to WarningNames must also appear in the help text, or this fails.
  for (std::string_view name : WarningNames) EXPECT_NE(help.Out.find(name), std::string::npos) << name;
  // "-w" is searched for with its line start and indent, so that the same two characters inside
  // other text cannot satisfy it.
  for (const char* option : {"--output", "--nodes", "--check", "--quiet", "-Wno-NAME", "-Werror", "\n  -w ",
                             "--diagnostics-format=FORMAT", "-fdiagnostics-color=WHEN", "NO_COLOR"})
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  Outcome version = Korvanec({"--version"});
  EXPECT_EQ(version.Status, ExitSuccess);
  EXPECT_EQ(version.Out, "korvanec (Korvane) 1.0\n");
}

TEST(Korvanec, FailuresAreReportedOnStandardError) {
  TempDir dir;
  struct Case {
    std::string Grammar;
    // The log shows the phase that found the error: left recursion is reported while parsing, an
    // undefined production only after "Generating code..." has been logged.
    std::string Log;
    // ":1:" leaves the column open. ":4:9" is exact: in "  S -> A ) ;" column 9 is the blank after
    // A, where the first of the log's two carets stands.
    std::string Position;  // of the error's first line, after the grammar's path
    std::string Message;   // empty: the message may be worded as the error's place needs
  } cases[] = {
      {"tokens\n  A 'a'\ngrammar\n  S -> A ) ;\n",
       "Parsing...\nSyntax error on line 4:\n\n  S -> A ) ;\n        ^^\n\n", ":4:9", ""},
      {"tokens a 'a' grammar P -> P a ;", "Parsing...\nProduction 'P' is left-recursive.\n\n", ":1:",
       "Production 'P' is left-recursive."},
      {"tokens a 'a' grammar S -> a u ;",
       "Parsing...\nGenerating code...\nSemantic error - undefined production 'u'.\n\n", ":1:",
       "Semantic error - undefined production 'u'."},
  };
  for (const Case& c : cases) {
    const std::string grammar = dir.Write("g.grm", c.Grammar);
    Outcome o = Korvanec({grammar});
    EXPECT_EQ(o.Status, ExitFailure);
    EXPECT_EQ(o.Out, c.Log) << "the log stays as it was";
    const std::string first = FirstLine(o.Err);
    EXPECT_TRUE(StartsWith(first, grammar + c.Position)) << o.Err;
    EXPECT_NE(first.find(": error: " + c.Message), std::string::npos) << o.Err;
    EXPECT_NE(o.Err.find("\n      | "), std::string::npos) << "a caret under the source line\n" << o.Err;
  }
}

TEST(Korvanec, MissingGrammar) {
  TempDir dir;
  const std::string grammar = dir.File("none.grm");
  Outcome o = Korvanec({grammar});
  // Both streams carry this text: the log ends it with a blank line, and standard error puts the
  // path and "error:" before it, with no line or column because there is no source to point into.
  const std::string message =
      "Unable to open input file \"" + grammar + "\" for scanning.  File \"" + grammar + "\" does not exist.";
  EXPECT_EQ(o.Status, ExitFailure);
  EXPECT_EQ(o.Out, "Parsing...\n" + message + "\n\n");
  EXPECT_EQ(o.Err, grammar + ": error: " + message + "\n");
}

TEST(Korvanec, OutputThatCannotBeCreated) {
  TempDir dir;
  const std::string grammar = dir.Write("g.grm", kGood);
  // The parent folders do not exist and are not made for a parser file. The log stays empty, so
  // this failure comes before "Parsing..." is written.
  const std::string out = dir.File("no/such/dir/g.pas");
  Outcome o = Korvanec({"-o", out, grammar});
  EXPECT_EQ(o.Status, ExitFailure);
  EXPECT_EQ(o.Out, "");
  EXPECT_EQ(o.Err, grammar + ": error: Cannot create file \"" + out + "\": No such file or directory.\n");

  // Writing the parser here would destroy the user's source, so equal paths are refused. Reading
  // the grammar back proves that it was not emptied before the refusal.
  Outcome same = Korvanec({"-o", grammar, grammar});
  EXPECT_EQ(same.Status, ExitFailure);
  EXPECT_EQ(same.Err, grammar + ": error: The parser file \"" + grammar + "\" is the grammar file itself.\n");
  EXPECT_EQ(TempDir::Read(grammar), kGood);
}

TEST(Korvanec, QuietWritesNoLog) {
  TempDir dir;
  const std::string grammar = dir.Write("g.grm", kGood);
  Outcome o = Korvanec({"-q", grammar});
  EXPECT_EQ(o.Status, ExitSuccess);
  EXPECT_EQ(o.Out, "");
  EXPECT_EQ(o.Err, "");
  // Quiet drops the log and nothing else: the parser file is still written.
  EXPECT_TRUE(std::filesystem::exists(dir.File("g.pas")));

  const std::string bad = dir.Write("bad.grm", "tokens a 'a' grammar S -> ;");
  Outcome failed = Korvanec({"--quiet", bad});
  EXPECT_EQ(failed.Status, ExitFailure);
  EXPECT_EQ(failed.Out, "");
  EXPECT_NE(failed.Err.find(": error: "), std::string::npos) << "the findings still go to standard error";
}

TEST(Korvanec, CheckWritesNoParserFile) {
  TempDir dir;
  const std::string grammar = dir.Write("g.grm", kGood);
  Outcome o = Korvanec({"--check", grammar});
  EXPECT_EQ(o.Status, ExitSuccess) << o.Err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("g.pas")));

  const std::string old = dir.Write("g.pas", "old parser");
  // With --check, even an output named by -o is left alone; the old bytes show that it was not
  // rewritten.
  Outcome again = Korvanec({"--check", "-o", old, grammar});
  EXPECT_EQ(again.Status, ExitSuccess) << again.Err;
  EXPECT_EQ(TempDir::Read(old), "old parser");
  // The two entries are g.grm and the old g.pas; a third would be a temporary file. A
  // default-constructed directory_iterator is the end of the range.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path), std::filesystem::directory_iterator()), 2)
      << "no file left beside the output";
}

TEST(Korvanec, WarningsAndTheirOptions) {
  TempDir dir;
  const std::string grammar = dir.Write("g.grm", kUnusedToken);
  const std::string pas = dir.File("g.pas");

  Outcome warned = Korvanec({grammar});
  EXPECT_EQ(warned.Status, ExitSuccess) << "a warning alone does not fail";
  EXPECT_EQ(warned.Out, kDone);
  EXPECT_TRUE(StartsWith(warned.Err, grammar + ":1:")) << warned.Err;
  EXPECT_NE(FirstLine(warned.Err).find(": warning: "), std::string::npos) << warned.Err;
  EXPECT_NE(FirstLine(warned.Err).find(" [-Wunused-token]"), std::string::npos) << warned.Err;
  EXPECT_TRUE(std::filesystem::exists(pas));

  // In the last of these, -Werror does not bring back what -w turned off, so there is no warning
  // to make an error and the run succeeds. The first element names its type so that the braced
  // list can be deduced.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-Wno-unused-token", grammar}, {"-w", grammar}, {"-w", "-Werror", grammar}}) {
    Outcome silent = Korvanec(args);
    EXPECT_EQ(silent.Status, ExitSuccess) << args[0];
    EXPECT_EQ(silent.Err, "") << args[0];
  }

  // Under -Werror the warning fails the compilation and the parser file
  // stays as it was.
  TempDir other;
  const std::string strict = other.Write("g.grm", kUnusedToken);
  const std::string kept = other.Write("g.pas", "old parser");
  Outcome failed = Korvanec({"-Werror", strict});
  EXPECT_EQ(failed.Status, ExitFailure);
  // Only the end of the tag is compared, so the test does not depend on what stands before the
  // name under -Werror.
  EXPECT_NE(failed.Err.find("unused-token]"), std::string::npos) << failed.Err;
  EXPECT_EQ(TempDir::Read(kept), "old parser");
}

TEST(Korvanec, DiagnosticsAsJsonAndSarif) {
  using nlohmann::json;
  TempDir dir;
  const std::string good = dir.Write("good.grm", kGood);
  const std::string bad = dir.Write("bad.grm", "tokens\n  A 'a'\ngrammar\n  S -> A ) ;\n");
  const std::string out = dir.File("no/such/dir/g.pas");

  // Exactly one document on standard error, even for no findings.
  Outcome none = Korvanec({"--diagnostics-format=json", good});
  EXPECT_EQ(none.Status, ExitSuccess);
  EXPECT_EQ(none.Out, kDone);
  EXPECT_EQ(none.Err, "[]\n");
  Outcome noneSarif = Korvanec({"--diagnostics-format=sarif", good});
  EXPECT_EQ(noneSarif.Status, ExitSuccess);
  // A missing "results" would read as null, which is not equal to an empty array, so the key
  // itself must be present.
  EXPECT_EQ(json::parse(noneSarif.Err)["runs"][0]["results"], json::array());

  // Colour is forced on to show that it does not reach JSON: an escape character in the output
  // would make the parse below throw.
  Outcome syntax = Korvanec({"--diagnostics-format=json", "-fdiagnostics-color=always", bad});
  EXPECT_EQ(syntax.Status, ExitFailure);
  const json errors = json::parse(syntax.Err);
  // Must stop the test here, since indexing an empty constant array is undefined behaviour.
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0]["kind"], "error");
  // The path is pasted into JSON text as it is, which works as long as it holds no quote or
  // backslash.
  EXPECT_EQ(errors[0]["locations"][0]["caret"], json::parse(R"({"file": ")" + bad + R"(", "line": 4, "column": 9})"));

  Outcome syntaxSarif = Korvanec({"--diagnostics-format=sarif", bad});
  const json result = json::parse(syntaxSarif.Err)["runs"][0]["results"][0];
  EXPECT_EQ(result["level"], "error");
  EXPECT_EQ(result["locations"][0]["physicalLocation"]["artifactLocation"]["uri"], "file://" + bad);
  EXPECT_EQ(result["locations"][0]["physicalLocation"]["region"]["startLine"], 4);

  // A failure thrown out of the compilation is a finding without a place.
  Outcome thrown = Korvanec({"--diagnostics-format=json", "-o", out, good});
  EXPECT_EQ(thrown.Status, ExitFailure);
  // The whole document is compared, so an extra field also fails. In the raw strings, the
  // backslash before a quote stays in the text and is JSON's own escape for the quotes around the
  // path.
  EXPECT_EQ(json::parse(thrown.Err),
            json::parse(R"([{"kind": "error", "message": "Cannot create file \")" + out +
                        R"(\": No such file or directory.", "locations": [], "children": []}])"));
  Outcome thrownSarif = Korvanec({"--diagnostics-format=sarif", "-o", out, good});
  const json failure = json::parse(thrownSarif.Err)["runs"][0]["results"][0];
  EXPECT_EQ(failure["level"], "error");
  // There is still a location, but without a region, as there is no line to give.
  EXPECT_FALSE(failure["locations"][0]["physicalLocation"].contains("region"));
}

TEST(Korvanec, ColourOnlyWhenWanted) {
  TempDir dir;
  const std::string bad = dir.Write("bad.grm", "tokens a 'a' grammar S -> ;");
  // Bold red, then erase to the end of the line, directly before the word. Finding this sequence
  // shows that the severity itself is coloured.
  const std::string red = "\033[01;31m\033[Kerror: ";
  const KorvanecEnvironment terminal{true, ""}, noColor{true, "1"};
  EXPECT_NE(Korvanec({bad}, terminal).Err.find(red), std::string::npos);
  // Looks for the bare escape character, so colour of any kind, anywhere in the report, fails the
  // test.
  EXPECT_EQ(Korvanec({bad}, noColor).Err.find('\033'), std::string::npos);
  EXPECT_EQ(Korvanec({bad}).Err.find('\033'), std::string::npos) << "not a terminal";
  EXPECT_NE(Korvanec({"-fdiagnostics-color=always", bad}).Err.find(red), std::string::npos);
  EXPECT_EQ(Korvanec({"-fdiagnostics-color=never", bad}, terminal).Err.find('\033'), std::string::npos);
}

}  // namespace

namespace {

// KORVANE_SOURCE_DIR is set by the build, so these tests need the source tree when they run.
const std::string kCalc = std::string(KORVANE_SOURCE_DIR) + "/example/calc.grm";

}  // namespace

// korvanec --try: the tree of an accepted input on standard output, the
// failure at its token on standard error; from a file or standard input.
TEST(Korvanec, TryPrintsTheTreeOrTheFailure) {
  TempDir dir;
  // The input is a list of tokens in the grammar's own spelling, not text to be scanned: a number
  // is written NUMBER and literals keep their quotes.
  const std::string good = dir.Write("good.txt", "NUMBER '+' NUMBER ';' EOI\n");
  const std::string bad = dir.Write("bad.txt", "NUMBER '+' ';' EOI\n");
  Outcome o = Korvanec({"--try", kCalc, good});
  EXPECT_EQ(o.Status, ExitSuccess) << o.Err;
  EXPECT_EQ(o.Out,
            "Calculation\n"
            "  Statement\n"
            "    Expr\n"
            "      Term\n"
            "        Factor\n"
            "          Constant  ($ written by hand: run by its right-hand side)\n"
            "            NUMBER\n"
            "      '+'\n"
            "      Term\n"
            "        Factor\n"
            "          Constant  ($ written by hand: run by its right-hand side)\n"
            "            NUMBER\n"
            "    ';'\n"
            "  EOI\n");
  EXPECT_EQ(o.Err, "");

  // The order of arguments is free: the first plain one is the grammar and the second the input,
  // even with --try after both.
  o = Korvanec({kCalc, bad, "--try", "-fdiagnostics-color=never"});
  EXPECT_EQ(o.Status, ExitFailure);
  EXPECT_EQ(o.Out, "");
  // NUMBER takes columns 1 to 6 and '+' columns 8 to 10, so the unexpected ';' begins at column
  // 12.
  EXPECT_TRUE(StartsWith(o.Err, bad + ":1:12: error: expected NUMBER but found ';'\n")) << o.Err;
  EXPECT_NE(o.Err.find("note: here in 'Factor': the choice takes NUMBER, '-' or '('"), std::string::npos) << o.Err;

  // With no input file named, the tokens are read from the environment's Input. It is a plain
  // pointer, so the stream must outlive the run.
  std::istringstream in("NUMBER '*' '('\n");
  KorvanecEnvironment environment;
  environment.Input = &in;
  o = Korvanec({"--try", "--tree=json", kCalc}, environment);
  EXPECT_EQ(o.Status, ExitFailure);
  // As JSON, a failure goes to standard output together with the part of the tree built so far,
  // whereas the text form above leaves standard output empty.
  const nlohmann::json result = nlohmann::json::parse(o.Out);
  EXPECT_EQ(result["accepted"], false);
  EXPECT_EQ(result["handWritten"], nlohmann::json::array({"Constant"}));
  // Counted from 1: the input has three tokens, so its end, where a NUMBER was still needed, is
  // number 4.
  EXPECT_EQ(result["failure"]["index"], 4);
  EXPECT_EQ(result["failure"]["found"], "the end of the input");
  EXPECT_EQ(result["failure"]["expected"], nlohmann::json::array({"NUMBER"}));
  EXPECT_EQ(result["tree"]["children"][0]["production"], "Statement");
  EXPECT_EQ(result["tree"]["children"][0]["slot"], 1);
}

TEST(Korvanec, TryRefusesWhatItCannotRun) {
  TempDir dir;
  // S begins with itself, so a parser for it would call itself without taking a token.
  const std::string broken = dir.Write("broken.grm", "tokens a 'a' grammar S -> S a ;");
  const std::string input = dir.Write("in.txt", "a");
  Outcome o = Korvanec({"--try", broken, input});
  EXPECT_EQ(o.Status, ExitFailure);
  EXPECT_NE(o.Err.find("is left-recursive"), std::string::npos) << o.Err;
  // Two messages are expected: the finding in the grammar, and then the reason why the input was
  // not tried.
  EXPECT_NE(o.Err.find("has errors: there is no parser to try"), std::string::npos) << o.Err;

  o = Korvanec({"--try", kCalc, dir.File("missing.txt")});
  EXPECT_EQ(o.Status, ExitFailure);
  // Only the file name is checked, which leaves the wording of the reason open.
  EXPECT_NE(o.Err.find("missing.txt"), std::string::npos) << o.Err;
}
