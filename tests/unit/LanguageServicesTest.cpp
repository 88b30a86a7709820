// The editor services: what stands at a place, where it is defined and used,
// the hover text, the outline, completions, and the lexer that colours any
// text (checked against the scanner it follows).
#include <gtest/gtest.h>

#include <random>

#include "Compilation.h"
#include "LanguageServices.h"
#include "Scanner.h"
#include "Stack.h"

namespace {

// Duplicates of a token name, a literal and a production, an undefined name
// used twice, a literal that reaches a later declaration, a hand-written
// production with a code block over two lines, and a loop that the
// analysis warns about.
const std::string kGrammar =
    "// sample\n"                              // 1
    "tokens\n"                                 // 2
    "  a 'a'\n"                                // 3
    "  b 'b'\n"                                // 4
    "  a 'x'\n"                                // 5
    "  c 'b'\n"                                // 6
    "grammar\n"                                // 7
    "  S -> ( a | 'b' P )* a U 'x' ;\n"        // 8
    "  P -> $ b {* one\n"                      // 9
    "  two *} ;\n"                             // 10
    "  P -> a U ;\n"                           // 11
    "top {* t *}\n";                           // 12

// The analysis runs inside RunWithLargeStack and hands its result out through the captured c,
// which is returned once that call is over.
std::unique_ptr<TCompilation> Analysed(const std::string& text) {
  std::unique_ptr<TCompilation> c;
  RunWithLargeStack([&] { c = AnalyseText(text); });
  return c;
}

// The offset of the nth occurrence of needle, plus into.
std::uint32_t At(const std::string& text, std::string_view needle, std::uint32_t into = 0, int nth = 1) {
  // Counting starts at 1, and each further search begins one byte after the last hit. A missing
  // needle fails the test but does not stop it, since a fatal assertion cannot be used in a
  // function that returns a value; the offset is then meaningless.
  std::size_t p = text.find(needle);
  for (int i = 1; i < nth && p != std::string::npos; ++i) p = text.find(needle, p + 1);
  EXPECT_NE(p, std::string::npos) << needle;
  return static_cast<std::uint32_t>(p) + into;
}

std::string LineColumn(const TSourceText& text, std::uint32_t offset) {
  const TLineColumn at = text.Position(offset);
  return std::to_string(at.Line) + ":" + std::to_string(at.Column);
}

// Each range is written as its start and its length in bytes, "3:5+3" for a literal of one letter
// with its quotes. No ranges give an empty string.
std::string Places(const TSourceText& text, const std::vector<TRange>& ranges) {
  std::string out;
  for (const TRange& r : ranges) {
    if (!out.empty()) out += ' ';
    out += LineColumn(text, r.Begin) + "+" + std::to_string(r.End - r.Begin);
  }
  return out;
}

// Holds one analysis of kGrammar for all tests of a suite, which must only read it. The classes
// derived below inherit the set-up and the tear-down, so each of their suites makes its own
// analysis and stores it in the same static pointer.
class LanguageServices : public testing::Test {
protected:
  // release() passes ownership to the raw pointer; TearDownTestSuite must delete it.
  static void SetUpTestSuite() { Grammar = Analysed(kGrammar).release(); }
  static void TearDownTestSuite() {
    delete Grammar;
    // The next suite fills the same pointer again, so no stale address stays in between.
    Grammar = nullptr;
  }
  // Finds the first occurrence only, so a needle needs enough text around it: "a 'x'" reaches the
  // second declaration of a, where "a" alone would not.
  static std::uint32_t Offset(std::string_view needle, std::uint32_t into = 0) { return At(kGrammar, needle, into); }
  static TCompilation* Grammar;
};
TCompilation* LanguageServices::Grammar = nullptr;

// ---------------------------------------------------------------------------
// SymbolAt, DefinitionAt, ReferencesAt

struct PlaceCase {
  const char* Name;
  const char* Needle;  // the place: the first occurrence of this text ...
  std::uint32_t Into;  // ... plus this many bytes
  // The answer as text, in the form of Describe or of Places, or "none".
  const char* Expected;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.Name; }

// Puts a symbol on one line: kind, index, name, flags and place. "Token 0 a literal decl 3:5+3" is
// the literal within the declaration of token 0. An undefined name has index -1.
std::string Describe(const TSourceText& text, const std::optional<TSymbolAt>& s) {
  if (!s) return "none";
  // Indexed by the value of the kind, so the order must be that of the enum.
  static const char* const Kinds[] = {"Token", "Production", "Undefined", "Fragment"};
  return std::string(Kinds[static_cast<int>(s->Kind)]) + " " + std::to_string(s->Index) + " " + s->Name +
         (s->IsLiteral ? " literal" : "") + (s->IsDeclaration ? " decl" : "") + " " + LineColumn(text, s->Range.Begin) +
         "+" + std::to_string(s->Range.End - s->Range.Begin);
}

// The fixture is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ServicesSymbolAt : public LanguageServices, public testing::WithParamInterface<PlaceCase> {};

TEST_P(ServicesSymbolAt, Finds) {
  EXPECT_EQ(Describe(*Grammar->Source, SymbolAt(*Grammar, Offset(GetParam().Needle, GetParam().Into))),
            GetParam().Expected);
}

// A use means the first declaration of its name or literal, but a place inside a declaration means
// that declaration, even a later duplicate. Names and literals resolve apart: 'x' is token 2,
// though the name a belongs to token 0 first. The place just after a name still counts: U stands
// at column 25, and the offset of column 26 finds it too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServicesSymbolAt,
    testing::Values(PlaceCase{"TokenName", "a 'a'", 0, "Token 0 a decl 3:3+1"},
                    PlaceCase{"TokenLiteral", "'a'\n", 2, "Token 0 a literal decl 3:5+3"},
                    PlaceCase{"LaterTokenIsItself", "a 'x'", 0, "Token 2 a decl 5:3+1"},
                    PlaceCase{"LaterLiteralIsItself", "c 'b'", 2, "Token 3 c literal decl 6:5+3"},
                    PlaceCase{"NameUse", "( a", 2, "Token 0 a 8:10+1"},
                    PlaceCase{"LiteralUseFindsFirst", "'b' P", 1, "Token 1 b literal 8:14+3"},
                    PlaceCase{"LiteralOfShadowedName", "'x' ;", 0, "Token 2 a literal 8:27+3"},
                    PlaceCase{"Call", "P )", 0, "Production 1 P 8:18+1"},
                    PlaceCase{"Undefined", "U '", 0, "Undefined -1 U 8:25+1"},
                    PlaceCase{"Definition", "S ->", 0, "Production 0 S decl 8:3+1"},
                    PlaceCase{"LaterDefinitionIsItself", "P -> a", 0, "Production 2 P decl 11:3+1"},
                    PlaceCase{"JustAfterName", "U '", 1, "Undefined -1 U 8:25+1"},
                    PlaceCase{"Operator", "( a", 0, "none"}, PlaceCase{"Comment", "sample", 0, "none"},
                    PlaceCase{"CodeBlock", "one", 0, "none"}, PlaceCase{"Keyword", "grammar", 2, "none"}));

