// The scanner's plan and its interpreter: what a text scans as (priority,
// keywords, letter case, longest match, comments, places, UTF-8), the errors
// of a scanner section, the shortest texts and longest-match traps, deep and
// large sections, and random rule sets against a plain longest-match
// reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <set>

#include "LexPlan.h"
#include "LexReader.h"
#include "LexRun.h"
#include "Scale.h"
#include "Source.h"
#include "Unicode.h"

namespace {

// A grammar's tokens and scanner section, read and planned. Tokens are
// lines "NAME 'literal'"; a name declared again is the same token.
struct TScanner {
  TSourceText Source;
  std::unique_ptr<TLexModel> Model;
  std::vector<TLexTokenInput> Tokens;
  std::unique_ptr<TLexPlan> Plan;

  // A name declared twice shares one code, so the first match is enough; -1 tells that no token
  // has the name.
  std::int32_t Code(std::string_view name) const {
    for (const TLexTokenInput& t : Tokens)
      if (t.Name == name) return t.Code;
    return -1;
  }
  // The inverse of Code. An unknown code comes out as "?", so a wrong token shows up in the
  // compared string instead of breaking the test.
  std::string_view NameOf(std::int32_t code) const {
    for (const TLexTokenInput& t : Tokens)
      if (t.Code == code) return t.Name;
    return "?";
  }
  // Plan->Tokens runs parallel to Tokens, one entry for each declaration, so the index found in
  // one is used in the other. The first declaration of a name is the one looked at; -1 means
  // either no such name or a token the plan gave no outcome.
  std::int32_t OutcomeOf(std::string_view name) const {
    for (std::size_t i = 0; i < Tokens.size(); ++i)
      if (Tokens[i].Name == name) return Plan->Tokens[i].Outcome;
    return -1;
  }
  std::string Place(TRange r) const {
    const TLineColumn p = Source.Position(r.Begin);
    return std::to_string(p.Line) + ":" + std::to_string(p.Column);
  }
  // The plan's errors (and the section's syntax errors), one a line.
  std::string Errors() const {
    std::string out;
    // The prefix keeps the reader's errors apart from the plan's, which are printed bare. An empty
    // result therefore means that both reading and planning succeeded.
    for (const TDiagnostic& d : Model->Errors) out += "syntax " + Place(d.Range) + " " + d.Message() + "\n";
    // Severity and range are checked here, so each test that prints its errors checks them too,
    // beside the text it compares.
    for (const TDiagnostic& d : Plan->Errors) {
      EXPECT_EQ(d.Severity, TSeverity::Error);
      EXPECT_TRUE(d.HasRange);
      out += Place(d.Range) + " " + d.Message() + "\n";
    }
    return out;
  }

