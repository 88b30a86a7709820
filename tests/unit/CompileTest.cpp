// One compilation from end to end: the log of each kind of outcome, and what
// the output file holds afterwards.
#include <gtest/gtest.h>

#include <vector>

#include <filesystem>

#include "Compilation.h"
#include "Compile.h"
#include "Exception.h"
#include "TempDir.h"

namespace {

struct CompileRun {
  std::vector<std::string> Log;
  CompileResult Result;
  std::string Output;
};

// Writes the grammar to g.grm, compiles it into g.pas in the same directory and reads the output
// back once Compile has returned. After a failed compilation there is no g.pas, and Output is then
// the empty text the failure tests expect.
CompileRun CompileText(TempDir& dir, const std::string& grammar, std::int32_t nodes = 2) {
  CompileRun run;
  const std::string in = dir.Write("g.grm", grammar);
  const std::string out = dir.File("g.pas");
  run.Result = Compile(in, out, nodes, [&](const std::string& line) { run.Log.push_back(line); });
  run.Output = TempDir::Read(out);
  return run;
}

using Lines = std::vector<std::string>;

TEST(Compile, SuccessLogsFourLines) {
  TempDir dir;
  CompileRun run = CompileText(dir, "tokens a 'a' grammar S -> a ;");
  EXPECT_EQ(run.Log, (Lines{"Parsing...", "Generating code...", "Done.", ""}));
  EXPECT_EQ(run.Result.Outcome, CompileResult::TOutcome::Done);
  EXPECT_NE(run.Output.find("function TParser.S: TSNode;"), std::string::npos);
}

TEST(Compile, MissingGrammarIsLogged) {
  TempDir dir;
  const std::string in = dir.File("none.grm");
  Lines log;
  CompileResult r = Compile(in, dir.File("g.pas"), 2, [&](const std::string& l) { log.push_back(l); });
  EXPECT_EQ(log, (Lines{"Parsing...",
                        "Unable to open input file \"" + in + "\" for scanning.  File \"" + in + "\" does not exist.",
                        ""}));
  EXPECT_EQ(r.Outcome, CompileResult::TOutcome::Failed);
}

// A compilation that fails, however it fails, leaves the previous parser
// file exactly as it was, and creates none where there was none.
struct FailureCase {
  // GoogleTest takes this as the suffix of the test's name, so it must be unique in the table and
  // hold only letters, digits and underscores.
  const char* Name;
  std::string Grammar;  // "" for a grammar file that does not exist
  bool WarningsAsErrors;
};
// Found by argument-dependent lookup, so it has to stay in the namespace of FailureCase; without
// it GoogleTest would print the parameter as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }

class FailedCompilation : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedCompilation, KeepsThePreviousOutput) {
  const FailureCase& c = GetParam();
  for (bool previous : {true, false}) {
    // Each pass gets a directory of its own, so the file written for the first pass cannot make
    // the second look as if an output had been created.
    TempDir dir;
    const std::string in = c.Grammar.empty() ? dir.File("none.grm") : dir.Write("g.grm", c.Grammar);
    const std::string out = dir.File("g.pas");
    if (previous) dir.Write("g.pas", "previous output");
    TCompileOptions options;
    options.WarningsAsErrors = c.WarningsAsErrors;
    CompileResult r = Compile(in, out, options, [](const std::string&) {});
    EXPECT_FALSE(r.Succeeded());
    if (previous)
      EXPECT_EQ(TempDir::Read(out), "previous output");
    else
      EXPECT_FALSE(std::filesystem::exists(out));
    std::size_t files = 0;
    // Counts the directory's entries apart from the grammar: just the previous g.pas, or nothing.
    // A temporary file that outlives the failure raises the count even when g.pas itself is
    // untouched.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path)) files += entry.path() != in ? 1 : 0;
    EXPECT_EQ(files, previous ? 1u : 0u) << "a temporary file was left behind";
  }
}