// Uses the same places as the symbol tests, but a duplicate is followed to the first declaration
// instead of standing for itself.
class ServicesDefinitionAt : public LanguageServices, public testing::WithParamInterface<PlaceCase> {};

TEST_P(ServicesDefinitionAt, LeadsToFirstDeclaration) {
  const std::optional<TRange> d = DefinitionAt(*Grammar, Offset(GetParam().Needle, GetParam().Into));
  EXPECT_EQ(d ? Places(*Grammar->Source, {*d}) : "none", GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServicesDefinitionAt,
    testing::Values(PlaceCase{"NameUse", "( a", 2, "3:3+1"}, PlaceCase{"LiteralOfShadowedName", "'x' ;", 1, "5:3+1"},
                    PlaceCase{"LiteralUse", "'b' P", 0, "4:3+1"}, PlaceCase{"TokenItself", "c 'b'", 0, "6:3+1"},
                    PlaceCase{"LaterNameToFirst", "a 'x'", 0, "3:3+1"},
                    PlaceCase{"LaterLiteralToFirst", "c 'b'", 2, "4:3+1"},
                    PlaceCase{"FirstLiteralOfLaterName", "'x'\n", 0, "5:3+1"},
                    PlaceCase{"Call", "P )", 0, "9:3+1"}, PlaceCase{"LaterDefinitionToFirst", "P -> a", 0, "9:3+1"},
                    PlaceCase{"Undefined", "U '", 0, "none"}, PlaceCase{"Nothing", "tokens", 1, "none"}));

struct ReferencesCase {
  const char* Name;
  const char* Needle;
  std::uint32_t Into;
  // Adds the places of the declaration: name and literal for a token, the name for a production.
  bool WithDeclaration;
  // The places in the form of Places; empty when nothing is referred to.
  const char* Expected;
};
void PrintTo(const ReferencesCase& c, std::ostream* os) { *os << c.Name; }

class ServicesReferencesAt : public LanguageServices, public testing::WithParamInterface<ReferencesCase> {};

// The expected strings list the places in order, so this checks their sorting as well as the set.
TEST_P(ServicesReferencesAt, InTextOrder) {
  const ReferencesCase& c = GetParam();
  EXPECT_EQ(Places(*Grammar->Source, ReferencesAt(*Grammar, Offset(c.Needle, c.Into), c.WithDeclaration)),
            c.Expected);
}

// The use of 'a' inside the loop comes first in the text but after the
// body's elements in the model.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServicesReferencesAt,
    testing::Values(ReferencesCase{"TokenFromDeclaration", "a 'a'", 0, false, "8:10+1 8:23+1 11:8+1"},
                    ReferencesCase{"TokenWithDeclaration", "( a", 2, true, "3:3+1 3:5+3 8:10+1 8:23+1 11:8+1"},
                    ReferencesCase{"ByNameAndLiteral", "'b' P", 0, true, "4:3+1 4:5+3 8:14+3 9:10+1"},
                    ReferencesCase{"ShadowedNameByLiteral", "'x' ;", 0, true, "5:3+1 5:5+3 8:27+3"},
                    ReferencesCase{"UnusedToken", "c 'b'", 0, true, "6:3+1 6:5+3"},
                    ReferencesCase{"Production", "P )", 0, true, "8:18+1 9:3+1"},
                    ReferencesCase{"ProductionUsesOnly", "P -> $", 0, false, "8:18+1"},
                    ReferencesCase{"LaterDefinitionUncalled", "P -> a", 0, true, "11:3+1"},
                    ReferencesCase{"UndefinedBySpelling", "U ;", 0, true, "8:25+1 11:10+1"},
                    ReferencesCase{"Nothing", "->", 0, true, ""}));

