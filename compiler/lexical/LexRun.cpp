// The interpreter of the scanner's plan. The generated Pascal scanner does
// exactly what this file does, step for step; a change here is a change
// there.
//
// Start: a UTF-8 byte order mark (EF BB BF) at the start of the text is
// skipped; the first token's place is then 1:1.
//
// Next token, from the offset Pos:
//  1. At the end of the text: the end token (Plan.EndToken), with the empty
//     range [end, end) and the place of the end; again on every later call.
//     Without an end token (the plan has errors then), the error "end of
//     input" at the end.
//  2. Else run the DFA from state 0 over the bytes from Pos, as long as a
//     byte has a transition and the text lasts, and remember the last state
//     that accepts (Accept >= 0) and the offset after its byte: the longest
//     match.
//  3. No state accepted: an error. Let S be the state the DFA was in when it
//     stopped (after the last byte it took) and D the offset where it
//     stopped, and let C be the start of the character D is in: the last
//     offset at or before D (from Pos) that is no UTF-8 continuation byte (80
//     to BF), when the character there does not end by D (it is cut short or
//     no valid UTF-8), else D itself.
//     - C is Pos (not one whole character taken), or Open(S) is no token:
//       the error names the character at Pos, at Pos.
//     - Else, when C is D and D is the end of the text or a CR or LF byte:
//       "the X opened at L:C is not closed" at Pos, X the literal of
//       t = Open(S) (Plan.Literals) and L:C the place of Pos.
//     - Else the error names the character at C, at C, and adds " in the X
//       opened at L:C": "unexpected character U+0009 in the string opened
//       at 1:2".
//     A character is named "invalid UTF-8 byte 0xHH" (the byte in upper-case
//     hex) when no valid UTF-8 sequence starts there (Utf8Length), else
//     "unexpected character 'c'" with the character itself, or "unexpected
//     character U+XXXX" (upper-case hex, at least 4 digits) for U+0000 to
//     U+0020, U+007F to U+00A0, the quote ' and the backslash.
//  4. The accepted outcome's kind:
//     - Skip: Pos moves to the end of the match; go to 1.
//     - Comment: search its Close from the end of the match. At each offset:
//       if Close starts there, the depth drops by one (the comment ends when
//       it reaches 0) and the search goes on after it; else for a Nested
//       comment, if Open starts there, the depth grows by one and the search
//       goes on after it; else it goes on at the next byte. (The depth is 1
//       at the start; a Block comment ends at the first Close.) The bytes in
//       between are not checked for UTF-8. When the text ends first: the
//       error "the comment opened at L:C is not closed" at Pos, L:C the place
//       of Pos. Else Pos moves after the Close; go to 1.
//     - Token: the token [Pos, end of match) with the place of Pos; Pos moves
//       to the end of the match.
// After an error every call fails with the same error.
//
// Note: places. Lines end at LF, CR LF and a lone CR (an LF right after a CR
// belongs to that CR's line break); the place of an offset is its line from
// 1 and its column from 1, where the column counts the bytes since the line's
// start that are not UTF-8 continuation bytes (80 to BF): the code points,
// for valid UTF-8. The place is counted forward from the last place asked
// for, so the whole scan counts each byte once.
#include "LexRun.h"

#include "Unicode.h"

namespace {

std::string Hex(std::uint32_t value, int digits) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), Digits[value & 0xF]);
    value >>= 4;
    --digits;
  } while (value != 0 || digits > 0);
  return text;
}

std::string Place(std::int32_t line, std::int32_t column) {
  return std::to_string(line) + ":" + std::to_string(column);
}

}  // namespace

TLexRun::TLexRun(const TLexPlan& plan, std::string_view text) : Plan(plan), Text(text) {
  if (Text.starts_with("\xEF\xBB\xBF")) Pos = Counted = 3;
}