// The cases fail at different stages: reading, parsing, checking, and generation, where 'u' has no
// production. The last grammar compiles when warnings are left alone and fails only through the
// option.
INSTANTIATE_TEST_SUITE_P(
    Table, FailedCompilation,
    testing::Values(FailureCase{"MissingGrammar", "", false},
                    FailureCase{"SyntaxError", "tokens a 'a' grammar S -> a ) ;", false},
                    FailureCase{"LeftRecursion", "tokens a 'a' grammar P -> P a ;", false},
                    FailureCase{"GenerationFault", "tokens a 'a' grammar S -> a ; T -> a u ;", false},
                    FailureCase{"WarningAsError", "tokens a 'a' grammar S -> ( a )* a ;", true}),
    [](const testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.Name); });

TEST(Compile, WarningsAloneDoNotFail) {
  TempDir dir;
  // The loop can take the 'a' that must follow it, which gives one finding; the parser is written
  // all the same.
  CompileRun run = CompileText(dir, "tokens a 'a' grammar S -> ( a )* a ;");
  EXPECT_TRUE(run.Result.Succeeded());
  ASSERT_EQ(run.Result.Diagnostics.size(), 1u);
  EXPECT_EQ(run.Result.Diagnostics[0].Option(), "first-follow");
  EXPECT_NE(run.Output.find("while true do"), std::string::npos);
}

TEST(Compile, SyntaxErrorLogsTheListing) {
  TempDir dir;
  CompileRun run = CompileText(dir, "tokens\n  A 'a'\ngrammar\n  S -> A ) ;\n");
  // The marks begin under column 9, the blank after 'A', and reach the ')' in column 10;
  // Result.Column is the first of the two.
  EXPECT_EQ(run.Log, (Lines{"Parsing...", "Syntax error on line 4:", "", "  S -> A ) ;", "        ^^", ""}));
  EXPECT_EQ(run.Result.Outcome, CompileResult::TOutcome::SyntaxError);
  EXPECT_EQ(run.Result.Line, 4);
  EXPECT_EQ(run.Result.Column, 9);
  EXPECT_EQ(run.Output, "");
}

TEST(Compile, CheckFailureLogsItsMessageAndWritesNothing) {
  TempDir dir;
  CompileRun run = CompileText(dir, "tokens a 'a' grammar P -> P a ;");
  // The check runs before generation starts, so "Generating code..." is absent.
  EXPECT_EQ(run.Log, (Lines{"Parsing...", "Production 'P' is left-recursive.", ""}));
  EXPECT_EQ(run.Output, "");
}

TEST(Compile, GenerationFaultStopsTheTextWhereItFails) {
  TempDir dir;
  CompileRun run = CompileText(dir, "tokens a 'a' grammar S -> a ; T -> a u ; top {*// top*}");
  EXPECT_EQ(run.Log, (Lines{"Parsing...", "Generating code...", "Semantic error - undefined production 'u'.", ""}));
  EXPECT_EQ(run.Output, "");
  // What was generated before the fault, as the in-memory compilation keeps it.
  auto analysed = AnalyseText("tokens a 'a' grammar S -> a ; T -> a u ; top {*// top*}");
  // T's text stops after its first MatchScan, with no result line and no end: the fault over 'u'
  // comes when its turn is reached, after S has been generated whole. The file gets none of this.
  EXPECT_EQ(analysed->Emitter->Text(),
            "// top\r\n// productions:\r\n      function S: TSNode;\r\n      function T: TTNode;\r\n\r\n"
            "// terminators:\r\n//   a\r\n\r\n"
            "// ----------------------------------------------------------\r\n// S\r\n"
            "function TParser.S: TSNode;\r\nvar\r\n  node1, node2: TNode;\r\nbegin\r\n"
            "  node1 := nil;\r\n  node2 := nil;\r\n  scan.MatchScan(a);\r\n"
            "  result := TSNode.Create(node1, node2);\r\nend;\r\n\r\n"
            "// ----------------------------------------------------------\r\n// T\r\n"
            "function TParser.T: TTNode;\r\nvar\r\n  node1, node2: TNode;\r\nbegin\r\n"
            "  node1 := nil;\r\n  node2 := nil;\r\n  scan.MatchScan(a);\r\n");
}

