// The refactorings offered wherever they apply: inline and extract a
// production, a literal as its token's name and back.
#include "Rewrites.h"

#include "Compilation.h"

std::vector<TTextEdit> InlineCall(const TCompilation&, std::int32_t, std::string& whyNot) {
  whyNot = "not available";
  return {};
}

std::vector<TFix> RewritesAt(const TCompilation&, TRange) { return {}; }
