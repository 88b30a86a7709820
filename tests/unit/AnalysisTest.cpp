// The analysis: which findings a grammar gets and where, the examples of
// conflicts, the places of errors and syntax errors, and the allow comment.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "Analysis.h"
#include "Compilation.h"
#include "DiagnosticFormat.h"
#include "Scale.h"
#include "Stack.h"

namespace {

// "option@line:col" for each finding ("error@..." for errors), in order.
std::string Findings(const std::string& grammar, std::int32_t nodes = 8) {
  TCompileOptions options;
  options.NodesPerLeaf = nodes;
  std::string out;
  RunWithLargeStack([&] {
    auto c = AnalyseText(grammar, options);
    for (const TDiagnostic& d : c->Diagnostics) {
      const TLineColumn at = c->Source->Position(d.Range.Begin);
      if (!out.empty()) out += ' ';
      out += (d.Severity == TSeverity::Error ? std::string("error") : std::string(d.Option())) + "@" +
             std::to_string(at.Line) + ":" + std::to_string(at.Column);
    }
  });
  return out;
}

struct FindingCase {
  const char* Name;
  std::string Grammar;
  std::string Expected;
  std::int32_t Nodes = 8;
};
void PrintTo(const FindingCase& c, std::ostream* os) { *os << c.Name; }

class Analysis : public testing::TestWithParam<FindingCase> {};

TEST_P(Analysis, Findings) { EXPECT_EQ(Findings(GetParam().Grammar, GetParam().Nodes), GetParam().Expected); }

const FindingCase kFindingCases[] = {
    {"Clean", "tokens a 'a' b 'b'\ngrammar\n  S -> ( a | b S ) ;\n", ""},
    // The loop eats every a, then the match of a fails.
    {"LoopThenSameToken", "tokens a 'a'\ngrammar\n  S -> ( a )* a ;\n", "first-follow@3:8"},
    {"OptionalThenSameToken", "tokens a 'a'\ngrammar\n  S -> ( a )? a ;\n", "first-follow@3:8"},
    {"PlusIsTakenOnce", "tokens a 'a' b 'b'\ngrammar\n  S -> ( a b )+ a ;\n",
     "first-follow@3:8 plus-means-optional@3:15"},
    {"FollowThroughProduction", "tokens a 'a'\ngrammar\n  S -> P a ;\n  P -> ( a )* ;\n", "first-follow@4:8"},
    {"LoopRoundAgain", "tokens a 'a' b 'b'\ngrammar\n  S -> ( ( a )? a b )* ;\n",
     "first-first@3:10 first-follow@3:10"},
    {"FirstFirstTokens", "tokens a 'a' b 'b' c 'c'\ngrammar\n  S -> ( a b\n       | a c ) ;\n", "first-first@4:10"},
    {"FirstFirstThroughProduction", "tokens a 'a' b 'b'\ngrammar\n  S -> ( P | a ) ;\n  P -> a b ;\n",
     "first-first@3:14"},
    {"FirstFirstThroughEmptyPart", "tokens a 'a' b 'b'\ngrammar\n  S -> ( ( a )? b | b ) ;\n", "first-first@3:21"},
    // Free Pascal refuses the duplicate case label.
    {"DuplicateCaseLabel", "tokens EOI 'eoi' x 'x' semi ';'\ngrammar\n  S -> ( ( T )* EOI | EOI ';' ) ;\n  T -> x ;\n",
     "first-first@3:23"},
    {"LabelListsTokenTwice", "tokens a 'a' b 'b' c 'c'\ngrammar\n  S -> ( ( a )? a b | c ) ;\n",
     "first-first@3:10 first-follow@3:10"},
    {"MissingLabelThroughNullableCall", "tokens a 'a' b 'b' c 'c'\ngrammar\n  S -> ( P b | c ) ;\n  P -> ( a )? ;\n",
     "missing-label@3:10"},
    {"NullableAlternativeNeverEntered", "tokens a 'a' b 'b' c 'c'\ngrammar\n  S -> ( a | ( b )? ) c ;\n",
     "missing-label@3:14"},
    {"LoopLeftOnMissingLabel", "tokens a 'a' b 'b'\ngrammar\n  S -> ( P b )* ;\n  P -> ( a )? ;\n",
     "missing-label@3:10"},
    {"EmptyLoop", "tokens a 'a' b 'b'\ngrammar\n  S -> ( ( a )? )* b ;\n",
     "empty-loop@3:8 first-follow@3:10"},
    {"EmptyOptional", "tokens a 'a' b 'b'\ngrammar\n  S -> ( ( a )* )? b ;\n", "empty-loop@3:8"},
    // Two declarations of one name are one token to the generated code: the
    // loop takes the 'xl' that follows it.
    {"ConflictThroughAReusedName", "tokens Kc ':=' Pa 'p' Kc 'xl'\ngrammar\n  S -> ( Kc Pa )* 'xl' ;\n",
     "duplicate@1:23 first-follow@3:8"},
    {"Unreachable", "tokens a 'a'\ngrammar\n  S -> a ;\n  T -> a ;\n", "unreachable@4:3"},
    {"UnusedToken", "tokens a 'a'\n  b 'b'\ngrammar\n  S -> a ;\n", "unused-token@2:3"},
    {"TokenUsedByLiteral", "tokens a 'a' b 'b'\ngrammar\n  S -> a 'b' ;\n", ""},
    {"Duplicates", "tokens a 'a' a 'x' b 'a'\ngrammar\n  S -> a b 'x' ;\n  S -> a ;\n",
     "duplicate@1:14 duplicate@1:22 duplicate@4:3"},
    {"ProductionNamedLikeToken", "tokens a 'a'\ngrammar\n  S -> a ;\n  a -> a ;\n", "duplicate@4:3"},
    {"Nonterminating", "tokens a 'a' b 'b'\ngrammar\n  S -> ( b | T ) ;\n  T -> a T ;\n", "nonterminating@4:3"},
    {"NodeCount", "tokens a 'a'\ngrammar\n  S -> P P P ;\n  P -> a ;\n", "node-count@3:3", 2},
    // A case statement moves the node number on by one.
    {"NodeCountAfterCase", "tokens a 'a' b 'b'\ngrammar\n  S -> ( a | b ) P P ;\n  P -> a ;\n", "node-count@3:3", 2},
    {"NodeCountInAlternativesReused", "tokens a 'a' b 'b'\ngrammar\n  S -> ( P P | b ) ;\n  P -> a ;\n", "", 2},
    // A case statement at the end takes no node variable: what the writer writes.
    {"NodeCountOfCasesWithoutCalls",
     "tokens a 'a' b 'b' c 'c' d 'd' e 'e'\ngrammar\n  S -> ( a )* ( b )* P ( c )? ( d )? ;\n  P -> e ;\n", "", 3},
    {"HandWrittenNeedsNoNodes", "tokens a 'a'\ngrammar\n  S -> $ P P P ;\n  P -> a ;\n", "", 2},
    // Errors come first, with their places; the analysis still runs.
    {"UndefinedProduction", "tokens a 'a'\ngrammar\n  S -> a ( a U | a ) ;\n",
     "error@3:14 first-first@3:18"},
    {"UndefinedToken", "tokens a 'a'\ngrammar\n  S -> a 'x' ;\n", "error@3:10"},
    {"LeftRecursion", "tokens a 'a'\ngrammar\n  S -> P ;\n  P -> Q a ;\n  Q -> P ;\n", "error@4:3 nonterminating@3:3 nonterminating@4:3 nonterminating@5:3"},
    {"AmbiguityAtTheGroup",
     "tokens n 'n' p 'p'\ngrammar\n  T -> F p ;\n  F -> ( n | n '(' ) ;\n", "error@4:8 first-first@4:14"},
    {"AllowComment",
     "tokens a 'a'\ngrammar\n  // korvane: allow first-follow\n  S -> ( a )* a ;\n", ""},
    {"AllowCommentNamesOtherWarning",
     "tokens a 'a'\ngrammar\n  // korvane: allow unused-token\n  S -> ( a )* a ;\n", "first-follow@4:8"},
    // Names the generated Pascal cannot carry, at their declarations, in any
    // letter case.
    {"PascalWords", "tokens EOI 'eoi' TRUE 'true' Begin 'b'\ngrammar\n  S -> ( TRUE | Begin )* EOI ;\n  Scan -> EOI ;\n",
     "pascal-name@1:18 pascal-name@1:30 pascal-name@4:3 unreachable@4:3"},
    // Words that mean something else only inside the parser's functions
    // break a token the functions name, not an unused one.
    {"PascalWordsInsideTheParser", "tokens a 'a' Free 'f' self 's'\n  Create 'c' RESULT 'r'\ngrammar\n  S -> a Free self ;\n",
     "pascal-name@1:14 pascal-name@1:23 unused-token@2:3 unused-token@2:14"},
    // A token that only a production written by hand uses, but that a
    // generated case label lists: the generated function names it.
    {"PascalWordInACaseLabel", "tokens a 'a' Free 'f' Destroy 'd'\ngrammar\n  S -> ( Q | a )* ;\n  Q -> $ Free Destroy ;\n",
     "pascal-name@1:14"},
    {"PascalNodeClass", "tokens a 'a' TSNode 't'\ngrammar\n  S -> a TSNode TexprNODE ;\n  Expr -> a ;\n  TexprNODE -> a ;\n",
     "pascal-name@1:14 unreachable@4:3 pascal-name@5:3"},
    {"PascalLetterCase",
     "tokens a 'a' B 'b' b 'c' expr 'x'\ngrammar\n  S -> a B b expr Expr EXPR ;\n  Expr -> a ;\n  EXPR -> a ;\n",
     "pascal-name@1:20 pascal-name@4:3 pascal-name@5:3"},
    // A production and an unused token of one name to Pascal: nothing names the token.
    {"PascalLetterCaseUnusedToken", "tokens a 'a' expr 'x'\ngrammar\n  S -> a Expr ;\n  Expr -> a ;\n",
     "unused-token@1:14"},
    // At the '+', in every group, also one that is written in place of
    // nothing else.
    {"PlusMeansOptional", "tokens a 'a' b 'b' c 'c'\ngrammar\n  S -> b ( a | c ( b )+ )\n    + ;\n",
     "plus-means-optional@3:23 plus-means-optional@4:5"},
    {"PlusAllowComment", "tokens a 'a' b 'b'\ngrammar\n  S -> b ( a\n  // korvane: allow plus-means-optional\n  )+ ;\n",
     ""},
    {"PascalAllowComment", "tokens a 'a'\n// korvane: allow pascal-name\n  True 't'\ngrammar\n  S -> a True ;\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Table, Analysis, testing::ValuesIn(kFindingCases),
                         [](const testing::TestParamInfo<FindingCase>& p) { return std::string(p.param.Name); });

const TDiagnostic& Only(const TCompilation& c) {
  EXPECT_EQ(c.Diagnostics.size(), 1u);
  return c.Diagnostics.front();
}

TEST(AnalysisText, ConflictSaysWhatTheParserDoesWithAnExample) {
  auto c = AnalyseText("tokens Ident 'ident' VarSym 'var' Semi ';'\ngrammar\n"
                       "  VarDecl -> 'var' Ident ( ';' Ident )* ';' ;\n");
  const TDiagnostic& d = Only(*c);
  EXPECT_EQ(d.Option(), "first-follow");
  EXPECT_EQ(d.Message(), "the loop always takes ';'; the ';' after it is never reached");
  EXPECT_EQ(d.Example(), (std::vector<std::string>{"'var'", "Ident", "';'"}));
  ASSERT_FALSE(d.Notes().empty());
  EXPECT_EQ(c->Source->Position(d.Notes()[0].Range.Begin).Column, 41);
  EXPECT_EQ(d.Notes()[0].Message, "';' follows here");
}

TEST(AnalysisText, PascalNameSaysWhatTheGeneratedCodeWritesAndOffersAName) {
  auto c = AnalyseText("tokens EOI 'eoi' TRUE 'true'\ngrammar\n  S -> ( TRUE )* EOI ;\n");
  const TDiagnostic& d = Only(*c);
  EXPECT_EQ(d.Option(), "pascal-name");
  EXPECT_EQ(d.Message(),
            "the generated code writes 'while true do' for every '( ... )*' loop; a token named 'TRUE' hides Pascal's "
            "'true', so Free Pascal will refuse the output");
  EXPECT_EQ(c->Source->Slice(d.Range), "TRUE");
  ASSERT_EQ(d.Notes().size(), 1u);
  EXPECT_EQ(d.Notes()[0].Message, "to fix it, rename the token, for example to 'TRUETOK'");
}

TEST(AnalysisText, MissingLabelNamesThePartThatCanMatchNothing) {
  auto c = AnalyseText("tokens Ident 'ident' Odd 'odd' Plus '+' Minus '-' Lt '<'\ngrammar\n"
                       "  Condition -> ( 'odd' Expression | Expression '<' Expression ) ;\n"
                       "  Expression -> Sign Ident ;\n"
                       "  Sign -> ( '+' | '-' )? ;\n");
  const TDiagnostic& d = Only(*c);
  EXPECT_EQ(d.Option(), "missing-label");
  EXPECT_EQ(d.Message(),
            "the generated case label of this alternative does not list 'Ident', which the grammar lets it start "
            "with; the parser rejects it");
  ASSERT_FALSE(d.Notes().empty());
  EXPECT_EQ(c->Source->Position(d.Notes()[0].Range.Begin).Line, 4);
  EXPECT_EQ(d.Example(), (std::vector<std::string>{"Ident"}));
}

// A shortest input never takes the alternative that leads back into the
// production it is in, though its length ties once the production's is
// known (this used to expand T -> T -> ... for ever).
TEST(AnalysisText, ExampleAvoidsTheAlternativeThatRecursesOnATie) {
  auto c = AnalyseText("tokens a 'a' b 'b' grammar S -> T ( a | a b ) ; T -> ( T | a ) ;");
  ASSERT_EQ(c->Diagnostics.size(), 3u);
  EXPECT_EQ(c->Diagnostics[1].Option(), "first-first");
  EXPECT_EQ(c->Diagnostics[1].Example(), (std::vector<std::string>{"a", "a"}));
}

// A finding about several tokens names them all wherever it speaks of them,
// in the number they make.
struct MessageCase {
  const char* Name;
  std::string Grammar;
  std::string Option;   // the finding: the first of this warning
  std::string Message;
  std::string Note;     // a note it has; "" for none asked
};
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.Name; }

class TokensInMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(TokensInMessage, AgreeInBothHalves) {
  auto c = AnalyseText(GetParam().Grammar);
  const std::string option = GetParam().Option;
  const auto d = std::find_if(c->Diagnostics.begin(), c->Diagnostics.end(),
                              [&](const TDiagnostic& x) { return x.Option() == option; });
  ASSERT_NE(d, c->Diagnostics.end());
  EXPECT_EQ(d->Message(), GetParam().Message);
  if (!GetParam().Note.empty()) {
    std::vector<std::string> notes;
    for (const TNote& note : d->Notes()) notes.push_back(note.Message);
    EXPECT_NE(std::find(notes.begin(), notes.end(), GetParam().Note), notes.end()) << testing::PrintToString(notes);
  }
}

const MessageCase kMessageCases[] = {
    {"LoopTakesOne", "tokens a 'a'\ngrammar\n  S -> ( a )* a ;\n", "first-follow",
     "the loop always takes 'a'; the 'a' after it is never reached",
     "on 'a' the generated parser goes round the loop again; the grammar also allows leaving the loop there"},
    {"LoopTakesTwo", "tokens a 'a' b 'b' c 'c'\ngrammar\n  S -> ( a | b )* ( a | b ) c ;\n", "first-follow",
     "the loop always takes 'a' and 'b'; the 'a' and 'b' after it are never reached",
     "on 'a' and 'b' the generated parser goes round the loop again; the grammar also allows leaving the loop there"},
    {"OptionalTakesTwo", "tokens a 'a' b 'b' c 'c'\ngrammar\n  S -> ( a | b )? ( a | b ) c ;\n", "first-follow",
     "the optional group always takes 'a' and 'b'; the 'a' and 'b' after it are never reached",
     "on 'a' and 'b' the generated parser enters the optional group; the grammar also allows skipping it there"},
    {"PlusTakesThree", "tokens a 'a' b 'b' c 'c'\ngrammar\n  S -> ( a | b | c )+ ( a | b | c ) ;\n", "first-follow",
     "the '+' group always takes 'a', 'b' and 'c'; the 'a', 'b' and 'c' after it are never reached (the generated "
     "parser takes a '+' group at most once, like '?')",
     "on 'a', 'b' and 'c' the generated parser enters the '+' group; the grammar also allows skipping it there"},
    {"BothLabelsListTwo", "tokens a 'a' b 'b' c 'c' d 'd'\ngrammar\n  S -> ( ( a | b ) c | ( a | b ) d ) ;\n",
     "first-first",
     "alternatives 1 and 2 of this group can both start with 'a' and 'b'; the generated case statement lists 'a' "
     "and 'b' in both labels, which Free Pascal refuses (\"duplicate case label\")",
     "alternative 1 can also start with 'a' and 'b'"},
    // 'b' comes after O, which can match nothing, so only the first label
    // lists it; the grammar is ambiguous on 'a' as well.
    {"EachTokenWithWhatTheParserDoes",
     "tokens a 'a' b 'b' c 'c'\ngrammar\n  S -> ( ( a | b ) c | O b ) ;\n  O -> ( a )? ;\n", "first-first",
     "alternatives 1 and 2 of this group can both start with 'a' and 'b'; the generated case statement lists 'a' in "
     "both labels, which Free Pascal refuses (\"duplicate case label\"); on 'b' the generated parser always takes "
     "alternative 1, never alternative 2",
     "alternative 1 can also start with 'a' and 'b'"},
};

INSTANTIATE_TEST_SUITE_P(Table, TokensInMessage, testing::ValuesIn(kMessageCases),
                         [](const testing::TestParamInfo<MessageCase>& p) { return std::string(p.param.Name); });

// An example ends with a token that can really come next after its start:
// what follows the calls that input passes through, not what follows them
// somewhere else in the grammar.
struct ExampleCase {
  const char* Name;
  std::string Grammar;
  std::string Expected;  // the example of the only -Wmissing-label finding, its tokens apart; "" for none
};
void PrintTo(const ExampleCase& c, std::ostream* os) { *os << c.Name; }

class ConflictExample : public testing::TestWithParam<ExampleCase> {};

TEST_P(ConflictExample, EndsWithATokenThatCanFollowItsStart) {
  auto c = AnalyseText(GetParam().Grammar);
  std::vector<const TDiagnostic*> found;
  for (const TDiagnostic& d : c->Diagnostics)
    if (d.Option() == "missing-label") found.push_back(&d);
  ASSERT_EQ(found.size(), 1u);
  std::string example;
  for (const std::string& token : found[0]->Example()) example += (example.empty() ? "" : " ") + token;
  EXPECT_EQ(example, GetParam().Expected);
}

const ExampleCase kExampleCases[] = {
    // E can be followed by ';' and by ')', but after "'(' a" only by ')'.
    {"FollowerOfTheShortestWay",
     "tokens Semi ';' LP '(' RP ')' x 'x' a 'a' b 'b' c 'c'\ngrammar\n"
     "  S -> ( '(' E ')' | x x E ';' ) ;\n  E -> a ( b | P ) ;\n  P -> ( c )? ;\n",
     "'(' a ')'"},
    // The label lists 'c', so only ';' is missing: the example takes the
    // longer way after which ';' comes.
    {"LongerWayToTheOnlyToken",
     "tokens Semi ';' LP '(' x 'x' a 'a' b 'b' c 'c' d 'd'\ngrammar\n"
     "  S -> ( '(' E c | x x E ';' ) ;\n  E -> a ( b | P | c ) ;\n  P -> ( d )? ;\n",
     "x x a ';'"},
    // The same through calls that stand at the end of their productions.
    {"ThroughCallsAtTheEnd",
     "tokens Semi ';' LP '(' x 'x' a 'a' b 'b' c 'c' d 'd'\ngrammar\n"
     "  S -> ( '(' T c | x x W ) ;\n  W -> x T ';' ;\n  T -> E ;\n  E -> a ( b | P | c ) ;\n  P -> ( d )? ;\n",
     "x x x a ';'"},
    // After the E of the loop comes ';', which starts its body again, and
    // never the ')' that follows the other E.
    {"RoundTheLoopAgain",
     "tokens RP ')' Semi ';' LP '(' x 'x' a 'a' b 'b' c 'c'\ngrammar\n"
     "  S -> ( '(' '(' '(' E ')' | x ( ';' E )* ) ;\n  E -> a ( b | P ) ;\n  P -> ( c )? ;\n",
     "x ';' a ';'"},
    // Only a production that nothing reaches puts ';' after E: no input shows it.
    {"NoWayToTheToken",
     "tokens Semi ';' LP '(' RP ')' x 'x' a 'a' b 'b' c 'c'\ngrammar\n"
     "  S -> '(' E ')' ;\n  E -> a ( b | P | ')' ) ;\n  P -> ( c )? ;\n  U -> x E ';' ;\n",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Table, ConflictExample, testing::ValuesIn(kExampleCases),
                         [](const testing::TestParamInfo<ExampleCase>& p) { return std::string(p.param.Name); });

// Syntax errors point at the offending token, or just after the token
// before a missing one, and say what was expected.
struct SyntaxCase {
  const char* Name;
  std::string Grammar;
  std::string Expected;  // "line:col: message"
};
void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << c.Name; }

class SyntaxError : public testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxError, PlaceAndMessage) {
  auto c = AnalyseText(GetParam().Grammar);
  const TDiagnostic& d = Only(*c);
  const TLineColumn at = c->Source->Position(d.Range.Begin);
  EXPECT_EQ(std::to_string(at.Line) + ":" + std::to_string(at.Column) + ": " + d.Message(), GetParam().Expected);
}

