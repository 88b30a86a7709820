#pragma once
// Why a syntax error happened, where the message alone ("expected ... but
// found '/'") leaves a user guessing: a comment after text on its line, or a
// name written with '_' or digits.
#include <cstdint>
#include <optional>

#include "Diagnostic.h"

class TSourceText;

// The note that explains the syntax error at offset (where the token the
// parser could not take begins), or nothing when there is no more to say.
std::optional<TNote> SyntaxErrorHint(const TSourceText& text, std::uint32_t offset);
