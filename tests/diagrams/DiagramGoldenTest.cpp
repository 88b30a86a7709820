// korvanec --diagrams. Each grammar here starts with the command that draws
// it ("// korvanec --diagrams-format=svg --diagrams $OUTPUT $INPUT"); what it
// writes is compared byte for byte with the expected files beside it: the
// folder of the grammar's name for SVG files, the grammar's name with .html
// for a page, and .err for standard error with the exit status on its last
// line. KORVANE_UPDATE_GOLDEN=1 writes the expected files instead.
//
// Then the ways the command fails: a grammar that does not parse or cannot
// be read, and outputs that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "Korvanec.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

bool Updating() {
  const char* update = std::getenv("KORVANE_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

std::vector<std::string> Grammars() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(KORVANE_DIAGRAMS_DIR))
    if (entry.path().extension() == ".grm") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The files of a folder by name, with their bytes.
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = TempDir::Read(entry.path().string());
  return files;
}

void Expect(const fs::path& expected, const std::string& actual) {
  if (Updating()) {
    std::ofstream(expected, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(fs::exists(expected)) << expected << " is missing; run with KORVANE_UPDATE_GOLDEN=1";
  EXPECT_EQ(TempDir::Read(expected.string()), actual) << "differs from " << expected;
}

struct TRun {
  int Status = -1;
  std::string Err;
};

// Runs korvanec in dir with the arguments given.
TRun Korvanec(const fs::path& dir, const std::vector<std::string>& args) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  std::ostringstream out, err;
  TRun run;
  run.Status = RealMain(args, out, err);
  run.Err = err.str();
  fs::current_path(previous);
  EXPECT_EQ(out.str(), "") << "--diagrams writes nothing to standard output";
  return run;
}

class Golden : public testing::TestWithParam<std::string> {};

TEST_P(Golden, MatchesTheExpectedFiles) {
  const fs::path dir(KORVANE_DIAGRAMS_DIR);
  const std::string name = GetParam() + ".grm";
  const std::string grammar = TempDir::Read((dir / name).string());
  const std::string head = grammar.substr(0, grammar.find_first_of("\r\n"));
  ASSERT_EQ(head.rfind("// korvanec ", 0), 0u) << "the first line gives the command";
  TempDir scratch;
  bool svg = false;
  std::vector<std::string> args;
  std::istringstream words(head.substr(12));
  for (std::string word; words >> word;) {
    svg = svg || word == "--diagrams-format=svg";
    args.push_back(word == "$INPUT" ? name : word == "$OUTPUT" ? scratch.File("out") : word);
  }
  const TRun run = Korvanec(dir, args);
  Expect(dir / (GetParam() + ".err"), run.Err + "exit status " + std::to_string(run.Status) + "\n");

  if (!svg) {
    Expect(dir / (GetParam() + ".html"), TempDir::Read(scratch.File("out")));
    return;
  }
  const fs::path expected = dir / GetParam();
  const std::map<std::string, std::string> written = FilesIn(scratch.File("out"));
  if (Updating()) {
    fs::remove_all(expected);
    fs::create_directories(expected);
    for (const auto& [file, bytes] : written) std::ofstream(expected / file, std::ios::binary) << bytes;
    return;
  }
  const std::map<std::string, std::string> wanted = FilesIn(expected);
  ASSERT_FALSE(wanted.empty()) << expected << " is missing; run with KORVANE_UPDATE_GOLDEN=1";
  std::vector<std::string> writtenNames, wantedNames;
  for (const auto& [file, bytes] : written) writtenNames.push_back(file);
  for (const auto& [file, bytes] : wanted) wantedNames.push_back(file);
  ASSERT_EQ(writtenNames, wantedNames);
  for (const auto& [file, bytes] : wanted) EXPECT_EQ(written.at(file), bytes) << "differs from " << expected / file;
}

INSTANTIATE_TEST_SUITE_P(Diagrams, Golden, testing::ValuesIn(Grammars()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

// ---------------------------------------------------------------------------

const char* const Good = "tokens a 'a' b 'b' unused 'u'\ngrammar\n  S -> a ( T )* ;\n  T -> b ;\n";

TEST(DiagramsCommand, WarningsAreReportedAndDoNotFail) {
  TempDir dir;
  dir.Write("g.grm", Good);
  const TRun run = Korvanec(dir.Path, {"--diagrams", "page.html", "g.grm"});
  EXPECT_EQ(run.Status, ExitSuccess);
  EXPECT_NE(run.Err.find("warning:"), std::string::npos);
  EXPECT_NE(run.Err.find("[-Wunused-token]"), std::string::npos);
  EXPECT_NE(TempDir::Read(dir.File("page.html")).find("<title>g.grm \xe2\x80\x94 railroad diagrams</title>"),
            std::string::npos);
  // -w: no findings at all; the diagnostics format is the one asked for.
  EXPECT_EQ(Korvanec(dir.Path, {"-w", "--diagrams", "page.html", "g.grm"}).Err, "");
  EXPECT_EQ(Korvanec(dir.Path, {"--diagnostics-format=json", "--diagrams", "page.html", "g.grm"}).Err.front(), '[');
}

TEST(DiagramsCommand, TheFolderIsMadeAndOtherFilesStay) {
  TempDir dir;
  dir.Write("g.grm", Good);
  fs::create_directories(dir.Path / "old");
  dir.Write("old/keep.txt", "mine");
  dir.Write("old/S.svg", "stale");
  EXPECT_EQ(Korvanec(dir.Path, {"--diagrams-format=svg", "--diagrams", "old", "g.grm"}).Status, ExitSuccess);
  const auto files = FilesIn(dir.Path / "old");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files.at("keep.txt"), "mine");
  EXPECT_NE(files.at("S.svg").find("<a href=\"T.svg\""), std::string::npos);
  EXPECT_EQ(Korvanec(dir.Path, {"--diagrams-format=svg", "--diagrams", "new/deeper", "g.grm"}).Status, ExitSuccess);
  EXPECT_EQ(FilesIn(dir.Path / "new" / "deeper").size(), 2u);
}

TEST(DiagramsCommand, FailuresAreReported) {
  TempDir dir;
  dir.Write("g.grm", Good);
  dir.Write("bad.grm", "tokens a 'a'\ngrammar\n  S -> ( a ;\n");
  dir.Write("file", "x");
  struct Case {
    std::vector<std::string> Args;
    std::string Err;      // a part of standard error
    std::string NotMade;  // an output that must not exist afterwards
  };
  const Case cases[] = {
      {{"--diagrams", "page.html", "bad.grm"}, "bad.grm:3:12: error:", "page.html"},
      {{"--diagrams", "page.html", "missing.grm"}, "missing.grm: error: Unable to open input file", "page.html"},
      {{"--diagrams", "no/such/page.html", "g.grm"},
       "korvanec: cannot write 'no/such/page.html': No such file or directory\n",
       "no"},
      {{"--diagrams", ".", "g.grm"}, "korvanec: cannot write '.': ", ""},
      {{"--diagrams", "./g.grm", "g.grm"}, "korvanec: cannot write './g.grm': it is the grammar file\n", ""},
      {{"--diagrams-format=svg", "--diagrams", "file", "g.grm"}, "korvanec: cannot write 'file': ", ""},
      {{"--diagrams-format=svg", "--diagrams", "file/sub", "g.grm"}, "korvanec: cannot write 'file/sub': ", ""},
  };
  for (const Case& c : cases) {
    const TRun run = Korvanec(dir.Path, c.Args);
    EXPECT_EQ(run.Status, ExitFailure) << c.Args[1];
    EXPECT_NE(run.Err.find(c.Err), std::string::npos) << run.Err;
    if (!c.NotMade.empty()) {
      EXPECT_FALSE(fs::exists(dir.Path / c.NotMade)) << c.NotMade;
    }
  }
  // In JSON the failure joins the one document of the findings.
  const std::string json = Korvanec(dir.Path, {"--diagnostics-format=json", "--diagrams", "no/page.html", "g.grm"}).Err;
  EXPECT_EQ(json.front(), '[');
  EXPECT_EQ(json.substr(json.size() - 2), "]\n");
  EXPECT_NE(json.find("cannot write 'no/page.html': No such file or directory"), std::string::npos) << json;
  EXPECT_EQ(TempDir::Read(dir.File("file")), "x");
  EXPECT_EQ(TempDir::Read(dir.File("g.grm")), Good);
}

}  // namespace