const SyntaxCase kSyntaxCases[] = {
    {"TokenAtLineStart", "tokens A 'a'\ngrammar\n  S -> ( A |\n) ;\n",
     "4:1: expected '(', a name or a literal but found ')'"},
    {"CloseOrBar", "tokens A 'a'\ngrammar\n  S -> ( A ;\n", "3:12: expected ')' or '|' but found ';'"},
    {"MissingSemicolon", "tokens A 'a'\ngrammar\n  S -> A\n", "3:9: expected ';' after 'A' but found the end of the file"},
    {"MissingArrow", "tokens A 'a'\ngrammar\n  S A ;\n", "3:4: expected '->' after 'S' but found name 'A'"},
    {"StrayByte", "tokens A 'a' grammar S -> A ; \x01", "1:31: expected a name, 'top', 'middle', 'bottom' or the end of the file but found byte 0x01"},
    {"UnterminatedLiteral", "tokens A 'a' grammar S -> 'A ;", "1:27: expected '$', '(', a name or a literal but found an unterminated literal"},
    {"CrLf", "tokens A 'a'\r\ngrammar\r\n  S -> ( A |\r\n) ;\r\n", "4:1: expected '(', a name or a literal but found ')'"},
    {"EmptyFile", "", "1:1: expected 'tokens' but found the end of the file"},
    {"SlashThatStartsNoComment", "tokens\n/x a 'a'", "2:1: expected a name but found '/'"},
};

