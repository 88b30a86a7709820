// The text each rewrite leaves, byte for byte. Every grammar in cases/
// begins with the request, a comment line that the rewrite leaves as it is:
//
//   // fix first-first at 3:12: Left-factor 'a'
//   // fix error at 3:3: Remove the left recursion of 'E'
//   // rewrite at 3:9-3:14: Extract production
//
// "fix" takes the finding of that warning (or the error) at that line and
// column (1-based, in bytes) and the quick fix of that title; "rewrite"
// takes the refactoring of that title at that place or selection. The text
// after the rewrite is NAME.after; it must have no error, and a fix must
// remove its finding. KORVANE_UPDATE_GOLDEN=1 writes the .after files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "Analysed.h"
#include "Compilation.h"
#include "LanguageServices.h"
#include "Source.h"
#include "Stack.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Cases() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(KORVANE_REWRITE_DIR))
    if (entry.path().extension() == ".grm") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct TRequest {
  bool Fix = false;
  std::string Option;  // "error" for an error
  std::int32_t Line = 0, Column = 0, EndLine = 0, EndColumn = 0;
  std::string Title;
};

std::optional<TRequest> ParseRequest(const std::string& head) {
  static const std::regex fix(R"(^// fix ([a-z-]+) at (\d+):(\d+): (.+)$)");
  static const std::regex rewrite(R"(^// rewrite at (\d+):(\d+)(?:-(\d+):(\d+))?: (.+)$)");
  std::smatch m;
  TRequest r;
  if (std::regex_match(head, m, fix)) {
    r.Fix = true;
    r.Option = m[1];
    r.Line = r.EndLine = std::stoi(m[2]);
    r.Column = r.EndColumn = std::stoi(m[3]);
    r.Title = m[4];
    return r;
  }
  if (std::regex_match(head, m, rewrite)) {
    r.Line = r.EndLine = std::stoi(m[1]);
    r.Column = r.EndColumn = std::stoi(m[2]);
    if (m[3].matched) {
      r.EndLine = std::stoi(m[3]);
      r.EndColumn = std::stoi(m[4]);
    }
    r.Title = m[5];
    return r;
  }
  return std::nullopt;
}

bool IsTarget(const TDiagnostic& d, const std::string& option) {
  return option == "error" ? d.Severity == TSeverity::Error : d.Option() == option;
}

class Rewrite : public testing::TestWithParam<std::string> {};

TEST_P(Rewrite, LeavesTheExpectedText) {
  const fs::path base = fs::path(KORVANE_REWRITE_DIR) / GetParam();
  const std::string before = TempDir::Read(base.string() + ".grm");
  const std::string head = before.substr(0, before.find_first_of("\r\n"));
  const std::optional<TRequest> request = ParseRequest(head);
  ASSERT_TRUE(request) << "the first line is no request: " << head;
  auto compilation = Analysed(before);
  const TSourceText& text = *compilation->Source;
  const std::uint32_t begin = text.Offset(request->Line, request->Column);
  const std::uint32_t end = text.Offset(request->EndLine, request->EndColumn);

  std::vector<TFix> offered;
  if (request->Fix) {
    for (const TDiagnostic& d : compilation->Diagnostics)
      if (d.HasRange && IsTarget(d, request->Option) && d.Range.Begin <= begin &&
          begin <= std::max(d.Range.Begin, d.Range.End)) {
        offered = FixesFor(*compilation, d);
        break;
      }
  } else {
    offered = RewritesAt(*compilation, {begin, end});
  }
  std::string titles;
  for (const TFix& f : offered) titles += "\n  " + f.Title;
  const auto fix = std::find_if(offered.begin(), offered.end(), [&](const TFix& f) { return f.Title == request->Title; });
  ASSERT_NE(fix, offered.end()) << "no \"" << request->Title << "\" here; offered:" << titles;

  const std::string after = Applied(before, fix->Edits);
  const fs::path expected = base.string() + ".after";
  if (const char* update = std::getenv("KORVANE_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    std::ofstream(expected, std::ios::binary) << after;
  } else {
    ASSERT_TRUE(fs::exists(expected)) << expected << " is missing; run with KORVANE_UPDATE_GOLDEN=1";
    EXPECT_EQ(TempDir::Read(expected.string()), after) << "differs from " << expected;
  }

  auto rewritten = Analysed(after);
  for (const TDiagnostic& d : rewritten->Diagnostics)
    EXPECT_NE(d.Severity, TSeverity::Error) << "the rewrite leaves an error: " << d.Message();
  if (request->Fix && request->Option != "error") {
    // The finding is gone from the place the rewrite changed.
    const std::size_t left =
        std::count_if(rewritten->Diagnostics.begin(), rewritten->Diagnostics.end(),
                      [&](const TDiagnostic& d) { return IsTarget(d, request->Option); });
    const std::size_t had = std::count_if(compilation->Diagnostics.begin(), compilation->Diagnostics.end(),
                                          [&](const TDiagnostic& d) { return IsTarget(d, request->Option); });
    EXPECT_LT(left, had) << "the fix leaves every " << request->Option << " finding";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Rewrite, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