  // The tokens of text as "NAME 'text' L:C", and the error as "error L:C message".
  std::string Scan(std::string_view text, int limit = 100) const {
    // Each call starts a new run over the shared plan, so one scanner can serve many texts. The
    // token offsets count bytes of the whole text, a byte order mark included.
    TLexRun run(*Plan, text);
    std::string out;
    TLexToken t;
    // The limit stops the loop when no end token or error comes. A scan stopped this way keeps its
    // last ", ", which is why the Errors test below expects "X 'xx' 1:1, " with a limit of 1.
    for (int i = 0; i < limit; ++i) {
      // A false result ends the scan, and the error is appended to the tokens read before it, so a
      // case checks both at once.
      if (!run.Next(t)) {
        const TLexError& e = run.Error();
        return out + "error " + std::to_string(e.Line) + ":" + std::to_string(e.Column) + " " + e.Message;
      }
      out += std::string(NameOf(t.Token)) + " '" + std::string(text.substr(t.Begin, t.End - t.Begin)) + "' " +
             std::to_string(t.Line) + ":" + std::to_string(t.Column);
      // The end token is printed with its empty text and no comma after it, then the scan stops;
      // further calls would give the same token again.
      if (t.Token == Plan->EndToken) return out;
      out += ", ";
    }
    return out;
  }
};

// Puts together a small grammar text, cuts its token lines apart by hand, then has the scanner
// section read and planned. Errors are not checked here: tests of broken sections need the result
// too, so callers ask Errors() themselves.
std::unique_ptr<TScanner> Make(std::string_view tokens, std::string_view section) {
  auto s = std::make_unique<TScanner>();
  std::string text = "tokens\n" + std::string(tokens) + "\nscanner\n";
  // "scanner\n" is 8 bytes long, so this is the offset of the word itself. It ends the token
  // lines, and the reader starts from it; an error with no better place, such as a missing end
  // token, is reported there.
  const auto begin = static_cast<std::uint32_t>(text.size() - 8);
  text += section;
  text += "\ngrammar\n";
  s->Source.Assign(text);
  // Names and literals are cut from the bytes the source holds, not from the local text, which is
  // gone when this function returns.
  const std::string& t = s->Source.Bytes();
  // The token lines.
  std::size_t p = 7;
  // The distinct names in the order of their first declaration; a name's index here is its token
  // code.
  std::vector<std::string_view> names;
  while (p < begin) {
    const std::size_t eol = t.find('\n', p);
    const std::string_view line(t.data() + p, eol - p);
    // The first and the last quote of the line bound the literal, so a literal may hold a quote
    // itself. For "EMPTY ''" they are at 6 and 7, which gives a length of 0 and so an empty
    // literal.
    const std::size_t q1 = line.find('\''), q2 = line.rfind('\'');
    if (q1 != std::string_view::npos) {
      const std::string_view name = line.substr(0, line.find(' '));
      TLexTokenInput in;
      in.Name = name;
      in.Literal = line.substr(q1 + 1, q2 - q1 - 1);
      in.NameRange = {static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(p + name.size())};
      // The range covers both quotes, while the literal itself leaves them out.
      in.LiteralRange = {static_cast<std::uint32_t>(p + q1), static_cast<std::uint32_t>(p + q2 + 1)};
      const auto known = std::find(names.begin(), names.end(), name);
      // For a new name the search ends at names.end(), so the difference is the next free code. It
      // must be taken before the push_back below, which may invalidate the iterator. IDENT, PLUS,
      // IDENT get 0, 1, 0.
      in.Code = static_cast<std::int32_t>(known - names.begin());
      if (known == names.end()) names.push_back(name);
      // A repeated name still gets its own entry, with the old code, so Tokens keeps one entry for
      // each declaration line.
      s->Tokens.push_back(in);
    }
    p = eol + 1;
  }
  // The model must be read before the plan is built, since the plan is made from the model's rules
  // together with the declared tokens.
  s->Model = ReadLexSection(s->Source, begin);
  s->Plan = BuildLexPlan(*s->Model, s->Tokens);
  return s;
}

// The scanner of the manual's example.
constexpr std::string_view ExampleTokens =
    "IDENT 'name'\nNUMBER 'number'\nSTRINGLIT 'string'\nBEGINSYM 'begin'\nASSIGN ':='\nCOLON ':'\n"
    "LPAREN '('\nEOI 'end of input'";
// 'letter' and 'digit' name no token, so they serve only inside other rules, and they are used
// before they are written. The opener '(*' shares its first byte with the literal '(' of LPAREN
// and wins over it by length.
constexpr std::string_view ExampleSection = R"(
  ignorecase ;
  IDENT     = letter ( letter | digit | '_' )* ;
  NUMBER    = digit+ ( '.' digit+ )? ( [eE] [+\-]? digit+ )? ;
  STRINGLIT = '"' ( [^"\\\x00-\x1F] | '\\' any )* '"' ;
  letter    = [A-Za-z\p{L}] ;
  digit     = [0-9] ;
  skip      = [ \t\r\n]+ ;
  skip      = '//' [^\n\r]* ;
  skip nested '(*' '*)' ;
  skip block '{' '}' ;
  EOI       = end ;
)";

// Text and Expected are views of string literals; Name is printed when a case fails.
struct TScanCase {
  const char* Name;
  std::string_view Text;
  std::string_view Expected;
};

TEST(LexRun, ExampleScanner) {
  const auto s = Make(ExampleTokens, ExampleSection);
  // Stops here when the section does not plan cleanly, since each case below would then fail for
  // the same reason.
  ASSERT_EQ(s->Errors(), "");
  // In "1.5e+ 2.x" the number goes on into "e+" but finds no digit, so the scanner returns to its
  // last full match "1.5"; "e" is then an identifier and "+" starts nothing. In "d\r\r\ne" the
  // lone CR is one break and CR LF another, so e is two lines further down. A literal such as
  // "\xFF" "b" is split so that the b is not read as part of the hex escape.
  const TScanCase cases[] = {
      {"keyword in any case, identifier beside it", "begin Begin BEGINx beginx",
       "BEGINSYM 'begin' 1:1, BEGINSYM 'Begin' 1:7, IDENT 'BEGINx' 1:13, IDENT 'beginx' 1:20, EOI '' 1:26"},
      {"longest literal", ":= : :=:", "ASSIGN ':=' 1:1, COLON ':' 1:4, ASSIGN ':=' 1:6, COLON ':' 1:8, EOI '' 1:9"},
      {"longest match falls back", "1.5e+ 2.x",
       "NUMBER '1.5' 1:1, IDENT 'e' 1:4, error 1:5 unexpected character '+'"},
      {"fall back to a digit before a dot", "12.", "NUMBER '12' 1:1, error 1:3 unexpected character '.'"},
      {"exponent", "1e10 1.5E-3", "NUMBER '1e10' 1:1, NUMBER '1.5E-3' 1:6, EOI '' 1:12"},
      {"nested comment", "(* a (* b *) c *) x (", "IDENT 'x' 1:19, LPAREN '(' 1:21, EOI '' 1:22"},
      {"block comment does not nest", "{ a { b } c", "IDENT 'c' 1:11, EOI '' 1:12"},
      {"comment to the end of the line", "a // b\r\nc", "IDENT 'a' 1:1, IDENT 'c' 2:1, EOI '' 2:2"},
      {"unclosed nested comment", "x (* a (* b *)", "IDENT 'x' 1:1, error 1:3 the comment opened at 1:3 is not closed"},
      {"unclosed block comment", "\n  {", "error 2:3 the comment opened at 2:3 is not closed"},
      {"string", R"("a\"b" "")", R"(STRINGLIT '"a\"b"' 1:1, STRINGLIT '""' 1:8, EOI '' 1:10)"},
      {"string not closed at the line's end", "x := \"abc\ny",
       "IDENT 'x' 1:1, ASSIGN ':=' 1:3, error 1:6 the string opened at 1:6 is not closed"},
      {"string not closed at the end", "\"ab\\", "error 1:1 the string opened at 1:1 is not closed"},
      {"string cut short inside a character", "\"ab\xC3", "error 1:4 invalid UTF-8 byte 0xC3 in the string opened at 1:1"},
      {"character the string does not take", "x\"a\tb\"", "IDENT 'x' 1:1, error 1:4 unexpected character U+0009 in the string opened at 1:2"},
      {"invalid byte inside a string", "\"a\xFF" "b\"", "error 1:3 invalid UTF-8 byte 0xFF in the string opened at 1:1"},
      {"byte order mark", "\xEF\xBB\xBF" "ab", "IDENT 'ab' 1:1, EOI '' 1:3"},
      {"line breaks LF, CR LF and lone CR", "a\r\nb\rc\n\nd\r\r\ne",
       "IDENT 'a' 1:1, IDENT 'b' 2:1, IDENT 'c' 3:1, IDENT 'd' 5:1, IDENT 'e' 7:1, EOI '' 7:2"},
      {"columns count code points", "\xC3\xA9t\xC3\xA9 \xF0\x9D\x94\x98x \xE4\xB8\xAD y",
       "IDENT '\xC3\xA9t\xC3\xA9' 1:1, IDENT '\xF0\x9D\x94\x98x' 1:5, IDENT '\xE4\xB8\xAD' 1:8, IDENT 'y' 1:10, EOI '' 1:11"},
      {"unexpected printable character", "a @", "IDENT 'a' 1:1, error 1:3 unexpected character '@'"},
      {"unexpected character beyond ASCII", "\xE2\x82\xAC", "error 1:1 unexpected character '\xE2\x82\xAC'"},
      {"unexpected control character", "a\x07", "IDENT 'a' 1:1, error 1:2 unexpected character U+0007"},
      {"unexpected quote", "'", "error 1:1 unexpected character U+0027"},
      {"unexpected backslash", "\\", "error 1:1 unexpected character U+005C"},
      {"unexpected no-break space", "\xC2\xA0", "error 1:1 unexpected character U+00A0"},
      {"unexpected DEL", "\x7F", "error 1:1 unexpected character U+007F"},
      {"lone continuation byte", "a \x80", "IDENT 'a' 1:1, error 1:3 invalid UTF-8 byte 0x80"},
      {"cut short", "ab \xE4\xB8", "IDENT 'ab' 1:1, error 1:4 invalid UTF-8 byte 0xE4"},
      {"surrogate", "\xED\xA0\x80", "error 1:1 invalid UTF-8 byte 0xED"},
      {"overlong", "\xC0\xAF", "error 1:1 invalid UTF-8 byte 0xC0"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "error 1:1 invalid UTF-8 byte 0xF4"},
      {"invalid byte inside a comment is not checked, but counted", "(* \xFF *) a", "IDENT 'a' 1:9, EOI '' 1:10"},
      {"empty", "", "EOI '' 1:1"},
      {"only a byte order mark", "\xEF\xBB\xBF", "EOI '' 1:1"},
  };
  for (const TScanCase& c : cases) EXPECT_EQ(s->Scan(c.Text), c.Expected) << c.Name;
}

TEST(LexRun, EndTokenAgainAndErrorAgain) {
  const auto s = Make(ExampleTokens, ExampleSection);
  TLexToken t;
  {
    TLexRun run(*s->Plan, "a");
    ASSERT_TRUE(run.Next(t));
    // At the end of the input the same empty token comes back as often as it is asked for, at
    // offset 1, just behind the "a".
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(run.Next(t));
      EXPECT_EQ(t.Token, s->Code("EOI"));
      EXPECT_EQ(t.Begin, 1u);
      EXPECT_EQ(t.End, 1u);
    }
  }
  // An error stays too: the second call does not step over '@' to the 'a' behind it, and the
  // offset remains 0.
  TLexRun run(*s->Plan, "@a");
  EXPECT_FALSE(run.Next(t));
  EXPECT_FALSE(run.Next(t));
  EXPECT_EQ(run.Error().Offset, 0u);
  EXPECT_EQ(run.Error().Message, "unexpected character '@'");
}

// Matching: at equal length a literal token beats a rule whatever the
// lines' order, an earlier literal beats a later one, and an earlier rule a
// later one.
TEST(LexRun, Priority) {
  struct TCase {
    const char* Name;
    std::string_view Tokens, Section, Text, Expected;
  };
  // Length decides first and order only breaks ties: on "aaaaa" the earlier skip rule takes 2
  // bytes but X takes 5 and wins, while on "aa" both take 2 and the skip rule wins. In the KW case
  // letter case is ignored for the token alone, not for its name inside a rule: "begin!" is a W,
  // but "BEGIN!" gives KW and leaves the '!' over.
  const TCase cases[] = {
      {"literal over a rule written before it", "ID 'id'\nIF 'if'\nEOI 'eoi'", "ID = [a-z]+ ; skip = ' ' ; EOI = end ;",
       "if iff", "IF 'if' 1:1, ID 'iff' 1:4, EOI '' 1:7"},
      {"earlier literal over a later one", "A 'ab'\nB 'ab'\nEOI 'eoi'", "EOI = end ;", "ab", "A 'ab' 1:1, EOI '' 1:3"},
      {"ignorecase: earlier literal over a later one", "A 'ab'\nB 'AB'\nEOI 'eoi'", "ignorecase ; EOI = end ;", "AB",
       "A 'AB' 1:1, EOI '' 1:3"},
      {"earlier rule over a later one", "X 'x'\nY 'y'\nEOI 'eoi'", "Y = 'a' [a-z]* ; X = [a-z]+ ; EOI = end ;", "ab",
       "Y 'ab' 1:1, EOI '' 1:3"},
      {"skip rule before a token rule", "X 'x'\nEOI 'eoi'", "skip = 'aa' ; X = 'a'+ ; EOI = end ;", "aaaaa",
       "X 'aaaaa' 1:1, EOI '' 1:6"},
      {"skip rule wins at equal length when earlier", "X 'x'\nEOI 'eoi'", "skip = 'aa' ; X = 'a'+ ; EOI = end ;",
       "aa", "EOI '' 1:3"},
      {"comment opener against a longer literal", "OPEN '(*)'\nEOI 'eoi'", "skip nested '(*' '*)' ; EOI = end ;",
       "(*) (*x*)", "OPEN '(*)' 1:1, error 1:4 unexpected character U+0020"},
      {"ignorecase leaves rules alone", "A 'abc'\nX 'x'\nEOI 'eoi'", "ignorecase ; X = 'q' ; EOI = end ;", "aBcQ",
       "A 'aBc' 1:1, error 1:4 unexpected character 'Q'"},
      {"ignorecase only for ASCII letters", "A '\xC3\xA9' \nEOI 'eoi'", "ignorecase ; EOI = end ;", "\xC3\x89",
       "error 1:1 unexpected character '\xC3\x89'"},
      {"a name of a literal token matches its literal", "KW 'begin'\nW 'w'\nEOI 'eoi'",
       "ignorecase ; W = KW '!' ; EOI = end ;", "begin!BEGIN!",
       "W 'begin!' 1:1, KW 'BEGIN' 1:7, error 1:12 unexpected character '!'"},
      {"a name of a token rule uses its rule", "N 'n'\nR 'r'\nEOI 'eoi'", "N = [0-9]+ ; R = N '..' N ; EOI = end ;",
       "1..207", "R '1..207' 1:1, EOI '' 1:7"},
      {"repetition counts", "X 'x'\nEOI 'eoi'", "X = 'a'{2,3} | 'b'{2} ; EOI = end ;", "aaaaabb",
       "X 'aaa' 1:1, X 'aa' 1:4, X 'bb' 1:6, EOI '' 1:8"},
      {"code points beyond U+FFFF in classes", "E 'emoji'\nEOI 'eoi'", "E = [\\u{1F600}-\\u{1F64F}]+ ; EOI = end ;",
       "\xF0\x9F\x98\x80\xF0\x9F\x99\x8F\xF0\x9F\x99\x90", "E '\xF0\x9F\x98\x80\xF0\x9F\x99\x8F' 1:1, error 1:3 unexpected character '\xF0\x9F\x99\x90'"},
      {"the end token before the input ends is not given", "A 'a'\nEOI 'eoi'", "EOI = end ;", "aa",
       "A 'a' 1:1, A 'a' 1:2, EOI '' 1:3"},
  };
  for (const TCase& c : cases) {
    // Each case builds its own scanner, since the tokens and the section both differ.
    const auto s = Make(c.Tokens, c.Section);
    EXPECT_EQ(s->Errors(), "") << c.Name;
    EXPECT_EQ(s->Scan(c.Text), c.Expected) << c.Name;
  }
}

TEST(LexPlan, TokensKeywordsAndProduced) {
  // The declaration lines have indexes 0 to 6, which the checks below use. IDENT stands at 0 and
  // at 3, so there are seven entries but six codes.
  const auto s = Make("IDENT 'name'\nBEGINSYM 'begin'\nPLUS '+'\nIDENT 'again'\nEMPTY ''\nWORD 'word'\nEOI 'eoi'",
                      "IDENT = [a-z]+ ; WORD = [a-z]+ ; EOI = end ;");
  ASSERT_EQ(s->Errors(), "");
  using TSource = TLexPlan::TTokenInfo::TSource;
  const auto& t = s->Plan->Tokens;
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[0].Source, TSource::Rule);
  EXPECT_EQ(t[1].Source, TSource::Literal);
  EXPECT_TRUE(t[1].Keyword);
  EXPECT_EQ(t[2].Source, TSource::Literal);
  EXPECT_FALSE(t[2].Keyword);
  EXPECT_EQ(t[3].Source, TSource::None);  // the second declaration of IDENT
  EXPECT_EQ(t[4].Source, TSource::None);  // an empty literal
  EXPECT_EQ(t[6].Source, TSource::End);
  // EndToken is a code, not an index: EOI is the entry at index 6, but its code is 5, because the
  // second IDENT took no new one.
  EXPECT_EQ(s->Plan->EndToken, s->Code("EOI"));
  // WORD matches only what IDENT, written before it, matches too.
  EXPECT_TRUE(s->Plan->Outcomes[static_cast<std::size_t>(t[0].Outcome)].Produced);
  EXPECT_FALSE(s->Plan->Outcomes[static_cast<std::size_t>(t[5].Outcome)].Produced);
  // The rule of IDENT matches "begin" as well, but a literal wins at equal length, so this outcome
  // can still come out of a scan.
  EXPECT_TRUE(s->Plan->Outcomes[static_cast<std::size_t>(t[1].Outcome)].Produced);
}

