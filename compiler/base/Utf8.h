#pragma once
// UTF-8, as every layer reads it.
#include <cstddef>
#include <string_view>

// The length of the well-formed UTF-8 sequence at the start of bytes (1 to
// 4), or 0 when it is not one: a stray continuation byte, an overlong form, a
// surrogate, beyond U+10FFFF, or cut short.
std::size_t Utf8Length(std::string_view bytes);
// The same for the sequence that starts at text[i].
inline std::size_t Utf8Length(std::string_view text, std::size_t i) { return Utf8Length(text.substr(i)); }
