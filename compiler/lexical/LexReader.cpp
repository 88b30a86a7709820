/*
 * A word reader and a recursive-descent parser share one class and fill the flat arrays of a
 * TLexModel. Next cuts the word at P into W; the parsing methods look only at W and leave it on
 * the first word they did not use. Control runs from ReadRule through ReadChoice, ReadSequence,
 * ReadPostfix and ReadAtom, which goes back to ReadChoice for parentheses, and each of the last
 * four returns an index into M.Nodes. Fail records an error and throws TRuleError; Run and Recover
 * catch it and go on at a later word, so one bad rule does not hide the next.
 */
#include "LexReader.h"

#include <algorithm>
#include <string>

#include "Source.h"
#include "Unicode.h"

namespace {

// Parentheses nest at most this deep; deeper is a syntax error.
constexpr std::int32_t MaxDepth = 1000;
// The largest count of a repetition {n,m}.
constexpr std::int32_t MaxCount = 1000;

// Names are ASCII only; a letter such as 'é' outside a quoted text or a class becomes an Error
// word in Next.
bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsWordChar(char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only a is folded, and only its ASCII letters, so b must be given in lower case: "Grammar" equals
// "grammar", but nothing equals "Grammar" passed as b.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// The words of the section.
enum class TKind : std::uint8_t {
  Word, Number, Quoted, Class, Category,
  Equals, Semicolon, Bar, LParen, RParen, Question, Star, Plus, LBrace, RBrace, Comma,
  End,    // the end of the text
  Error,  // a character or an escape the section does not know; Message says which
};

// The one word of lookahead. Next replaces it whole, so whatever a rule needs from it must be
// copied before the next Advance.
struct TWord {
  TKind Kind = TKind::End;
  TRange Range;
  std::u32string Codes;             // a quoted text, decoded
  std::vector<TCodeRange> Ranges;   // a class or a category
  std::string Message;              // for Error
  std::int64_t Number = 0;
};

// Thrown to abandon the rule being read, once its error is recorded.
struct TRuleError {};

class TSectionReader {
public:
  // Bytes are read straight through T, so the text must outlive the reader and stay unchanged
  // while it runs.
  TSectionReader(const TSourceText& text, std::uint32_t begin, TLexModel& model)
      : Text(text), T(text.Bytes().data()), N(static_cast<std::uint32_t>(text.Bytes().size())), P(begin),
        M(model) {}

  // Starts on the opening word, which is passed over unchecked: the caller has already decided
  // that it opens the section.
  void Run() {
    const std::uint32_t begin = P;
    while (P < N && IsWordChar(T[P])) ++P;
    M.Keyword = {begin, P};
    M.Section.Begin = begin;
    try {
      // Next rather than Advance: an unknown character here stays in W as an Error word, and
      // ReadRule reports it.
      Next();
    } catch (const TRuleError&) {
      Recover();
    }
    for (;;) {
      if (W.Kind == TKind::End) break;
      if (W.Kind == TKind::Word && EqualsIgnoringCase(Slice(W.Range), "grammar")) break;
      try {
        ReadRule();
      } catch (const TRuleError&) {
        Recover();
      }
    }
    // 'grammar' itself is left outside the section, so the section's end is the offset where that
    // keyword starts.
    M.Section.End = W.Kind == TKind::End ? N : W.Range.Begin;
  }

private:
  // -------------------------------------------------------------------------
  // Words

  std::string_view Slice(TRange r) const { return {T + r.Begin, r.End - r.Begin}; }

  // True when only spaces and tabs stand between offset and the line break before it, or the start
  // of the text. Both comment lines and recovery depend on it.
  bool StartsLine(std::uint32_t offset) const {
    for (std::uint32_t q = offset; q > 0; --q) {
      const char c = T[q - 1];
      if (c == '\r' || c == '\n') return true;
      if (c != ' ' && c != '\t') return false;
    }
    return true;
  }

  // A '//' counts as a comment only where it starts a line. After other text on the line the '/'
  // is left for Next, which makes it an Error word.
  void SkipBlanks() {
    for (;;) {
      if (P >= N) return;
      const char c = T[P];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++P;
      } else if (c == '/' && P + 1 < N && T[P + 1] == '/' && StartsLine(P)) {
        while (P < N && T[P] != '\r' && T[P] != '\n') ++P;
      } else {
        return;
      }
    }
  }

  // Does not return: callers rely on the throw and go on as if the tested condition held. It adds
  // exactly one entry to M.Errors, which Recover relies on when it takes one back.
  void Fail(TRange where, std::string message) {
    TDiagnostic d;
    d.Severity = TSeverity::Error;
    d.HasRange = true;
    d.Range = where;
    d.SetMessage(std::move(message));
    M.Errors.push_back(std::move(d));
    throw TRuleError{};
  }

  // One character of a quoted text or a class, with its escapes; false at
  // a line break or the end, which close nothing.
  bool ReadChar(char32_t& c, bool inClass) {
    // The line break is not consumed, so the caller's error range ends before it and the next line
    // is still seen as a new line.
    if (P >= N || T[P] == '\r' || T[P] == '\n') return false;
    const std::uint32_t at = P;
    if (T[P] != '\\') {
      const std::size_t length = Utf8Length(std::string_view(T + P, N - P));
      if (length == 0) {
        ++P;
        Fail({at, P}, "this byte is not UTF-8");
      }
      c = DecodeAt(P, length);
      P += static_cast<std::uint32_t>(length);
      return true;
    }
    ++P;
    if (P >= N) Fail({at, P}, "an escape needs a character after '\\'");
    const char e = T[P++];
    switch (e) {
      case '\\': c = '\\'; return true;
      case '\'': c = '\''; return true;
      case '"': c = '"'; return true;
      case 'n': c = '\n'; return true;
      case 'r': c = '\r'; return true;
      case 't': c = '\t'; return true;
      case 'x': {
        std::uint32_t value = 0;
        for (int i = 0; i < 2; ++i) {
          const int digit = P < N ? HexDigit(T[P]) : -1;
          if (digit < 0) Fail({at, P}, "'\\x' takes two hexadecimal digits, as in '\\x41'");
          value = value * 16 + static_cast<std::uint32_t>(digit);
          ++P;
        }
        // The two digits give a code point, not a raw byte: '\xE9' is U+00E9, which takes two
        // bytes in UTF-8.
        c = value;
        return true;
      }
      case 'u': {
        if (P >= N || T[P] != '{') Fail({at, P}, "write a code point as '\\u{1F600}'");
        ++P;
        std::uint32_t value = 0;
        int digits = 0;
        while (P < N && HexDigit(T[P]) >= 0) {
          // Stopping at the seventh digit keeps value within 24 bits, so it cannot overflow before
          // the range check below.
          if (++digits > 6) break;
          value = value * 16 + static_cast<std::uint32_t>(HexDigit(T[P]));
          ++P;
        }
        if (digits == 0 || digits > 6 || P >= N || T[P] != '}') Fail({at, P}, "write a code point as '\\u{1F600}'");
        ++P;
        // Surrogates have no valid UTF-8 form, and the plan's automaton matches nothing but valid
        // UTF-8, so such a code point could never be matched.
        if (value > MaxCodePoint || (value >= 0xD800 && value <= 0xDFFF))
          Fail({at, P}, "'" + std::string(Slice({at, P})) + "' is no character (a surrogate or beyond U+10FFFF)");
        c = value;
        return true;
      }
      default:
        // These four have a meaning inside a class, so the backslash is what makes them plain
        // characters there.
        if (inClass && (e == '-' || e == ']' || e == '[' || e == '^')) {
          c = static_cast<unsigned char>(e);
          return true;
        }
        if (!inClass && (e == '-' || e == ']')) {
          c = static_cast<unsigned char>(e);
          return true;
        }
        Fail({at, P}, "unknown escape '\\" + std::string(1, e) + "'; the escapes are \\\\ \\' \\n \\r \\t \\xHH \\u{H...}" +
                          (inClass ? " \\- \\] and \\p{..}" : ""));
    }
    // Not reached, since Fail throws; it is here because Fail is not declared as never returning.
    return false;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Expects the nonzero length Utf8Length gave for this offset and checks nothing again. For C3 A9
  // the length is 2 and the result is (0x03 << 6) | 0x29 = 0xE9.
  char32_t DecodeAt(std::uint32_t at, std::size_t length) const {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(T[at + i]); };
    switch (length) {
      case 1: return b(0);
      case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
      case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
      default: return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    }
  }

  // "\p{Name}" at P (after the backslash has been seen); appends the category.
  void ReadCategory(std::uint32_t at, std::vector<TCodeRange>& into) {
    // Set from at rather than moved on, so it holds for both callers, which pass the offset of the
    // backslash with P still on it.
    P = at + 2;  // past "\p"
    if (P >= N || T[P] != '{') Fail({at, P}, "write a Unicode category as '\\p{L}' or '\\p{Nd}'");
    // The search for '}' gives up after 16 bytes or at a line break, so a forgotten brace is
    // reported close to where it is missing.
    const std::uint32_t nameBegin = ++P;
    while (P < N && T[P] != '}' && T[P] != '\r' && T[P] != '\n' && P - nameBegin < 16) ++P;
    if (P >= N || T[P] != '}') Fail({at, P}, "write a Unicode category as '\\p{L}' or '\\p{Nd}'");
    const std::string_view name = Slice({nameBegin, P});
    ++P;
    std::vector<TCodeRange> ranges;
    if (!UnicodeCategory(name, ranges))
      Fail({at, P}, "'" + std::string(name) +
                        "' is no Unicode general category; write one such as L, Lu, Ll, N, Nd, P or Zs");
    into.insert(into.end(), ranges.begin(), ranges.end());
  }

  void ReadQuoted() {
    const std::uint32_t at = P;
    ++P;
    W.Kind = TKind::Quoted;
    for (;;) {
      // Tested before ReadChar, so a bare quote closes the text while an escaped one is taken by
      // ReadChar as a character. The text '' is a valid word with no codes.
      if (P < N && T[P] == '\'') {
        ++P;
        break;
      }
      char32_t c = 0;
      if (!ReadChar(c, false)) Fail({at, P}, "the quoted text is not closed on its line");
      W.Codes.push_back(c);
    }
    W.Range = {at, P};
  }

  void ReadClass() {
    const std::uint32_t at = P;
    ++P;
    bool negated = false;
    // Only a '^' right after '[' negates; further on it is an ordinary character.
    if (P < N && T[P] == '^') {
      negated = true;
      ++P;
    }
    std::vector<TCodeRange> ranges;
    for (;;) {
      if (P < N && T[P] == ']') {
        ++P;
        break;
      }
      // Must come before ReadChar, which knows no '\p' and would fail. For the same reason a
      // category cannot be the upper end of a range.
      if (P + 1 < N && T[P] == '\\' && T[P + 1] == 'p') {
        ReadCategory(P, ranges);
        continue;
      }
      const std::uint32_t itemAt = P;
      char32_t first = 0;
      if (!ReadChar(first, true)) Fail({at, P}, "the class is not closed on its line: write ']'");
      char32_t last = first;
      // A '-' just before ']' is a plain character: [a-z] gives one range, while [a-] gives 'a'
      // and then '-'. A leading '-' is plain too, as it is read as first.
      if (P + 1 < N && T[P] == '-' && T[P + 1] != ']') {
        ++P;
        if (!ReadChar(last, true)) Fail({at, P}, "the class is not closed on its line: write ']'");
        if (last < first)
          Fail({itemAt, P}, "the range '" + std::string(Slice({itemAt, P})) + "' runs backwards");
      }
      ranges.push_back({first, last});
    }
    W.Range = {at, P};
    // The order matters: the items come as written, perhaps overlapping or unsorted, and are
    // normalised before they are complemented. The test for emptiness comes last, so it catches
    // both [] and a negated class that excludes every character.
    NormaliseRanges(ranges);
    if (negated) ranges = Complement(ranges);
    if (ranges.empty()) Fail(W.Range, "the class matches no character");
    W.Kind = TKind::Class;
    W.Ranges = std::move(ranges);
  }

  // Reads one word and leaves P just after it. An unknown character is not an error yet but an
  // Error word with its message, so Recover can pass over it silently; a malformed quoted text,
  // class or category fails right here.
  void Next() {
    W = TWord{};
    W.Kind = TKind::Error;  // until a word is read whole
    SkipBlanks();
    if (P >= N) {
      W.Kind = TKind::End;
      W.Range = {N, N};
      return;
    }
    const std::uint32_t at = P;
    const char c = T[P];
    if (IsWordStart(c)) {
      while (P < N && IsWordChar(T[P])) ++P;
      W.Kind = TKind::Word;
      W.Range = {at, P};
      return;
    }
    if (IsDigit(c)) {
      while (P < N && IsDigit(T[P])) {
        // The cap keeps the product in range however many digits follow, and is still far above
        // MaxCount, so an oversized count is refused later instead of wrapping round.
        W.Number = std::min<std::int64_t>(W.Number * 10 + (T[P] - '0'), 1'000'000'000);
        ++P;
      }
      W.Kind = TKind::Number;
      W.Range = {at, P};
      return;
    }
    if (c == '\'') return ReadQuoted();
    if (c == '[') return ReadClass();
    // Outside a class only '\p' may follow a backslash; any other use falls through to the unknown
    // character below.
    if (c == '\\' && P + 1 < N && T[P + 1] == 'p') {
      ReadCategory(at, W.Ranges);
      NormaliseRanges(W.Ranges);
      W.Kind = TKind::Category;
      W.Range = {at, P};
      return;
    }
    static constexpr struct {
      char Char;
      TKind Kind;
    } Marks[] = {{'=', TKind::Equals}, {';', TKind::Semicolon}, {'|', TKind::Bar},    {'(', TKind::LParen},
                 {')', TKind::RParen}, {'?', TKind::Question},  {'*', TKind::Star},   {'+', TKind::Plus},
                 {'{', TKind::LBrace}, {'}', TKind::RBrace},    {',', TKind::Comma}};
    for (const auto& m : Marks)
      if (m.Char == c) {
        ++P;
        W.Kind = m.Kind;
        W.Range = {at, P};
        return;
      }
    const std::size_t length = Utf8Length(std::string_view(T + P, N - P));
    // Moves past a whole character, so the message does not cut one in half, and past at least one
    // byte when the UTF-8 is invalid, so that reading always makes progress.
    P += static_cast<std::uint32_t>(std::max<std::size_t>(length, 1));
    W.Kind = TKind::Error;
    W.Range = {at, P};
    W.Message = length == 0 ? "this byte is not UTF-8"
                            : "'" + std::string(Slice(W.Range)) + "' has no meaning in the scanner section";
  }

  // Reads the next word; an error word fails the rule at once.
  void Advance() {
    Next();
    if (W.Kind == TKind::Error) Fail(W.Range, W.Message);
  }

  // Compares the exact case, unlike the tests for 'grammar': 'SKIP = ...' is a rule with the name
  // SKIP.
  bool IsWord(std::string_view word) const { return W.Kind == TKind::Word && Slice(W.Range) == word; }

  std::string Found() const {
    if (W.Kind == TKind::End) return "the end of the text";
    return "'" + std::string(Slice(W.Range)) + "'";
  }

  void Expect(TKind kind, const char* what) {
    if (W.Kind != kind) Fail(W.Range, std::string("expected ") + what + " but found " + Found());
  }

  // After an error: on to the word after the next ';', or to the next word
  // that starts a line (a rule usually has a line of its own), or to the
  // 'grammar' that ends the section.
  void Recover() {
    // The word at which the error was found begins before this offset and does not count as a line
    // start below. Without that, recovery could stop on the same word again and make no progress.
    const std::uint32_t from = P;
    for (;;) {
      if (W.Kind == TKind::End) return;
      if (W.Kind == TKind::Word && EqualsIgnoringCase(Slice(W.Range), "grammar")) return;
      // For A = 'a\qb' ; the failure leaves P at b. That word does not start a line, the quote
      // after it opens a text that fails and is dropped, and the first word of the next line is
      // where reading resumes.
      if (W.Kind == TKind::Word && W.Range.Begin >= from && StartsLine(W.Range.Begin)) return;
      const bool semicolon = W.Kind == TKind::Semicolon;
      try {
        Next();
      } catch (const TRuleError&) {
        // A further error inside the rule given up: only the first counts.
        M.Errors.pop_back();
        continue;
      }
      if (semicolon) return;
    }
  }

  // -------------------------------------------------------------------------
  // Rules

  void ReadRule() {
    // Run and Recover fetch a rule's first word with Next, so an unknown character can arrive here
    // unreported.
    if (W.Kind == TKind::Error) Fail(W.Range, W.Message);
    TLexRule rule;
    const std::uint32_t begin = W.Range.Begin;
    if (IsWord("ignorecase")) {
      const TRange word = W.Range;
      Advance();
      Expect(TKind::Semicolon, "';' after 'ignorecase'");
      // Stored before the next word is read, so the option holds even if that word is an error.
      M.IgnoreCase = true;
      M.IgnoreCaseRange = word;
      Advance();
      return;
    }
    if (W.Kind != TKind::Word)
      Fail(W.Range, "expected a rule 'NAME = expression ;', 'skip ...' or 'ignorecase ;' but found " + Found());
    rule.Name = Slice(W.Range);
    rule.NameRange = W.Range;
    // Kept now because Advance replaces W; the word after it then tells a comment rule from a
    // plain 'skip =' rule.
    const bool skip = IsWord("skip");
    Advance();
    if (skip && (IsWord("nested") || IsWord("block"))) {
      rule.Kind = IsWord("nested") ? TLexRule::TKind::Nested : TLexRule::TKind::Block;
      rule.Name = {};
      Advance();
      Expect(TKind::Quoted, "the quoted text that opens the comment");
      rule.Open = W.Codes;
      rule.OpenRange = W.Range;
      Advance();
      Expect(TKind::Quoted, "the quoted text that closes the comment");
      rule.Close = W.Codes;
      rule.CloseRange = W.Range;
      // The scanner's search for the end of a comment needs both texts nonempty: an empty Open of
      // a nested comment would match without moving on, and the loop in TLexRun::Next would not
      // end. An empty Close would end the comment at once.
      if (rule.Open.empty()) Fail(rule.OpenRange, "the text that opens a comment must not be empty");
      if (rule.Close.empty()) Fail(rule.CloseRange, "the text that closes a comment must not be empty");
      Advance();
    } else {
      if (skip) {
        rule.Kind = TLexRule::TKind::Skip;
        rule.Name = {};
      }
      Expect(TKind::Equals, skip ? "'=', 'nested' or 'block' after 'skip'" : "'=' after the rule's name");
      Advance();
      // Only ';' may follow: 'X = end | ...' fails at the '|' in the Expect below.
      if (IsWord("end")) {
        // 'end' stands alone: the token given at the end of the input.
        TLexNode node;
        node.Kind = TLexNode::TKind::End;
        node.Range = W.Range;
        rule.Expression = Add(node);
        Advance();
      } else {
        rule.Expression = ReadChoice(0);
      }
    }
    Expect(TKind::Semicolon, "';' to end the rule");
    rule.Range = {begin, W.Range.End};
    // Only a rule read to its ';' gets here. An abandoned rule leaves its nodes, children and
    // codes in the model, but no rule refers to them. Adding comes before Advance, so a bad word
    // after the ';' does not cost this rule.
    M.Rules.push_back(rule);
    Advance();
  }

  // Returns an index, not a reference, because M.Nodes may move as it grows.
  std::int32_t Add(const TLexNode& node) {
    M.Nodes.push_back(node);
    return static_cast<std::int32_t>(M.Nodes.size() - 1);
  }

  // A list of nodes made into one Choice or Concat (or the one node itself).
  std::int32_t Join(TLexNode::TKind kind, const std::vector<std::int32_t>& items, TRange range) {
    // A single item stays as it is, so no Choice or Concat made here has just one child. The items
    // are gathered first and added in one go because a node's children must lie side by side: for
    // 'a' ('b' 'c') 'd' in an empty model the inner pair takes Children 0 and 1, and the outer
    // node gets First = 2, Count = 3.
    if (items.size() == 1) return items[0];
    TLexNode node;
    node.Kind = kind;
    node.Range = range;
    node.First = static_cast<std::int32_t>(M.Children.size());
    node.Count = static_cast<std::int32_t>(items.size());
    M.Children.insert(M.Children.end(), items.begin(), items.end());
    return Add(node);
  }

  bool StartsAtom() const {
    switch (W.Kind) {
      case TKind::Quoted:
      case TKind::Class:
      case TKind::Category:
      case TKind::LParen: return true;
      // 'grammar' never belongs to an expression, so a missing ';' before it is reported there and
      // the section still ends at the keyword.
      case TKind::Word: return !EqualsIgnoringCase(Slice(W.Range), "grammar");
      default: return false;
    }
  }

  // Binds loosest: 'a' 'b' | 'c' is a Choice of a Concat and a Text. The depth is passed on
  // unchanged, since only parentheses add to it.
  std::int32_t ReadChoice(std::int32_t depth) {
    const std::uint32_t begin = W.Range.Begin;
    std::vector<std::int32_t> alternatives{ReadSequence(depth)};
    while (W.Kind == TKind::Bar) {
      Advance();
      alternatives.push_back(ReadSequence(depth));
    }
    return Join(TLexNode::TKind::Choice, alternatives, {begin, PrevEnd()});
  }

  std::int32_t ReadSequence(std::int32_t depth) {
    const std::uint32_t begin = W.Range.Begin;
    std::vector<std::int32_t> items;
    while (StartsAtom()) items.push_back(ReadPostfix(depth));
    if (items.empty()) {
      // These three words can follow an empty alternative, as in ('a' | ) or A = ;. Anything else,
      // such as a '*' with nothing before it, is an error.
      if (W.Kind == TKind::Bar || W.Kind == TKind::RParen || W.Kind == TKind::Semicolon) {
        // An empty alternative: the empty text.
        TLexNode node;
        node.Kind = TLexNode::TKind::Text;
        node.Range = {begin, begin};
        node.First = static_cast<std::int32_t>(M.Codes.size());
        return Add(node);
      }
      Fail(W.Range, "expected an expression but found " + Found());
    }
    return Join(TLexNode::TKind::Concat, items, {begin, PrevEnd()});
  }

  std::uint32_t PrevEnd() const { return LastEnd; }

  // Each postfix wraps the node built so far, so they stack: 'a'{2}? is an optional Repeat around
  // a Repeat of exactly two.
  std::int32_t ReadPostfix(std::int32_t depth) {
    const std::uint32_t begin = W.Range.Begin;
    std::int32_t node = ReadAtom(depth);
    for (;;) {
      TLexNode repeat;
      repeat.Kind = TLexNode::TKind::Repeat;
      if (W.Kind == TKind::Question) {
        repeat.Min = 0, repeat.Max = 1;
      } else if (W.Kind == TKind::Star) {
        repeat.Min = 0, repeat.Max = TLexNode::Unbounded;
      } else if (W.Kind == TKind::Plus) {
        repeat.Min = 1, repeat.Max = TLexNode::Unbounded;
      } else if (W.Kind == TKind::LBrace) {
        const std::uint32_t brace = W.Range.Begin;
        Advance();
        Expect(TKind::Number, "a count, as in {3} or {1,4}");
        // Clamped to 1001, which fits the 32-bit field and still fails the test against MaxCount:
        // {5000} becomes 1001 and is refused.
        repeat.Min = static_cast<std::int32_t>(std::min<std::int64_t>(W.Number, MaxCount + 1));
        repeat.Max = repeat.Min;
        Advance();
        // {3} keeps Max equal to Min, {1,4} sets both, and {2,} leaves Max unbounded. {,4} has
        // already failed, as the lower count is required.
        if (W.Kind == TKind::Comma) {
          Advance();
          if (W.Kind == TKind::Number) {
            repeat.Max = static_cast<std::int32_t>(std::min<std::int64_t>(W.Number, MaxCount + 1));
            Advance();
          } else {
            repeat.Max = TLexNode::Unbounded;
          }
        }
        Expect(TKind::RBrace, "'}' to close the count");
        const TRange counted{brace, W.Range.End};
        // This test relies on Unbounded not being greater than MaxCount; otherwise {2,} would be
        // refused here.
        if (repeat.Min > MaxCount || repeat.Max > MaxCount)
          Fail(counted, "a count is at most " + std::to_string(MaxCount));
        if (repeat.Max != TLexNode::Unbounded && repeat.Max < repeat.Min)
          Fail(counted, "the count's upper bound is below its lower bound");
      } else {
        return node;
      }
      // Taken before Advance, so the ranges of the enclosing Concat and Choice include the
      // postfix.
      LastEnd = W.Range.End;
      repeat.Range = {begin, W.Range.End};
      repeat.First = static_cast<std::int32_t>(M.Children.size());
      repeat.Count = 1;
      M.Children.push_back(node);
      node = Add(repeat);
      Advance();
    }
  }

  std::int32_t ReadAtom(std::int32_t depth) {
    TLexNode node;
    node.Range = W.Range;
    LastEnd = W.Range.End;
    switch (W.Kind) {
      case TKind::Quoted:
        node.Kind = TLexNode::TKind::Text;
        node.First = static_cast<std::int32_t>(M.Codes.size());
        node.Count = static_cast<std::int32_t>(W.Codes.size());
        M.Codes.insert(M.Codes.end(), W.Codes.begin(), W.Codes.end());
        break;
      case TKind::Class:
      case TKind::Category:
        node.Kind = TLexNode::TKind::Class;
        node.First = static_cast<std::int32_t>(M.Ranges.size());
        node.Count = static_cast<std::int32_t>(W.Ranges.size());
        M.Ranges.insert(M.Ranges.end(), W.Ranges.begin(), W.Ranges.end());
        break;
      case TKind::Word:
        if (IsWord("any")) {
          node.Kind = TLexNode::TKind::Class;
          node.First = static_cast<std::int32_t>(M.Ranges.size());
          // The complement of no ranges is every character, line breaks included, so 'any' needs
          // no node kind of its own.
          const std::vector<TCodeRange> all = Complement({});
          node.Count = static_cast<std::int32_t>(all.size());
          M.Ranges.insert(M.Ranges.end(), all.begin(), all.end());
        } else if (IsWord("end")) {
          Fail(W.Range, "'end' stands alone, as in 'EOI = end ;': it is the end of the input, not a text");
        } else {
          // The name is not looked up here, so a rule may use one that is declared further down;
          // unknown names and circles are found when the plan is built.
          node.Kind = TLexNode::TKind::Name;
          node.Name = Slice(W.Range);
        }
        break;
      case TKind::LParen: {
        const std::uint32_t open = W.Range.Begin;
        // The outermost parenthesis has depth 0, so 1000 levels pass and the 1001st fails. The
        // limit bounds the recursion, and with it the use of the stack.
        if (depth >= MaxDepth)
          Fail(W.Range, "parentheses nest deeper than " + std::to_string(MaxDepth) + " here");
        Advance();
        const std::int32_t inner = ReadChoice(depth + 1);
        Expect(TKind::RParen, "')'");
        LastEnd = W.Range.End;
        Advance();
        // The group is its inner expression, placed from '(' to ')'.
        M.Nodes[static_cast<std::size_t>(inner)].Range = {open, LastEnd};
        // Returns past the shared ending below: the ')' is already consumed and the inner node
        // already added.
        return inner;
      }
      default:
        Fail(W.Range, "expected an expression but found " + Found());
    }
    Advance();
    return Add(node);
  }

  const TSourceText& Text;
  const char* T;
  std::uint32_t N;
  // The offset of the next unread byte, just past W once a word has been read.
  std::uint32_t P;
  TLexModel& M;
  TWord W;
  // The end of the last atom or postfix taken. W is by then the word after it, so an expression's
  // end cannot be read from W.
  std::uint32_t LastEnd = 0;
};

}  // namespace

// Expects begin <= end. Blanks and comment lines after the word are passed over, so a quote on a
// later line still makes it a token; the end of the text or any other character makes it a
// section.
bool OpensScannerSection(const TSourceText& text, std::uint32_t begin, std::uint32_t end) {
  const std::string& t = text.Bytes();
  if (end > t.size() || !EqualsIgnoringCase(std::string_view(t).substr(begin, end - begin), "scanner")) return false;
  // What follows, past blanks and comment lines: a literal makes the word a token.
  std::uint32_t p = end;
  const auto startsLine = [&](std::uint32_t offset) {
    for (std::uint32_t q = offset; q > 0; --q) {
      const char c = t[q - 1];
      if (c == '\r' || c == '\n') return true;
      if (static_cast<unsigned char>(c) > 32) return false;
    }
    return true;
  };
  while (p < t.size()) {
    const char c = t[p];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++p;
    } else if (c == '/' && p + 1 < t.size() && t[p + 1] == '/' && startsLine(p)) {
      while (p < t.size() && t[p] != '\r' && t[p] != '\n') ++p;
    } else {
      return c != '\'';
    }
  }
  return true;
}

// The model is returned even when errors were found; its Rules then hold the ones that could be
// read whole.
std::unique_ptr<TLexModel> ReadLexSection(const TSourceText& text, std::uint32_t begin) {
  auto model = std::make_unique<TLexModel>();
  TSectionReader(text, begin, *model).Run();
  return model;
}
