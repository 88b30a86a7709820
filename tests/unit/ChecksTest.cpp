// The grammar checks: FIRST sets in the order the walk meets their tokens,
// and the left-recursion and ambiguity outcomes, which depend on the order of
// the productions.
#include <gtest/gtest.h>

#include "Stages.h"

namespace {

struct CheckCase {
  const char* Name;
  std::string Productions;  // after "grammar"; tokens a b c d are declared
  std::string Message;      // "" when the check passes
  std::string Production;   // whose FIRST set is compared, when the check passes
  std::string First;
};

// Cases show by name in test output.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.Name; }

class GrammarCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(GrammarCheck, Outcome) {
  const CheckCase& c = GetParam();
  auto comp = Loaded("tokens a 'a' b 'b' c 'c' d 'd' grammar " + c.Productions);
  EXPECT_EQ(CheckMessage(*comp), c.Message);
  // An empty Production skips this comparison, as in the rows that expect a failure. An empty
  // First beside a named Production is still compared and demands an empty list.
  if (!c.Production.empty()) {
    EXPECT_EQ(FirstOf(*comp, c.Production), c.First);
  }
}

// The outcomes follow the walk, not grammar theory. A token written directly is added unchecked,
// while merging a called production's list fails on a token already there: ( a | Q ) is ambiguous
// when Q starts with a, but ( Q | a ) passes with "a, a". Meeting a production twice before its
// own check is done counts as left recursion: with P first, P -> ( Q | R ) meets Q directly and
// again through R. With Q and R listed first, the same grammar gets as far as merging a twice, so
// P is ambiguous instead.
const CheckCase kCheckCases[] = {
    {"DirectLeftRecursion", "P -> P a ;", "Production 'P' is left-recursive.", "", ""},
    {"IndirectNamesTheFirstChecked", "P -> Q a ; Q -> P b ;", "Production 'P' is left-recursive.", "", ""},
    {"IndirectOtherOrder", "Q -> P b ; P -> Q a ;", "Production 'Q' is left-recursive.", "", ""},
    {"SameProductionTwiceInOneCheck", "P -> ( Q a | Q b ) ; Q -> c ;", "Production 'Q' is left-recursive.", "", ""},
    {"OrderGivesLeftRecursion", "P -> ( Q | R ) ; Q -> a ; R -> Q b ;", "Production 'Q' is left-recursive.", "", ""},
    {"OrderGivesAmbiguity", "Q -> a ; R -> Q b ; P -> ( Q | R ) ;", "Production 'P' is ambiguous.", "", ""},
    {"DirectTokensTwice", "P -> ( a b | a c ) ;", "", "P", "a, a"},
    {"MergeMeetsTheDouble", "P -> ( a b | a c ) ; S -> P d ;", "Production 'S' is ambiguous.", "", ""},
    {"TokenThenProduction", "P -> ( a | Q ) ; Q -> a b ;", "Production 'P' is ambiguous.", "", ""},
    {"ProductionThenToken", "P -> ( Q | a ) ; Q -> a b ;", "", "P", "a, a"},
    {"OptionalLetsNextCount", "P -> ( a )? b ;", "", "P", "a, b"},
    {"StarLetsNextCount", "P -> ( a )* b ;", "", "P", "a, b"},
    {"PlusLetsNextCount", "P -> ( a )+ b ;", "", "P", "a, b"},
    {"PlainGroupStops", "P -> ( a ) b ;", "", "P", "a"},
    {"OptionalChain", "P -> ( a )? ( b )* ( c )+ d a ;", "", "P", "a, b, c, d"},
    {"EmptyProductionDoesNotLetNextCount", "P -> Q b ; Q -> ( a )? ;", "", "P", "a"},
    {"OptionalThenProduction", "P -> ( a )? Q ; Q -> a ;", "Production 'P' is ambiguous.", "", ""},
    {"UndefinedNameStopsQuietly", "P -> ( u | b ) ;", "", "P", ""},
    {"UndefinedNameKeepsWhatCame", "P -> ( a | u | b ) ;", "", "P", "a"},
    {"UndefinedLiteral", "P -> 'z' ;", "Unable to find terminator 'z'.", "", ""},
    {"LiteralByItsToken", "P -> 'c' ;", "", "P", "c"},
    {"TokenNameWinsOverProduction", "P -> a ; a -> b ;", "", "P", "a"},
    {"SecondOfTwoNamesStaysEmpty", "P -> a ; P -> b ;", "", "P", "a"},
    {"SuppressedIsChecked", "P -> $ P a ;", "Production 'P' is left-recursive.", "", ""},
    {"NestedNamesInnermost", "P -> Q ; Q -> ( a | R ) ; R -> a ;", "Production 'Q' is ambiguous.", "", ""},
};

// The row's Name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(Table, GrammarCheck, testing::ValuesIn(kCheckCases),
                         [](const testing::TestParamInfo<CheckCase>& p) { return p.param.Name; });

// The table looks a production up by name, which for two productions called P gives the first.
// Here they are read by index, so the second one's empty list is seen directly.
TEST(GrammarCheckDetail, SecondProductionOfANameStaysEmpty) {
  auto comp = Loaded("tokens a 'a' b 'b' grammar P -> a ; P -> b ;");
  EXPECT_EQ(CheckMessage(*comp), "");
  EXPECT_EQ(comp->Plan->First(0).size(), 1u);
  EXPECT_TRUE(comp->Plan->First(1).empty());
}

}  // namespace
