// The conflict fixes that are not made, each with the reason the hover
// shows; and what a made one is.
#include <gtest/gtest.h>

#include "Compilation.h"
#include "LanguageServices.h"
#include "Stack.h"

namespace {

// The result leaves the lambda through the captured c, so this relies on RunWithLargeStack having
// finished the call when it returns.
std::unique_ptr<TCompilation> Analysed(const std::string& text) {
  std::unique_ptr<TCompilation> c;
  RunWithLargeStack([&] { c = AnalyseText(text); });
  return c;
}

// The first finding of option (the error when empty).
const TDiagnostic* FindingOf(const TCompilation& c, const std::string& option) {
  // The first match in the order of Diagnostics wins. The pointer leads into c.Diagnostics, so it
  // holds only as long as the compilation lives and its list is left unchanged.
  for (const TDiagnostic& d : c.Diagnostics)
    if (option.empty() ? d.Severity == TSeverity::Error : d.Option() == option) return &d;
  // Null tells the caller that the grammar did not give the finding it was written for; the tests
  // assert on this before they use the pointer.
  return nullptr;
}

// Knows a conflict fix by how its title opens; other fixes may be offered beside a refusal without
// failing the test. A conflict fix with a new kind of title needs its opening added to this list,
// or the refusal test would let it through unnoticed.
bool IsConflictFix(const TFix& f) {
  for (const char* start : {"Remove the left recursion", "Left-factor", "Make the end explicit", "Add the tokens"})
    if (f.Title.rfind(start, 0) == 0) return true;
  return false;
}

// One grammar whose conflict gets no rewrite. Why is the complete text of the reason, not a part
// of it, so a change of wording in the messages has to be repeated in the table.
struct TRefusal {
  const char* Name;
  std::string Grammar;
  std::string Option;  // of the finding; empty for the error
  std::string Why;
};
// GoogleTest finds this by argument type and prints the short name in a failure, in place of the
// whole parameter.
void PrintTo(const TRefusal& c, std::ostream* os) { *os << c.Name; }

// Empty, as it only ties the parameter type to the tests written with TEST_P.
class FixNotOffered : public testing::TestWithParam<TRefusal> {};

TEST_P(FixNotOffered, SaysWhy) {
  const TRefusal& c = GetParam();
  auto compilation = Analysed("tokens a 'a' b 'b' c 'c' x 'x'\ngrammar\n" + c.Grammar);
  const TDiagnostic* finding = FindingOf(*compilation, c.Option);
  // Stops here when the finding is missing, since the lines below dereference it.
  ASSERT_NE(finding, nullptr);
  // The whole list is compared, so a second reason fails the test just as a missing or differently
  // worded one does.
  EXPECT_EQ(FixesNotOffered(*compilation, *finding), std::vector<std::string>{c.Why});
  // The other half of a refusal: a fix must not be explained away and offered at the same time.
  for (const TFix& f : FixesFor(*compilation, *finding)) EXPECT_FALSE(IsConflictFix(f)) << f.Title;
}

// The rows go by finding: first the errors, with an empty Option, then first-first, first-follow
// and missing-label. Each grammar is kept small so that one obstacle stands in the way. In
// FactorDropsCode both alternatives begin with 'a', but {*1*} and {*2*} differ, so one shared 'a'
// could not keep both blocks. In NoBase both alternatives begin with 'E', which leaves nothing for
// the recursion to start from.
const TRefusal kRefusals[] = {
    {"HandWritten", "E -> $ ( E a | b ) ;\n", "", "'E' is written by hand ('$'): it is not rewritten"},
    {"CodeAfterTheRecursiveCall", "E -> ( E {*x*} a | b ) ;\n", "",
     "removing the left recursion of 'E' would leave the code block {*x*} after the call of 'E' without a place"},
    {"PartAfterTheGroup", "E -> ( E a | b ) c ;\n", "",
     "removing the left recursion of 'E' needs its right-hand side to be one group of alternatives, with nothing "
     "after it"},
    {"NoBase", "E -> ( E a | E b ) ;\n", "", "'E' has no alternative that does not begin with 'E'"},
    {"NoBaseWithoutGroup", "E -> E a ;\n", "", "'E' has no alternative that does not begin with 'E'"},
    {"OnlyItself", "E -> ( E | b ) ;\n", "",
     "the alternative 'E' of 'E' matches what 'E' matches and nothing more; remove it first"},
    {"BehindAnOptionalPart", "E -> ( ( x )? E a | b ) ;\n", "",
     "the left recursion of 'E' hides behind '( x )?', which is not the call that opens an alternative"},
    {"IndirectCopiesTheCodeAfterTheCall", "E -> ( A a {*X*} | b ) ;\nA -> ( E c | x ) ;\n", "",
     "removing the left recursion of 'E' would copy a code block after the call of 'A' into each alternative of 'A'"},
    {"IndirectCopiesTheCodeOfTheOther", "E -> ( A a | b ) ;\nA -> ( E c {*C*} | x ) ;\n", "",
     "removing the left recursion of 'E' would copy the code block {*C*} of 'A' into 'E'"},
    {"IndirectGrowsTooMuch", "E -> ( A a | b ) ;\nA -> ( E c c c c c c c c c c c c | x x x x x x x x x x x x ) ;\n",
     "", "removing the left recursion of 'E' would more than double the length of 'E'"},
    {"IndirectThroughHandWritten", "E -> ( A a | b ) ;\nA -> $ ( E c | x ) ;\n", "",
     "the left recursion of 'E' runs through 'A', which is written by hand"},
    {"IndirectThroughTrailingPart", "E -> ( A a | b ) ;\nA -> ( E c | x ) c ;\n", "",
     "the left recursion of 'E' runs through 'A', whose right-hand side is not one group of alternatives"},
    {"CalledTwiceThroughOtherProductions", "S -> ( A | B ) ;\nA -> C x ;\nB -> C b ;\nC -> c ;\n", "",
     "'C' is called twice at the start of one production, not left-recursive; no group of alternatives here to "
     "left-factor"},
    {"CalledTwiceInAHandWrittenProduction", "S -> $ ( C a | C b ) ;\nC -> c ;\n", "",
     "'C' is called twice at the start of one production, not left-recursive; 'S' is written by hand ('$'): it is "
     "not rewritten"},
    {"FactorDropsCode", "S -> ( a {*1*} b | a {*2*} c ) ;\n", "first-first",
     "left-factoring 'a' out of these alternatives would drop a code block: the code blocks after it differ"},
    {"FactorWithoutPrefix", "S -> ( ( a )? b | a c ) ;\n", "first-first",
     "the alternatives do not begin with the same part, so there is no prefix to left-factor"},
    {"EndOfTwoAlternatives", "S -> ( a | b )* a ;\n", "first-follow",
     "making the end explicit needs a loop of one alternative"},
    {"EndOfAnOptionalGroupOfTwo", "S -> ( a | b )? a ;\n", "first-follow",
     "making the end explicit needs an optional group of one alternative"},
    {"EndBeginsOtherwise", "S -> ( a b )* T ;\nT -> a ;\n", "first-follow",
     "what follows the loop here does not begin as the loop does"},
    {"EndOutsideTheSequence", "S -> T a ;\nT -> ( a b )* ;\n", "first-follow",
     "what follows the loop here does not begin as the loop does"},
    {"EndMovesCode", "S -> ( a {*1*} b )* a c ;\n", "first-follow",
     "making the end explicit would move a code block: the code blocks after 'a' inside and after the loop differ"},
    {"EndMovesTheGroupsCode", "S -> ( a b )? {*G*} a c ;\n", "first-follow",
     "making the end explicit would move the code block {*G*} after the optional group"},
    {"LabelCopiesCode", "S -> ( P b {*B*} | c ) ;\nP -> ( a )? ;\n", "missing-label",
     "adding to the label would copy the code block {*B*} into two alternatives"},
    {"LabelOfALoop", "S -> ( P b | c ) ;\nP -> ( a )* ;\n", "missing-label",
     "adding to the label needs 'P' to be one optional group '( ... )?'"},
    {"LabelOfItself", "S -> P c ;\nP -> ( P b | a )? ;\n", "missing-label",
     "adding to the label would rewrite 'P' inside itself"},
    {"LabelCopiesCodeOfP", "S -> ( P b | c ) P ;\nP -> ( a {*A*} )? ;\n", "missing-label",
     "adding to the label would copy the code block {*A*} of 'P' into this alternative"},
};
// The lambda names each test after its row, for example HandWritten, so that a single row can be
// picked with a test filter. Two rows must not share a Name.
INSTANTIATE_TEST_SUITE_P(Rewrites, FixNotOffered, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<TRefusal>& p) { return std::string(p.param.Name); });

// The fix of the left recursion is the one to apply, and a production
// written by hand elsewhere stays as it is.
TEST(ConflictFix, LeftRecursionIsPreferred) {
  // The counterpart of the refused rows: one group with nothing after it, 'b' as the alternative
  // that does not begin with 'E', and no code blocks to lose.
  const std::string text = "tokens a 'a' b 'b'\ngrammar\nE -> ( E a | b ) ;\n";
  auto c = Analysed(text);
  // The empty option asks for the first error, which here is the left recursion.
  const TDiagnostic* finding = FindingOf(*c, "");
  ASSERT_NE(finding, nullptr);
  const std::vector<TFix> fixes = FixesFor(*c, *finding);
  // Exactly one fix is expected, and the test stops otherwise because fixes[0] is read below.
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(fixes[0].Title, "Remove the left recursion of 'E'");
  EXPECT_TRUE(fixes[0].Preferred);
  // Once the fix is offered there must be no reason against it, the reverse of what the refusal
  // table checks.
  EXPECT_TRUE(FixesNotOffered(*c, *finding).empty());
}

}  // namespace
