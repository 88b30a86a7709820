#pragma once
// JSON written as text, in the very bytes of the JSON library's compact
// dump (dump(-1) with bad UTF-8 replaced by U+FFFD), for reports with many
// findings: each costs its own few bytes, with no tree of values to build.
// A caller writes the punctuation and the keys itself and appends the
// values with these.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Utf8.h"


void AppendJsonNumber(std::string& out, std::int64_t n);
// A string in quotes, escaped as the library escapes it.
void AppendJsonString(std::string& out, std::string_view text);
// ["...", ...]
void AppendJsonStrings(std::string& out, const std::vector<std::string>& strings);
