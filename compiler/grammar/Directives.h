#pragma once
// Settings a grammar carries in its own comments, before the tokens
// section: "// korvane: nodes N" gives the number of node variables of
// every generated function, for every program that reads the grammar.
#include <cstdint>
#include <optional>

#include "Range.h"

class TSourceText;

struct TNodesLine {
  std::int32_t Value = 0;  // as written; 0 when it is no number
  TRange Line;             // the comment, without its line break
  TRange Number;           // the number as written (empty when there is none)
};

// The least and the most node variables a generated function may have.
inline constexpr std::int32_t MinNodes = 1;
inline constexpr std::int32_t MaxNodes = 8;

// The first "// korvane: nodes" line among the comment lines that open the
// text (blank lines between them allowed), if any.
std::optional<TNodesLine> FindNodesLine(const TSourceText& text);
