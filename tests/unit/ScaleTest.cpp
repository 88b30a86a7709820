// Grammars far larger or deeper than any written by hand: long lists are
// walked with loops and destroyed without recursion, and deep nesting ends
// in a clear message instead of a stack overflow.
#include <gtest/gtest.h>

#include "Compile.h"
#include "LetterNames.h"
#include "Scale.h"
#include "Stages.h"
#include "TempDir.h"

namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}


constexpr int kMillion = Scaled(1000000);

// These run on the test's own thread, with its ordinary stack.
TEST(Scale, MillionTokenDeclarations) {
  std::string grammar = "tokens\n";
  for (int i = 0; i < kMillion; ++i) grammar += "q" + Name(i) + " 'l" + Name(i) + "'\n";
  grammar += "grammar S -> qA ;\n";
  auto c = Loaded(grammar);
  EXPECT_EQ(c->Grammar->Tokens.size(), static_cast<std::size_t>(kMillion));
  EXPECT_EQ(c->Grammar->TokenByLiteral("l" + Name(kMillion - 1)), kMillion - 1);
  EXPECT_EQ(CheckMessage(*c), "");
  c->Write();
}

TEST(Scale, MillionProductions) {
  std::string grammar = "tokens a 'a' grammar\n";
  for (int i = 0; i < kMillion; ++i) grammar += "p" + Name(i) + " -> a ;\n";
  auto c = Loaded(grammar);
  EXPECT_EQ(c->Grammar->Productions.size(), static_cast<std::size_t>(kMillion));
  EXPECT_EQ(CheckMessage(*c), "");
  c->Write();
  EXPECT_EQ(FirstOf(*c, "p" + Name(kMillion - 1)), "a");
}

TEST(Scale, MillionExpressionsInOneRightHandSide) {
  std::string grammar = "tokens a 'a' grammar S -> " + Repeat("a ", kMillion) + "; T -> S ;";
  auto c = Loaded(grammar);
  EXPECT_EQ(CheckMessage(*c), "");
  c->Write();
  const std::string out = c->Emitter->Text();
  std::size_t matches = 0;
  for (std::size_t at = out.find("  scan.MatchScan(a);\r\n"); at != std::string::npos;
       at = out.find("  scan.MatchScan(a);\r\n", at + 1))
    ++matches;
  EXPECT_EQ(matches, static_cast<std::size_t>(kMillion));
}

// Full size in every build: the nesting has to outgrow the ordinary stack.
TEST(Scale, DeepGroupsEndInTheListingOnAnOrdinaryStack) {
  std::string grammar = "tokens a 'a' grammar S -> " + Repeat("( ", 100000) + "a" + Repeat(" )", 100000) + " ;";
  TCompilation c;
  c.SetText(grammar);
  try {
    c.ReadModel();
    FAIL() << "parsed";
  } catch (const ParseSyntaxErrorException&) {
    ASSERT_EQ(c.SyntaxListing.size(), 4u);
    EXPECT_EQ(c.SyntaxListing[0], "Syntax error on line 1:");
  }
}

// Through the compile routine, which runs on a large stack.
std::vector<std::string> CompileGrammar(TempDir& dir, const std::string& grammar) {
  std::vector<std::string> log;
  Compile(dir.Write("g.grm", grammar), dir.File("g.pas"), 2, [&](const std::string& l) { log.push_back(l); });
  return log;
}

TEST(Scale, LongChainOfFirstPositionCalls) {
  std::string grammar = "tokens a 'a' grammar\n";
  const int n = Scaled(100000);
  for (int i = 0; i < n; ++i) grammar += "p" + Name(i) + " -> p" + Name(i + 1) + " a ;\n";
  grammar += "p" + Name(n) + " -> a ;\n";
  TempDir dir;
  EXPECT_EQ(CompileGrammar(dir, grammar), (std::vector<std::string>{"Parsing...", "Generating code...", "Done.", ""}));
}

TEST(Scale, HugelyNestedGroupsEndInAClearMessage) {
  for (int depth : {Scaled(100000), Scaled(3000000)}) {
    std::string grammar = "tokens a 'a' grammar S -> " + Repeat("(", depth) + "a" + Repeat(")", depth) + " ;";
    TempDir dir;
    std::vector<std::string> log = CompileGrammar(dir, grammar);
    ASSERT_GE(log.size(), 3u) << depth;
    EXPECT_EQ(log.front(), "Parsing...");
    EXPECT_EQ(log.back(), "");
    const bool done = log == std::vector<std::string>{"Parsing...", "Generating code...", "Done.", ""};
    const bool listing = log.size() == 6 && log[1] == "Syntax error on line 1:";
    EXPECT_TRUE(done || listing) << depth << ": " << log[1];
  }
}

}  // namespace
