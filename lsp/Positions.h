#pragma once
// Positions as the protocol counts them: 0-based lines (ended by CR LF, CR or
// LF) and characters in UTF-8 bytes or UTF-16 code units. A byte that does
// not start a valid UTF-8 sequence counts as one code unit.
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

struct TLspPosition {
  std::uint32_t Line = 0;
  std::uint32_t Character = 0;
};

class TPositions {
public:
  TPositions(std::string_view text, bool utf8);
  TLspPosition Position(std::uint32_t offset) const;
  // The byte offset of a position; a line or character past the end is
  // clamped to the end of the text or of the line.
  std::uint32_t Offset(std::int64_t line, std::int64_t character) const;
  std::uint32_t LineStart(std::uint32_t line) const;
  // The end of a line's content, before its line break.
  std::uint32_t LineEnd(std::uint32_t line) const;
  std::uint32_t LineCount() const { return static_cast<std::uint32_t>(Starts.size()); }
  std::uint32_t LineOf(std::uint32_t offset) const;
  // Code units in the bytes [begin, end).
  std::uint32_t Units(std::uint32_t begin, std::uint32_t end) const;

private:
  // The bytes of the sequence at offset, and its code units.
  void Sequence(std::uint32_t offset, std::uint32_t& bytes, std::uint32_t& units) const;
  // The code units from the start of a line to offset. A line longer than
  // StepBytes keeps, once asked about, the code units before a sequence at
  // every StepBytes of it, so that no position costs a longer walk than
  // that, however many findings a long line has. (So Position is not for
  // two threads at once.)
  std::uint32_t UnitsFromLineStart(std::uint32_t line, std::uint32_t offset) const;
  static constexpr std::uint32_t StepBytes = 1024;
  struct TStep {
    std::uint32_t Offset;
    std::uint32_t Units;
  };
  std::string_view Text;
  bool Utf8;
  std::vector<std::uint32_t> Starts;
  mutable std::unordered_map<std::uint32_t, std::vector<TStep>> Steps;
};
