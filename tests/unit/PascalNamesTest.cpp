// The names the generated parser cannot carry: the list and its lookup, the
// names offered instead, and the writer held to the list: every word the
// generated code writes is a name of the grammar, a node variable or class,
// or a word the list knows. (tests/e2e/names builds a parser with each name
// of the list.)
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "Compilation.h"
#include "PascalNames.h"
#include "Stack.h"

namespace {

TEST(PascalNames, LookupIgnoresLetterCaseAndKnowsWhatBreaksWhich) {
  struct TCase {
    const char* Name;
    bool Listed;
    bool Token;       // a token of this name breaks the output
    bool Production;  // a production of this name breaks the output
  };
  const TCase cases[] = {
      {"begin", true, true, true},      {"BEGIN", true, true, true},        {"True", true, true, true},
      {"RESULT", true, true, true},     {"self", true, true, true},         {"Scan", true, true, true},
      {"tnode", true, true, true},      {"TPARSER", true, true, false},     {"FALSE", true, true, false},
      {"free", true, true, false},      {"Create", true, true, true},       {"otherwise", true, true, true},
      {"Break", true, true, true},      {"Token", false, false, false},     {"MatchScan", false, false, false},
      {"Private", false, false, false}, {"Operator", false, false, false},  {"Beginx", false, false, false},
      {"Tru", false, false, false},     {"GetInterfaceEntryByStrX", false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPascalWord* w = FindPascalWord(c.Name);
    ASSERT_EQ(w != nullptr, c.Listed);
    if (w == nullptr) continue;
    EXPECT_TRUE(SamePascalName(w->Word, c.Name));
    EXPECT_EQ(!w->Token.empty(), c.Token);
    EXPECT_EQ(!w->Production.empty(), c.Production);
  }
  // Each word once.
  std::set<std::string> seen;
  for (const TPascalWord& w : PascalWords()) {
    std::string lower(w.Word);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(seen.insert(lower).second) << w.Word;
    EXPECT_EQ(FindPascalWord(w.Word), &w);
  }
}

TEST(PascalNames, SafeNameKeepsTheStyleAndAvoidsEveryOtherName) {
  auto c = AnalyseText(
      "tokens TRUE 'true' TRUETOK 'x' Free 'f' EOI 'e'\ngrammar\n  Case -> TRUE Free ;\n  caserule -> EOI ;\n"
      "  Result -> EOI ;\n");
  ASSERT_TRUE(c->Grammar);
  const TGrammar& g = *c->Grammar;
  EXPECT_EQ(PascalSafeName(g, "TRUE", true), "TRUETOKEN");  // TRUETOK is taken
  EXPECT_EQ(PascalSafeName(g, "Free", true), "FreeTok");
  EXPECT_EQ(PascalSafeName(g, "Case", false), "CasePart");  // caserule is the same name to Pascal
  EXPECT_EQ(PascalSafeName(g, "Result", false), "ResultRule");
}

// The identifiers of generated Pascal outside its comments, each with
// whether a '.' stands before it.
std::vector<std::pair<std::string, bool>> Identifiers(const std::string& pascal) {
  std::vector<std::pair<std::string, bool>> out;
  for (std::size_t i = 0; i < pascal.size();) {
    const char c = pascal[i];
    if (c == '/' && i + 1 < pascal.size() && pascal[i + 1] == '/') {
      while (i < pascal.size() && pascal[i] != '\n') ++i;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t j = i;
      while (j < pascal.size() && (std::isalnum(static_cast<unsigned char>(pascal[j])) || pascal[j] == '_')) ++j;
      out.emplace_back(pascal.substr(i, j - i), i > 0 && pascal[i - 1] == '.');
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

TEST(PascalNames, TheWriterWritesOnlyWordsTheListKnows) {
  // Every construct of the writer: a loop, '?', '+', a choice and its else
  // branch, calls, literals, and a production written by hand.
  const std::string grammar =
      "tokens a 'a' b 'b' c 'c' EOI 'eoi'\ngrammar\n"
      "  S -> b ( a | c P )* EOI ( c )? EOI ( a b )+ EOI ( P | Q 'b' ) EOI ;\n"
      "  P -> a ( b | c ) ;\n"
      "  Q -> $ c ;\n";
  std::string text;
  RunWithLargeStack([&] { text = AnalyseText(grammar)->Emitter->Text(); });
  const std::set<std::string> names = {"a", "b", "c", "EOI", "S", "P", "Q"};
  const std::set<std::string> members(PascalMembers().begin(), PascalMembers().end());
  std::set<std::string> written;
  for (const auto& [word, member] : Identifiers(text)) {
    SCOPED_TRACE(word);
    if (member) {
      // A member of the scanner or a node class, or a function of TParser.
      EXPECT_TRUE(members.count(word) || names.count(word)) << "after a '.', not among PascalMembers";
      continue;
    }
    if (names.count(word)) continue;
    if (word.size() > 4 && word.rfind("node", 0) == 0 &&
        word.find_first_not_of("0123456789", 4) == std::string::npos)
      continue;
    if (word.size() > 5 && word.front() == 'T' && word.ends_with("Node") && names.count(word.substr(1, word.size() - 5)))
      continue;
    const TPascalWord* w = FindPascalWord(word);
    ASSERT_NE(w, nullptr) << "a word the list does not know";
    EXPECT_TRUE(w->Kind == TPascalWord::TKind::Reserved || w->Kind == TPascalWord::TKind::Written ||
                w->Kind == TPascalWord::TKind::InParser);
    written.insert(std::string(w->Word));
  }
  // And the list's words of what the generated code writes are all written.
  for (const TPascalWord& w : PascalWords()) {
    if (w.Kind != TPascalWord::TKind::Written) continue;
    EXPECT_TRUE(written.count(std::string(w.Word))) << w.Word;
  }
}

}  // namespace
