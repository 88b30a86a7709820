// A grammar with a scanner section, as the editors see it: Try reads text
// through the scanner (token places, lexical errors, the end token), and
// the language services know the section (names, rules, fragments, colours).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>

#include "Analysed.h"
#include "Source.h"
#include "TryReport.h"
#include "TryText.h"

namespace {

const std::string Sums =
    "tokens\n"                                     // 1
    "  IDENT    'name'\n"                          // 2
    "  NUMBER   'number'\n"                        // 3
    "  PLUS     '+'\n"                             // 4
    "  BEGINSYM 'begin'\n"                         // 5
    "  EOI      'end of input'\n"                  // 6
    "scanner\n"                                    // 7
    "  IDENT  = letter ( letter | digit_ )* ;\n"   // 8
    "  NUMBER = digit_+ ;\n"                       // 9
    "  // fragments\n"                             // 10
    "  letter = [A-Za-z\\u{E9}] ;\n"               // 11
    "  digit_ = [0-9] ;\n"                         // 12
    "  skip   = [ \\t\\r\\n]+ ;\n"                 // 13
    "  skip nested '(*' '*)' ;\n"                  // 14
    "  EOI    = end ;\n"                           // 15
    "grammar\n"                                    // 16
    "  Sum  -> BEGINSYM Item ( '+' Item )* ;\n"    // 17
    "  Item -> ( NUMBER | IDENT ) ;\n";            // 18

// The run in short: the tree of an accepted run, else "KIND L:C: MESSAGE"
// with the failure's place as the JSON report gives it.
std::string Tried(const TCompilation& c, const std::string& input) {
  const TInterpreter interpreter(*c.Grammar, *c.Facts);
  const TTryText tried = TryText(c, interpreter, input);
  const TSourceText source(input);
  const TTryRun run{*c.Grammar, interpreter, source, tried.Tokens, tried.Result};
  EXPECT_TRUE(tried.Scanned);
  if (tried.Result.Accepted) return TryTreeText(run);
  const nlohmann::json report = nlohmann::json::parse(TryJson(run));
  const nlohmann::json& failure = report["failure"];
  return failure["kind"].get<std::string>() + " " + std::to_string(failure["line"].get<int>()) + ":" +
         std::to_string(failure["column"].get<int>()) + ": " + failure["message"].get<std::string>();
}

struct TTryCase {
  const char* Name;
  std::string Grammar;
  std::string Input;
  std::string Expected;
};
void PrintTo(const TTryCase& c, std::ostream* os) { *os << c.Name; }

class TryOnText : public testing::TestWithParam<TTryCase> {};

TEST_P(TryOnText, AsTheGeneratedParser) {
  const auto c = Analysed(GetParam().Grammar);
  ASSERT_TRUE(c->Grammar && c->Facts && c->Scanner);
  EXPECT_EQ(Tried(*c, GetParam().Input), GetParam().Expected);
}

const std::string Repeats =
    "tokens\n  NUMBER 'number'\n  EOI 'end of input'\nscanner\n  NUMBER = [0-9]+ ;\n  skip = ' ' ;\n"
    "  EOI = end ;\ngrammar\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, TryOnText,
    testing::Values(
        // Sum does not read EOI: the program matches it after Sum, so the run
        // accepts there. Leaves carry the text and its place (columns in code points).
        TTryCase{"Accepted", Sums, "begin (* (* *) *) \xC3\xA9",
                 "Sum\n  BEGINSYM \"begin\" 1:1\n  Item\n    IDENT \"\xC3\xA9\" 1:19\n"},
        TTryCase{"AcceptedAll", Sums, "begin 12 +\r\n\xC3\xA9x",
                 "Sum\n  BEGINSYM \"begin\" 1:1\n  Item\n    NUMBER \"12\" 1:7\n  PLUS \"+\" 1:10\n"
                 "  Item\n    IDENT \"\xC3\xA9x\" 2:1\n"},
        // Lines end at LF, CR LF and a lone CR.
        TTryCase{"ParseFailure", Sums, "begin\r\n 1 +\r+", "no-alternative 3:1: expected NUMBER but found +"},
        TTryCase{"NotAtEnd", Sums, "begin 1 2", "not-at-end 1:9: expected the end of the input but found 2"},
        TTryCase{"EmptyInput", Sums, "", "mismatch 1:1: expected BEGINSYM but found the end of the input"},
        // The parser meets the lexical error when it asks for the token there.
        TTryCase{"LexicalError", Sums, "begin \xC3\xA9\x31 @ 2", "lexical 1:10: unexpected character '@'"},
        TTryCase{"LexicalErrorFirst", Sums, "@", "lexical 1:1: unexpected character '@'"},
        TTryCase{"UnclosedComment", Sums, "begin 1 (* 2",
                 "lexical 1:9: the comment opened at 1:9 is not closed"},
        // A parse failure before the error's token comes first.
        TTryCase{"FailureBeforeError", Sums, "begin + @", "no-alternative 1:7: expected NUMBER but found +"},
        // The end token is given again and again, as the generated scanner gives it.
        TTryCase{"EndRepeats", Repeats + "  S -> NUMBER EOI EOI ;\n", "7",
                 "S\n  NUMBER \"7\" 1:1\n  EOI \"\" 1:2\n  EOI \"\" 1:2\n"},
        TTryCase{"EndlessOnEnd", Repeats + "  S -> NUMBER ( EOI )* ;\n", "7 ",
                 "endless-loop 1:3: the loop's alternative read no token: the generated parser would repeat it "
                 "forever"}),
    [](const testing::TestParamInfo<TTryCase>& p) { return std::string(p.param.Name); });