void TLexRun::Advance(std::uint32_t offset) {
  for (; Counted < offset; ++Counted) {
    const auto c = static_cast<unsigned char>(Text[Counted]);
    if (c == '\n') {
      if (Counted == 0 || Text[Counted - 1] != '\r') ++Line;
      Column = 1;
    } else if (c == '\r') {
      ++Line;
      Column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++Column;
    }
  }
}

std::string TLexRun::Describe(std::uint32_t offset) const {
  const std::string_view rest = Text.substr(offset);
  const std::size_t length = Utf8Length(rest);
  if (length == 0) return "invalid UTF-8 byte 0x" + Hex(static_cast<unsigned char>(rest[0]), 2);
  const char32_t c = DecodeUtf8(rest, length);
  if (c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == '\'' || c == '\\') return "unexpected character U+" + Hex(c, 4);
  return "unexpected character '" + std::string(rest.substr(0, length)) + "'";
}

bool TLexRun::Fail(std::uint32_t offset, std::string message) {
  Advance(offset);
  Failed = true;
  Failure = {offset, Line, Column, std::move(message)};
  return false;
}

bool TLexRun::Next(TLexToken& token) {
  if (Failed) return false;
  const auto size = static_cast<std::uint32_t>(Text.size());
  for (;;) {
    if (Pos >= size) {
      if (Plan.EndToken < 0) return Fail(size, "end of input");
      Advance(size);
      token = {Plan.EndToken, size, size, Line, Column};
      return true;
    }
    // The longest match.
    std::int32_t state = 0, outcome = -1;
    std::uint32_t at = Pos, end = Pos;
    while (at < size) {
      const std::int32_t next = Plan.Next(state, static_cast<std::uint8_t>(Text[at]));
      if (next < 0) break;
      state = next;
      ++at;
      if (Plan.Accept(state) >= 0) {
        outcome = Plan.Accept(state);
        end = at;
      }
    }
    if (outcome < 0) {
      // The start of the character the DFA stopped in, or at.
      std::uint32_t c = at;
      if (at > Pos) {
        std::uint32_t lead = at - 1;
        while (lead > Pos && (static_cast<unsigned char>(Text[lead]) & 0xC0) == 0x80) --lead;
        const std::size_t length = Utf8Length(Text.substr(lead));
        if (length == 0 || lead + length > at) c = lead;
      }
      const std::int32_t open = Plan.Open(state);
      if (c == Pos || open < 0) return Fail(Pos, Describe(Pos));
      const std::string& literal = Plan.Literals[static_cast<std::size_t>(open)];
      Advance(Pos);
      const std::string opened = "the " + literal + " opened at " + Place(Line, Column);
      if (c == at && (at == size || Text[at] == '\r' || Text[at] == '\n')) return Fail(Pos, opened + " is not closed");
      return Fail(c, Describe(c) + " in " + opened);
    }
    const TLexPlan::TOutcome& o = Plan.Outcomes[static_cast<std::size_t>(outcome)];
    switch (o.Kind) {
      case TLexPlan::TOutcome::TKind::Skip: Pos = end; break;
      case TLexPlan::TOutcome::TKind::Comment: {
        const TLexPlan::TComment& c = Plan.Comments[static_cast<std::size_t>(o.Comment)];
        std::size_t depth = 1, i = end;
        while (depth > 0 && i < size) {
          const std::string_view rest = Text.substr(i);
          if (rest.starts_with(c.Close)) {
            --depth;
            i += c.Close.size();
          } else if (c.Nested && rest.starts_with(c.Open)) {
            ++depth;
            i += c.Open.size();
          } else {
            ++i;
          }
        }
        if (depth > 0) {
          Advance(Pos);
          return Fail(Pos, "the comment opened at " + Place(Line, Column) + " is not closed");
        }
        Pos = static_cast<std::uint32_t>(i);
        break;
      }
      case TLexPlan::TOutcome::TKind::Token:
        Advance(Pos);
        token = {o.Token, Pos, end, Line, Column};
        Pos = end;
        return true;
    }
  }
}