INSTANTIATE_TEST_SUITE_P(Table, SyntaxError, testing::ValuesIn(kSyntaxCases),
                         [](const testing::TestParamInfo<SyntaxCase>& p) { return std::string(p.param.Name); });

TEST(AnalysisText, ByteOrderMarkIsSkipped) {
  auto c = AnalyseText("\xEF\xBB\xBFtokens a 'a'\ngrammar\n  S -> ( a )* a ;\n");
  const TDiagnostic& d = Only(*c);
  EXPECT_EQ(d.Option(), "first-follow");
  const TLineColumn at = c->Source->Position(d.Range.Begin);
  EXPECT_EQ(at.Line, 3);
  EXPECT_EQ(at.Column, 8);
  EXPECT_EQ(Findings("\xEF\xBB\xBF"), "error@1:1");
}

// Several compilations at once, on different threads, each with its own
// objects: the same findings and the same text as one alone.
TEST(AnalysisText, CompilationsRunAtOnceOnThreads) {
  const std::string grammar =
      "tokens a 'a' b 'b'\ngrammar\n  S -> ( a )* a ( P | b ) ;\n  P -> ( a b | b ) ;\n";
  auto alone = AnalyseText(grammar);
  std::vector<std::string> texts(8);
  std::vector<std::size_t> counts(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < texts.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        auto c = AnalyseText(grammar);
        texts[i] = c->Emitter->Text();
        counts[i] = c->Diagnostics.size();
      }
    });
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i], alone->Emitter->Text());
    EXPECT_EQ(counts[i], alone->Diagnostics.size());
  }
}

