// A compilation read as the programs read it: through the handle and the
// functions of Korvane.h alone, without the class of the compilation.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Korvane.h"

namespace {

const char* const Good = "tokens a 'a' grammar S -> a ;";

TAnalysed Analysed(const std::string& text, bool write) {
  TCompileOptions options;
  options.WriteOutput = write;
  TAnalysed c;
  // The lambda fills c by reference, so the handle is still there once the work on the large stack
  // is done.
  RunWithLargeStack([&] { c = AnalyseGrammar(text, options); });
  return c;
}

TEST(Analysed, ParserTextIsWrittenWhenAskedAsWhenWritten) {
  const TAnalysed written = Analysed(Good, true);
  const TAnalysed unwritten = Analysed(Good, false);
  const std::string text = ParserText(*written);
  // Without this search the comparison below would also pass on two empty texts.
  EXPECT_NE(text.find("function TParser.S: TSNode;"), std::string::npos);
  EXPECT_EQ(ParserText(*unwritten), text);
}

TEST(Analysed, ReadsTheModelAndFindings) {
  const TAnalysed good = Analysed(Good, false);
  EXPECT_FALSE(HasErrors(*good));
  ASSERT_NE(GrammarOf(*good), nullptr);
  EXPECT_NE(FactsOf(*good), nullptr);
  EXPECT_FALSE(HasScanner(*good));
  // This one is an ASSERT because the next line dereferences the pointer.
  ASSERT_NE(SourceOf(*good), nullptr);
  EXPECT_EQ(SourceOf(*good)->Bytes(), Good);

  // No token declares 'x', so this grammar gets an error and the list of findings cannot be empty.
  const TAnalysed bad = Analysed("tokens a 'a' grammar S -> a 'x' ;", false);
  EXPECT_TRUE(HasErrors(*bad));
  EXPECT_FALSE(FindingsOf(*bad).empty());
}

TEST(Analysed, HandleSharedAndFreedWithoutTheClass) {
  std::shared_ptr<const TCompilation> shared = Analysed(Good, false);
  // A weak_ptr owns nothing: it expires at the reset only if shared was the last owner of the
  // compilation.
  const std::weak_ptr<const TCompilation> seen = shared;
  shared.reset();
  EXPECT_TRUE(seen.expired());
}

}  // namespace