// Each error of a section, at its place, with the rest of the section still
// built.
TEST(LexPlan, Errors) {
  struct TCase {
    const char* Name;
    std::string_view Section;
    std::string_view Expected;
  };
  // The word 'scanner' is on line 11 (the tokens take lines 2 to 10).
  const TCase cases[] = {
      {"empty match", "A = 'a'* ;\nskip = ' '? ;\nEOI = end ;",
       "12:1 rule 'A' matches the empty text; the scanner would not move\n"
       "13:1 the skip rule matches the empty text; the scanner would not move\n"},
      {"unknown name", "A = 'a' nothing ;\nEOI = end ;",
       "12:9 'nothing' names no token and no rule; declare the token or give it a rule\n"},
      {"self reference", "A = 'a' A? ;\nEOI = end ;",
       "12:9 rule 'A' refers to itself; a rule cannot contain itself, use '*' or '+' to repeat\n"},
      {"circle", "A = 'a' | B ;\nf = 'f' A ;\nB = 'b' f ;\nEOI = end ;",
       "12:11 rules refer to each other in a circle: A -> B -> f -> A; a rule cannot contain itself, use '*' or '+' to "
       "repeat\n"},
      {"no end token", "A = 'a' ;", "11:1 the scanner has no end token; give one token the rule 'NAME = end ;'\n"},
      {"two end tokens", "EOI = end ;\nB = end ;",
       "13:1 'B' is a second end token after 'EOI'; keep one 'NAME = end ;'\n"},
      {"end for no token", "EOI = end ;\nnotoken = end ;",
       "13:1 'notoken' is no token, so it cannot be the end token; declare it in the tokens section\n"},
      {"rule given twice", "A = 'a' ;\nB = 'b' ;\nA = 'c' ;\nEOI = end ;",
       "14:1 rule 'A' is given twice; join the two with '|'\n"},
      {"end token inside", "A = 'a' EOI ;\nEOI = end ;",
       "12:9 'EOI' is the end of the input; it cannot be used inside a rule\n"},
  };
  const std::string_view tokens = "A 'a'\nB 'b'\nC 'c'\nD 'd'\nE 'e'\nF 'f'\nG 'g'\nX 'x'\nEOI 'eoi'";
  for (const TCase& c : cases) {
    // Each section gets one sound rule at its end, on a line of its own, so the places in the
    // lines before it stay as they are and there is something left to scan.
    const auto s = Make(tokens, std::string(c.Section) + "\nX = 'x'+ ;");
    EXPECT_EQ(s->Errors(), c.Expected) << c.Name;
    // The rules without errors still scan.
    EXPECT_EQ(s->Scan("xx", 1), "X 'xx' 1:1, ") << c.Name;
  }
}

TEST(LexPlan, RulesUsingABrokenRuleAreLeftOut) {
  const auto s = Make("A 'a'\nB 'b'\nEOI 'eoi'", "f = 'f' nothing ; A = f 'a' ; B = 'b' ; EOI = end ;");
  // One error is expected, at the unknown name. A uses the broken rule f and is dropped without a
  // second message, as its outcome of -1 shows.
  EXPECT_EQ(s->Errors(), "6:9 'nothing' names no token and no rule; declare the token or give it a rule\n");
  EXPECT_EQ(s->Plan->Tokens[0].Outcome, -1);
  EXPECT_EQ(s->Scan("fab"), "error 1:1 unexpected character 'f'");
  EXPECT_EQ(s->Scan("b"), "B 'b' 1:1, EOI '' 1:2");
}

TEST(LexPlan, ShortestText) {
  const auto s = Make(ExampleTokens, ExampleSection);
  // Where several texts are equally short, the expected one is the lowest in byte order: under
  // ignorecase 'A' (0x41) comes before 'a' (0x61), so IDENT gives "A" and the literal 'begin'
  // gives "BEGIN".
  const struct {
    const char* Token;
    std::string_view Text;
  } cases[] = {{"IDENT", "A"}, {"NUMBER", "0"}, {"STRINGLIT", "\"\""}, {"BEGINSYM", "BEGIN"}, {"ASSIGN", ":="}};
  for (const auto& c : cases) {
    const auto text = s->Plan->ShortestText(s->OutcomeOf(c.Token));
    // The result may be absent, so this must hold before it is dereferenced below.
    ASSERT_TRUE(text) << c.Token;
    EXPECT_EQ(*text, c.Text) << c.Token;
  }
  // A rule of a code point beyond U+FFFF: its four bytes.
  const auto e = Make("E 'e'\nEOI 'eoi'", "E = [\\u{10000}-\\u{10FFFF}] ; EOI = end ;");
  // U+10000 is the lowest code point of the class, and F0 90 80 80 is its UTF-8 form.
  EXPECT_EQ(e->Plan->ShortestText(e->OutcomeOf("E")), std::string("\xF0\x90\x80\x80"));
}

TEST(LexPlan, Trap) {
  const auto s = Make("NUMBER 'number'\nMINUS '-'\nIDENT 'name'\nCOMMA ','\nEOI 'eoi'",
                      "NUMBER = '-'? digit+ ; digit = [0-9] ; IDENT = [a-z]+ ; EOI = end ;");
  ASSERT_EQ(s->Errors(), "");
  // A trap is a pair of texts, one for each outcome, that no longer scans as those two tokens when
  // written side by side. Here "-" followed by "0" is read as the single NUMBER "-0", 2 bytes
  // long.
  const auto trap = s->Plan->Trap(s->OutcomeOf("MINUS"), s->OutcomeOf("NUMBER"));
  ASSERT_TRUE(trap);
  EXPECT_EQ(trap->First, "-");
  EXPECT_EQ(trap->Second, "0");
  EXPECT_EQ(trap->Scanned, s->OutcomeOf("NUMBER"));
  EXPECT_EQ(trap->Length, 2u);
  // A word after a word.
  const auto words = s->Plan->Trap(s->OutcomeOf("IDENT"), s->OutcomeOf("IDENT"));
  ASSERT_TRUE(words);
  EXPECT_EQ(words->First + "|" + words->Second, "a|a");
  // None where the second token cannot continue the first.
  EXPECT_FALSE(s->Plan->Trap(s->OutcomeOf("NUMBER"), s->OutcomeOf("MINUS")));
  // No token starts with a comma and goes on, so nothing written after it can be drawn into it;
  // likewise an IDENT takes letters only, so a digit after it starts a new token.
  EXPECT_FALSE(s->Plan->Trap(s->OutcomeOf("COMMA"), s->OutcomeOf("NUMBER")));
  EXPECT_FALSE(s->Plan->Trap(s->OutcomeOf("IDENT"), s->OutcomeOf("NUMBER")));
  // The trap may need a longer start of the second token: "a" then "1x"
  // scans as one word only once the x is there.
  const auto t = Make("W 'w'\nN 'n'\nEOI 'eoi'", "W = [a-z] ( [0-9]* [a-z] )? ; N = [0-9]+ [a-z]? ; EOI = end ;");
  // "a" then "0" still scans as two tokens, since W needs a letter after its digits. With "0a" as
  // the second text, which N also matches, W takes all of "a0a".
  const auto longer = t->Plan->Trap(t->OutcomeOf("W"), t->OutcomeOf("N"));
  ASSERT_TRUE(longer);
  EXPECT_EQ(longer->First + "|" + longer->Second, "a|0a");
}

