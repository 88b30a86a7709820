// Where the refactorings are not offered, and why: a table of grammars
// with the caret (one '@') or the selection (between two '@').
#include <gtest/gtest.h>

#include <algorithm>

#include "Compilation.h"
#include "LanguageServices.h"
#include "Rewrites.h"
#include "Source.h"
#include "Stack.h"

namespace {

// A grammar with its marks taken out, and the marked range as offsets into that stripped text.
// Equal ends mean a caret.
struct TPlace {
  std::string Text;
  TRange Selection;
};

// Turns one or two '@' marks into a half-open range: "S -> @P ;" gives "S -> P ;" with 5 to 5, and
// "a @b c@" gives "a b c" with 2 to 5, the text "b c". The text must hold at least one mark, since
// erase throws std::out_of_range when given npos.
TPlace Marked(std::string text) {
  TPlace place;
  const std::size_t first = text.find('@');
  text.erase(first, 1);
  // Searched only after the first mark is gone, so this offset already counts in the stripped text
  // and needs no correction by one.
  const std::size_t second = text.find('@');
  if (second != std::string::npos) text.erase(second, 1);
  place.Selection = {static_cast<std::uint32_t>(first),
                     static_cast<std::uint32_t>(second == std::string::npos ? first : second)};
  place.Text = std::move(text);
  return place;
}

std::unique_ptr<TCompilation> Analysed(const std::string& text) {
  std::unique_ptr<TCompilation> c;
  RunWithLargeStack([&] { c = AnalyseText(text); });
  return c;
}

// An empty Present or WhyNot switches its check off. Absent has no such switch: an empty prefix
// starts every title, so a row without one would fail on the first fix offered.
struct TCase {
  const char* Name;
  std::string Grammar;
  std::string Absent;   // no refactoring's title starts so
  std::string Present;  // one's title is this, when given
  std::string WhyNot;   // InlineCall's reason at the caret, when given
};
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

// d and e share a literal.
const std::string Tokens = "tokens a 'a' b 'b' c 'c' d 'x' e 'x'\ngrammar\n";

class NotOffered : public testing::TestWithParam<TCase> {};

TEST_P(NotOffered, Here) {
  const TCase& c = GetParam();
  // Tokens goes in front before the marks are read, so the selection counts from the start of the
  // whole text. Tokens itself must therefore stay free of '@'.
  const TPlace place = Marked(Tokens + c.Grammar);
  auto compilation = Analysed(place.Text);
  ASSERT_TRUE(compilation->Grammar);
  const std::vector<TFix> fixes = RewritesAt(*compilation, place.Selection);
  // The titles are gathered before the checks, so that a failure on one fix lists them all.
  std::string titles;
  for (const TFix& f : fixes) titles += "\n  " + f.Title;
  for (const TFix& f : fixes) {
    // rfind from position 0 can match only at the start, so 0 means the title begins with Absent.
    // "Inline 'P' here" passes where "Inline 'P' everywhere" is the absent one.
    EXPECT_NE(f.Title.rfind(c.Absent, 0), 0u) << "offered:" << titles;
  }
  if (!c.Present.empty()) {
    EXPECT_TRUE(std::any_of(fixes.begin(), fixes.end(), [&](const TFix& f) { return f.Title == c.Present; }))
        << "offered:" << titles;
  }
  if (!c.WhyNot.empty()) {
    const TGrammar& g = *compilation->Grammar;
    // Groups are passed over so that the match is the call itself, as in "P -> a ( @P )? ;".
    const auto call = std::find_if(g.Elements.begin(), g.Elements.end(), [&](const TElement& e) {
      return !e.IsGroup() && e.Range.Begin <= place.Selection.Begin && place.Selection.Begin < e.Range.End;
    });
    ASSERT_NE(call, g.Elements.end());
    std::string whyNot;
    // InlineCall takes the element's index in Elements. A refusal shows twice: no result comes
    // back, and the reason is left in whyNot.
    EXPECT_TRUE(InlineCall(*compilation, static_cast<std::int32_t>(call - g.Elements.begin()), whyNot).empty());
    EXPECT_EQ(whyNot, c.WhyNot);
  }
}

// Each row's Name becomes part of a test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Refactors, NotOffered,
    testing::Values(
        TCase{"HandWrittenProduction", "S -> @P a ;\nP -> $ a ;\n", "Inline", "",
              "'P' is written by hand ($): the code sections supply its function"},
        TCase{"CallInHandWrittenProduction", "S -> $ @P ;\nP -> a ;\n", "Inline", "",
              "'S' is written by hand ($): its function makes the call"},
        TCase{"CallInsideItself", "S -> P ;\nP -> a ( @P )? ;\n", "Inline", "", "'P' is recursive"},
        TCase{"ReachesItself", "S -> @P ;\nP -> a ( Q )? ;\nQ -> b P ;\n", "Inline", "", "'P' is recursive"},
        TCase{"DefinedTwice", "S -> @P ;\nP -> a ;\nP -> b ;\n", "Inline", "", "'P' is defined more than once"},
        TCase{"StartEverywhere", "S -> a ;\nT -> @S b ;\n", "Inline 'S' everywhere", "Inline 'S' here", ""},
        TCase{"EverywhereCopiesCode", "S -> @P P ;\nP -> a {* x; *} ;\n", "Inline 'P' everywhere",
              "Inline 'P' here (moves P's code blocks into S)", ""},
        TCase{"EverywhereCodeNamesIt", "S -> @P ;\nP -> a ;\nbottom {* { P is called here } *}\n",
              "Inline 'P' everywhere", "Inline 'P' here", ""},
        TCase{"ProductionSpelledLikeToken", "S -> @'a' ;\na -> b ;\n", "Write", "", ""},
        TCase{"LiteralDeclaredTwice", "S -> @'x' ;\n", "Write", "", ""},
        TCase{"NameWhoseLiteralIsDeclaredTwice", "S -> @d ;\n", "Write", "", ""},
        TCase{"PartOfAnElement", "S -> a b@b c@ ;\nbb -> c ;\n", "Extract", "", ""},
        TCase{"AcrossAlternatives", "S -> ( a @| b@ ) ;\n", "Extract", "", ""},
        TCase{"OutOfItsGroup", "S -> ( a | @b ) c@ ;\n", "Extract", "", ""},
        TCase{"ExtractFromHandWritten", "S -> $ @a b@ ;\n", "Extract", "", ""}),
    [](const testing::TestParamInfo<TCase>& param) { return std::string(param.param.Name); });

// The new production's name is free, letter case ignored as Pascal reads it.
TEST(Refactors, ExtractTakesAFreeName) {
  const TPlace place = Marked(Tokens + "S -> @a b@ T U ;\nT -> extracted ;\nextracted -> c ;\nU -> ExtractedTwo ;\nExtractedTwo -> c ;\n");
  auto compilation = Analysed(place.Text);
  const std::vector<TFix> fixes = RewritesAt(*compilation, place.Selection);
  // An assertion that stops the test, because fixes[0] is read next.
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(fixes[0].Kind, TFixKind::Extract);
  // 'extracted' and 'ExtractedTwo' are both taken, which leaves the third name of the series.
  EXPECT_EQ(fixes[0].Edits.front().Text, "ExtractedThree");
}

}  // namespace
