/*
 * Looks for the settings line in the comments that open a grammar, reading the bytes line by line
 * and stopping at the first line that is neither blank nor a comment.
 */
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
      // The word must end at a blank or at the line's end: "nodes4" does not count, and the search
      // goes on with the next line.
      if (all.substr(q, Word.size()) == Word && (q + Word.size() == end || IsBlank(all[q + Word.size()]))) {
        q += static_cast<std::uint32_t>(Word.size());
        while (q < end && IsBlank(all[q])) ++q;
        // The number: what follows up to the trailing blanks.
        std::uint32_t last = end;
        while (last > q && IsBlank(all[last - 1])) --last;
        TNodesLine found;
        found.Line = {p, end};
        found.Number = {q, last};
        const std::string_view number = all.substr(q, last - q);
        // One or two digits make a value, "12" as 1 * 10 + 2. For "100", "x" or nothing Value
        // stays 0, while Number still covers what was written.
        if (!number.empty() && number.size() <= 2 &&
            number.find_first_not_of("0123456789") == std::string_view::npos) {
          for (char d : number) found.Value = found.Value * 10 + (d - '0');
        }
        return found;
      }
    }
    at = end;
    // CR, LF and CR LF each end one line.
    if (at < all.size() && all[at] == '\r') ++at;
    if (at < all.size() && all[at] == '\n') ++at;
  }
  return std::nullopt;
}
