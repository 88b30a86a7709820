/*
 * Looks at the raw bytes around a syntax error and adds a note only when they show one of two
 * known mistakes. The search stays within the error's own line, whose bounds are worked out first.
 * The comment test runs before the name test, and text that matches neither gives no note.
 */
#include "SyntaxHint.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "Source.h"

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// What other languages let a name hold.
bool InWord(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

}  // namespace

std::optional<TNote> SyntaxErrorHint(const TSourceText& text, std::uint32_t offset) {
  const std::string& bytes = text.Bytes();
  if (offset >= bytes.size()) return std::nullopt;
  const std::int32_t line = text.Position(offset).Line;
  const std::uint32_t lineBegin = text.Offset(line, 1);
  const auto lineEnd = static_cast<std::uint32_t>(lineBegin + text.Line(line).size());
  // Both values are unsigned, so an offset past lineEnd would make the length lineEnd - offset
  // wrap around.
  if (offset < lineBegin || offset > lineEnd) return std::nullopt;
  const std::string_view rest = std::string_view(bytes).substr(offset, lineEnd - offset);

  // "S -> a b ; // after": the scanner takes "//" for a comment only at the
  // start of a line.
  if (rest.starts_with("//")) {
    // The cast keeps UTF-8 bytes from 0x80 up counting as text where char is signed.
    const bool after = std::any_of(bytes.begin() + lineBegin, bytes.begin() + offset,
                                   [](char c) { return static_cast<unsigned char>(c) > 32; });
    if (!after) return std::nullopt;
    return TNote{{offset, lineEnd},
                 "a comment must begin its own line: '//' starts a comment only where nothing but blanks stands "
                 "before it on the line; move the comment to a line of its own"};
  }

  // "LIT_TRUE": the name ends where the letters do.
  if (bytes[offset] == '_' || IsDigit(bytes[offset])) {
    // The error can fall inside the word: with offset at the '_' of "LIT_TRUE", begin moves back 3
    // bytes and end forward 5, and the suggestion becomes "LITTRUE".
    std::uint32_t begin = offset, end = offset;
    while (begin > lineBegin && InWord(bytes[begin - 1])) --begin;
    while (end < lineEnd && InWord(bytes[end])) ++end;
    const std::string_view word = std::string_view(bytes).substr(begin, end - begin);
    std::string letters;
    std::copy_if(word.begin(), word.end(), std::back_inserter(letters), IsLetter);
    // A word such as "42" leaves no letters to suggest.
    if (letters.empty()) return std::nullopt;
    return TNote{{begin, end}, "a name holds letters only (A to Z, a to z), without '_' or digits, so '" +
                                   std::string(word) + "' is not one name; write it, for example, as '" + letters +
                                   "'"};
  }
  return std::nullopt;
}