// ---------------------------------------------------------------------------
// Models made by hand: deep and large ones that no section text reaches.

class TModelMaker {
public:
  // Nodes refer to their parts by position: First and Count give a stretch of Codes, Ranges or
  // Children, depending on the kind. Stretches are only ever appended, so the indexes handed out
  // stay valid while the model grows.
  TLexModel M;

  // Each node gets an artificial range, from its own index to the next, so a test can tell from an
  // error's range which node it points at. The result is the index by which a parent refers to the
  // node, so children are added before their parents.
  std::int32_t Add(TLexNode n) {
    n.Range = {static_cast<std::uint32_t>(M.Nodes.size()), static_cast<std::uint32_t>(M.Nodes.size() + 1)};
    M.Nodes.push_back(n);
    return static_cast<std::int32_t>(M.Nodes.size()) - 1;
  }
  std::int32_t Text(std::u32string_view codes) {
    TLexNode n;
    n.Kind = TLexNode::TKind::Text;
    n.First = static_cast<std::int32_t>(M.Codes.size());
    n.Count = static_cast<std::int32_t>(codes.size());
    M.Codes.insert(M.Codes.end(), codes.begin(), codes.end());
    return Add(n);
  }
  // Normalised before it is stored, because First and Count must describe the ranges as they end
  // up in the model. An empty list gives a class that matches no text at all.
  std::int32_t Class(std::vector<TCodeRange> ranges) {
    NormaliseRanges(ranges);
    TLexNode n;
    n.Kind = TLexNode::TKind::Class;
    n.First = static_cast<std::int32_t>(M.Ranges.size());
    n.Count = static_cast<std::int32_t>(ranges.size());
    M.Ranges.insert(M.Ranges.end(), ranges.begin(), ranges.end());
    return Add(n);
  }
  // The name is stored unresolved, so a rule may refer to one that is added later, or to one that
  // does not exist.
  std::int32_t Name(std::string_view name) {
    TLexNode n;
    n.Kind = TLexNode::TKind::Name;
    n.Name = name;
    return Add(n);
  }
  std::int32_t End() {
    TLexNode n;
    n.Kind = TLexNode::TKind::End;
    return Add(n);
  }
  // The children's indexes are copied in one go, which keeps them in one unbroken stretch even
  // when the children are groups themselves: those were finished before this call and have
  // stretches of their own.
  std::int32_t Group(TLexNode::TKind kind, const std::vector<std::int32_t>& children) {
    TLexNode n;
    n.Kind = kind;
    n.First = static_cast<std::int32_t>(M.Children.size());
    n.Count = static_cast<std::int32_t>(children.size());
    M.Children.insert(M.Children.end(), children.begin(), children.end());
    return Add(n);
  }
  std::int32_t Seq(const std::vector<std::int32_t>& c) { return Group(TLexNode::TKind::Concat, c); }
  std::int32_t Alt(const std::vector<std::int32_t>& c) { return Group(TLexNode::TKind::Choice, c); }
  // The one child still goes through Children, so First is a position there and not the child's
  // node index. A max of TLexNode::Unbounded leaves the repetition open.
  std::int32_t Rep(std::int32_t child, std::int32_t min, std::int32_t max) {
    TLexNode n;
    n.Kind = TLexNode::TKind::Repeat;
    n.First = static_cast<std::int32_t>(M.Children.size());
    n.Count = 1;
    n.Min = min;
    n.Max = max;
    M.Children.push_back(child);
    return Add(n);
  }
  // The order of the calls is the order of the rules, and so their priority at equal length.
  void Rule(std::string_view name, std::int32_t expression) {
    TLexRule r;
    r.Name = name;
    r.Expression = expression;
    M.Rules.push_back(r);
  }
  void Skip(std::int32_t expression) {
    TLexRule r;
    r.Kind = TLexRule::TKind::Skip;
    r.Expression = expression;
    M.Rules.push_back(r);
  }
  void Comment(bool nested, std::u32string open, std::u32string close) {
    TLexRule r;
    r.Kind = nested ? TLexRule::TKind::Nested : TLexRule::TKind::Block;
    r.Open = std::move(open);
    r.Close = std::move(close);
    M.Rules.push_back(r);
  }
};

// The code is the position in the list, so unlike in Make the names must all differ. No ranges are
// set, as there is no source text to point into.
std::vector<TLexTokenInput> TokenList(const std::vector<std::pair<std::string_view, std::string_view>>& tokens) {
  std::vector<TLexTokenInput> list;
  for (const auto& [name, literal] : tokens) {
    TLexTokenInput t;
    t.Name = name;
    t.Literal = literal;
    t.Code = static_cast<std::int32_t>(list.size());
    list.push_back(t);
  }
  return list;
}

TEST(LexPlan, DeepAndWideExpressions) {
  constexpr int Depth = Scaled(100000);
  TModelMaker m;
  // ((((a))))... as nested one-child groups, and a choice of many texts.
  std::int32_t deep = m.Text(U"a");
  // Every round wraps the expression in a sequence, and every second one puts a choice inside it
  // as well. The tree grows deeper than Depth, where code that walked it by plain recursion could
  // run out of stack.
  for (int i = 0; i < Depth; ++i) deep = m.Seq({i % 2 ? m.Alt({deep}) : deep});
  m.Rule("A", deep);
  std::vector<std::int32_t> alternatives;
  const std::u32string_view texts[] = {U"b", U"bz", U"bzz"};
  // The same three texts come back over and over, so the choice is very wide while the language
  // stays tiny: states for equal texts can be shared.
  for (int i = 0; i < Depth; ++i) alternatives.push_back(m.Text(texts[i % 3]));
  m.Rule("B", m.Alt(alternatives));
  m.Rule("EOI", m.End());
  const auto tokens = TokenList({{"A", "a"}, {"B", "b"}, {"EOI", "eoi"}});
  const auto plan = BuildLexPlan(m.M, tokens);
  EXPECT_TRUE(plan->Errors.empty());
  // B is already complete after "b" and after "bz", so an end at 4 shows that the longest
  // alternative "bzz" was taken.
  TLexRun run(*plan, "abzz");
  TLexToken t;
  ASSERT_TRUE(run.Next(t));
  EXPECT_EQ(t.Token, 0);
  ASSERT_TRUE(run.Next(t));
  EXPECT_EQ(t.Token, 1);
  EXPECT_EQ(t.End, 4u);
}

TEST(LexPlan, RepetitionTooLargeIsRefused) {
  TModelMaker m;
  // ((a{1000}){1000}){1000}: a billion states, refused at once.
  std::int32_t e = m.Class({{'a', 'z'}});
  // Three nodes stand for 1000 * 1000 * 1000 copies of the class. The size has to be judged from
  // the counts, since writing out the copies first would use up memory and time.
  for (int i = 0; i < 3; ++i) e = m.Rep(e, 1000, 1000);
  m.Rule("A", e);
  m.Rule("B", m.Text(U"b"));
  m.Rule("EOI", m.End());
  const auto tokens = TokenList({{"A", "a"}, {"B", "b"}, {"EOI", "eoi"}});
  const auto plan = BuildLexPlan(m.M, tokens);
  ASSERT_EQ(plan->Errors.size(), 1u);
  EXPECT_EQ(plan->Errors[0].Message(), "rule 'A' makes the scanner too large; use fewer or smaller repetitions");
  // The oversized rule costs only its own token; B still scans.
  TLexRun run(*plan, "b");
  TLexToken t;
  ASSERT_TRUE(run.Next(t));
  EXPECT_EQ(t.Token, 1);
}