// ---------------------------------------------------------------------------
// HoverAt and Outline

TEST_F(LanguageServices, HoverOnSymbols) {
  // The loop in S may be skipped, so its FIRST set holds the starts of both alternatives and the a
  // behind the loop; that a is also why S needs at least one token. P is called at the end of a
  // loop round. What follows it is either another round, starting with a or 'b', or the a after
  // the loop.
  EXPECT_EQ(HoverAt(*Grammar, Offset("S ->")),
            "production S\nmatches at least one token\nFIRST: a, 'b'\nFOLLOW: end of input");
  // b is written as its literal, so the sets spell it so.
  EXPECT_EQ(HoverAt(*Grammar, Offset("P -> $")),
            "production P\nwritten by hand ($): the code sections supply its function\nmatches at least one token\n"
            "FIRST: 'b'\nFOLLOW: a, 'b'");
  // The number shown is the index of the declaration, counted from 0.
  EXPECT_EQ(HoverAt(*Grammar, Offset("b 'b'")), "token b = number 1\nliteral 'b'");
  // The use of 'x' leads to the second declaration of a, so number 2 is shown and not 0.
  EXPECT_EQ(HoverAt(*Grammar, Offset("'x' ;", 2)), "token a = number 2\nliteral 'x'");
  // The pointer rests on the blank after a name: nothing to say.
  EXPECT_EQ(HoverAt(*Grammar, Offset("b 'b'", 1)), "");
  EXPECT_EQ(HoverAt(*Grammar, Offset("sample")), "");
}

TEST_F(LanguageServices, HoverOnFindings) {
  // The place is the opening parenthesis, which is no symbol. The text comes from the finding
  // alone, whose range begins there.
  const std::string loop = HoverAt(*Grammar, Offset("( a"));
  EXPECT_EQ(loop.rfind("warning: the loop always takes 'a'", 0), 0u) << loop;
  EXPECT_NE(loop.find("[-Wfirst-follow]\nnote at 8:23: 'a' follows here\n"), std::string::npos) << loop;
  EXPECT_NE(loop.find("\nexample input: a"), std::string::npos) << loop;

  // A finding on a symbol comes first, then an empty line, then the symbol.
  const std::string unused = HoverAt(*Grammar, Offset("c 'b'"));
  // Only the start and the end of the hover text are compared, so the wording between them may
  // change without breaking this test.
  EXPECT_EQ(unused.rfind("warning: token 'c' is used nowhere", 0), 0u) << unused;
  EXPECT_TRUE(unused.ends_with("[-Wunused-token]\n\ntoken c = number 3\nliteral 'b'")) << unused;

  const std::string undefined = HoverAt(*Grammar, Offset("U '"));
  EXPECT_EQ(undefined.rfind("error: ", 0), 0u) << undefined;
  // An undefined name has no number or sets to show, but it still gets a line of its own below the
  // error.
  EXPECT_TRUE(undefined.ends_with("\n\nundefined: U is neither a token nor a production")) << undefined;
}

