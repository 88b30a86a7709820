#pragma once
// The Unicode general categories, for the classes of the scanner section
// (\p{L}, \p{Nd}, ...), and UTF-8.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LexModel.h"
#include "Utf8.h"

// The code points of a general category: a two-letter category ("Lu",
// "Nd"), a one-letter group ("L": Lu, Ll, Lt, Lm and Lo), or "LC" / "L&"
// (Lu, Ll and Lt); sorted and disjoint. False for any other name.
bool UnicodeCategory(std::string_view name, std::vector<TCodeRange>& ranges);

// Sorts and merges ranges into sorted, disjoint, non-adjacent ones.
void NormaliseRanges(std::vector<TCodeRange>& ranges);
// The code points (surrogates left out) that ranges, normalised, does not hold.
std::vector<TCodeRange> Complement(std::span<const TCodeRange> ranges);

// One general category's table (UnicodeTables.cpp, written by
// script/unicode-tables): every two-letter category, Cn included.
struct TUnicodeCategory {
  const char* Name;
  std::span<const TCodeRange> Ranges;
};
std::span<const TUnicodeCategory> UnicodeCategories();

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t c);
// The code point of the valid UTF-8 sequence of length (Utf8Length) at the
// start of bytes.
char32_t DecodeUtf8(std::string_view bytes, std::size_t length);