TEST(Compile, TwoCompilationsAreIndependent) {
  TempDir dir;
  CompileRun first = CompileText(dir, "tokens a 'a' grammar P -> P a ;");
  CompileRun second = CompileText(dir, "tokens a 'a' grammar S -> a ;");
  EXPECT_EQ(first.Log.size(), 3u);
  EXPECT_EQ(second.Log, (Lines{"Parsing...", "Generating code...", "Done.", ""}));
}

TEST(Compile, OutputThatCannotBeCreatedIsRaisedBeforeAnyLog) {
  TempDir dir;
  const std::string in = dir.Write("g.grm", "tokens a 'a' grammar S -> a ;");
  // The directory "missing" is never made, so creating the file fails. The error comes as an
  // exception, not as a log line, and before "Parsing..." is logged.
  const std::string out = dir.File("missing/g.pas");
  Lines log;
  try {
    Compile(in, out, 2, [&](const std::string& l) { log.push_back(l); });
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.message(), "Cannot create file \"" + out + "\": No such file or directory.");
  }
  EXPECT_TRUE(log.empty());
}

TEST(Compile, RefusesToOverwriteTheGrammar) {
  TempDir dir;
  const std::string grammar = "tokens a 'a' grammar S -> a ;";
  const std::string in = dir.Write("g.grm", grammar);
  // A symbolic link, a hard link and a path with "./" reach the same file under another name, so
  // comparing the path strings would miss them. The grammar is read back after each attempt to
  // show that it was not emptied.
  std::filesystem::create_symlink(in, dir.File("link.pas"));
  std::filesystem::create_hard_link(in, dir.File("hard.pas"));
  for (const std::string& out : {in, dir.File("link.pas"), dir.File("hard.pas"), dir.File("./g.grm")}) {
    Lines log;
    try {
      Compile(in, out, 2, [&](const std::string& l) { log.push_back(l); });
      FAIL() << out;
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.message(), "The parser file \"" + out + "\" is the grammar file itself.");
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(TempDir::Read(in), grammar);
  }
}

TEST(Compile, FailedCloseIsRaisedAfterTheLog) {
  TempDir dir;
  const std::string in = dir.Write("g.grm", "tokens a 'a' grammar S -> a ;");
  Lines log;
  // On Linux /dev/full can be opened but refuses written data with "no space left", so the fault
  // can surface when buffered text is flushed, after "Done." has been logged.
  EXPECT_THROW(Compile(in, "/dev/full", 2, [&](const std::string& l) { log.push_back(l); }), EInOutError);
  EXPECT_EQ(log, (Lines{"Parsing...", "Generating code...", "Done.", ""}));
}

}  // namespace

