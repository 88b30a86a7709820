// The names of the grammar model: tokens numbered in declaration order,
// lookups that are exact and find the first record of a name, and the
// declarations block the parser source lists them in.
#include <gtest/gtest.h>

#include "Stages.h"

namespace {

TEST(GrammarNames, FirstDeclarationWinsAndLookupsAreExact) {
  auto c = Loaded("tokens A 'x' A 'y' B 'x' NUM 'n' grammar P -> A ; P -> B ; X -> NUM ;");
  const TGrammar& g = *c->Grammar;
  EXPECT_EQ(g.TokenByName("A"), 0);
  EXPECT_EQ(g.TokenByLiteral("x"), 0);
  EXPECT_EQ(g.TokenByLiteral("y"), 1);
  EXPECT_EQ(g.Tokens[2].Name, "B");
  EXPECT_FALSE(g.Tokens[1].FirstOfName);
  EXPECT_FALSE(g.Tokens[2].FirstOfLiteral);
  EXPECT_EQ(g.ProductionByName("P"), 0);
  EXPECT_FALSE(g.Productions[1].FirstOfName);
  for (std::string_view missing : {"num", "NUM ", "p", ""}) EXPECT_EQ(g.TokenByName(missing) + g.ProductionByName(missing), -2) << missing;
  EXPECT_EQ(g.TokenByLiteral("X"), -1);
}

TEST(GrammarNames, ANameOfATokenAndAProductionIsTheToken) {
  auto c = Loaded("tokens X 'x' grammar S -> X ; X -> S ;");
  const TElement& e = c->Grammar->ElementAt(c->Grammar->BodyOf(c->Grammar->Productions[0]), 0);
  EXPECT_TRUE(e.IsToken());
  EXPECT_EQ(c->Grammar->ProductionByName("X"), 1);
}

// Many names go through the index's growth; the first of each still wins.
TEST(GrammarNames, ManyNamesEachFoundAsFirstDeclared) {
  std::string text = "tokens\n";
  for (int i = 0; i < 300; ++i) text += "T" + std::string(1, static_cast<char>('a' + i % 26)) + std::string(static_cast<std::size_t>(i / 26), 'z') + " 'l" + std::to_string(i % 150) + "'\n";
  auto c = Loaded(text + "grammar S -> Ta ;");
  const TGrammar& g = *c->Grammar;
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(g.TokenByName(g.Tokens[static_cast<std::size_t>(i)].Name), i);
    EXPECT_EQ(g.TokenByLiteral("l" + std::to_string(i % 150)), i % 150);
  }
}

// The declarations block: every production and every token declaration,
// duplicates and hand-written ones included.
TEST(GrammarNames, DeclarationsListEveryRecord) {
  auto c = Loaded("tokens PLUS '+' PLUS 'p' MINUS '-' grammar Goal -> $ Sum ; Sum -> PLUS ; Sum -> MINUS ;");
  c->Write();
  const std::string text = c->Emitter->Text();
  EXPECT_EQ(text.substr(0, text.find("// -------")),
            "// productions:\r\n"
            "      function Goal: TGoalNode;\r\n"
            "      function Sum: TSumNode;\r\n"
            "      function Sum: TSumNode;\r\n"
            "\r\n"
            "// terminators:\r\n"
            "//   PLUS\r\n"
            "//   PLUS\r\n"
            "//   MINUS\r\n"
            "\r\n");
}

}  // namespace