TEST(ServicesHover, FindingAtAPoint) {
  // "expected ';' after 'a'" marks the point just after the a.
  const std::string text = "tokens a 'a'\ngrammar\n  S -> a\n";
  // The text ends without the ';', so there is one finding, and its range is empty.
  auto c = Analysed(text);
  ASSERT_EQ(c->Diagnostics.size(), 1u);
  ASSERT_EQ(c->Diagnostics[0].Range.Begin, c->Diagnostics[0].Range.End);
  // "S -> a" is six bytes long, so the point is the line break right after the a.
  const std::uint32_t point = At(text, "S -> a\n", 6);
  EXPECT_EQ(c->Diagnostics[0].Range.Begin, point);
  // No offset lies inside an empty range, so the finding has to be shown at exactly its own
  // offset. One byte to either side gives nothing.
  EXPECT_EQ(HoverAt(*c, point), "error: " + c->Diagnostics[0].Message());
  EXPECT_EQ(HoverAt(*c, point + 1), "");
  EXPECT_EQ(HoverAt(*c, point - 1), "");
}

// The editor turns every warning off and still shows the sets.
TEST(ServicesHover, FactsWithoutWarnings) {
  const std::string text = "tokens a 'a' b 'b'\ngrammar\n  S -> ( a )* T ;\n  T -> ( b )? ;\n";
  TCompileOptions options;
  // Without warnings the sets could look unneeded, but hovering must still find them computed.
  options.Warnings = TWarningSet::None();
  std::unique_ptr<TCompilation> c;
  RunWithLargeStack([&] { c = AnalyseText(text, options); });
  // T can be empty because its only group is optional, and it ends S, so just the end of the input
  // follows it.
  EXPECT_EQ(HoverAt(*c, At(text, "T ;")), "production T\ncan match nothing\nFIRST: b\nFOLLOW: end of input");
}

TEST_F(LanguageServices, OutlineInTextOrder) {
  std::string out;
  // Each item becomes one line: kind, name, detail, the text of its whole range in brackets, and
  // the place of its name.
  for (const TOutlineItem& item : Outline(*Grammar)) {
    out += (item.Kind == TOutlineItem::TKind::Token ? "token " : "production ") + item.Name + " " + item.Detail +
           " [" + std::string(Grammar->Source->Slice(item.Range)) + "] " +
           LineColumn(*Grammar->Source, item.NameRange.Begin) + "\n";
  }
  // The detail is the quoted literal of a token, "$" for a production written by hand, and empty
  // for other productions, which leaves two blanks before the bracket. Duplicates are listed too.
  // A range runs from the name to the closing quote or ';', so the first P covers two lines.
  EXPECT_EQ(out,
            "token a 'a' [a 'a'] 3:3\n"
            "token b 'b' [b 'b'] 4:3\n"
            "token a 'x' [a 'x'] 5:3\n"
            "token c 'b' [c 'b'] 6:3\n"
            "production S  [S -> ( a | 'b' P )* a U 'x' ;] 8:3\n"
            "production P $ [P -> $ b {* one\n  two *} ;] 9:3\n"
            "production P  [P -> a U ;] 11:3\n");
}

// ---------------------------------------------------------------------------
// CompletionsAt

struct CompletionCase {
  const char* Name;
  std::string Text;  // "<|>" marks the place
  // The offers as "kind:text", separated by blanks and in the order given. An empty string means
  // that nothing is offered.
  const char* Expected;
};
void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.Name; }

class ServicesCompletions : public testing::TestWithParam<CompletionCase> {};

TEST_P(ServicesCompletions, Offers) {
  std::string text = GetParam().Text;
  const std::size_t mark = text.find("<|>");
  // This has to stop the test: erasing at npos would throw.
  ASSERT_NE(mark, std::string::npos);
  // Without the mark, its old offset is the place itself, directly before whatever followed it.
  text.erase(mark, 3);
  auto c = Analysed(text);
  std::string out;
  for (const TCompletion& item : CompletionsAt(*c, static_cast<std::uint32_t>(mark))) {
    // The value of the kind is the index, so the letters must stay in the order of the enum.
    static const char* const Kinds[] = {"T", "L", "P", "K", "F"};
    if (!out.empty()) out += ' ';
    out += std::string(Kinds[static_cast<int>(item.Kind)]) + ":" + item.Text;
  }
  EXPECT_EQ(out, GetParam().Expected);
}

// Tokens b, a, B (literals 'b', 'a', 'c'); productions S, P and a, which
// is offered as the token that a use of it means.
const std::string kDeclarations = "tokens\n  b 'b'\n  a 'a'\n  B 'c'\n  b 'b'\ngrammar\n";
// These come after the place being completed, so P is offered only if names defined further down
// are known as well.
const std::string kProductions = "\n  P -> a ;\n  a -> b ;\n";
// The order ignores case within each kind: a, B, b, where plain byte order would put B first. The
// token b is declared twice but offered once.
constexpr const char* kAll = "T:a T:B T:b L:'a' L:'b' L:'c' P:P P:S";

