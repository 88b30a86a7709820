// The notes that say why a syntax error happened: a comment after text on
// its line, a name with '_' or digits. The message and the log stay as they
// are; the note comes with the located finding.
#include <gtest/gtest.h>

#include "Compilation.h"
#include "Stack.h"
#include "SyntaxHint.h"

namespace {

struct THintCase {
  const char* Name;
  std::string Text;
  std::string At;        // the failing token starts at its first occurrence
  std::string Range;     // the text the note marks; empty for no note
  std::string Message;
};
void PrintTo(const THintCase& c, std::ostream* os) { *os << c.Name; }

const std::string kComment =
    "a comment must begin its own line: '//' starts a comment only where nothing but blanks stands before it on "
    "the line; move the comment to a line of its own";

const THintCase kHintCases[] = {
    {"CommentAfterText", "grammar\n  S -> a b ; // after\n", "//", "// after", kComment},
    {"CommentAfterTextCrLf", "grammar\r\n  S -> a // b\r\n  ;\r\n", "//", "// b", kComment},
    {"Underscore", "tokens\n  LIT_TRUE 'true'\n", "_", "LIT_TRUE",
     "a name holds letters only (A to Z, a to z), without '_' or digits, so 'LIT_TRUE' is not one name; write it, for "
     "example, as 'LITTRUE'"},
    {"Digits", "grammar\n  S -> Expr2 ;\n", "2", "Expr2",
     "a name holds letters only (A to Z, a to z), without '_' or digits, so 'Expr2' is not one name; write it, for "
     "example, as 'Expr'"},
    {"LeadingUnderscore", "grammar\n  S -> _x ;\n", "_", "_x",
     "a name holds letters only (A to Z, a to z), without '_' or digits, so '_x' is not one name; write it, for "
     "example, as 'x'"},
    // Nothing more to say.
    {"SlashAlone", "grammar\n  S -> a / b ;\n", "/", "", ""},
    {"NumberAlone", "grammar\n  S -> a 2 ;\n", "2", "", ""},
    {"OtherByte", "grammar\n  S -> a # ;\n", "#", "", ""},
};

class SyntaxHint : public testing::TestWithParam<THintCase> {};

TEST_P(SyntaxHint, ExplainsTheFailingToken) {
  const THintCase& c = GetParam();
  const TSourceText text(c.Text);
  const std::optional<TNote> note = SyntaxErrorHint(text, static_cast<std::uint32_t>(c.Text.find(c.At)));
  ASSERT_EQ(note.has_value(), !c.Range.empty());
  if (!note) return;
  EXPECT_EQ(text.Slice(note->Range), c.Range);
  EXPECT_EQ(note->Message, c.Message);
}

INSTANTIATE_TEST_SUITE_P(Table, SyntaxHint, testing::ValuesIn(kHintCases),
                         [](const testing::TestParamInfo<THintCase>& p) { return std::string(p.param.Name); });

// The finding keeps its message and gets the note; the listing of the log
// is the one it always was.
TEST(SyntaxHintFinding, IsANoteOfTheSyntaxError) {
  auto c = AnalyseText("tokens\n  a 'a'\ngrammar\n  S -> a ; // after\n");
  ASSERT_EQ(c->Diagnostics.size(), 1u);
  const TDiagnostic& d = c->Diagnostics[0];
  EXPECT_EQ(d.Message(), "expected a name, 'top', 'middle', 'bottom' or the end of the file but found '/'");
  ASSERT_EQ(d.Notes().size(), 1u);
  EXPECT_EQ(d.Notes()[0].Message, kComment);
  EXPECT_EQ(c->SyntaxListing,
            (std::vector<std::string>{"Syntax error on line 4:", "", "  S -> a ; // after", "          ^^"}));
}

}  // namespace
