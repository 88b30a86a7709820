/*
 * Converts between byte offsets in a text and the line and character pairs of the protocol. The
 * constructor records where each line starts; a lookup finds the line in that table and then
 * counts code units from the line's start, stepping over one UTF-8 sequence at a time. In UTF-8
 * mode a character is a byte, so that walk is replaced by a subtraction. The text is only viewed,
 * not copied: it must outlive the object and stay unchanged, or the line table and the remembered
 * steps no longer fit it.
 */
#include "Positions.h"

#include <algorithm>

TPositions::TPositions(std::string_view text, bool utf8) : Text(text), Utf8(utf8) {
  Starts.push_back(0);
  for (std::uint32_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r') {
      // CR LF is one break: in "a\r\nb" the next line starts at 3. Without the extra step the LF
      // would open an empty line of its own.
      if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
      Starts.push_back(i + 1);
    } else if (Text[i] == '\n') {
      Starts.push_back(i + 1);
    }
  }
}

std::uint32_t TPositions::LineStart(std::uint32_t line) const {
  return line < Starts.size() ? Starts[line] : static_cast<std::uint32_t>(Text.size());
}

std::uint32_t TPositions::LineEnd(std::uint32_t line) const {
  if (line + 1 >= Starts.size()) return static_cast<std::uint32_t>(Text.size());
  std::uint32_t end = Starts[line + 1];
  if (end > Starts[line] && Text[end - 1] == '\n') --end;
  if (end > Starts[line] && Text[end - 1] == '\r') --end;
  return end;
}

std::uint32_t TPositions::LineOf(std::uint32_t offset) const {
  auto it = std::upper_bound(Starts.begin(), Starts.end(), offset);
  return static_cast<std::uint32_t>(it - Starts.begin()) - 1;
}

void TPositions::Sequence(std::uint32_t offset, std::uint32_t& bytes, std::uint32_t& units) const {
  bytes = 1;
  units = 1;
  const auto at = [&](std::uint32_t i) -> unsigned {
    return offset + i < Text.size() ? static_cast<unsigned char>(Text[offset + i]) : 0u;
  };
  const auto cont = [&](std::uint32_t i) { return (at(i) & 0xC0u) == 0x80u; };
  const unsigned b = at(0);
  if (b < 0x80) return;
  if (b >= 0xC2 && b <= 0xDF && cont(1)) {
    bytes = 2;
  } else if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
    // Overlong forms and encoded surrogates are not valid UTF-8, so the lead byte counts alone as
    // one unit.
    if ((b == 0xE0 && at(1) < 0xA0) || (b == 0xED && at(1) >= 0xA0)) return;
    bytes = 3;
  } else if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    if ((b == 0xF0 && at(1) < 0x90) || (b == 0xF4 && at(1) >= 0x90)) return;
    bytes = 4;
    units = 2;
  }
}

std::uint32_t TPositions::Units(std::uint32_t begin, std::uint32_t end) const {
  if (Utf8) return end > begin ? end - begin : 0;
  std::uint32_t units = 0;
  while (begin < end) {
    std::uint32_t bytes, n;
    Sequence(begin, bytes, n);
    // When end falls inside a sequence, the whole sequence is counted and the loop stops past end.
    begin += bytes;
    units += n;
  }
  return units;
}

TLspPosition TPositions::Position(std::uint32_t offset) const {
  offset = std::min<std::uint32_t>(offset, static_cast<std::uint32_t>(Text.size()));
  const std::uint32_t line = LineOf(offset);
  // An offset inside a line break belongs to the end of the line.
  const std::uint32_t end = std::min(offset, LineEnd(line));
  return {line, UnitsFromLineStart(line, end)};
}

std::uint32_t TPositions::UnitsFromLineStart(std::uint32_t line, std::uint32_t offset) const {
  const std::uint32_t start = Starts[line];
  if (Utf8 || offset - start <= StepBytes) return Units(start, offset);
  auto [it, added] = Steps.try_emplace(line);
  std::vector<TStep>& steps = it->second;
  if (added) {
    const std::uint32_t end = LineEnd(line);
    std::uint32_t units = 0;
    for (std::uint32_t at = start; at < end;) {
      // Step k is the first sequence at or after k times 1024 bytes, so it can lie up to 3 bytes
      // further on. That is why the lookup below may have to go back by one.
      if (at - start >= steps.size() * StepBytes) steps.push_back({at, units});
      std::uint32_t bytes, n;
      Sequence(at, bytes, n);
      at += bytes;
      units += n;
    }
  }
  // The last step at or before offset (the first one is the line's start).
  std::size_t k = std::min<std::size_t>((offset - start) / StepBytes, steps.size() - 1);
  while (k > 0 && steps[k].Offset > offset) --k;
  return steps[k].Units + Units(steps[k].Offset, offset);
}

std::uint32_t TPositions::Offset(std::int64_t line, std::int64_t character) const {
  if (line < 0) return 0;
  if (line >= static_cast<std::int64_t>(Starts.size())) return static_cast<std::uint32_t>(Text.size());
  const auto l = static_cast<std::uint32_t>(line);
  std::uint32_t offset = Starts[l];
  const std::uint32_t end = LineEnd(l);
  if (character <= 0) return offset;
  if (Utf8) return static_cast<std::uint32_t>(std::min<std::int64_t>(offset + character, end));
  std::int64_t left = character;
  while (offset < end && left > 0) {
    std::uint32_t bytes, units;
    Sequence(offset, bytes, units);
    if (static_cast<std::int64_t>(units) > left) break;  // inside a surrogate pair: stay before it
    offset += bytes;
    left -= units;
  }
  return std::min(offset, end);
}