// Names are offered on a right-hand side only, also when it continues on a new line or a literal
// has just been opened. Elsewhere only section keywords are offered, at a line's start or after
// blanks, and only those that fit there: between grammar and middle that leaves top, after top it
// leaves middle and bottom. A keyword partly typed in capitals is offered in small letters.
// Comments and code blocks, finished or not, offer nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServicesCompletions,
    testing::Values(
        CompletionCase{"RightSide", kDeclarations + "  S -> <|> ;" + kProductions, kAll},
        CompletionCase{"WordBeingTyped", kDeclarations + "  S -> P<|> ;" + kProductions, kAll},
        CompletionCase{"AfterDollar", kDeclarations + "  S -> $ a <|>;" + kProductions, kAll},
        CompletionCase{"InGroupOnNewLine", kDeclarations + "  S -> ( a\n  | <|> ) ;" + kProductions, kAll},
        CompletionCase{"LiteralBeingTyped", kDeclarations + "  S -> '<|>" + kProductions, kAll},
        // The text does not parse: the names come from the declarations.
        CompletionCase{"SyntaxError", kDeclarations + "  S -> a ( ;\n  P -> <|>\n  a -> b ;\n", kAll},
        CompletionCase{"SectionsAfterGrammar", "tokens a 'a'\ngrammar\n  S -> a ;\n<|>", "K:top K:middle K:bottom"},
        CompletionCase{"IndentedBeforeMiddle", "tokens a 'a'\ngrammar\n  S -> a ;\n  <|>\nmiddle {* *}\n", "K:top"},
        CompletionCase{"AfterTop", "tokens a 'a'\ngrammar\n  S -> a ;\ntop {* *}\n<|>", "K:middle K:bottom"},
        CompletionCase{"KeywordBeingTyped", "tokens a 'a'\nGRAM<|>", "K:grammar"},
        CompletionCase{"KeywordTyped", "tokens a 'a'\ngrammar<|>\n  S -> a ;\n", "K:grammar"},
        CompletionCase{"EmptyText", "<|>", "K:tokens"},
        CompletionCase{"NotAtLineStart", "tokens a 'a'\ngrammar\n  S -> a ; <|>", ""},
        CompletionCase{"LiteralOutsideRightSide", "tokens a '<|>", ""},
        CompletionCase{"InComment", "tokens a 'a'\ngrammar\n// S -> <|>\n  S -> a ;\n", ""},
        CompletionCase{"InCodeBlock", "tokens a 'a'\ngrammar\n  S -> a {* <|> *} ;\n", ""},
        CompletionCase{"InUnterminatedCodeBlock", "tokens a 'a'\ngrammar\n  S -> a {* x<|>", ""},
        CompletionCase{"CrLf", "tokens\r\n  a 'a'\r\ngrammar\r\n  S -> a ;\r\n  T -> <|>\r\n", "T:a L:'a' P:S P:T"},
        CompletionCase{"CrLfSections", "tokens\r\n  a 'a'\r\ngrammar\r\n  S -> a ;\r\n<|>", "K:top K:middle K:bottom"},
        CompletionCase{"NonUtf8Literal", "tokens\n  x '\xff\xfe'\ngrammar\n  S -> <|> ;\n", "T:x L:'\xff\xfe' P:S"}));

// ---------------------------------------------------------------------------
// Lex and FoldingRanges

