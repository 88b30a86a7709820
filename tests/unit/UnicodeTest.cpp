// The Unicode tables and UTF-8 helpers of the scanner section.
#include <gtest/gtest.h>

#include "Unicode.h"

namespace {

// Checks the Unicode tables, the range arithmetic and the UTF-8 helpers, walking through all code
// points where a sample would prove too little. Ranges include both ends, and Holds searches them
// one by one, so it needs no sorted input. The category test also passes its results through
// NormaliseRanges, which has a test of its own further down.
bool Holds(const std::vector<TCodeRange>& ranges, char32_t c) {
  for (const TCodeRange& r : ranges)
    if (r.First <= c && c <= r.Last) return true;
  return false;
}

// The two-letter categories cover every code point exactly once, each
// table sorted and disjoint.
TEST(Unicode, CategoriesPartitionTheCodePoints) {
  // One counter for each code point, with one extra element because MaxCodePoint is itself an
  // index. At the end 0 means a gap and 2 or more an overlap.
  std::vector<int> count(MaxCodePoint + 1, 0);
  for (const TUnicodeCategory& c : UnicodeCategories()) {
    ASSERT_EQ(std::string_view(c.Name).size(), 2u);
    for (std::size_t i = 0; i < c.Ranges.size(); ++i) {
      ASSERT_LE(c.Ranges[i].First, c.Ranges[i].Last) << c.Name;
      if (i > 0) {
        // Ranges may touch but not overlap: after a range ending at 5 the next may start at 6, not
        // at 5.
        ASSERT_LT(c.Ranges[i - 1].Last, c.Ranges[i].First) << c.Name;
      }
      for (char32_t p = c.Ranges[i].First; p <= c.Ranges[i].Last; ++p) ++count[p];
    }
  }
  for (char32_t p = 0; p <= MaxCodePoint; ++p) ASSERT_EQ(count[p], 1) << std::hex << static_cast<unsigned>(p);
}

TEST(Unicode, Categories) {
  const struct {
    const char* Name;
    // In must belong to the category and Out must not. The surrogate is written as \xD800 because
    // C++ allows no universal character name for it.
    char32_t In, Out;
  } cases[] = {
      {"L", U'\u00E9', U'0'},        {"L", U'\U0001D518', U'_'},   {"Lu", U'A', U'a'},
      {"Ll", U'a', U'A'},            {"LC", U'\u01C5', U'\u4E2D'}, {"L&", U'a', U'\u4E2D'},
      {"Lo", U'\u4E2D', U'a'},       {"Nd", U'\u0660', U'\u00B2'}, {"N", U'\u00B2', U'a'},
      {"Zs", U'\u00A0', U'\t'},      {"Cc", U'\t', U' '},          {"Cs", U'\xD800', U'a'},
      {"Co", U'\U000F0000', U'a'},   {"Cn", U'\U0010FFFF', U'a'},  {"P", U'!', U'+'},
      {"S", U'+', U'!'},             {"M", U'\u0301', U'a'},       {"C", U'\u200B', U'a'},
  };
  for (const auto& c : cases) {
    std::vector<TCodeRange> r;
    ASSERT_TRUE(UnicodeCategory(c.Name, r)) << c.Name;
    EXPECT_TRUE(Holds(r, c.In)) << c.Name;
    EXPECT_FALSE(Holds(r, c.Out)) << c.Name;
    std::vector<TCodeRange> normal = r;
    NormaliseRanges(normal);
    // An unchanged result proves that the lookup already returns sorted ranges with neighbours
    // merged.
    EXPECT_EQ(normal, r) << c.Name;
  }
  // Starts with a known range to show that an unknown name returns false and also leaves the
  // output as it was.
  std::vector<TCodeRange> r{{1, 2}};
  for (const char* name : {"", "X", "Lx", "Letter", "l", "LLL"}) {
    EXPECT_FALSE(UnicodeCategory(name, r)) << name;
    EXPECT_EQ(r, (std::vector<TCodeRange>{{1, 2}})) << name;
  }
}

TEST(Unicode, NormaliseAndComplement) {
  // Covers each way ranges can meet: a-c and d-f only touch and become a-f, b lies inside a-c, m-p
  // and o-z overlap, and the reversed {5, 4} counts as empty and is dropped.
  std::vector<TCodeRange> r{{'m', 'p'}, {'a', 'c'}, {'d', 'f'}, {'b', 'b'}, {'o', 'z'}, {5, 4}, {0x10FFF0, MaxCodePoint}};
  NormaliseRanges(r);
  EXPECT_EQ(r, (std::vector<TCodeRange>{{'a', 'f'}, {'m', 'z'}, {0x10FFF0, MaxCodePoint}}));
  // The complement leaves out surrogates, so the gap after "z" is split into one range up to
  // 0xD7FF and another from 0xE000.
  EXPECT_EQ(Complement(r), (std::vector<TCodeRange>{{0, 'a' - 1}, {'g', 'l'}, {'z' + 1, 0xD7FF}, {0xE000, 0x10FFEF}}));
  EXPECT_EQ(Complement({}), (std::vector<TCodeRange>{{0, 0xD7FF}, {0xE000, MaxCodePoint}}));
  const std::vector<TCodeRange> all{{0, MaxCodePoint}};
  EXPECT_TRUE(Complement(all).empty());
  // A range inside the surrogates takes nothing more away, so the result equals the complement of
  // an empty list.
  const std::vector<TCodeRange> inside{{0xD900, 0xDA00}};
  EXPECT_EQ(Complement(inside), (std::vector<TCodeRange>{{0, 0xD7FF}, {0xE000, MaxCodePoint}}));
}

TEST(Unicode, Utf8) {
  // Every code point round trips; surrogates are no UTF-8.
  for (char32_t c = 0; c <= MaxCodePoint; ++c) {
    std::string u;
    AppendUtf8(u, c);
    const std::size_t length = Utf8Length(u);
    // Whatever AppendUtf8 wrote for a surrogate, Utf8Length must refuse it, so there is nothing to
    // decode.
    if (c >= 0xD800 && c <= 0xDFFF) {
      ASSERT_EQ(length, 0u);
      continue;
    }
    ASSERT_EQ(length, u.size()) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(DecodeUtf8(u, length), c);
  }
  const struct {
    std::string_view Bytes;
    // Bytes in the first sequence only, or 0 when it is empty or malformed. "a\x80" gives 1
    // because the stray byte comes after a complete character.
    std::size_t Length;
  } cases[] = {
      {"", 0},
      {"a\x80", 1},
      {"\x80", 0},
      {"\xBF", 0},
      {"\xC0\x80", 0},          // overlong
      {"\xC1\xBF", 0},          // overlong
      {"\xC2\x80", 2},
      {"\xC2", 0},              // cut short
      {"\xC2\x41", 0},
      {"\xE0\x9F\xBF", 0},      // overlong
      {"\xE0\xA0\x80", 3},
      {"\xED\x9F\xBF", 3},
      {"\xED\xA0\x80", 0},      // surrogate
      {"\xEF\xBF\xBF", 3},
      {"\xEF\xBF", 0},
      {"\xF0\x8F\xBF\xBF", 0},  // overlong
      {"\xF0\x90\x80\x80", 4},
      {"\xF4\x8F\xBF\xBF", 4},
      {"\xF4\x90\x80\x80", 0},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xFF", 0},
      {"\xF0\x90\x80", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Length(c.Bytes), c.Length) << testing::PrintToString(c.Bytes);
}

}  // namespace