namespace {

// The grammar's own "// korvane: nodes N" line: the output is that of the
// same count given as -n, a count given for the run wins with a warning,
// and a line that is not one of the opening comments, or whose number is
// out of range, changes nothing.
struct NodesLineCase {
  const char* Name;
  std::string Head;      // put before the grammar
  std::int32_t Given;    // the count given for the run, 0 for none
  std::int32_t Written;  // the count the output must have been written with
  std::string Warning;   // the message of the one finding, "" for none
  std::string Inside;    // put after the tokens section's first line
};

void PrintTo(const NodesLineCase& c, std::ostream* os) { *os << c.Name; }

class NodesLine : public testing::TestWithParam<NodesLineCase> {};

// S needs three node variables.
const std::string kNeedsThree = "tokens a 'a'\ngrammar\nS -> T T T ;\nT -> a ;\n";

// Puts Head before the first line and Inside after it. The first line is repeated here and must
// match that of kNeedsThree: with both parts empty the result is kNeedsThree itself.
std::string Grammar(const NodesLineCase& c) {
  return c.Head + "tokens a 'a'\n" + c.Inside + kNeedsThree.substr(kNeedsThree.find("grammar"));
}

TEST_P(NodesLine, SetsTheCountOfTheRun) {
  const NodesLineCase& c = GetParam();
  TempDir dir;
  TCompileOptions options;
  options.Warnings.Set(TWarning::NodeCount, true);
  // NodesGiven marks the count as one given for the run, which has to win over the grammar's line.
  // Where Given is 0 the options keep their defaults, and a case without a usable line expects 2.
  if (c.Given > 0) {
    options.NodesPerLeaf = c.Given;
    options.NodesGiven = true;
  }
  const std::string in = dir.Write("g.grm", Grammar(c));
  Lines log;
  const CompileResult result = Compile(in, dir.File("g.pas"), options, [&](const std::string& l) { log.push_back(l); });
  EXPECT_EQ(log, (Lines{"Parsing...", "Generating code...", "Done.", ""}));
  TempDir plain;
  // The expected text comes from compiling the bare grammar with the count c.Written, so the
  // comment line may change nothing in the output but the number of node variables.
  EXPECT_EQ(TempDir::Read(dir.File("g.pas")), CompileText(plain, kNeedsThree, c.Written).Output);
  std::vector<std::string> lineWarnings;
  // Keeps the messages about the line itself, told apart by their wording: they mention "nodes"
  // but not "node-count". Rewording them can empty this list.
  for (const TDiagnostic& d : result.Diagnostics)
    if (d.Message().find("node-count") == std::string::npos && d.Message().find("nodes") != std::string::npos)
      lineWarnings.push_back(d.Message());
  EXPECT_EQ(lineWarnings, c.Warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Warning});
  // The same count in the editor's analysis: no -Wnode-count where three are given.
  const auto analysed = AnalyseText(Grammar(c), options);
  bool nodeCount = false;
  // The reverse selection: findings under the node-count option, less those about the line.
  for (const TDiagnostic& d : analysed->Diagnostics)
    nodeCount = nodeCount || (d.Option() == "node-count" && d.Message().find("korvane: nodes") == std::string::npos &&
                              d.Message().find("overrides") == std::string::npos);
  // S -> T T T needs three, so a count of 2 must bring the finding, while 3 and 5 must not.
  EXPECT_EQ(nodeCount, c.Written < 3);
}

// A usable line may have extra blanks around its words, end in CRLF and stand among other comments
// and blank lines. "nodesx" and "allow nodes" are other words and leave the count at 2.
INSTANTIATE_TEST_SUITE_P(
    Table, NodesLine,
    testing::Values(
        NodesLineCase{"LineAlone", "// korvane: nodes 3\n", 0, 3, "", ""},
        NodesLineCase{"AmongOpeningComments", "// a grammar\n\n  // korvane:  nodes   3  \r\n// more\n", 0, 3, "", ""},
        NodesLineCase{"GivenAlike", "// korvane: nodes 3\n", 3, 3, "", ""},
        NodesLineCase{"GivenDiffers", "// korvane: nodes 3\n", 5, 5,
                      "-n 5 overrides this grammar's 'nodes 3': each generated function gets 5 node variables", ""},
        NodesLineCase{"OutOfRange", "// korvane: nodes 9\n", 0, 2,
                      "'// korvane: nodes' takes a number from 1 to 8; the line is ignored, and each generated "
                      "function gets 2 node variables", ""},
        NodesLineCase{"NoNumber", "// korvane: nodes three\n", 0, 2,
                      "'// korvane: nodes' takes a number from 1 to 8; the line is ignored, and each generated "
                      "function gets 2 node variables", ""},
        NodesLineCase{"AfterTheGrammarBegan", "", 0, 2, "", "// korvane: nodes 3\n"},
        NodesLineCase{"OtherWordsAreNotIt", "// korvane: nodesx 3\n// korvane: allow nodes 3\n", 0, 2, "", ""}),
    [](const testing::TestParamInfo<NodesLineCase>& p) { return p.param.Name; });

}  // namespace