std::string Escaped(std::string_view s) {
  // Makes bytes readable in expected values and failure messages. Byte 255 gives 255 >> 4 = 15 and
  // 255 & 15 = 15, so "\xff". The backslash itself is not escaped, so the result is for comparing
  // and showing, not for turning back into bytes.
  std::string out;
  for (const char c : s) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      // Line breaks have their own forms because the tests tell "\r", "\n" and "\r\n" apart.
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) {
      static const char* const Hex = "0123456789abcdef";
      out += "\\x";
      // Where char is signed, a byte above 127 is negative; without the cast the index would be
      // negative too.
      out += Hex[static_cast<unsigned char>(c) >> 4];
      out += Hex[static_cast<unsigned char>(c) & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string Lexed(const std::string& bytes) {
  // One letter for each kind, in the order of the enum. The table in ReadsAsTheScannerReads uses
  // the same order, so a new kind changes both.
  static const char* const Kinds[] = {"K", "T", "P", "U", "L", "C", "#", "$", "O", "F", "R", "?"};
  const TSourceText text(bytes);
  std::string out;
  for (const TLexeme& l : Lex(text)) {
    if (!out.empty()) out += ' ';
    // The brackets show where a lexeme begins and ends, so "?[\xff\xfe]" is one lexeme of two
    // bytes. Blanks and line breaks between lexemes leave no trace.
    out += std::string(Kinds[static_cast<int>(l.Kind)]) + "[" + Escaped(text.Slice(l.Range)) + "]";
  }
  return out;
}

struct LexCase {
  const char* Name;
  std::string Text;
  const char* Expected;
};
void PrintTo(const LexCase& c, std::ostream* os) { *os << c.Name; }

class LexCases : public testing::TestWithParam<LexCase> {};

TEST_P(LexCases, Classifies) { EXPECT_EQ(Lexed(GetParam().Text), GetParam().Expected); }

// An unterminated literal stops at the line break, an unterminated code block at the end of the
// text. In "{*}*}" the first '}' closes nothing, because the '*' before it belongs to the opening;
// "{**}" is the shortest whole block. Stray bytes side by side become one lexeme, but a blank
// parts them: "//" and "\xff" stay two. A byte order mark gives no lexeme, and nothing after
// Ctrl-Z is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, LexCases,
    testing::Values(
        // A name is a token's in the tokens section and a production's
        // before "->"; a use is a token's first, then a production's.
        LexCase{"Sections",
                "// c\nTOKENS a 'a'\nGrammar\n  S -> ( a | b P )* $ {* x *} ;\n  P -> 'a' S ;\n  a -> a ;\ntop {* t *}",
                "#[// c] K[TOKENS] T[a] L['a'] K[Grammar] P[S] O[->] O[(] T[a] O[|] U[b] P[P] O[)] O[*] $[$] "
                "C[{* x *}] O[;] P[P] O[->] L['a'] P[S] O[;] P[a] O[->] T[a] O[;] K[top] C[{* t *}]"},
        LexCase{"KeywordsWholeWords", "Tokens tokensx TOP middlE bottoms",
                "K[Tokens] T[tokensx] K[TOP] K[middlE] U[bottoms]"},
        // A comment's "//" comes first on its line; bytes of code 32 or
        // less may stand before it.
        LexCase{"CommentRule", "a // no\n\t// yes\n\x01//yes\n /x\n//",
                "U[a] ?[//] U[no] #[// yes] ?[\\x01] #[//yes] ?[/] U[x] #[//]"},
        LexCase{"UnterminatedLiteral", "'ab\nx 'c", "L['ab] U[x] L['c]"},
        LexCase{"UnterminatedCodeBlock", "{* a\n b", "C[{* a\\n b]"},
        LexCase{"CodeBlockEnds", "{*}*} {**} {*\n*}", "C[{*}*}] C[{**}] C[{*\\n*}]"},
        LexCase{"LoneBraceTakesNextByte", "{x y {", "?[{x] U[y] ?[{]"},
        LexCase{"Arrows", "- -> ->x -", "?[-] O[->] O[->] U[x] ?[-]"},
        LexCase{"CtrlZEndsText", "a\x1a b", "U[a]"},
        LexCase{"ByteOrderMark", "\xEF\xBB\xBFtokens", "K[tokens]"},
        LexCase{"CrLf", "tokens\r\n  a 'a'\r\n//c\r\ngrammar\r\n  S -> a ;\r\n",
                "K[tokens] T[a] L['a'] #[//c] K[grammar] P[S] O[->] T[a] O[;]"},
        LexCase{"CrAlone", "x\r//c\ry", "U[x] #[//c] U[y]"},
        LexCase{"NonUtf8", "a \xff\xfe b // \xff\n'\xc3\xa9' \xc3\xa9x",
                "U[a] ?[\\xff\\xfe] U[b] ?[//] ?[\\xff] L['\\xc3\\xa9'] ?[\\xc3\\xa9] U[x]"},
        LexCase{"Empty", "", ""}));

// The token kinds the scanner reads, with stray bytes next to each other
// merged as Lex merges them; Lex without its comments must read the same.
std::string Scanned(const TSourceText& text) {
  TScanner scanner;
  scanner.OpenText(text);
  std::vector<std::pair<std::string, TRange>> tokens;
  // Allows two scans more than there are bytes, so the loop ends even if the scanner stopped
  // moving forward.
  for (std::size_t guard = 0; guard <= text.Bytes().size() + 1; ++guard) {
    scanner.Scan();
    if (scanner.Token == TToken::tkEof) break;
    TRange r{scanner.TokenStart, scanner.TokenEnd};
    // The scanner places a '/' that starts a line without starting a
    // comment just after itself, with no length.
    if (scanner.Token == TToken::tkNone && r.Begin == r.End && r.Begin > 0 && text.Bytes()[r.Begin - 1] == '/')
      r = {r.Begin - 1, r.Begin};
    // Taken after the range was corrected, so a lone '/' is seen as one byte and not as an empty
    // text.
    const std::string_view s = text.Slice(r);
    std::string kind;
    switch (scanner.Token) {
      // The scanner does not tell names of tokens from names of productions, so there is one
      // letter for both.
      case TToken::tkIdent: kind = "N"; break;
      case TToken::tkTokens: case TToken::tkGrammar: case TToken::tkTop: case TToken::tkMiddle: case TToken::tkBottom:
        kind = "K";
        break;
      case TToken::tkLiteral: kind = "L"; break;
      case TToken::tkCode: kind = "C"; break;
      case TToken::tkDollar: kind = "$"; break;
      // tkNone covers stray bytes as well as unterminated literals and code blocks. Lex gives the
      // unterminated ones the kind of finished ones, so their first bytes decide here.
      case TToken::tkNone: kind = s.starts_with("'") ? "L" : s.starts_with("{*") ? "C" : "?"; break;
      default: kind = "O"; break;
    }
    // Only stray bytes that touch are joined: 2-3 and 3-4 become 2-4, while a blank between them
    // leaves a gap and two entries.
    if (kind == "?" && !tokens.empty() && tokens.back().first == "?" && tokens.back().second.End == r.Begin) {
      tokens.back().second.End = r.End;
    } else {
      tokens.emplace_back(kind, r);
    }
  }
  std::string out;
  // The same form, with its trailing blank, is built in ReadsAsTheScannerReads; the two strings
  // are compared directly.
  for (const auto& [kind, r] : tokens) out += kind + std::to_string(r.Begin) + "-" + std::to_string(r.End) + " ";
  return out;
}

// Lexemes in order, each inside the text and apart from the others.
void ExpectWellFormed(const TSourceText& text, const std::vector<TLexeme>& lexemes) {
  // Nothing may begin before the start of the text proper, which need not be offset 0.
  std::uint32_t end = text.Start();
  for (const TLexeme& l : lexemes) {
    ASSERT_LE(end, l.Range.Begin);
    // An empty lexeme is not allowed: each one takes at least one byte.
    ASSERT_LT(l.Range.Begin, l.Range.End);
    end = l.Range.End;
  }
  ASSERT_LE(end, text.Bytes().size());
}

TEST(Lexer, ReadsAsTheScannerReads) {
  // Fragments that make every rule meet every other; no NUL byte, which
  // the scanner takes into the token before it.
  static const char* const Fragments[] = {"a", "Ab", "tokens", "TOP", " ", "\t", "\r", "\n", "\r\n", "/", "//", "-",
                                          ">", "->", "(", ")", "|", "?", "*", "+", ";", "$", "'", "{", "{*", "*}",
                                          "}", "\x01", "\x1a", "\xff", "\xEF\xBB\xBF", "9"};
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(20240517);
  // Both bounds are included, hence the size less one. A length of 0 also tests the empty text.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(Fragments) - 1), length(0, 40);
  for (int round = 0; round < 4000; ++round) {
    std::string bytes;
    for (std::size_t n = length(random); n > 0; --n) bytes += Fragments[pick(random)];
    const TSourceText text(bytes);
    const std::vector<TLexeme> lexemes = Lex(text);
    ExpectWellFormed(text, lexemes);
    std::string mine;
    for (const TLexeme& l : lexemes) {
      const std::string_view s = text.Slice(l.Range);
      // The scanner skips comments, so they are checked here on their own and left out of the
      // comparison.
      if (l.Kind == TLexeme::TKind::Comment) {
        ASSERT_TRUE(s.starts_with("//")) << Escaped(bytes);
        ASSERT_EQ(s.find_first_of("\r\n"), std::string_view::npos) << Escaped(bytes);
        continue;
      }
      // Three kinds of names and a further one become N, since the scanner has just one kind for
      // them.
      static const char* const Kinds[] = {"K", "N", "N", "N", "L", "C", "#", "$", "O", "N", "L", "?"};
      mine += Kinds[static_cast<int>(l.Kind)] + std::to_string(l.Range.Begin) + "-" + std::to_string(l.Range.End) + " ";
    }
    // Stops at the first difference and shows the text that caused it, with its control bytes
    // readable.
    ASSERT_EQ(mine, Scanned(text)) << Escaped(bytes);
  }
}

// Bytes are drawn evenly, NUL included, so there is no comparison with the scanner here; only the
// order and the bounds of the ranges are checked.
TEST(Lexer, AnyBytes) {
  std::mt19937 random(7);
  // Drawn as int because the standard distribution does not accept character types.
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> length(0, 300);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(length(random), '\0');
    for (char& c : bytes) c = static_cast<char>(byte(random));
    const TSourceText text(bytes);
    ExpectWellFormed(text, Lex(text));
    for (const TRange& r : FoldingRanges(text)) ASSERT_LE(r.End, bytes.size());
  }
}