// 'end' anywhere but as a token's whole rule: the reader refuses it, and a
// model made otherwise gets the error too.
TEST(LexPlan, EndInsideAnExpression) {
  TModelMaker m;
  // Nodes are numbered as they are made, and a braced list is evaluated from left to right: the
  // text is node 0, this 'end' is node 1 and the sequence node 2.
  m.Rule("A", m.Seq({m.Text(U"a"), m.End()}));
  m.Skip(m.End());
  m.Rule("B", m.Text(U"b"));
  m.Rule("EOI", m.End());
  const auto tokens = TokenList({{"A", "a"}, {"B", "b"}, {"EOI", "eoi"}});
  const auto plan = BuildLexPlan(m.M, tokens);
  // One error for the 'end' inside A and one for the skip rule. The 'end' that is EOI's whole rule
  // is allowed and adds none.
  ASSERT_EQ(plan->Errors.size(), 2u);
  for (const TDiagnostic& d : plan->Errors)
    EXPECT_EQ(d.Message(), "'end' stands only alone, as the whole rule of the end token: 'NAME = end ;'");
  // Shows that the error points at the 'end' itself and not at the sequence around it.
  EXPECT_EQ(plan->Errors[0].Range, m.M.Nodes[1].Range);
  EXPECT_EQ(plan->Tokens[0].Outcome, -1);
  EXPECT_NE(plan->Tokens[1].Outcome, -1);
}

// A section of a few hundred rules, some with Unicode classes, builds in a
// blink: the classes' byte sequences share their suffixes, and the DFA
// stays small.
TEST(LexPlan, ManyRulesWithUnicodeClassesBuildFast) {
  TModelMaker m;
  std::vector<TCodeRange> letter, digit, upper;
  ASSERT_TRUE(UnicodeCategory("L", letter));
  ASSERT_TRUE(UnicodeCategory("Nd", digit));
  ASSERT_TRUE(UnicodeCategory("Lu", upper));
  static std::vector<std::string> names;
  names.clear();
  constexpr int Rules = 300;
  // All names are made before the first view of one is taken: a vector that grows moves its
  // strings, and views of short ones would then dangle.
  for (int i = 0; i < Rules; ++i) names.push_back("R" + std::to_string(i));
  std::vector<std::pair<std::string_view, std::string_view>> tokens;
  for (int i = 0; i < Rules; ++i) {
    // Keyword-like rules "k" and the number's digits backwards; every
    // twentieth is a word of a Unicode class after its prefix.
    std::u32string prefix = U"k";
    // Takes the digits from the lowest up, so 21 gives "k12" and 0 gives a bare "k". No two
    // numbers give the same text, so every rule can be matched.
    for (int k = i; k > 0; k /= 10) prefix += static_cast<char32_t>(U'0' + k % 10);
    std::int32_t rule = m.Text(prefix);
    if (i % 20 == 0) {
      // The remainder by 60 deals the three classes out in turn: 0 gives letters, 20 digits and 40
      // upper-case letters.
      const std::int32_t tail = i % 60 == 0 ? m.Class(letter) : i % 60 == 20 ? m.Class(digit) : m.Class(upper);
      rule = m.Seq({rule, m.Text(U"_"), m.Rep(tail, 1, TLexNode::Unbounded)});
    }
    m.Rule(names[static_cast<std::size_t>(i)], rule);
    tokens.emplace_back(names[static_cast<std::size_t>(i)], "x");
  }
  // This rule matches words such as "k12" too, but it is added after the numbered rules and so
  // loses to them at equal length.
  m.Rule("IDENT", m.Seq({m.Class(letter), m.Rep(m.Alt({m.Class(letter), m.Class(digit)}), 0, TLexNode::Unbounded)}));
  tokens.emplace_back("IDENT", "name");
  std::vector<TCodeRange> quote{{'"', '"'}, {'\\', '\\'}, {'\n', '\n'}};
  // The complement of three code points is nearly all of Unicode, so the string's body brings in
  // byte sequences of every length.
  m.Rule("STRING", m.Seq({m.Text(U"\""), m.Rep(m.Class(Complement(quote)), 0, TLexNode::Unbounded), m.Text(U"\"")}));
  tokens.emplace_back("STRING", "string");
  m.Skip(m.Rep(m.Class({{' ', ' '}}), 1, TLexNode::Unbounded));
  m.Rule("EOI", m.End());
  tokens.emplace_back("EOI", "eoi");
  const auto list = TokenList(tokens);
  // Only the planning is timed; the model and the token list are finished before the clock starts.
  const auto start = std::chrono::steady_clock::now();
  const auto plan = BuildLexPlan(m.M, list);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(plan->Errors.empty());
  EXPECT_LT(plan->StateCount(), 5000);
  // Milliseconds in an optimised build; the bound leaves room for the
  // sanitizers and a busy machine.
  EXPECT_LT(seconds, 2.0);
  RecordProperty("milliseconds", std::to_string(seconds * 1000));
  RecordProperty("states", std::to_string(plan->StateCount()));
  // The three tokens try a rule with a Unicode class, a tie between a numbered rule and IDENT, and
  // a string that holds a four-byte character.
  TLexRun run(*plan, "k_\xE4\xB8\xAD k12 \"\xF0\x9F\x98\x80\"");
  TLexToken t;
  ASSERT_TRUE(run.Next(t));
  EXPECT_EQ(t.Token, 0);  // "k_" and a letter
  // "k_" is 2 bytes and the character after it 3.
  EXPECT_EQ(t.End, 5u);
  ASSERT_TRUE(run.Next(t));
  EXPECT_EQ(t.Token, 21);  // "k" and 21's digits backwards
  ASSERT_TRUE(run.Next(t));
  // The numbered rules have the codes 0 to Rules - 1, then IDENT has Rules and STRING the next
  // one.
  EXPECT_EQ(t.Token, Rules + 1);
}

// ---------------------------------------------------------------------------
// Random rule sets against a plain reference: a backtracking matcher over
// the bytes of the text, which decodes UTF-8 where a class is met, and a
// longest-match loop written from the rules of the scanner section.

class TReference {
public:
  // Keeps a reference to the model and a span of the tokens, not copies, so both must outlive this
  // object.
  TReference(const TLexModel& model, std::span<const TLexTokenInput> tokens) : M(model), Tokens(tokens) {}

  using TSet = std::set<std::uint32_t>;

  // The text being scanned; it must be set before Scan is called. All offsets below are byte
  // positions in it, and the matching methods read it directly.
  std::string Text;

  // The ends of the matches of node from each of starts.
  TSet Ends(std::int32_t node, const TSet& starts) const {
    // Carrying whole sets of ends takes the place of backtracking: all ways to match are followed
    // together, and ways that meet at one offset merge. An empty set means no match. The recursion
    // through names ends because rule sets with circles are errors and do not get here.
    const TLexNode& n = M.Node(node);
    TSet out;
    switch (n.Kind) {
      case TLexNode::TKind::Text: {
        std::string bytes;
        for (std::int32_t i = 0; i < n.Count; ++i) AppendUtf8(bytes, M.Codes[static_cast<std::size_t>(n.First + i)]);
        for (std::uint32_t s : starts)
          if (std::string_view(Text).substr(s).starts_with(bytes)) out.insert(s + static_cast<std::uint32_t>(bytes.size()));
        return out;
      }
      case TLexNode::TKind::Class:
        for (std::uint32_t s : starts) {
          // A length of 0 means that no valid character starts here, so even a complement class
          // does not match an invalid byte. It is checked first, since decoding needs the right
          // length.
          const std::size_t length = Utf8Length(std::string_view(Text).substr(s));
          if (length > 0 && InClass(n, DecodeUtf8(std::string_view(Text).substr(s), length)))
            out.insert(s + static_cast<std::uint32_t>(length));
        }
        return out;
      case TLexNode::TKind::Name: return NameEnds(n.Name, starts);
      case TLexNode::TKind::Concat: {
        // Each child starts from all the ends of the one before it. Once a child fails, the set is
        // empty and stays so to the end.
        TSet at = starts;
        for (std::int32_t i = 0; i < n.Count; ++i) at = Ends(M.Child(n, i), at);
        return at;
      }
      case TLexNode::TKind::Choice:
        for (std::int32_t i = 0; i < n.Count; ++i) {
          const TSet e = Ends(M.Child(n, i), starts);
          out.insert(e.begin(), e.end());
        }
        return out;
      case TLexNode::TKind::Repeat: {
        const std::int32_t child = M.Children[static_cast<std::size_t>(n.First)];
        TSet at = starts, seen;
        // With no copy required, a match may end where it starts.
        if (n.Min == 0) out = starts;
        // After round i, 'at' holds the ends of exactly i copies, or only the new ones among them
        // when the repetition is open. For 'a'{2,} on "aaaa" the rounds give 1, 2, 3, 4 and then
        // nothing, and the ends from round 2 on are kept: 2, 3 and 4.
        for (std::int32_t i = 1; n.Max == TLexNode::Unbounded || i <= n.Max; ++i) {
          at = Ends(child, at);
          if (i >= n.Min) {
            out.insert(at.begin(), at.end());
            if (n.Max == TLexNode::Unbounded) {
              TSet fresh;
              // Once the minimum is reached, an end seen before can lead to nothing new. Dropping
              // it makes the open loop finish even when the child matches the empty text, as there
              // are only so many offsets. Before the minimum the number of copies still matters,
              // so nothing is dropped there.
              for (std::uint32_t e : at)
                if (seen.insert(e).second) fresh.insert(e);
              at = fresh;
            }
          }
          if (at.empty()) break;
        }
        return out;
      }
      case TLexNode::TKind::End: return out;
    }
    return out;
  }