// Calls check with each finding case and its compilation, where the case's
// grammar has a model.
template <class Check>
void ForEachModel(const Check& check) {
  for (const FindingCase& c : kFindingCases) {
    SCOPED_TRACE(c.Name);
    const auto compilation = AnalyseText(c.Grammar);
    if (compilation->Grammar) check(c, *compilation);
  }
}

// The facts computed over two threads, with the labels collected by a
// helper or, when none comes, by Compute itself, are the facts computed on one.
TEST(AnalysisText, FactsOverTwoThreadsAreTheFactsOnOne) {
  auto same = [](const TGrammarFacts& a, const TGrammarFacts& b) {
    auto eq = [](TTokenSet x, TTokenSet y) { return std::equal(x.begin(), x.end(), y.begin(), y.end()); };
    const TGrammar& g = a.Grammar;
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(g.Productions.size()); ++p) {
      EXPECT_TRUE(eq(a.First(g.Productions[static_cast<std::size_t>(p)]), b.First(g.Productions[static_cast<std::size_t>(p)])));
      EXPECT_TRUE(eq(a.Follow(p), b.Follow(p)));
      EXPECT_TRUE(eq(a.GeneratedFirst(p), b.GeneratedFirst(p)));
    }
    for (std::int32_t s = 0; s < static_cast<std::int32_t>(g.Sequences.size()); ++s) {
      EXPECT_TRUE(eq(a.SequenceFirst(s), b.SequenceFirst(s)));
      EXPECT_TRUE(eq(a.Label(s), b.Label(s)));
      EXPECT_EQ(a.LabelDuplicate(s), b.LabelDuplicate(s));
    }
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(g.Groups.size()); ++x) {
      EXPECT_TRUE(eq(a.GroupFirst(x), b.GroupFirst(x)));
      EXPECT_TRUE(eq(a.GroupFollow(x), b.GroupFollow(x)));
      EXPECT_TRUE(eq(a.GroupLabel(x), b.GroupLabel(x)));
    }
    EXPECT_EQ(a.ProductionNullable, b.ProductionNullable);
    EXPECT_EQ(a.SequenceNullable, b.SequenceNullable);
    EXPECT_EQ(a.ProductionTerminates, b.ProductionTerminates);
    EXPECT_EQ(a.ProductionReachable, b.ProductionReachable);
  };
  ForEachModel([&](const FindingCase&, const TCompilation& compilation) {
    const TGrammar& g = *compilation.Grammar;
    const TParserPlan& plan = *compilation.Plan;
    const TGrammarFacts one(g, plan);
    TGrammarFacts helped(g, plan, TGrammarFacts::TLabelsApart{}), alone(g, plan, TGrammarFacts::TLabelsApart{});
    std::thread helper([&] { helped.HelpWithLabels(); });
    helped.Compute();
    helper.join();
    alone.Compute();
    alone.HelpWithLabels();  // too late: nothing left to do
    same(one, helped);
    same(one, alone);
  });
}

