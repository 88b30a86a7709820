#include "Directives.h"

#include <string_view>

#include "Source.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<TNodesLine> FindNodesLine(const TSourceText& text) {
  const std::string_view all = text.Bytes();
  constexpr std::string_view Mark = "// korvane:";
  std::uint32_t at = text.Start();
  while (at < all.size()) {
    std::uint32_t end = at;
    while (end < all.size() && all[end] != '\n' && all[end] != '\r') ++end;
    std::uint32_t p = at;
    while (p < end && IsBlank(all[p])) ++p;
    const std::string_view line = all.substr(p, end - p);
    if (!line.empty() && line.substr(0, 2) != "//") return std::nullopt;  // the grammar begins
    if (line.substr(0, Mark.size()) == Mark) {
      std::uint32_t q = p + static_cast<std::uint32_t>(Mark.size());
      while (q < end && IsBlank(all[q])) ++q;
      constexpr std::string_view Word = "nodes";
      if (all.substr(q, Word.size()) == Word && (q + Word.size() == end || IsBlank(all[q + Word.size()]))) {
        q += static_cast<std::uint32_t>(Word.size());
        while (q < end && IsBlank(all[q])) ++q;
        TNodesLine found;
        found.Line = {p, end};
        std::uint32_t digits = q;
        std::int64_t value = 0;
        while (digits < end && all[digits] >= '0' && all[digits] <= '9' && value <= MaxNodes * 10) {
          value = value * 10 + (all[digits] - '0');
          ++digits;
        }
        std::uint32_t rest = digits;
        while (rest < end && IsBlank(all[rest])) ++rest;
        found.Number = {q, digits};
        found.Value = digits > q && rest == end && value <= MaxNodes * 10 ? static_cast<std::int32_t>(value) : 0;
        if (found.Value == 0) found.Number = {q, rest};
        return found;
      }
    }
    at = end;
    if (at < all.size() && all[at] == '\r') ++at;
    if (at < all.size() && all[at] == '\n') ++at;
  }
  return std::nullopt;
}
