// The changes the editors make to a grammar: the rename, and the quick fixes
// of the findings, each shown by the text it leaves.
#include <gtest/gtest.h>

#include "Analysed.h"
#include "Compilation.h"
#include "LanguageServices.h"
#include "Stack.h"

namespace {

struct TFixCase {
  const char* Name;
  std::string Grammar;
  std::string Option;  // of the finding whose fixes are taken; empty for the error
  std::string Title;
  std::string Expected;  // the text once the fix is made
  std::vector<std::string> Titles;  // all fixes, in order
  bool Preferred = false;
};
void PrintTo(const TFixCase& c, std::ostream* os) { *os << c.Name; }

class QuickFix : public testing::TestWithParam<TFixCase> {};

TEST_P(QuickFix, LeavesTheText) {
  const TFixCase& c = GetParam();
  auto compilation = Analysed(c.Grammar);
  const TDiagnostic* finding = nullptr;
  for (const TDiagnostic& d : compilation->Diagnostics)
    if (d.Option() == c.Option && !finding) finding = &d;
  ASSERT_NE(finding, nullptr);
  const std::vector<TFix> fixes = FixesFor(*compilation, *finding);
  std::vector<std::string> titles;
  for (const TFix& f : fixes) titles.push_back(f.Title);
  EXPECT_EQ(titles, c.Titles);
  for (const TFix& f : fixes) {
    if (f.Title != c.Title) continue;
    EXPECT_EQ(Applied(c.Grammar, f.Edits), c.Expected);
    EXPECT_EQ(f.Preferred, c.Preferred);
  }
}

const TFixCase kFixCases[] = {
    // A name the generated Pascal cannot carry: renamed wherever it is used
    // by name; nothing offers to allow output that cannot compile.
    {"RenameToken", "tokens EOI 'eoi' TRUE 'true'\ngrammar\n  S -> ( TRUE | 'true' EOI )* EOI ;\n", "pascal-name",
     "Rename token 'TRUE' to 'TRUETOK'",
     "tokens EOI 'eoi' TRUETOK 'true'\ngrammar\n  S -> ( TRUETOK | 'true' EOI )* EOI ;\n",
     {"Rename token 'TRUE' to 'TRUETOK'"}, true},
    {"RenameProduction", "tokens a 'a'\ngrammar\n  S -> Case a ;\n  Case -> a ;\n", "pascal-name",
     "Rename production 'Case' to 'CaseRule'", "tokens a 'a'\ngrammar\n  S -> CaseRule a ;\n  CaseRule -> a ;\n",
     {"Rename production 'Case' to 'CaseRule'"}, true},
    {"RenameLetterCase", "tokens a 'a' B 'b' b 'c'\ngrammar\n  S -> a B b ;\n", "pascal-name",
     "Rename token 'b' to 'bTok'", "tokens a 'a' B 'b' bTok 'c'\ngrammar\n  S -> a B bTok ;\n",
     {"Rename token 'b' to 'bTok'"}, true},
    // An unused token: its line when it stands alone, else its words.
    {"RemoveTokenLine", "tokens\n  a 'a'\n  b 'b'\ngrammar\n  S -> a ;\n", "unused-token", "Remove unused token b",
     "tokens\n  a 'a'\ngrammar\n  S -> a ;\n", {"Remove unused token b", "Allow unused-token here"}},
    {"RemoveTokenAmongOthers", "tokens a 'a' b 'b' c 'c'\ngrammar\n  S -> a c ;\n", "unused-token",
     "Remove unused token b", "tokens a 'a' c 'c'\ngrammar\n  S -> a c ;\n",
     {"Remove unused token b", "Allow unused-token here"}},
    {"RemoveTokenAtTheEndOfItsLine", "tokens a 'a' b 'b'\ngrammar\n  S -> a ;\n", "unused-token",
     "Remove unused token b", "tokens a 'a'\ngrammar\n  S -> a ;\n", {"Remove unused token b", "Allow unused-token here"}},
    {"AllowKeepsIndentationAndLineBreak", "tokens a 'a'\r\ngrammar\r\n    S -> ( a )* a ;\r\n", "first-follow",
     "Allow first-follow here", "tokens a 'a'\r\ngrammar\r\n    // korvane: allow first-follow\r\n    S -> ( a )* a ;\r\n",
     {"Make the end explicit: a ( a )*", "Allow first-follow here"}},
    // Too few node variables: the grammar's own line says as many as its
    // productions use, added on top or written anew; never allowed.
    {"NodesLineAdded", "// calc\r\ntokens a 'a'\r\ngrammar\r\n  S -> T T T ;\r\n  T -> a ;\r\n", "node-count",
     "Set nodes to 3 for this grammar",
     "// korvane: nodes 3\r\n// calc\r\ntokens a 'a'\r\ngrammar\r\n  S -> T T T ;\r\n  T -> a ;\r\n",
     {"Set nodes to 3 for this grammar"}, true},
    {"NodesLineWrittenAnew", "// korvane:  nodes 2  \ntokens a 'a'\ngrammar\n  S -> T T T T ;\n  T -> a ;\n", "node-count",
     "Set nodes to 4 for this grammar", "// korvane: nodes 4\ntokens a 'a'\ngrammar\n  S -> T T T T ;\n  T -> a ;\n",
     {"Set nodes to 4 for this grammar"}, true},
    // A case label that lists a token twice: Free Pascal refuses the output,
    // so nothing allows it.
    {"DuplicateLabelIsNotAllowed", "tokens a 'a' b 'b' c 'c'\ngrammar\n  S -> ( ( ( a )? a ) b | c ) ;\n", "first-first",
     "", "", {}},
    // '( ... )+' means zero or one: say so with '?', or make it one or more.
    {"PlusAsOptional", "tokens DIGIT 'd' EOI 'e'\ngrammar\n  Digits -> ( DIGIT )+ EOI ;\n", "plus-means-optional",
     "Write '?': zero or one, the same parser", "tokens DIGIT 'd' EOI 'e'\ngrammar\n  Digits -> ( DIGIT )? EOI ;\n",
     {"Write '?': zero or one, the same parser", "Make it one or more: DIGIT ( DIGIT )*",
      "Allow plus-means-optional here"}},
    {"PlusAsOneOrMore", "tokens DIGIT 'd' EOI 'e'\ngrammar\n  Digits -> ( DIGIT )+ EOI ;\n", "plus-means-optional",
     "Make it one or more: DIGIT ( DIGIT )*",
     "tokens DIGIT 'd' EOI 'e'\ngrammar\n  Digits -> DIGIT ( DIGIT )* EOI ;\n",
     {"Write '?': zero or one, the same parser", "Make it one or more: DIGIT ( DIGIT )*",
      "Allow plus-means-optional here"}},
    {"PlusOfAlternativesWithCode", "tokens a 'a' b 'b' EOI 'e'\ngrammar\n  S -> ( a | b {* n *} ) + EOI ;\n",
     "plus-means-optional", "Make it one or more: ( a | b {* n *} ) ( a | b {* n *} )* (copies the code block)",
     "tokens a 'a' b 'b' EOI 'e'\ngrammar\n  S -> ( a | b {* n *} ) ( a | b {* n *} )* EOI ;\n",
     {"Write '?': zero or one, the same parser",
      "Make it one or more: ( a | b {* n *} ) ( a | b {* n *} )* (copies the code block)",
      "Allow plus-means-optional here"}},
    {"PlusOverLines", "tokens a 'a' b 'b' EOI 'e'\ngrammar\n  S -> ( a\n         b )+ EOI ;\n", "plus-means-optional",
     "Make it one or more: the group, then a loop of it",
     "tokens a 'a' b 'b' EOI 'e'\ngrammar\n  S -> a\n         b ( a\n         b )* EOI ;\n",
     {"Write '?': zero or one, the same parser", "Make it one or more: the group, then a loop of it",
      "Allow plus-means-optional here"}},
    // A comment line that ends the group's text: the loop starts on the next line.
    {"PlusEndingInAComment", "tokens a 'a' b 'b' EOI 'e'\ngrammar\n  S -> ( a b\n// between\n  )+ EOI ;\n",
     "plus-means-optional", "Make it one or more: the group, then a loop of it",
     "tokens a 'a' b 'b' EOI 'e'\ngrammar\n  S -> a b\n// between\n( a b\n// between\n  )* EOI ;\n",
     {"Write '?': zero or one, the same parser", "Make it one or more: the group, then a loop of it",
      "Allow plus-means-optional here"}},
    {"DeclareToken", "tokens\r\n  a 'a'\r\ngrammar\r\n  S -> a c ;\r\n", "", "Declare token c",
     "tokens\r\n  a 'a'\r\n  c 'c'\r\ngrammar\r\n  S -> a c ;\r\n", {"Declare token c"}},
    // A literal that is a word of Pascal gets a name the generated code can carry.
    {"DeclareTokenOfAPascalWord", "tokens\n  a 'a'\ngrammar\n  S -> a 'begin' ;\n", "", "Declare token BEGINTOK",
     "tokens\n  a 'a'\n  BEGINTOK 'begin'\ngrammar\n  S -> a 'begin' ;\n", {"Declare token BEGINTOK"}},
};

INSTANTIATE_TEST_SUITE_P(Table, QuickFix, testing::ValuesIn(kFixCases),
                         [](const testing::TestParamInfo<TFixCase>& p) { return std::string(p.param.Name); });

TEST(Rename, RenamesTheNameEverywhereButRefusesWhatCannotBeAName) {
  const std::string text = "tokens NUM 'num' PLUS '+'\ngrammar\n  S -> NUM ( '+' NUM )* ;\n  T -> NUM ;\n";
  auto c = Analysed(text);
  const auto at = [&](std::string_view needle) { return static_cast<std::uint32_t>(text.find(needle)); };
  ASSERT_TRUE(RenameTargetAt(*c, at("NUM")));
  EXPECT_FALSE(RenameTargetAt(*c, at("'+'") + 1));  // a literal
  TRename r = RenameAt(*c, at("NUM ("), "N");
  EXPECT_EQ(r.Refusal, "");
  EXPECT_EQ(Applied(text, r.Edits), "tokens N 'num' PLUS '+'\ngrammar\n  S -> N ( '+' N )* ;\n  T -> N ;\n");
  EXPECT_TRUE(RenameAt(*c, at("NUM"), "NUM").Edits.empty());
  struct TRefusal {
    std::uint32_t Offset;
    const char* NewName;
    const char* Refusal;
  };
  for (const TRefusal& refusal : {TRefusal{at("'+'"), "P", "only the name of a token or a production can be renamed"},
                                  TRefusal{at("NUM"), "NUM1", "a name holds letters only"},
                                  TRefusal{at("NUM"), "", "a name holds letters only"},
                                  TRefusal{at("NUM"), "Grammar", "'Grammar' is a keyword"},
                                  TRefusal{at("NUM"), "T", "'T' is already declared"}}) {
    SCOPED_TRACE(refusal.NewName);
    r = RenameAt(*c, refusal.Offset, refusal.NewName);
    EXPECT_EQ(r.Refusal, refusal.Refusal);
    EXPECT_TRUE(r.Edits.empty());
  }
}

// Edits in the order of the text and apart are made; any others are refused
// whole, so that no editor applies half of them.
TEST(Edited, MakesOrderedEditsAndRefusesOthers) {
  EXPECT_EQ(Edited("abcdef", {{{1, 2}, "X"}, {{4, 4}, "YZ"}}), "aXcdYZef");
  EXPECT_EQ(Edited("abc", {}), "abc");
  EXPECT_EQ(Edited("abc", {{{0, 3}, ""}}), "");
  EXPECT_EQ(Edited("abcdef", {{{4, 5}, "X"}, {{1, 2}, "Y"}}), std::nullopt);  // out of order
  EXPECT_EQ(Edited("abcdef", {{{1, 4}, "X"}, {{3, 5}, "Y"}}), std::nullopt);  // overlapping
  EXPECT_EQ(Edited("abc", {{{2, 4}, "X"}}), std::nullopt);                    // past the end
  EXPECT_EQ(Edited("abc", {{{2, 1}, "X"}}), std::nullopt);                    // backwards
}

}  // namespace
