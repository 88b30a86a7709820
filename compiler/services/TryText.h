#pragma once
// A try input as the generated parser would read it. A grammar without a
// scanner section is tried on words (LexTryInput: token names and literals
// in quotes); a grammar with one is tried on text, which the scanner's plan
// reads exactly as the generated scanner does (TLexRun), token by token with
// each token's place, up to the end token or the first lexical error.
#include <string_view>
#include <vector>

#include "Interpreter.h"

class TCompilation;

struct TTryText {
  // The input's tokens. Read by the scanner (Scanned), they end with the end
  // token (its text empty, at the end of the input); after a lexical error,
  // with one more token that stands for the error (the character where it
  // was found, or nothing at the end of the input; Token -1).
  std::vector<TTryToken> Tokens;
  TTryResult Result;
  bool Scanned = false;
};

// Reads the input and runs the interpreter on it. With a scanner, a
// lexical error is the run's failure (TTryFailure::TKind::Lexical, at the
// token that stands for it) when the generated parser would ask for that
// token: it reads one token ahead, so it meets the error as soon as it has
// moved past the token before it, unless it failed before.
// The interpreter must be the compilation's; linear in the input's length.
TTryText TryText(const TCompilation& compilation, const TInterpreter& interpreter, std::string_view input);
