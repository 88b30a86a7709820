// The scanner section's warnings: shadowed and unproduced tokens, literals
// that describe their tokens, and the longest-match trap, each with its
// text, its place and its notes.
#include <gtest/gtest.h>

#include "Compilation.h"
#include "Stack.h"

namespace {

bool ScannerWarning(const TDiagnostic& d) {
  return d.Warning == TWarning::ShadowedToken || d.Warning == TWarning::UnproducedToken ||
         d.Warning == TWarning::DescriptionLiteral || d.Warning == TWarning::LongestMatch ||
         d.Warning == TWarning::PascalName;
}

// "LINE:COL option: message" for each of the scanner's findings, in order,
// each note on a line of its own as "  LINE:COL note: message"; and the
// errors, so that a grammar the test gets wrong shows.
std::string ScannerFindings(const std::string& grammar) {
  std::string out;
  RunWithLargeStack([&] {
    auto c = AnalyseText(grammar);
    const auto place = [&](TRange r) {
      const TLineColumn at = c->Source->Position(r.Begin);
      return std::to_string(at.Line) + ":" + std::to_string(at.Column);
    };
    for (const TDiagnostic& d : c->Diagnostics) {
      if (d.Severity == TSeverity::Error) {
        out += place(d.Range) + " error: " + d.Message() + "\n";
        continue;
      }
      if (!ScannerWarning(d)) continue;
      out += place(d.Range) + " " + std::string(d.Option()) + ": " + d.Message() + "\n";
      for (const TNote& n : d.Notes()) out += "  " + place(n.Range) + " note: " + n.Message + "\n";
    }
  });
  return out;
}

struct ScannerCase {
  const char* Name;
  std::string Grammar;
  std::string Expected;
};
void PrintTo(const ScannerCase& c, std::ostream* os) { *os << c.Name; }

class ScannerChecks : public testing::TestWithParam<ScannerCase> {};

TEST_P(ScannerChecks, Findings) { EXPECT_EQ(ScannerFindings(GetParam().Grammar), GetParam().Expected); }

const ScannerCase kCases[] = {
    // Names the scanner unit cannot carry: one it declares, and one of
    // Pascal's that it uses (letter case ignored).
    {"NamesOfTheUnit",
     "tokens\n  INTEGER 'integer'\n  Shown 'shown'\n  EOI 'end of input'\n"
     "scanner\n  skip = ' '+ ;\n  EOI = end ;\n"
     "grammar\n  S -> ( 'integer' | 'shown' )* EOI ;\n",
     "2:3 pascal-name: the scanner unit uses Pascal's 'Integer'; a token named 'INTEGER' hides it there, so Free "
     "Pascal will refuse the unit\n"
     "  2:3 note: to fix it, rename the token, for example to 'INTEGERTOK'\n"
     "3:3 pascal-name: the scanner unit declares 'Shown' itself; a token named 'Shown' clashes with it, so Free "
     "Pascal will refuse the unit\n"
     "  3:3 note: to fix it, rename the token, for example to 'ShownTOK'\n"},
    // The trap of a sign in a number: '1-2' is NUMBER NUMBER. Reported where
    // the parser takes '-' before NUMBER, with the rule that wins.
    {"SignedNumberAfterMinus",
     "tokens\n  NUMBER 'number'\n  MINUS '-'\n  EOI 'end of input'\n"
     "scanner\n  NUMBER = '-'? digit+ ;\n  digit = [0-9] ;\n  skip = ' '+ ;\n  EOI = end ;\n"
     "grammar\n  Expr -> NUMBER ( '-' NUMBER )* EOI ;\n",
     "11:20 longest-match: token '-' followed by token 'NUMBER' does not scan as the two: the scanner takes the "
     "longest match, so the text '-0' ('-' then '0') scans as token 'NUMBER'; an input needs skipped text between "
     "them, or the rules must change\n"
     "  6:3 note: '-0' matches this rule, which wins\n"},
    // The same tokens without the trap: no finding at all.
    {"UnsignedNumber",
     "tokens\n  NUMBER 'number'\n  MINUS '-'\n  EOI 'end of input'\n"
     "scanner\n  NUMBER = digit+ ;\n  digit = [0-9] ;\n  skip = ' '+ ;\n  EOI = end ;\n"
     "grammar\n  Expr -> NUMBER ( '-' NUMBER )* EOI ;\n",
     ""},
    // The pair is found through what can match nothing and through the
    // production's FOLLOW; reported at the first place in the text.
    {"TrapThroughFollow",
     "tokens\n  NUMBER 'number'\n  MINUS '-'\n  X 'x'\n  EOI 'end of input'\n"
     "scanner\n  NUMBER = '-'? [0-9]+ ;\n  EOI = end ;\n"
     "grammar\n  S -> A NUMBER ( B NUMBER )? EOI ;\n  A -> X ( '-' ( X )? )? ;\n  B -> '-' ;\n",
     "11:12 longest-match: token '-' followed by token 'NUMBER' does not scan as the two: the scanner takes the "
     "longest match, so the text '-0' ('-' then '0') scans as token 'NUMBER'; an input needs skipped text between "
     "them, or the rules must change\n"
     "  7:3 note: '-0' matches this rule, which wins\n"},
    // A loop takes '/' after '/', and '//' starts a comment.
    {"SlashesMakeAComment",
     "tokens\n  SLASH '/'\n  EOI 'end of input'\n"
     "scanner\n  skip = '//' [^\\n]* ;\n  EOI = end ;\n"
     "grammar\n  S -> ( '/' )* EOI ;\n",
     "8:10 longest-match: token '/' followed by token '/' does not scan as the two: the scanner takes the longest "
     "match, so the text '//' ('/' then '/') scans as skipped text; an input needs skipped text between them, or "
     "the rules must change\n"
     "  5:3 note: this rule skips '//'\n"},
    // A word followed by a word needs a blank in every language.
    {"WordThenWord",
     "tokens\n  IDENT 'name'\n  NUMBER 'number'\n  EOI 'end of input'\n"
     "scanner\n  IDENT = [a-z] [a-z0-9]* ;\n  NUMBER = [0-9]+ ;\n  skip = ' '+ ;\n  EOI = end ;\n"
     "grammar\n  S -> ( IDENT | NUMBER )* EOI ;\n",
     ""},
    // An earlier rule wins at equal length; the token is unused, so only shadowed.
    {"ShadowedByEarlierRule",
     "tokens\n  IDENT 'name'\n  IFSYM 'if keyword'\n  EOI 'end of input'\n"
     "scanner\n  IDENT = [a-z]+ ;\n  IFSYM = 'if' ;\n  EOI = end ;\n"
     "grammar\n  S -> IDENT EOI ;\n",
     "7:3 shadowed-token: token 'IFSYM' can never be produced: every text its rule matches scans as something "
     "else; the shortest, 'if', scans as token 'IDENT'\n"
     "  6:3 note: 'if' matches this rule, which wins\n"},
    // Shadowed and used: also unproduced, at the first use.
    {"ShadowedAndUsed",
     "tokens\n  IDENT 'name'\n  IFSYM 'if keyword'\n  EOI 'end of input'\n"
     "scanner\n  IDENT = [a-z]+ ;\n  skip = '#' [a-z]* ;\n  IFSYM = '#' 'if' ;\n  EOI = end ;\n"
     "grammar\n  S -> ( IDENT )* IFSYM EOI ;\n  T -> IFSYM ;\n",
     "8:3 shadowed-token: token 'IFSYM' can never be produced: every text its rule matches scans as something "
     "else; the shortest, '#if', scans as skipped text\n"
     "  7:3 note: this rule skips '#if'\n"
     "11:19 unproduced-token: token 'IFSYM' is used here, but the scanner never produces it: every text its rule "
     "matches scans as something else, so the generated parser cannot get past this place\n"
     "  8:3 note: its rule is here\n"},
    // Letter case: with ignorecase, 'BEGIN' is the earlier 'begin'.
    {"LiteralShadowedInAnyCase",
     "tokens\n  BEGA 'begin'\n  BEGB 'BEGIN'\n  EOI 'end of input'\n"
     "scanner\n  ignorecase ;\n  EOI = end ;\n"
     "grammar\n  S -> BEGA EOI ;\n",
     "3:3 shadowed-token: token 'BEGB' can never be produced: its literal 'BEGIN' scans as token 'BEGA'\n"
     "  2:3 note: 'BEGIN' is the literal of this token\n"},
    // A literal token with nothing to match.
    {"EmptyLiteral",
     "tokens\n  A 'a'\n  E ''\n  EOI 'end of input'\n"
     "scanner\n  EOI = end ;\n"
     "grammar\n  S -> A ( E )? EOI ;\n",
     "8:12 unproduced-token: token 'E' is used here, but the scanner never produces it: it has no rule and its "
     "literal is empty; give it a rule 'E = ... ;' in the scanner section\n"
     "  3:3 note: the token is declared here\n"},
    // Literals that describe their tokens: a descriptive word, a blank.
    {"DescriptionLiterals",
     "tokens\n  NUMBER 'Number'\n  STR 'quoted text'\n  EOI 'end of input'\n"
     "scanner\n  EOI = end ;\n"
     "grammar\n  S -> NUMBER STR EOI ;\n",
     "2:10 description-literal: token 'NUMBER' has no rule, so the scanner matches its literal 'Number' as written, "
     "as a keyword; if the literal describes the token's texts, give it a rule 'NUMBER = ... ;' in the scanner "
     "section\n"
     "3:7 description-literal: token 'STR' has no rule, so the scanner matches its literal 'quoted text' as "
     "written, as a keyword; if the literal describes the token's texts, give it a rule 'STR = ... ;' in the "
     "scanner section\n"},
    // A literal the productions write in quotes is meant as written; so is a
    // word that describes nothing.
    {"KeywordsAsWritten",
     "tokens\n  STRINGSYM 'string'\n  BEGINSYM 'begin'\n  EOI 'end of input'\n"
     "scanner\n  EOI = end ;\n"
     "grammar\n  S -> 'string' BEGINSYM EOI ;\n",
     ""},
    // Texts that cannot be shown as they are are escaped.
    {"EscapedText",
     "tokens\n  IDENT 'name'\n  TAB 'tab'\n  EOI 'end of input'\n"
     "scanner\n  IDENT = [a-z]+ ;\n  skip = [\\t ]+ ;\n  TAB = '\\t' ;\n  EOI = end ;\n"
     "grammar\n  S -> IDENT EOI ;\n",
     "8:3 shadowed-token: token 'TAB' can never be produced: every text its rule matches scans as something else; "
     "the shortest, '\\t', scans as skipped text\n"
     "  7:3 note: this rule skips '\\t'\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, ScannerChecks, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ScannerCase>& p) { return std::string(p.param.Name); });

}  // namespace
