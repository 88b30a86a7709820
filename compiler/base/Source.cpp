#include "Source.h"

#include <algorithm>
#include <cstring>

void TSourceText::Assign(std::string bytes) {
  Text = std::move(bytes);
  StartOffset = Text.size() >= 3 && Text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  LineStarts.assign(1, StartOffset);
  const std::size_t n = Text.size();
  const char* const text = Text.data();
  // Most texts end their lines with LF alone: then memchr finds them.
  if (std::memchr(text + StartOffset, '\r', n - StartOffset) == nullptr) {
    std::size_t from = StartOffset;
    while (const void* end = std::memchr(text + from, '\n', n - from)) {
      from = static_cast<std::size_t>(static_cast<const char*>(end) - text) + 1;
      LineStarts.push_back(static_cast<std::uint32_t>(from));
    }
    return;
  }
  for (std::size_t i = StartOffset; i < n; ++i) {
    const char c = Text[i];
    if (c == '\r') {
      if (i + 1 < n && Text[i + 1] == '\n') ++i;
      LineStarts.push_back(static_cast<std::uint32_t>(i + 1));
    } else if (c == '\n') {
      LineStarts.push_back(static_cast<std::uint32_t>(i + 1));
    }
  }
}

TLineColumn TSourceText::Position(std::uint32_t offset) const {
  offset = std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(Text.size()));
  auto it = std::upper_bound(LineStarts.begin(), LineStarts.end(), offset);
  const std::size_t line = it == LineStarts.begin() ? 0 : static_cast<std::size_t>(it - LineStarts.begin()) - 1;
  const std::uint32_t start = LineStarts[line];
  return {static_cast<std::int32_t>(line + 1), static_cast<std::int32_t>(offset >= start ? offset - start + 1 : 1)};
}

std::uint32_t TSourceText::Offset(std::int32_t line, std::int32_t column) const {
  if (line < 1) return StartOffset;
  if (static_cast<std::size_t>(line) > LineStarts.size()) return static_cast<std::uint32_t>(Text.size());
  const std::string_view text = Line(line);
  const std::uint32_t start = LineStarts[static_cast<std::size_t>(line) - 1];
  const std::size_t col = column < 1 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(column) - 1, text.size());
  return start + static_cast<std::uint32_t>(col);
}

std::string_view TSourceText::Line(std::int32_t line) const {
  if (line < 1 || static_cast<std::size_t>(line) > LineStarts.size()) return {};
  // A line ends where the next one starts, less its line break (LF, CR LF
  // or CR); the last one ends with the text.
  const auto index = static_cast<std::size_t>(line);
  const std::size_t begin = LineStarts[index - 1];
  std::size_t end = index < LineStarts.size() ? LineStarts[index] : Text.size();
  if (end > begin && Text[end - 1] == '\n') --end;
  if (end > begin && Text[end - 1] == '\r') --end;
  return std::string_view(Text).substr(begin, end - begin);
}

std::string_view TSourceText::Slice(TRange range) const {
  const std::size_t b = std::min<std::size_t>(range.Begin, Text.size());
  const std::size_t e = std::min<std::size_t>(std::max(range.Begin, range.End), Text.size());
  return std::string_view(Text).substr(b, e - b);
}
