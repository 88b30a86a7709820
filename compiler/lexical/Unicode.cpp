/*
 * Turns the name of a general category into a list of code point ranges, does set arithmetic on
 * such lists, and converts single code points to and from UTF-8. UnicodeCategory gathers table
 * rows and passes them through NormaliseRanges. Complement reads its input once from front to
 * back, so it needs a list already in that form. The two UTF-8 functions stand apart and leave the
 * validity of their input to the caller.
 */
#include "Unicode.h"

#include <algorithm>

namespace {

constexpr char32_t SurrogateFirst = 0xD800;
constexpr char32_t SurrogateLast = 0xDFFF;

void AddCategory(std::string_view name, std::vector<TCodeRange>& ranges) {
  for (const TUnicodeCategory& c : UnicodeCategories())
    if (name == c.Name) ranges.insert(ranges.end(), c.Ranges.begin(), c.Ranges.end());
}

}  // namespace

bool UnicodeCategory(std::string_view name, std::vector<TCodeRange>& ranges) {
  std::vector<TCodeRange> found;
  if (name == "LC" || name == "L&") {
    for (std::string_view c : {"Lu", "Ll", "Lt"}) AddCategory(c, found);
  } else if (name.size() == 1) {
    for (const TUnicodeCategory& c : UnicodeCategories())
      if (c.Name[0] == name[0]) found.insert(found.end(), c.Ranges.begin(), c.Ranges.end());
  } else if (name.size() == 2) {
    AddCategory(name, found);
  }
  // An unknown name finds no rows and ends here, before ranges is touched, so the caller's list
  // keeps what it held.
  if (found.empty()) return false;
  NormaliseRanges(found);
  ranges = std::move(found);
  return true;
}

void NormaliseRanges(std::vector<TCodeRange>& ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const TCodeRange& a, const TCodeRange& b) { return a.First < b.First; });
  std::size_t kept = 0;
  for (const TCodeRange& r : ranges) {
    if (r.First > r.Last) continue;
    // Neighbours are joined as well as overlaps: 5-7 and 8-9 become 5-9. The rewrite happens in
    // place, which works because kept never passes the range being read.
    if (kept > 0 && ranges[kept - 1].Last != MaxCodePoint && r.First <= ranges[kept - 1].Last + 1) {
      ranges[kept - 1].Last = std::max(ranges[kept - 1].Last, r.Last);
    } else {
      ranges[kept++] = r;
    }
  }
  ranges.resize(kept);
}

std::vector<TCodeRange> Complement(std::span<const TCodeRange> ranges) {
  // The gaps between the ranges, then the surrogates cut out of them.
  std::vector<TCodeRange> gaps;
  char32_t next = 0;
  bool done = false;
  for (const TCodeRange& r : ranges) {
    if (r.First > next) gaps.push_back({next, r.First - 1});
    if (r.Last >= MaxCodePoint) {
      done = true;
      break;
    }
    next = std::max<char32_t>(next, r.Last + 1);
  }
  if (!done) gaps.push_back({next, MaxCodePoint});
  std::vector<TCodeRange> result;
  result.reserve(gaps.size() + 1);
  for (const TCodeRange& g : gaps) {
    if (g.Last < SurrogateFirst || g.First > SurrogateLast) {
      result.push_back(g);
      continue;
    }
    // A gap across the surrogates is split in two: for empty input the one gap, 0 to MaxCodePoint,
    // becomes 0-D7FF and E000-MaxCodePoint. As gaps are disjoint, one at most can split, hence the
    // one extra place reserved.
    if (g.First < SurrogateFirst) result.push_back({g.First, SurrogateFirst - 1});
    if (g.Last > SurrogateLast) result.push_back({SurrogateLast + 1, g.Last});
  }
  return result;
}

void AppendUtf8(std::string& out, char32_t c) {
  const auto byte = [&out](char32_t b) { out.push_back(static_cast<char>(static_cast<unsigned char>(b))); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | (c >> 6));
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | (c >> 12));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | (c >> 18));
    byte(0x80 | ((c >> 12) & 0x3F));
    byte(0x80 | ((c >> 6) & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}


char32_t DecodeUtf8(std::string_view bytes, std::size_t length) {
  const auto at = [&bytes](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
  switch (length) {
    case 1: return at(0);
    case 2: return ((at(0) & 0x1F) << 6) | (at(1) & 0x3F);
    case 3: return ((at(0) & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F);
    default: return ((at(0) & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) | (at(3) & 0x3F);
  }
}