  // The offsets k (from start) where Text[start, k) begins some text of node.
  TSet Viable(std::int32_t node, std::uint32_t start) const {
    const TLexNode& n = M.Node(node);
    TSet out;
    // A node that matches no text at all has no beginnings, not even the empty one. For the others
    // the start itself counts, as the empty beginning of some text.
    if (!NonEmpty(node)) return out;
    out.insert(start);
    switch (n.Kind) {
      case TLexNode::TKind::Text: {
        std::string bytes;
        for (std::int32_t i = 0; i < n.Count; ++i) AppendUtf8(bytes, M.Codes[static_cast<std::size_t>(n.First + i)]);
        // The bounds are tested before the byte is read, and the loop ends at the first
        // difference, so the offsets added have no gap.
        for (std::uint32_t k = 1; k <= bytes.size() && start + k <= Text.size() && Text[start + k - 1] == bytes[k - 1]; ++k)
          out.insert(start + k);
        return out;
      }
      case TLexNode::TKind::Class:
        // A character has at most 4 bytes, and each part of it counts as a beginning. A match can
        // therefore die in the middle of a character, which Scan has to undo when it names the
        // place.
        for (std::uint32_t k = 1; k <= 4 && start + k <= Text.size() && ClassStarts(n, std::string_view(Text).substr(start, k)); ++k)
          out.insert(start + k);
        return out;
      case TLexNode::TKind::Name: {
        const std::int32_t rule = RuleOf(n.Name);
        if (rule >= 0) return Viable(M.Rules[static_cast<std::size_t>(rule)].Expression, start);
        const std::string_view literal = LiteralOf(n.Name);
        // Compares exact bytes whatever IgnoreCase says, because a literal named inside a rule is
        // matched as it is written.
        for (std::uint32_t k = 1; k <= literal.size() && start + k <= Text.size() && Text[start + k - 1] == literal[k - 1]; ++k)
          out.insert(start + k);
        return out;
      }
      case TLexNode::TKind::Concat: {
        TSet at{start};
        // The beginnings of child i are tried at each place where child i - 1 can end. They all
        // count, because the check at the top has shown that the children still to come can be
        // completed somehow.
        for (std::int32_t i = 0; i < n.Count; ++i) {
          for (std::uint32_t s : at) {
            const TSet v = Viable(M.Child(n, i), s);
            out.insert(v.begin(), v.end());
          }
          at = Ends(M.Child(n, i), at);
        }
        return out;
      }
      case TLexNode::TKind::Choice:
        for (std::int32_t i = 0; i < n.Count; ++i) {
          const TSet v = Viable(M.Child(n, i), start);
          out.insert(v.begin(), v.end());
        }
        return out;
      case TLexNode::TKind::Repeat: {
        // Copy i starts where copy i - 1 ended; when unbounded, a place seen
        // before adds nothing new.
        const std::int32_t child = M.Children[static_cast<std::size_t>(n.First)];
        TSet at{start}, seen;
        // With a Max of 0, or a child that matches no text, nothing is added and only the start
        // remains. Unlike in Ends, seen places may be dropped before Min is reached: more copies
        // can still follow, so the count does not change what is a beginning.
        for (std::int32_t i = 1; n.Max == TLexNode::Unbounded || i <= n.Max; ++i) {
          if (n.Max == TLexNode::Unbounded) {
            TSet fresh;
            for (std::uint32_t s : at)
              if (seen.insert(s).second) fresh.insert(s);
            at = fresh;
          }
          if (at.empty()) break;
          for (std::uint32_t s : at) {
            const TSet v = Viable(child, s);
            out.insert(v.begin(), v.end());
          }
          at = Ends(child, at);
        }
        return out;
      }
      case TLexNode::TKind::End: return out;
    }
    return out;
  }

  // Tells whether a node matches any text, the empty one included. A class without ranges and
  // 'end' match none; one such child spoils a sequence, while a choice needs just one good
  // alternative and a repetition from 0 has the empty text.
  bool NonEmpty(std::int32_t node) const {
    const TLexNode& n = M.Node(node);
    switch (n.Kind) {
      case TLexNode::TKind::Text: return true;
      case TLexNode::TKind::Class: return !ClassRanges(n).empty();
      case TLexNode::TKind::Name: {
        const std::int32_t rule = RuleOf(n.Name);
        // A name without a rule stands for a token's literal, which is a text.
        return rule < 0 || NonEmpty(M.Rules[static_cast<std::size_t>(rule)].Expression);
      }
      case TLexNode::TKind::Concat:
        for (std::int32_t i = 0; i < n.Count; ++i)
          if (!NonEmpty(M.Child(n, i))) return false;
        return true;
      case TLexNode::TKind::Choice:
        for (std::int32_t i = 0; i < n.Count; ++i)
          if (NonEmpty(M.Child(n, i))) return true;
        return false;
      case TLexNode::TKind::Repeat: return n.Min == 0 || NonEmpty(M.Children[static_cast<std::size_t>(n.First)]);
      case TLexNode::TKind::End: return false;
    }
    return false;
  }

  std::int32_t RuleOf(std::string_view name) const {
    for (std::size_t r = 0; r < M.Rules.size(); ++r)
      if (M.Rules[r].Kind == TLexRule::TKind::Named && M.Rules[r].Name == name) return static_cast<std::int32_t>(r);
    return -1;
  }
  // Empty when no token has the name. Scan uses this to tell token rules from fragments, which
  // works as long as each token that has a rule also has a literal that is not empty.
  std::string_view LiteralOf(std::string_view name) const {
    for (const TLexTokenInput& t : Tokens)
      if (t.Name == name) return t.Literal;
    return {};
  }

