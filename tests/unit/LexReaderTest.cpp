// The scanner section's reader: what it makes of each statement, the syntax
// errors at their places, and the word 'scanner' where it names a token or a
// production as before.
#include <gtest/gtest.h>

#include <string>

#include "Compilation.h"
#include "LexReader.h"
#include "Source.h"

namespace {

// The section in a grammar of one token, read from the word 'scanner'.
std::unique_ptr<TLexModel> ReadSection(const TSourceText& text) {
  // The first match wins, so a text must not hold the word before its section, not even within a
  // token's name. The offset and the model's own places count from the start of the whole text,
  // which is why Section.End can be used on text.Bytes() directly.
  const std::size_t at = text.Bytes().find("scanner");
  return ReadLexSection(text, static_cast<std::uint32_t>(at));
}

// Joins place and wording into one string, so that a single comparison checks both. Lines and
// columns count from 1: in "  A = [z-a] ;" the class opens in column 7 and its range starts in
// column 8.
std::string Placed(const TSourceText& text, const TDiagnostic& d) {
  const TLineColumn p = text.Position(d.Range.Begin);
  return std::to_string(p.Line) + ":" + std::to_string(p.Column) + ": " + d.Message();
}

// An expression written back in a normal form, to see how it was read.
std::string Show(const TLexModel& m, std::int32_t node) {
  // A node holds no text of its own but First and Count, a run in the model's Codes for a text or
  // in its Ranges for a class; the operators reach their parts through Child.
  const TLexNode& n = m.Node(node);
  std::string out;
  switch (n.Kind) {
    case TLexNode::TKind::Text:
      out = "'";
      for (std::int32_t i = 0; i < n.Count; ++i) {
        const char32_t c = m.Codes[static_cast<std::size_t>(n.First + i)];
        out += c < 0x80 && c >= 0x20 ? std::string(1, static_cast<char>(c)) : "<" + std::to_string(c) + ">";
      }
      return out + "'";
    case TLexNode::TKind::Class:
      out = "[";
      // Four ranges are enough to recognise a Unicode category, which may have dozens. A comma
      // follows each range, and a single code has no dash: [a-c_] gives [95,97-99,], which also
      // pins that ranges are kept in order of code, not as written.
      for (std::int32_t i = 0; i < n.Count && i < 4; ++i) {
        const TCodeRange r = m.Ranges[static_cast<std::size_t>(n.First + i)];
        out += std::to_string(r.First) + (r.Last != r.First ? "-" + std::to_string(r.Last) : "") + ",";
      }
      return out + (n.Count > 4 ? "...]" : "]");
    case TLexNode::TKind::Name: return std::string(n.Name);
    case TLexNode::TKind::End: return "end";
    case TLexNode::TKind::Choice:
    case TLexNode::TKind::Concat:
      out = n.Kind == TLexNode::TKind::Choice ? "alt(" : "cat(";
      // An empty branch still counts as a part: ( 'a' | ) has two, the second a text of no codes,
      // and gives alt('a' '').
      for (std::int32_t i = 0; i < n.Count; ++i) out += (i > 0 ? " " : "") + Show(m, m.Child(n, i));
      return out + ")";
    case TLexNode::TKind::Repeat:
      // A Max of -1 means no upper bound, so 'b'* gives rep('b',0,-1), while x{3} sets both bounds
      // and gives rep(x,3,3).
      return "rep(" + Show(m, m.Child(n, 0)) + "," + std::to_string(n.Min) + "," + std::to_string(n.Max) + ")";
  }
  return out;
}

struct TReadCase {
  const char* Statement;
  const char* Read;  // the rule's expression in normal form, or the first error "LINE:COLUMN: message"
};

class LexReaderTest : public ::testing::TestWithParam<TReadCase> {};

TEST_P(LexReaderTest, ReadsOrPlacesTheError) {
  const TSourceText text("tokens\n  A 'a'\nscanner\n  " + std::string(GetParam().Statement) + "\ngrammar\n  S -> A ;\n");
  const auto m = ReadSection(text);
  // The end of the section must be found even when the statement is broken, or the grammar after
  // it would be lost; so this is checked before the errors are looked at.
  ASSERT_EQ(text.Bytes().substr(m->Section.End, 7), "grammar");
  // Only the first error is compared, and the rules are not looked at after one, since the faulty
  // rule may be absent.
  if (!m->Errors.empty()) {
    EXPECT_EQ(Placed(text, m->Errors.front()), GetParam().Read);
    return;
  }
  ASSERT_EQ(m->Rules.size(), 1u);
  const TLexRule& r = m->Rules.front();
  std::string read;
  switch (r.Kind) {
    case TLexRule::TKind::Named: read = std::string(r.Name) + " = " + Show(*m, r.Expression); break;
    case TLexRule::TKind::Skip: read = "skip = " + Show(*m, r.Expression); break;
    case TLexRule::TKind::Nested:
    // Comment rules show just the lengths of their two texts, counted after escapes are decoded:
    // '//' and '\n' give "block 2 1".
    case TLexRule::TKind::Block:
      read = std::string(r.Kind == TLexRule::TKind::Nested ? "nested " : "block ") +
             std::to_string(r.Open.size()) + " " + std::to_string(r.Close.size());
      break;
  }
  EXPECT_EQ(read, GetParam().Read);
}

// Backslashes are doubled for C++, so the reader sees half of them. The case of 'any' pins that
// the surrogates, 55296 to 57343, belong to no class.
const TReadCase ReadCases[] = {
    // Expressions.
    {"A = 'ab' | 'c' ;", "A = alt('ab' 'c')"},
    {"A = 'a' 'b'* ( 'c' )+ 'd'? ;", "A = cat('a' rep('b',0,-1) rep('c',1,-1) rep('d',0,1))"},
    {"A = x{3} y{1,4} z{2,} ;", "A = cat(rep(x,3,3) rep(y,1,4) rep(z,2,-1))"},
    {"A = ( 'a' | ) ;", "A = alt('a' '')"},
    {"A = [a-c_] ;", "A = [95,97-99,]"},
    {"A = [^\\x00-\\u{10FFFF}x] ;", "4:7: the class matches no character"},
    {"A = '\\\\\\'\\n\\r\\t\\x41\\u{1F600}' ;", "A = '\\'<10><13><9>A<128512>'"},
    {"A = [\\-\\]] ;", "A = [45,93,]"},
    {"A = 'é😀' ;", "A = '<233><128512>'"},
    {"A = any ;", "A = [0-55295,57344-1114111,]"},
    {"A = \\p{Nd} ;", "A = [48-57,1632-1641,1776-1785,1984-1993,...]"},
    {"A = [\\p{Lu}a] ;", "A = [65-90,97,192-214,216-222,...]"},
    {"EOI = end ;", "EOI = end"},
    {"skip = ' ' ;", "skip = ' '"},
    {"skip nested '(*' '*)' ;", "nested 2 2"},
    {"skip block '//' '\\n' ;", "block 2 1"},
    // Errors, at their places (line 4 holds the statement, from column 3).
    {"A = 'ab ;", "4:7: the quoted text is not closed on its line"},
    {"A = [a-z ;", "4:7: the class is not closed on its line: write ']'"},
    {"A = [z-a] ;", "4:8: the range 'z-a' runs backwards"},
    {"A = 'a' ", "5:1: expected ';' to end the rule but found 'grammar'"},
    {"A 'a' ;", "4:5: expected '=' after the rule's name but found ''a''"},
    {"A = 'a' @ ;", "4:11: '@' has no meaning in the scanner section"},
    {"A = '\\q' ;", "4:8: unknown escape '\\q'; the escapes are \\\\ \\' \\n \\r \\t \\xHH \\u{H...}"},
    {"A = '\\u{D800}' ;", "4:8: '\\u{D800}' is no character (a surrogate or beyond U+10FFFF)"},
    {"A = \\p{Xx} ;", "4:7: 'Xx' is no Unicode general category; write one such as L, Lu, Ll, N, Nd, P or Zs"},
    {"A = 'a'{2000} ;", "4:10: a count is at most 1000"},
    {"A = 'a'{3,1} ;", "4:10: the count's upper bound is below its lower bound"},
    {"A = 'a' end ;", "4:11: 'end' stands alone, as in 'EOI = end ;': it is the end of the input, not a text"},
    {"skip nested '' 'x' ;", "4:15: the text that opens a comment must not be empty"},
    {"skip 'x' ;", "4:8: expected '=', 'nested' or 'block' after 'skip' but found ''x''"},
};

INSTANTIATE_TEST_SUITE_P(Statements, LexReaderTest, ::testing::ValuesIn(ReadCases));

TEST(LexReader, GoesOnAfterAnErrorAndKeepsTheRulesAround) {
  const TSourceText text(
      "tokens\n  A 'a'\nscanner\n  ignorecase ;\n  X = [a-z ;\n  Y = 'y' ;\n  Z = 'q' @ 'r' ;\n"
      "  // a comment line with 'quotes' [ and ;\n  W = 'w' ;\ngrammar\n  S -> A ;\n");
  const auto m = ReadSection(text);
  ASSERT_EQ(m->Errors.size(), 2u);
  EXPECT_EQ(Placed(text, m->Errors[0]), "5:7: the class is not closed on its line: write ']'");
  EXPECT_EQ(Placed(text, m->Errors[1]), "7:11: '@' has no meaning in the scanner section");
  // X and Z are dropped whole rather than kept with half an expression.
  ASSERT_EQ(m->Rules.size(), 2u);
  EXPECT_EQ(m->Rules[0].Name, "Y");
  EXPECT_EQ(m->Rules[1].Name, "W");
  EXPECT_TRUE(m->IgnoreCase);
  EXPECT_EQ(text.Bytes().substr(m->Section.End, 7), "grammar");
}

TEST(LexReader, DeepNestingIsAnErrorNotACrash) {
  // A reader that calls itself for each parenthesis would run out of stack at this depth without a
  // limit of its own.
  const std::string deep(100000, '(');
  const TSourceText text("tokens\n  A 'a'\nscanner\n  A = " + deep + "'a' ;\ngrammar\n  S -> A ;\n");
  const auto m = ReadSection(text);
  ASSERT_FALSE(m->Errors.empty());
  EXPECT_EQ(m->Errors.front().Message(), "parentheses nest deeper than 1000 here");
}

// 'scanner' followed by a literal is a token, as it always was; as a
// production's name it is a name like any other.
TEST(LexReader, TheWordScannerStillNamesTokensAndProductions) {
  // The literal that makes the word a token may follow on the same line, or after a comment and a
  // line break; the third text uses the word only in the grammar part.
  const char* const grammars[] = {
      "tokens\n  A 'a'\n  scanner 'x'\ngrammar\n  S -> A scanner ;\n",
      "tokens\n  Scanner\n  // a comment between\n  'x'\ngrammar\n  S -> Scanner ;\n",
      "tokens\n  A 'a'\ngrammar\n  S -> A scanner ;\n  scanner -> A ;\n",
  };
  for (const char* g : grammars) {
    const auto c = AnalyseText(g);
    EXPECT_EQ(c->Grammar->Lex, nullptr) << g;
    EXPECT_EQ(c->Scanner, nullptr) << g;
    // Warnings are allowed here; only an error would mean that the word was misread.
    for (const TDiagnostic& d : c->Diagnostics) EXPECT_NE(d.Severity, TSeverity::Error) << g << d.Message();
  }
}

// Both readers of the grammar (the fast one, and the tree's parser that
// takes the texts it gives up on) skip the section alike.
TEST(LexReader, BothGrammarReadersSkipTheSection) {
  const std::string section = "scanner\n  A = 'a'+ ;\n  EOI = end ;\n";
  // A byte 26 in a comment makes the fast reader give the text to the parser.
  for (const std::string& tail : {std::string(""), std::string("// \x1A\n")}) {
    const auto c = AnalyseText("tokens\n  A 'a'\n  EOI 'end'\n" + section + "grammar\n  S -> A EOI ;\n" + tail);
    ASSERT_NE(c->Grammar, nullptr);
    ASSERT_NE(c->Grammar->Lex, nullptr);
    // One production shows that reading resumed at 'grammar' after the section, and the two rules
    // below that the section itself was kept, not just passed over.
    EXPECT_EQ(c->Grammar->Productions.size(), 1u);
    EXPECT_EQ(c->Grammar->Lex->Rules.size(), 2u);
  }
}

}  // namespace