// A line of many short runs of blanks, each before a "//" that is no
// comment: each run is read once, not the line from its start each time.
TEST(Lexer, LinearOnSlashesAfterBlanks) {
  // The long run of blanks stands before a real comment. The x then takes the start of the next
  // line, so none of the slashes after it can begin one.
  std::string bytes = std::string(200000, ' ') + "//c\nx";
  for (int i = 0; i < 200000; ++i) bytes += "  //";
  const TSourceText text(bytes);
  const std::vector<TLexeme> lexemes = Lex(text);
  // One comment, the x and 200000 pairs of slashes. The blanks between the pairs keep them from
  // being joined.
  ASSERT_EQ(lexemes.size(), 200002u);
  EXPECT_EQ(lexemes[0].Kind, TLexeme::TKind::Comment);
  EXPECT_EQ(lexemes[1].Kind, TLexeme::TKind::UndefinedName);
  EXPECT_EQ(lexemes.back().Kind, TLexeme::TKind::Other);
}

TEST(ServicesFolding, CodeBlocksOverSeveralLines) {
  // A range is expected for a block that reaches a second line, whether the break is "\n", "\r" or
  // "\r\n". The block of middle stays on one line and gives none.
  const std::string bytes = "top {* a\n b *}\nmiddle {* c *}\nbottom {* d\r*} {* e\r\n*} {* f\n";
  const TSourceText text(bytes);
  std::string out;
  for (const TRange& r : FoldingRanges(text)) out += "[" + Escaped(text.Slice(r)) + "]";
  // The last block, unterminated, ends with its only line break.
  EXPECT_EQ(out, "[{* a\\n b *}][{* d\\r*}][{* e\\r\\n*}]");
  // One byte after the break is enough to put the unterminated block on two lines.
  EXPECT_TRUE(FoldingRanges(TSourceText("{* f\ng")).size() == 1);
}

