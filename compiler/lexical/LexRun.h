#pragma once
// The interpreter of the scanner's plan: scans a text exactly as the
// generated scanner does, token by token, with the place of each token and
// the first lexical error.
#include <cstdint>
#include <string>
#include <string_view>

#include "LexPlan.h"

struct TLexToken {
  std::int32_t Token = -1;  // the token's code
  std::uint32_t Begin = 0;  // byte offsets into the text
  std::uint32_t End = 0;
  std::int32_t Line = 1;    // from 1
  std::int32_t Column = 1;  // from 1, in code points
};

struct TLexError {
  std::uint32_t Offset = 0;
  std::int32_t Line = 1;
  std::int32_t Column = 1;
  std::string Message;  // "unexpected character '@'", "the comment opened at 3:5 is not closed"
};

class TLexRun {
public:
  // The text is not copied: the caller keeps it alive while scanning. A
  // UTF-8 byte order mark at its start is skipped.
  TLexRun(const TLexPlan& plan, std::string_view text);

  // Scans the next token into token. False on a lexical error (Error says
  // which), and from then on. At the end of the input it gives the end
  // token, again and again, with an empty range at the end.
  bool Next(TLexToken& token);
  const TLexError& Error() const { return Failure; }

private:
  const TLexPlan& Plan;
  std::string_view Text;
  std::uint32_t Pos = 0;
  bool Failed = false;
  TLexError Failure;
  // Line and column at the offset Counted, which only moves forward
  // (LexRun.cpp: places).
  std::uint32_t Counted = 0;
  std::int32_t Line = 1;
  std::int32_t Column = 1;

  void Advance(std::uint32_t offset);
  // How an error names the character at offset.
  std::string Describe(std::uint32_t offset) const;
  bool Fail(std::uint32_t offset, std::string message);
};
