// Compiles every grammar of the corpus and compares the parser source and
// the log, byte for byte, with the expected files beside it. The first line
// of a grammar may give the command that runs it ("// korvanec -n 3 $INPUT");
// its -n sets the nodes per leaf.
//
// KORVANE_UPDATE_GOLDEN=1 writes the expected files instead, so that a change
// in output is reviewed as a diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Compilation.h"
#include "Korvanec.h"
#include "Compile.h"
#include "Stack.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(KORVANE_GOLDEN_DIR))
    if (entry.path().extension() == ".grm") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::int32_t NodesPerLeaf(const std::string& grammar) {
  const std::string head = grammar.substr(0, grammar.find_first_of("\r\n"));
  if (head.rfind("// korvanec", 0) != 0) return 2;
  std::istringstream words(head.substr(11));
  std::string word;
  while (words >> word)
    if (word == "-n" && words >> word) return std::stoi(word);
  return 2;
}

void Expect(const fs::path& expectedFile, const std::string& actual) {
  if (const char* update = std::getenv("KORVANE_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    std::ofstream(expectedFile, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(fs::exists(expectedFile)) << expectedFile << " is missing; run with KORVANE_UPDATE_GOLDEN=1";
  EXPECT_EQ(TempDir::Read(expectedFile.string()), actual) << "differs from " << expectedFile;
}

class Golden : public testing::TestWithParam<std::string> {};

TEST_P(Golden, MatchesTheExpectedFiles) {
  const fs::path base = fs::path(KORVANE_GOLDEN_DIR) / GetParam();
  const std::string input = base.string() + ".grm";
  TempDir dir;
  const std::string output = dir.File("parser.pas");
  std::string log;
  const std::string grammar = TempDir::Read(input);
  const std::int32_t nodes = NodesPerLeaf(grammar);
  const CompileResult result = Compile(input, output, nodes, [&](const std::string& line) { log += line + "\n"; });
  Expect(base.string() + ".log", log);
  if (result.Succeeded()) {
    Expect(base.string() + ".pas", TempDir::Read(output));
    return;
  }
  // A failed compilation writes no file; the expected text is what the
  // generation wrote before it stopped.
  EXPECT_FALSE(fs::exists(output));
  TCompileOptions options;
  options.NodesPerLeaf = nodes;
  std::string generated;
  RunWithLargeStack([&] { generated = AnalyseText(grammar, options)->Emitter->Text(); });
  Expect(base.string() + ".pas", generated);
}

// The findings of korvanec as they reach standard error, in each form: each
// grammar of diagnostics/ starts with the command that runs it, and the
// expected output is beside it (.err), with its exit status on the last line.
std::vector<std::string> DiagnosticFiles() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(KORVANE_DIAGNOSTICS_DIR))
    if (entry.path().extension() == ".grm") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Diagnostics : public testing::TestWithParam<std::string> {};

TEST_P(Diagnostics, MatchTheExpectedOutput) {
  const fs::path dir(KORVANE_DIAGNOSTICS_DIR);
  const std::string name = GetParam() + ".grm";
  const std::string grammar = TempDir::Read((dir / name).string());
  const std::string head = grammar.substr(0, grammar.find_first_of("\r\n"));
  ASSERT_EQ(head.rfind("// korvanec ", 0), 0u) << "the first line gives the command";
  std::vector<std::string> args;
  std::istringstream words(head.substr(12));
  for (std::string word; words >> word;) args.push_back(word == "$INPUT" ? name : word);
  // The file's name as given, so that the output names it the same way everywhere.
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  std::ostringstream out, err;
  const int status = RealMain(args, out, err);
  fs::current_path(previous);
  Expect(dir / (GetParam() + ".err"), err.str() + "exit status " + std::to_string(status) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Forms, Diagnostics, testing::ValuesIn(DiagnosticFiles()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

INSTANTIATE_TEST_SUITE_P(Corpus, Golden, testing::ValuesIn(CorpusFiles()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

}  // namespace