// The warnings in two parts, one after the other and put in order, are the
// warnings found in one pass.
TEST(AnalysisText, WarningsInTwoPartsAreTheWarningsOfOne) {
  ForEachModel([](const FindingCase& c, const TCompilation& compilation) {
    const TGrammar& g = *compilation.Grammar;
    const TGrammarFacts facts(g, *compilation.Plan);
    const TAnalysisOptions options{c.Nodes, TWarningSet::All()};
    TDiagnostics one, parts;
    AnalyseGrammar(g, facts, options, one);
    AnalyseGrammarPart(g, facts, options, TWarningsPart::First, parts);
    AnalyseGrammarPart(g, facts, options, TWarningsPart::Second, parts);
    SortFindings(parts, 0);
    const TSourceText* text = compilation.Source.get();
    EXPECT_EQ(FormatDiagnosticsText(parts, text, "g.grm", false), FormatDiagnosticsText(one, text, "g.grm", false));
  });
}

// Deep nesting and long lists: the analysis follows them without recursing
// per element, and the guard stops nesting it cannot follow.
TEST(AnalysisText, DeepAndLongGrammars) {
  constexpr int Size = Scaled(20000);
  std::string deep = "tokens a 'a' grammar S -> ";
  for (int i = 0; i < Size; ++i) deep += "( ";
  deep += "a";
  for (int i = 0; i < Size; ++i) deep += " )";
  EXPECT_EQ(Findings(deep + " ;"), "");
  // A chain of productions, each called at the start of the one before.
  auto name = [](int i) {
    std::string s = "P";
    for (; i > 0; i /= 26) s += static_cast<char>('a' + i % 26);
    return s;
  };
  std::string chain = "tokens a 'a' grammar ";
  for (int i = 0; i < Size; ++i) chain += name(i) + " -> " + name(i + 1) + " ;\n";
  chain += name(Size) + " -> ( a )* a ;\n";
  const std::string at = std::to_string(Size + 1) + ":" + std::to_string(name(Size).size() + 5);
  EXPECT_EQ(Findings(chain), "error@" + at + " first-follow@" + at);
}

}  // namespace