  // The scan, in the form of TScanner::Scan (names by code).
  std::string Scan(const std::function<std::string(std::int32_t)>& nameOf, std::int32_t endToken) {
    // One thing that can match at a place. Which field is used depends on the kind: Text for a
    // literal, Expression for a token or skip rule, and Rule for the opener and closer of a
    // comment.
    struct TOutcome {
      bool Literal = false;
      std::string_view Text;
      std::int32_t Expression = -1;
      std::int32_t Token = -1;  // -1 skip, -2 comment
      std::int32_t Rule = -1;
    };
    // The order in this list is the priority: first the literals as declared, then the rules as
    // written. A token with a rule of its own gets no literal entry.
    std::vector<TOutcome> outcomes;
    for (const TLexTokenInput& t : Tokens)
      if (RuleOf(t.Name) < 0 && !t.Literal.empty()) outcomes.push_back({true, t.Literal, -1, t.Code, -1});
    for (std::size_t r = 0; r < M.Rules.size(); ++r) {
      const TLexRule& rule = M.Rules[r];
      const auto ri = static_cast<std::int32_t>(r);
      // A rule that is just 'end' gets no entry, as the end token is given when the position
      // reaches the end of the text. A rule whose name has no literal is marked -3 here and
      // dropped below.
      if (rule.Kind == TLexRule::TKind::Named && M.Node(rule.Expression).Kind != TLexNode::TKind::End)
        outcomes.push_back({false, {}, rule.Expression, LiteralOf(rule.Name).empty() ? -3 : CodeOf(rule.Name), ri});
      else if (rule.Kind == TLexRule::TKind::Skip)
        outcomes.push_back({false, {}, rule.Expression, -1, ri});
      else if (rule.Kind != TLexRule::TKind::Named)
        outcomes.push_back({false, {}, -1, -2, ri});
    }
    // They no longer compete for a match but can still be reached by name, since RuleOf looks in
    // the model and not in this list.
    std::erase_if(outcomes, [](const TOutcome& o) { return o.Token == -3; });  // fragments
    std::string out;
    // A byte order mark is stepped over and takes up no column, so the first token after it stands
    // at 1:1.
    std::uint32_t pos = Text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    // Counts from the beginning of the text for each place asked for: slow, but it keeps no state
    // that could drift from the position.
    const auto place = [&](std::uint32_t offset) {
      int line = 1, column = 1;
      for (std::uint32_t i = Text.starts_with("\xEF\xBB\xBF") ? 3 : 0; i < offset; ++i) {
        const auto c = static_cast<unsigned char>(Text[i]);
        if (c == '\r' || (c == '\n' && (i == 0 || Text[i - 1] != '\r'))) {
          ++line;
          column = 1;
        } else if (c != '\n' && (c & 0xC0) != 0x80) {
          // Continuation bytes add nothing, so a character of several bytes is one column wide; a
          // stray continuation byte does not move the column either.
          ++column;
        }
      }
      return std::to_string(line) + ":" + std::to_string(column);
    };
    const auto utf8 = [](std::u32string_view s) {
      std::string u;
      for (char32_t c : s) AppendUtf8(u, c);
      return u;
    };
    // The same cap as in the loop that drives the interpreter. Skips and comments use up a round
    // here just as tokens do, so texts must stay well below a hundred matches.
    for (int count = 0; count < 100; ++count) {
      // Tested before any matching, so the end token comes only at the very end, with an empty
      // text.
      if (pos == Text.size()) return out + nameOf(endToken) + " '' " + place(pos);
      std::int32_t best = -1;
      std::uint32_t end = pos;
      for (std::size_t o = 0; o < outcomes.size(); ++o) {
        const TOutcome& oc = outcomes[o];
        std::uint32_t e = pos;
        if (oc.Literal) {
          // The length is checked first because EqualsLiteral reads both strings up to the length
          // of the text's piece.
          if (Text.size() - pos >= oc.Text.size() && EqualsLiteral(std::string_view(Text).substr(pos, oc.Text.size()), oc.Text))
            e = pos + static_cast<std::uint32_t>(oc.Text.size());
        } else if (oc.Token == -2) {
          const std::string open = utf8(M.Rules[static_cast<std::size_t>(oc.Rule)].Open);
          if (std::string_view(Text).substr(pos).starts_with(open)) e = pos + static_cast<std::uint32_t>(open.size());
        } else {
          const TSet ends = Ends(oc.Expression, {pos});
          // The set is ordered, so its last element is the longest match.
          if (!ends.empty()) e = *ends.rbegin();
        }
        // The strict comparison holds two rules: at equal length the earlier entry stays, and an
        // empty match never wins, so each round moves forward.
        if (e > end) {
          end = e;
          best = static_cast<std::int32_t>(o);
        }
      }
      if (best < 0) {
        // Where the match died, and the first token rule still open there.
        std::uint32_t death = pos;
        // The furthest offset up to which some entry could still have been completed. Literals,
        // skip rules and comment openers count here too, though only a token rule can be named in
        // the message.
        for (const TOutcome& oc : outcomes) death = std::max(death, MaxViable(oc, pos));
        std::int32_t open = -1;
        if (death > pos)
          for (const TOutcome& oc : outcomes)
            if (!oc.Literal && oc.Token >= 0 && Viable(oc.Expression, pos).contains(death)) {
              open = oc.Token;
              break;
            }
        // How an error names the character at an offset.
        const auto describe = [&](std::uint32_t at) -> std::string {
          const std::size_t length = Utf8Length(std::string_view(Text).substr(at));
          char hex[16];
          if (length == 0) {
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(Text[at]));
            return std::string("invalid UTF-8 byte 0x") + hex;
          }
          const char32_t c = DecodeUtf8(std::string_view(Text).substr(at), length);
          // Controls, the space, DEL and the range up to the no-break space would be hard to see
          // in a message, and a quote or a backslash would blur its quoting, so these are shown by
          // number.
          if (c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == '\'' || c == '\\') {
            std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
            return std::string("unexpected character U+") + hex;
          }
          return "unexpected character '" + Text.substr(at, length) + "'";
        };
        // The start of the character the match died in: where the death
        // falls inside a character cut short or not UTF-8, its lead byte.
        std::uint32_t c = death;
        if (death > pos) {
          std::uint32_t lead = death - 1;
          while (lead > pos && (static_cast<unsigned char>(Text[lead]) & 0xC0) == 0x80) --lead;
          // For a quote, "ab" and a lone 0xC3 at the end, the match dies at offset 4, behind the
          // 0xC3. The lead byte is at 3 and has no valid length, so the error goes there, to
          // column 4. If a whole character ends exactly at the death, the place stays as it is.
          const std::size_t length = Utf8Length(std::string_view(Text).substr(lead));
          if (length == 0 || lead + length > death) c = lead;
        }
        // If not even one whole character was taken, or no token rule is open, nothing useful can
        // be said about what was begun, and the first character is the error.
        if (c == pos || open < 0) return out + "error " + place(pos) + " " + describe(pos);
        // The thing opened is named by its token's literal, such as 'string' for a token declared
        // as STRINGLIT 'string'.
        const std::string opened = "the " + std::string(LiteralOfCode(open)) + " opened at " + place(pos);
        // "Not closed" is for a text that breaks off cleanly at its end or at a line break. The
        // test c == death leaves out a character cut short there, which is reported as an invalid
        // byte instead.
        if (c == death && (death == Text.size() || Text[death] == '\r' || Text[death] == '\n'))
          return out + "error " + place(pos) + " " + opened + " is not closed";
        return out + "error " + place(c) + " " + describe(c) + " in " + opened;
      }
      const TOutcome& oc = outcomes[static_cast<std::size_t>(best)];
      if (oc.Token == -1) {
        pos = end;
      } else if (oc.Token == -2) {
        const TLexRule& rule = M.Rules[static_cast<std::size_t>(oc.Rule)];
        const std::string open = utf8(rule.Open), close = utf8(rule.Close);
        // The opener was already taken as the match, so the depth starts at 1 and the search
        // begins behind it. For "(* (* *) *)" it goes 1, 2, 1, 0; in a block comment an inner
        // opener is passed over like other text.
        int depth = 1;
        std::size_t i = end;
        while (depth > 0 && i < Text.size()) {
          if (std::string_view(Text).substr(i).starts_with(close)) {
            --depth;
            i += close.size();
          } else if (rule.Kind == TLexRule::TKind::Nested && std::string_view(Text).substr(i).starts_with(open)) {
            ++depth;
            i += open.size();
          } else {
            // Moves by single bytes without decoding, so invalid UTF-8 inside a comment is no
            // error.
            ++i;
          }
        }
        // Reported at the opener and not at the end of the text, where the search gave up.
        if (depth > 0) return out + "error " + place(pos) + " the comment opened at " + place(pos) + " is not closed";
        pos = static_cast<std::uint32_t>(i);
      } else {
        out += nameOf(oc.Token) + " '" + Text.substr(pos, end - pos) + "' " + place(pos) + ", ";
        pos = end;
      }
    }
    return out;
  }

  // Set by the test from the model before scanning. It affects only literals tried as tokens of
  // their own, not the literals named inside rules.
  bool IgnoreCase = false;

private:
  std::vector<TCodeRange> ClassRanges(const TLexNode& n) const {
    std::vector<TCodeRange> r(M.Ranges.begin() + n.First, M.Ranges.begin() + n.First + n.Count);
    return r;
  }
  bool InClass(const TLexNode& n, char32_t c) const {
    for (const TCodeRange& r : ClassRanges(n))
      if (r.First <= c && c <= r.Last) return true;
    return false;
  }
  // A rule goes before the token's literal, so the name of a token with a rule means that rule.
  TSet NameEnds(std::string_view name, const TSet& starts) const {
    const std::int32_t rule = RuleOf(name);
    if (rule >= 0) return Ends(M.Rules[static_cast<std::size_t>(rule)].Expression, starts);
    const std::string_view literal = LiteralOf(name);
    TSet out;
    for (std::uint32_t s : starts)
      if (std::string_view(Text).substr(s).starts_with(literal)) out.insert(s + static_cast<std::uint32_t>(literal.size()));
    return out;
  }
  std::int32_t CodeOf(std::string_view name) const {
    for (const TLexTokenInput& t : Tokens)
      if (t.Name == name) return t.Code;
    return -1;
  }
  std::string_view LiteralOfCode(std::int32_t code) const {
    for (const TLexTokenInput& t : Tokens)
      if (t.Code == code) return t.Literal;
    return {};
  }
  // Both strings must have the same length. Just the ASCII letters are folded, byte by byte; the
  // bytes of longer characters are compared as they are, so two forms of an accented letter stay
  // different.
  bool EqualsLiteral(std::string_view text, std::string_view literal) const {
    for (std::size_t i = 0; i < text.size(); ++i) {
      char a = text[i], b = literal[i];
      if (IgnoreCase) {
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
      }
      if (a != b) return false;
    }
    return true;
  }
  // A template because TOutcome is local to Scan and cannot be named here.
  template <typename TOutcome>
  std::uint32_t MaxViable(const TOutcome& oc, std::uint32_t pos) const {
    if (oc.Literal || oc.Token == -2) {
      std::string open;
      if (!oc.Literal)
        for (char32_t c : M.Rules[static_cast<std::size_t>(oc.Rule)].Open) AppendUtf8(open, c);
      const std::string_view bytes = oc.Literal ? oc.Text : std::string_view(open);
      std::uint32_t k = 0;
      while (k < bytes.size() && pos + k < Text.size()) {
        const std::string_view a = std::string_view(Text).substr(pos + k, 1), b = bytes.substr(k, 1);
        // The single-byte pieces let EqualsLiteral ignore case for literals, while comment openers
        // are compared exactly.
        if (oc.Literal ? !EqualsLiteral(a, b) : a != b) break;
        ++k;
      }
      return pos + k;
    }
    const TSet v = Viable(oc.Expression, pos);
    // No beginnings means that the rule matches no text at all, which counts as not having moved.
    return v.empty() ? pos : *v.rbegin();
  }

  // Whether bytes begin the UTF-8 form of some code point of the class:
  // the code points of one length whose form begins so lie between the
  // bytes followed by 80s and by BFs.
  bool ClassStarts(const TLexNode& n, std::string_view bytes) const {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    // The lead byte alone gives the length; 0 stands for a continuation byte or a byte from F8 up,
    // which starts no character.
    const std::size_t length = b0 < 0x80 ? 1 : b0 >= 0xC0 && b0 < 0xE0 ? 2 : b0 >= 0xE0 && b0 < 0xF0 ? 3 : b0 >= 0xF0 && b0 < 0xF8 ? 4 : 0;
    if (length == 0 || bytes.size() > length) return false;
    for (std::size_t i = 1; i < bytes.size(); ++i)
      if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return false;
    const auto decode = [&](unsigned char pad) {
      // The mask keeps the lead byte's own bits: 0x1F for two bytes, 0x0F for three and 0x07 for
      // four.
      char32_t c = length == 1 ? b0 : b0 & (0x7Fu >> length);
      for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | ((i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : pad) & 0x3Fu);
      return c;
    };
    const char32_t bands[][2] = {{0, 0x7F}, {0x80, 0x7FF}, {0x800, 0xFFFF}, {0x10000, 0x10FFFF}};
    // For E4 B8 the bounds are U+4E00 and U+4E3F, so a class holding U+4E2D is still open. The
    // bands cut off overlong forms and values past U+10FFFF: for C0 the lower bound is raised to
    // 0x80 while the upper one is 0x3F, so no range can fit.
    const char32_t lo = std::max(decode(0x80), bands[length - 1][0]), hi = std::min(decode(0xBF), bands[length - 1][1]);
    for (const TCodeRange& r : ClassRanges(n)) {
      const char32_t first = std::max(lo, r.First), last = std::min(hi, r.Last);
      if (first > last) continue;
      // Not only surrogates.
      if (first < 0xD800 || last > 0xDFFF) return true;
    }
    return false;
  }

  const TLexModel& M;
  std::span<const TLexTokenInput> Tokens;
};