// ---------------------------------------------------------------------------
// Texts without a grammar model

TEST(ServicesWithoutModel, EmptyAndBrokenTexts) {
  // The third text is given its length, 11 bytes, because the NUL inside it would otherwise end
  // the string early.
  for (const std::string& bytes : {std::string(), std::string("tokens a 'a'\ngrammar\n  S -> a ( ;\n"),
                                  std::string("\xff\xfe\x00\x1a tokens", 11)}) {
    auto c = Analysed(bytes);
    // The checks below are about texts without a model, so the test stops if one was made after
    // all.
    ASSERT_FALSE(c->Grammar) << Escaped(bytes);
    // Goes one past the end of the text, so offsets outside it are asked for as well.
    for (std::uint32_t offset = 0; offset <= bytes.size() + 1; ++offset) {
      EXPECT_FALSE(SymbolAt(*c, offset));
      EXPECT_FALSE(DefinitionAt(*c, offset));
      EXPECT_TRUE(ReferencesAt(*c, offset, true).empty());
      // Keywords and findings do not need a model, so these two may have something to say; here
      // they only have to return.
      CompletionsAt(*c, offset);
      HoverAt(*c, offset);
    }
    EXPECT_TRUE(Outline(*c).empty());
  }
}

TEST(ServicesCrLf, SameAnswersAsLineFeeds) {
  std::string crlf;
  // Each line before a place adds one byte, so offsets differ between the two texts while lines
  // and columns stay the same.
  for (const char ch : kGrammar) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  auto lf = Analysed(kGrammar), cr = Analysed(crlf);
  // The same needles, each on its line and column.
  for (const char* needle : {"( a", "'x' ;", "P )", "U ;", "c 'b'"}) {
    // The needles contain no line break, so the same strings are found in both texts.
    const std::uint32_t a = At(kGrammar, needle), b = At(crlf, needle);
    // Compared as text because the raw offsets differ. The lengths agree since none of these
    // symbols spans a line break.
    EXPECT_EQ(Describe(*lf->Source, SymbolAt(*lf, a)), Describe(*cr->Source, SymbolAt(*cr, b))) << needle;
    EXPECT_EQ(Places(*lf->Source, ReferencesAt(*lf, a, true)), Places(*cr->Source, ReferencesAt(*cr, b, true)))
        << needle;
    // Hover texts name places by line and column, as in "note at 8:23", so they too must be equal.
    EXPECT_EQ(HoverAt(*lf, a), HoverAt(*cr, b)) << needle;
  }
}

}  // namespace