// A grammar without the section is still tried on words.
TEST(TryOnWords, WithoutScannerSection) {
  const auto c = Analysed("tokens\n  A 'a'\ngrammar\n  S -> A 'a' ;\n");
  const TInterpreter interpreter(*c->Grammar, *c->Facts);
  const TTryText tried = TryText(*c, interpreter, "A 'a'");
  EXPECT_FALSE(tried.Scanned);
  EXPECT_TRUE(tried.Result.Accepted);
  ASSERT_EQ(tried.Tokens.size(), 2u);
  EXPECT_EQ(tried.Tokens[1].Text, "'a'");
}

// ---------------------------------------------------------------------------
// The language services on the section.

std::uint32_t At(const std::string& text, std::string_view needle, int nth = 1) {
  std::size_t p = text.find(needle);
  for (int i = 1; i < nth && p != std::string::npos; ++i) p = text.find(needle, p + 1);
  EXPECT_NE(p, std::string::npos) << needle;
  return static_cast<std::uint32_t>(p);
}

std::string Place(const TCompilation& c, std::optional<TRange> r) {
  if (!r) return "none";
  const TLineColumn at = c.Source->Position(r->Begin);
  return std::to_string(at.Line) + ":" + std::to_string(at.Column) + " " + std::string(c.Source->Slice(*r));
}

struct TDefinitionCase {
  const char* Name;
  const char* Needle;
  int Nth;
  const char* Expected;  // the place of the definition and its text
};
void PrintTo(const TDefinitionCase& c, std::ostream* os) { *os << c.Name; }

class ScannerDefinition : public testing::TestWithParam<TDefinitionCase> {};

