#pragma once
// Places in the grammar text: every item the compiler reads, reports or
// explains carries one.
#include <cstdint>
#include <string>

// A half-open range of byte offsets into the grammar text. An empty range
// (Begin == End) marks a point, such as the place just after a token.
struct TRange {
  std::uint32_t Begin = 0;
  std::uint32_t End = 0;
  friend bool operator==(const TRange&, const TRange&) = default;
};

// A secondary place that explains a finding: "'a' follows the loop here".
struct TNote {
  TRange Range;
  std::string Message;
};
