#pragma once
// What tests of the editors' changes ask: a grammar analysed as an editor
// analyses it, and the text a change's edits leave.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Compilation.h"
#include "LanguageServices.h"
#include "Stack.h"

inline std::unique_ptr<TCompilation> Analysed(const std::string& text) {
  std::unique_ptr<TCompilation> c;
  RunWithLargeStack([&] { c = AnalyseText(text); });
  return c;
}

// The text with the edits made; they are in order and apart.
inline std::string Applied(const std::string& text, const std::vector<TTextEdit>& edits) {
  const std::optional<std::string> edited = Edited(text, edits);
  EXPECT_TRUE(edited) << "edits out of order, overlapping or outside the text";
  return edited.value_or(text);
}