TEST_P(ScannerDefinition, LeadsToRules) {
  const auto c = Analysed(Sums);
  EXPECT_EQ(Place(*c, DefinitionAt(*c, At(Sums, GetParam().Needle, GetParam().Nth) + 1)), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScannerDefinition,
    testing::Values(
        // A token with a rule: to the rule, from the grammar and from its declaration.
        TDefinitionCase{"TokenUse", "IDENT", 3, "8:3 IDENT"},
        TDefinitionCase{"TokenDeclaration", "IDENT", 1, "8:3 IDENT"},
        // The rule's name leads back to the declaration.
        TDefinitionCase{"RuleName", "IDENT", 2, "2:3 IDENT"},
        TDefinitionCase{"FragmentUse", "digit_", 2, "12:3 digit_"},
        TDefinitionCase{"FragmentRule", "digit_", 3, "12:3 digit_"},
        // A literal token has no rule: its declaration.
        TDefinitionCase{"LiteralToken", "BEGINSYM", 2, "5:3 BEGINSYM"}),
    [](const testing::TestParamInfo<TDefinitionCase>& p) { return std::string(p.param.Name); });

TEST(ScannerHover, ShowsTheRule) {
  const auto c = Analysed(Sums);
  EXPECT_NE(HoverAt(*c, At(Sums, "IDENT", 3)).find("rule: IDENT  = letter ( letter | digit_ )* ;"),
            std::string::npos);
  EXPECT_NE(HoverAt(*c, At(Sums, "NUMBER", 2)).find("rule: NUMBER = digit_+ ;"), std::string::npos);
  EXPECT_NE(HoverAt(*c, At(Sums, "BEGINSYM", 2)).find("scanned as its literal"), std::string::npos);
  const std::string fragment = HoverAt(*c, At(Sums, "letter", 2));
  EXPECT_NE(fragment.find("fragment letter"), std::string::npos) << fragment;
  EXPECT_NE(fragment.find("rule: letter = [A-Za-z\\u{E9}] ;"), std::string::npos) << fragment;
}

TEST(ScannerRename, ThroughTheRules) {
  const auto c = Analysed(Sums);
  // A fragment: its rule and every use.
  TRename rename = RenameAt(*c, At(Sums, "digit_", 1), "Digit9");
  ASSERT_EQ(rename.Refusal, "");
  std::string text = Applied(Sums, rename.Edits);
  EXPECT_EQ(text.find("digit_"), std::string::npos);
  EXPECT_NE(text.find("  NUMBER = Digit9+ ;\n"), std::string::npos);
  EXPECT_NE(text.find("  Digit9 = [0-9] ;\n"), std::string::npos);
  // A token: its declaration, its rule and its uses in the grammar.
  rename = RenameAt(*c, At(Sums, "IDENT", 3), "WORD");
  ASSERT_EQ(rename.Refusal, "");
  text = Applied(Sums, rename.Edits);
  EXPECT_EQ(text.find("IDENT"), std::string::npos);
  EXPECT_NE(text.find("  WORD  = letter"), std::string::npos);
  const auto renamed = Analysed(text);
  for (const TDiagnostic& d : renamed->Diagnostics) EXPECT_NE(d.Severity, TSeverity::Error) << d.Message();

  struct TRefusal {
    const char* Needle;
    const char* Name;
    const char* Why;
  };
  for (const TRefusal& r : {TRefusal{"letter", "digit_", "'digit_' is already declared"},
                            TRefusal{"letter", "IDENT", "'IDENT' is already declared"},
                            TRefusal{"letter", "skip", "'skip' is a keyword of the scanner section"},
                            TRefusal{"letter", "9x", "a fragment's name is a letter or '_', then letters, digits and '_'"},
                            TRefusal{"NUMBER", "any", "'any' is a keyword of the scanner section"},
                            TRefusal{"NUMBER", "letter", "'letter' is already declared"}})
    EXPECT_EQ(RenameAt(*c, At(Sums, r.Needle), r.Name).Refusal, r.Why) << r.Needle << " to " << r.Name;
}

TEST(ScannerCompletion, NamesInTheSection) {
  const auto c = Analysed(Sums);
  auto offered = [&](std::uint32_t offset) {
    std::string out;
    for (const TCompletion& completion : CompletionsAt(*c, offset))
      out += (completion.Kind == TCompletion::TKind::Fragment ? "F:" : "T:") + completion.Text + " ";
    return out;
  };
  EXPECT_EQ(offered(At(Sums, "( letter") + 2), "T:BEGINSYM T:EOI T:IDENT T:NUMBER T:PLUS F:digit_ F:letter ");
  // Nothing inside a class, a quoted text or a comment.
  EXPECT_EQ(offered(At(Sums, "A-Za-z") + 1), "");
  EXPECT_EQ(offered(At(Sums, "'(*'") + 2), "");
  EXPECT_EQ(offered(At(Sums, "// fragments") + 4), "");
}

TEST(ScannerOutline, ListsTheRules) {
  const auto c = Analysed(Sums);
  std::string rules;
  for (const TOutlineItem& item : Outline(*c))
    if (item.Kind == TOutlineItem::TKind::ScannerRule) rules += item.Name + "(" + item.Detail + ") ";
  EXPECT_EQ(rules, "IDENT(token) NUMBER(token) letter(fragment) digit_(fragment) skip() skip nested() EOI(token) ");
}

std::string Lexed(const std::string& bytes, std::uint32_t from) {
  static const char* const Kinds[] = {"K", "T", "P", "U", "L", "C", "#", "$", "O", "F", "R", "?"};
  const TSourceText text(bytes);
  std::string out;
  for (const TLexeme& l : Lex(text)) {
    if (l.Range.Begin < from) continue;
    if (!out.empty()) out += ' ';
    out += std::string(Kinds[static_cast<int>(l.Kind)]) + "[" + std::string(text.Slice(l.Range)) + "]";
  }
  return out;
}

TEST(ScannerLex, ColoursTheSection) {
  const std::string text =
      "tokens\n  A 'a'\n  B 'b'\nscanner\n"
      "  A = x ( '\\'' | [\\]a] )* \\p{L} any{2,3} ;\n"
      "  // c\n"
      "  x = y_1 ;\n"
      "  skip block 'a' 'b' ; B = end ;\n"
      "grammar\n  S -> A B ;\n";
  EXPECT_EQ(Lexed(text, At(text, "scanner")),
            "K[scanner] T[A] O[=] F[x] O[(] L['\\''] O[|] R[[\\]a]] O[)] O[*] R[\\p{L}] K[any] O[{] O[2] O[,] O[3] "
            "O[}] O[;] #[// c] F[x] O[=] U[y_1] O[;] K[skip] K[block] L['a'] L['b'] O[;] T[B] O[=] K[end] O[;] "
            "K[grammar] P[S] O[->] T[A] T[B] O[;]");
  // A token named scanner is no section.
  EXPECT_EQ(Lexed("tokens\n  a 'a'\n  scanner 's'\ngrammar\n", 16), "T[scanner] L['s'] K[grammar]");
}

// Any bytes after a section's word: ranges in order, inside the text, never empty.
TEST(ScannerLex, AnyBytes) {
  static const char* const Fragments[] = {"a", "_1", " ", "\n", "\r", "'", "\\", "[", "]", "\\p{", "}", "=", ";",
                                          "//", "grammar", "skip", "(", "\x1a", "\xff", "{2,", "'\\'"};
  std::mt19937 random(27);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(Fragments) - 1), length(0, 40);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = "tokens\n  A 'a'\nscanner\n";
    for (std::size_t n = length(random); n > 0; --n) bytes += Fragments[pick(random)];
    const TSourceText text(bytes);
    std::vector<TLexeme> lexemes;
    ASSERT_NO_THROW(lexemes = Lex(text)) << bytes;
    std::uint32_t end = 0;
    for (const TLexeme& l : lexemes) {
      ASSERT_LE(end, l.Range.Begin) << bytes;
      ASSERT_LT(l.Range.Begin, l.Range.End) << bytes;
      end = l.Range.End;
    }
    ASSERT_LE(end, bytes.size());
    std::unique_ptr<TCompilation> c;
    ASSERT_NO_THROW(c = Analysed(bytes)) << bytes;
    for (std::uint32_t offset = 0; offset <= bytes.size(); offset += 7) {
      ASSERT_NO_THROW(CompletionsAt(*c, offset)) << bytes << " at " << offset;
      ASSERT_NO_THROW(HoverAt(*c, offset)) << bytes << " at " << offset;
      ASSERT_NO_THROW(DefinitionAt(*c, offset)) << bytes << " at " << offset;
    }
  }
}

}  // namespace