// Random rule sets over a few characters (ASCII, two-byte, three-byte and
// four-byte ones, line breaks) and random texts of them with invalid bytes,
// byte order marks, CR LF and lone CR.
TEST(LexPlan, AgreesWithReferenceOnRandomRuleSets) {
  // The fixed seed gives the same rule sets and texts on each run, so a failure can be repeated
  // from its round number.
  std::mt19937 random(27);
  const std::u32string alphabet = U"ab0\"\n\r \u00E9\u4E2D\U0001D518";
  const std::vector<std::string> pieces = {"a", "b", "0", "\"", "\n", "\r", "\r\n", " ", "\xC3\xA9", "\xE4\xB8\xAD",
                                           "\xF0\x9D\x94\x98", "\xC3", "\xFF", "\x80", "\xF0\x9D\x94", "\xED\xA0\x80",
                                           "(*", "*)", "ab", "@"};
  static const std::string_view tokenNames[] = {"T0", "T1", "T2", "T3", "T4", "T5"};
  static const std::string_view fragmentNames[] = {"f0", "f1"};
  // 'a' and 'A' become equal when case is ignored, and 'a' is the beginning of 'ab', so ties and
  // longer matches both come up often.
  static const std::string_view literals[] = {"a", "ab", "0", "b", "A", "\"", "\xC3\xA9"};
  int compared = 0, disagreements = 0;
  // Stops after a few disagreements, since one fault tends to show in many rounds. This is tested
  // between rounds, so the texts of a round are all compared.
  for (int round = 0; round < Scaled(400) && disagreements < 3; ++round) {
    TModelMaker m;
    // A plain remainder rather than a library distribution, whose results may differ from one
    // standard library to another. The slight bias towards low numbers does not matter here.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int fragments = 0;
    // A random expression of at most a few levels; names refer to earlier
    // fragments and to the literal tokens only, so no circle arises.
    std::function<std::int32_t(int)> expression = [&](int depth) -> std::int32_t {
      // Below the third level only the leaves 0 to 2 are drawn, which bounds the size of an
      // expression. Of the eight kinds 3 and 4 are sequences, 5 is a choice, and 6 and 7 fall to
      // the repetition.
      const int kind = depth > 2 ? pick(3) : pick(8);
      switch (kind) {
        case 0: {
          std::u32string t;
          for (int i = pick(2) + 1; i > 0; --i) t += alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
          return m.Text(t);
        }
        case 1: {
          std::vector<TCodeRange> ranges;
          for (int i = pick(2) + 1; i > 0; --i) {
            const char32_t c = alphabet[static_cast<std::size_t>(pick(static_cast<int>(alphabet.size())))];
            ranges.push_back({c, c + static_cast<char32_t>(pick(3))});
          }
          // One class in four is turned into its complement, which takes in characters of every
          // length and shows how the two sides treat invalid bytes.
          if (pick(4) == 0) {
            NormaliseRanges(ranges);
            ranges = Complement(ranges);
          }
          return m.Class(ranges);
        }
        case 2:
          if (fragments > 0 && pick(2) == 0) return m.Name(fragmentNames[static_cast<std::size_t>(pick(fragments))]);
          return m.Name(tokenNames[4 + pick(2)]);
        case 3:
        case 4: {
          std::vector<std::int32_t> c;
          for (int i = pick(3) + 1; i > 0; --i) c.push_back(expression(depth + 1));
          return m.Seq(c);
        }
        case 5: {
          std::vector<std::int32_t> c;
          for (int i = pick(3) + 1; i > 0; --i) c.push_back(expression(depth + 1));
          return m.Alt(c);
        }
        default: {
          const int min = pick(3);
          // One repetition in three is open; the others allow up to two copies more than the
          // minimum. Both bounds can be 0, which matches just the empty text.
          const int max = pick(3) == 0 ? TLexNode::Unbounded : min + pick(3);
          return m.Rep(expression(depth + 1), min, max);
        }
      }
    };
    for (int i = pick(3); i > 0; --i) {
      m.Rule(fragmentNames[static_cast<std::size_t>(fragments)], expression(0));
      // Counted only after the expression is made, so a fragment can refer to those before it but
      // not to itself.
      ++fragments;
      if (fragments == 2) break;
    }
    // T0 to T3 with rules or as literals; T4 and T5 always literals.
    std::vector<std::pair<std::string_view, std::string_view>> tokens;
    // Literals are drawn independently, so two tokens may well share one; the earlier must then
    // win on both sides.
    for (int i = 0; i < 6; ++i) tokens.emplace_back(tokenNames[i], literals[static_cast<std::size_t>(pick(7))]);
    tokens.emplace_back("EOI", "eoi");
    for (int i = 0; i < 4; ++i)
      if (pick(3) != 0) m.Rule(tokenNames[i], expression(0));
    if (pick(2) == 0) m.Skip(m.Rep(m.Class({{' ', ' '}, {'\n', '\n'}, {'\r', '\r'}}), 1, TLexNode::Unbounded));
    if (pick(3) == 0) m.Comment(pick(2) == 0, U"(*", U"*)");
    if (pick(4) == 0) m.Skip(expression(0));
    m.Rule("EOI", m.End());
    // Must be set before the plan is built, as it is a property of the model; the reference gets
    // its own copy of the flag below.
    m.M.IgnoreCase = pick(2) == 0;
    const auto list = TokenList(tokens);
    const auto plan = BuildLexPlan(m.M, list);
    // Rules that match the empty text are errors; such rule sets are left out.
    if (!plan->Errors.empty()) continue;
    TReference reference(m.M, list);
    reference.IgnoreCase = m.M.IgnoreCase;
    const auto nameOf = [&](std::int32_t code) { return std::string(list[static_cast<std::size_t>(code)].Name); };
    for (int text = 0; text < 20; ++text) {
      // One text in ten starts with a byte order mark, which tests that offsets count it and
      // columns do not.
      std::string input = pick(10) == 0 ? "\xEF\xBB\xBF" : "";
      for (int i = pick(8); i > 0; --i) input += pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))];
      // Texts made of the rules' own shortest texts, which scan further.
      for (std::int32_t o = 0; o < static_cast<std::int32_t>(plan->Outcomes.size()); ++o)
        if (pick(3) == 0)
          if (auto t = plan->ShortestText(o)) input += *t;
      // The interpreter's scan, named alike.
      std::string got;
      {
        TLexRun run(*plan, input);
        TLexToken t;
        for (int i = 0; i < 100; ++i) {
          if (!run.Next(t)) {
            // The format must stay the same, byte for byte, as in TReference::Scan, since the two
            // results are compared as strings.
            got += "error " + std::to_string(run.Error().Line) + ":" + std::to_string(run.Error().Column) + " " +
                   run.Error().Message;
            break;
          }
          got += nameOf(t.Token) + " '" + input.substr(t.Begin, t.End - t.Begin) + "' " + std::to_string(t.Line) + ":" +
                 std::to_string(t.Column);
          if (t.Token == plan->EndToken) break;
          got += ", ";
        }
      }
      reference.Text = input;
      const std::string expected = reference.Scan(nameOf, plan->EndToken);
      ++compared;
      if (got != expected) {
        ++disagreements;
        // Does not end the test, so the following texts are still compared; round and text are
        // printed to find the case again.
        ADD_FAILURE() << "round " << round << " text '" << input << "'\n got:      " << got << "\n expected: " << expected;
      }
    }
  }
  // Guards against a test that passes without testing: rule sets with errors are skipped, and if
  // too many were, little would be compared. With unscaled numbers, 400 rounds of 20 texts give at
  // most 8000 comparisons, of which more than 2000 must take place.
  EXPECT_GT(compared, Scaled(2000));
}

}  // namespace
