#include "DiagnosticFormat.h"

#include <algorithm>
#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "JsonText.h"
#include "Manual.h"
#include "Paths.h"
#include "Stack.h"

namespace {

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------
// Places: a finding's range as lines and columns.

// A range resolved against the text: the first byte's line and column, and
// the last byte's (inclusive; the first again for an empty range).
struct TSpan {
  TLineColumn Start;
  TLineColumn Last;
  bool Empty = true;
};

TSpan Resolve(const TSourceText& source, TRange range) {
  const auto size = static_cast<std::uint32_t>(source.Bytes().size());
  const std::uint32_t begin = std::min(range.Begin, size);
  const std::uint32_t end = std::min(std::max(range.Begin, range.End), size);
  TSpan span;
  span.Start = source.Position(begin);
  span.Empty = end <= begin;
  span.Last = span.Empty ? span.Start : source.Position(end - 1);
  return span;
}

// ---------------------------------------------------------------------------
// Text.

// GCC's colours (its default GCC_COLORS): the escape that starts each, and
// the one that ends any of them.
constexpr std::string_view ColorLocus = "\033[01m\033[K";
constexpr std::string_view ColorError = "\033[01;31m\033[K";
constexpr std::string_view ColorWarning = "\033[01;35m\033[K";
constexpr std::string_view ColorNote = "\033[01;36m\033[K";
constexpr std::string_view ColorCaret = "\033[01;32m\033[K";
constexpr std::string_view ColorEnd = "\033[m\033[K";

// Excerpts of ranges longer than this show their first lines, a "..."
// line and their last line, so that the output stays in proportion to the
// findings, not to the size of what they cover.
constexpr std::int32_t MaxExcerptLines = 4;

std::string_view SeverityName(TSeverity severity) {
  switch (severity) {
    case TSeverity::Error: return "error";
    case TSeverity::Warning: return "warning";
    case TSeverity::Note: return "note";
  }
  return "error";
}

std::string_view SeverityColor(TSeverity severity) {
  switch (severity) {
    case TSeverity::Error: return ColorError;
    case TSeverity::Warning: return ColorWarning;
    case TSeverity::Note: return ColorNote;
  }
  return ColorError;
}

// The option as the command line writes it: "-Wfirst-follow", or
// "-Werror=first-follow" for a warning that was made an error.
std::string OptionFlag(const TDiagnostic& d) {
  if (!d.Warning) return "";
  return (d.Severity == TSeverity::Error ? "-Werror=" : "-W") + std::string(d.Option());
}

std::string ExampleText(const std::vector<std::string>& example) {
  std::string text;
  for (const std::string& token : example) {
    if (!text.empty()) text += ' ';
    text += token;
  }
  return text;
}

// A line longer than LongLine characters (a UTF-8 sequence is one
// character, any other byte is one on its own) is shown as Window of them
// around its marks, with LeftOut where text was left out, so that a
// finding's text stays in proportion to what it says and not to the length
// of its line (a generated grammar may hold a production of thousands of
// alternatives on one line). When the marks run longer than the window, it
// shows WindowContext characters before them.
constexpr std::size_t LongLine = 200;
constexpr std::size_t Window = 160;
constexpr std::size_t WindowContext = 16;
constexpr std::string_view LeftOut = "...";

// The length of the character at text[i].
std::size_t CharLength(std::string_view text, std::size_t i) { return std::max<std::size_t>(Utf8Length(text, i), 1); }

// The start of the character that holds byte i; i itself when it starts
// one or lies past the text. (A byte that is no UTF-8 continuation byte
// always starts a character; a continuation byte belongs to the well-formed
// sequence that covers it, if any, else stands alone.)
std::size_t CharStart(std::string_view text, std::size_t i) {
  const auto continuation = [&](std::size_t k) { return (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80; };
  if (i >= text.size() || !continuation(i)) return i;
  for (std::size_t k = 1; k <= 3 && k <= i; ++k)
    if (!continuation(i - k)) return Utf8Length(text, i - k) > k ? i - k : i;
  return i;
}

bool IsLongLine(std::string_view text) {
  if (text.size() <= LongLine) return false;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); i += CharLength(text, i))
    if (++chars > LongLine) return true;
  return false;
}

// The bytes [Begin, End) of a line that its excerpt shows.
struct TShown {
  std::size_t Begin = 0;
  std::size_t End = 0;
};

// The whole of a short line; of a long one, the window that starts with
// some of what comes before the first mark (at byte first, 0-based; the
// line's length for the point past its end) and holds as much of the marks
// (up to byte last) as it can. The work is in proportion to the window,
// not to the line.
TShown ShownPart(std::string_view text, std::size_t first, std::size_t last) {
  if (!IsLongLine(text)) return {0, text.size()};
  const std::size_t anchor = CharStart(text, std::min(first, text.size()));
  std::size_t marked = 0;
  for (std::size_t i = anchor; i <= last && i < text.size() && marked < Window; i += CharLength(text, i)) ++marked;
  const std::size_t before = (Window - std::min(marked, Window - 2 * WindowContext)) / 2;
  TShown shown{anchor, anchor};
  for (std::size_t n = 0; n < before && shown.Begin > 0; ++n) shown.Begin = CharStart(text, shown.Begin - 1);
  std::size_t n = 0;
  for (std::size_t i = shown.Begin; i < anchor; i += CharLength(text, i)) ++n;
  for (; n < Window && shown.End < text.size(); ++n) shown.End += CharLength(text, shown.End);
  // Near the end of the line, the window takes more of what comes before.
  for (; n < Window && shown.Begin > 0; ++n) shown.Begin = CharStart(text, shown.Begin - 1);
  return shown;
}

// Appends the text of findings to Out.
class TTextWriter {
public:
  TTextWriter(const TSourceText* source, const std::string& file, bool color, std::string& out)
      : Source(source), File(file), Color(color), Out(out) {}

  void Diagnostic(const TDiagnostic& d) {
    const bool placed = d.HasRange && Source != nullptr;
    TSpan span;
    if (placed) span = Resolve(*Source, d.Range);
    const std::string_view flag = !d.Warning ? "" : d.Severity == TSeverity::Error ? "-Werror=" : "-W";
    Header(placed ? &span : nullptr, d.Severity, d.Message(), flag, d.Option());
    if (placed) Excerpt(span);
    for (const TNote& note : d.Notes()) {
      TSpan noteSpan;
      if (Source != nullptr) noteSpan = Resolve(*Source, note.Range);
      Header(Source != nullptr ? &noteSpan : nullptr, TSeverity::Note, note.Message, "", "");
      if (Source != nullptr) Excerpt(noteSpan);
    }
    if (!d.Example().empty())
      Header(placed ? &span : nullptr, TSeverity::Note, "an input that reaches the conflict: " + ExampleText(d.Example()),
             "", "");
  }

private:
  void StartPaint(std::string_view color) {
    if (Color) Out += color;
  }
  void EndPaint() {
    if (Color) Out += ColorEnd;
  }

  // FILE:LINE:COL: severity: message [-Woption]
  void Header(const TSpan* span, TSeverity severity, std::string_view message, std::string_view flag,
              std::string_view option) {
    StartPaint(ColorLocus);
    Out += File;
    Out += ':';
    if (span != nullptr) {
      AppendJsonNumber(Out, span->Start.Line);
      Out += ':';
      AppendJsonNumber(Out, span->Start.Column);
      Out += ':';
    }
    EndPaint();
    Out += ' ';
    StartPaint(SeverityColor(severity));
    Out += SeverityName(severity);
    Out += ": ";
    EndPaint();
    Out += message;
    if (!flag.empty()) {
      Out += " [";
      StartPaint(SeverityColor(severity));
      Out += flag;
      Out += option;
      EndPaint();
      Out += ']';
    }
    Out += '\n';
  }

  // The lines of the span, each with its marks: "^" under the first byte,
  // "~" under the rest of the range on that line.
  void Excerpt(const TSpan& span) {
    const std::int32_t first = span.Start.Line;
    const std::int32_t last = span.Last.Line;
    std::size_t width = 5;
    for (std::int32_t n = last; n >= 100000; n /= 10) ++width;
    for (std::int32_t line = first; line <= last; ++line) {
      if (last - first + 1 > MaxExcerptLines && line == first + MaxExcerptLines - 2) {
        Out.append(width - 3, ' ');
        Out += "... |\n";
        line = last - 1;
        continue;
      }
      ExcerptLine(span, line, width);
    }
  }

  // The 1-based column of the first byte of a line that is not indentation
  // (past the line when there is none). The last line asked about is kept:
  // the lines of a range that ends inside a long run of blanks are asked
  // about by every finding around it.
  std::int32_t FirstNonBlank(std::int32_t line, std::string_view text) {
    if (line != BlankLine) {
      std::size_t i = 0;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      BlankLine = line;
      BlankEnd = static_cast<std::int32_t>(i) + 1;
    }
    return BlankEnd;
  }

  void ExcerptLine(const TSpan& span, std::int32_t line, std::size_t width) {
    const std::string_view text = Source->Line(line);
    const auto length = static_cast<std::int32_t>(text.size());
    // The byte columns marked on this line, [from, to], 1-based; the column
    // just past the end of the line can be marked too (a point after the
    // last token, a range that takes in the line break). A range starts at
    // its first byte; on the lines after that, the marks start at the first
    // byte that is not indentation.
    const std::int32_t caretColumn = line == span.Start.Line ? std::min(span.Start.Column, length + 1) : 0;
    const std::int32_t from = line == span.Start.Line ? caretColumn : FirstNonBlank(line, text);
    // The marks end at the range's last byte, but not under the line break
    // unless the range starts there.
    std::int32_t to = line == span.Last.Line ? span.Last.Column : length;
    if (span.Empty) to = from;
    to = std::min(to, std::max(length, from));

    const TShown shown = ShownPart(text, static_cast<std::size_t>(from - 1),
                                   static_cast<std::size_t>(std::max(from, to) - 1));
    const bool cutBefore = shown.Begin > 0;
    const bool cutAfter = shown.End < text.size();
    const std::string number = std::to_string(line);
    Out.append(width - number.size(), ' ');
    Out += number;
    Out += " |";
    if (!text.empty()) {
      Out += ' ';
      if (cutBefore) Out += LeftOut;
      const std::size_t at = Out.size();
      Out.append(text.substr(shown.Begin, shown.End - shown.Begin));
      std::replace(Out.begin() + static_cast<std::ptrdiff_t>(at), Out.end(), '\t', ' ');
      if (cutAfter) Out += LeftOut;
    }
    Out += '\n';
    if (from > to) return;

    // One cell per character, and one past the end of the line; the marks
    // start at the cell of "from". Marks that go on past a cut end under
    // its mark.
    Out.append(width, ' ');
    Out += " | ";
    if (cutBefore) Out.append(LeftOut.size(), ' ');
    const std::size_t stop = cutAfter ? shown.End : text.size() + 1;
    bool marking = false;
    for (std::size_t begin = shown.Begin; begin < stop;) {
      const std::size_t end = begin < text.size() ? begin + CharLength(text, begin) : begin + 1;
      const auto colBegin = static_cast<std::int32_t>(begin) + 1;
      const auto colEnd = static_cast<std::int32_t>(end);  // inclusive
      if (colEnd < from) {
        Out += ' ';
      } else if (colBegin <= to) {
        if (!marking) StartPaint(ColorCaret);
        marking = true;
        Out += caretColumn >= colBegin && caretColumn <= colEnd ? '^' : '~';
      } else {
        break;
      }
      begin = end;
    }
    if (cutAfter && to > static_cast<std::int32_t>(shown.End)) {
      if (!marking) StartPaint(ColorCaret);
      marking = true;
      Out.append(LeftOut.size(), '~');
    }
    if (marking) EndPaint();
    Out += '\n';
  }

  const TSourceText* Source;
  const std::string& File;
  bool Color;
  std::string& Out;
  std::int32_t BlankLine = 0;
  std::int32_t BlankEnd = 1;
};

// ---------------------------------------------------------------------------
// GCC's JSON.
//
// The JSON of the findings is appended as text, in the very bytes of the
// JSON library's compact dump (which writes the rest of a SARIF log): a
// finding costs its own few bytes, with no tree of values to build.

// Compact, with bytes that are not UTF-8 as U+FFFD.
std::string Dump(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

// {"caret":{"file":..,"line":..,"column":..},"finish":{..}}; file is in
// JSON already.
void AppendGccLocation(std::string& out, const TSourceText& source, std::string_view file, TRange range) {
  const TSpan span = Resolve(source, range);
  const auto point = [&](TLineColumn at) {
    out += R"({"file":)";
    out += file;
    out += R"(,"line":)";
    AppendJsonNumber(out, at.Line);
    out += R"(,"column":)";
    AppendJsonNumber(out, at.Column);
    out += '}';
  };
  out += R"({"caret":)";
  point(span.Start);
  if (!span.Empty) {
    out += R"(,"finish":)";
    point(span.Last);
  }
  out += '}';
}

void AppendGccDiagnostic(std::string& out, const TDiagnostic& d, const TSourceText* source, std::string_view file) {
  out += R"({"kind":)";
  AppendJsonString(out, SeverityName(d.Severity));
  out += R"(,"message":)";
  AppendJsonString(out, d.Message());
  if (d.Warning) {
    out += R"(,"option":)";
    AppendJsonString(out, OptionFlag(d));
  }
  out += R"(,"locations":[)";
  if (d.HasRange && source != nullptr) AppendGccLocation(out, *source, file, d.Range);
  out += R"(],"children":[)";
  bool first = true;
  for (const TNote& note : d.Notes()) {
    if (!first) out += ',';
    first = false;
    out += R"({"kind":"note","message":)";
    AppendJsonString(out, note.Message);
    out += R"(,"locations":[)";
    if (source != nullptr) AppendGccLocation(out, *source, file, note.Range);
    out += "]}";
  }
  out += ']';
  if (!d.Example().empty()) {
    out += R"(,"example":)";
    AppendJsonStrings(out, d.Example());
  }
  out += '}';
}

// Text on its way to a stream, sent in pieces of about a megabyte: a
// report takes no more memory for a million findings than for a thousand.
class TBufferedOut {
public:
  explicit TBufferedOut(std::ostream& out) : Out(out) {}
  TBufferedOut(const TBufferedOut&) = delete;
  TBufferedOut& operator=(const TBufferedOut&) = delete;

  // The text not yet sent, to append to; then Sent.
  std::string& Text() { return Buffer; }
  void Sent() {
    if (Buffer.size() >= PieceBytes) Flush();
  }
  void Flush() {
    Out.write(Buffer.data(), static_cast<std::streamsize>(Buffer.size()));
    Buffer.clear();
  }

private:
  static constexpr std::size_t PieceBytes = std::size_t{1} << 20;
  std::ostream& Out;
  std::string Buffer;
};

// ---------------------------------------------------------------------------
// SARIF.

struct TRuleText {
  std::string_view Name;
  std::string_view Short;
  std::string_view Full;
};

// What each warning looks for, for the rule descriptions of a SARIF log.
constexpr std::array<TRuleText, 11> RuleTexts = {{
    {"first-first", "Two alternatives can start with the same token.",
     "Two alternatives of a choice can start with the same token, so the generated parser, which looks one token "
     "ahead, always takes the first of them."},
    {"first-follow", "An optional or repeated part can start with a token that may also follow it.",
     "An optional or repeated part can start with a token that may also follow it, so the generated parser always "
     "enters the part on that token and never goes on past it."},
    {"empty-loop", "A repeated part can match the empty input.",
     "The body of a repetition can match the empty input, so the repetition can go round without reading a token."},
    {"unreachable", "A production cannot be reached from the start production.",
     "No derivation from the start production uses this production; its parsing function is never called."},
    {"unused-token", "A declared token is not used by any production.",
     "The token is declared but no production uses it, so the generated parser never expects it."},
    {"duplicate", "Something is given more than once.",
     "The same declaration or alternative is given more than once; only one of them has an effect."},
    {"nonterminating", "A production cannot derive any finite input.",
     "Every derivation of the production goes on without end, so no input can complete it."},
    {"missing-label", "A choice has an alternative that no token selects.",
     "An alternative of a choice gets no token to select it, so the generated parser can never take it."},
    {"node-count", "A production needs more child-node variables than the generated functions have.",
     "A production builds more child nodes than the number of child-node variables per function (-n) allows."},
    {"pascal-name", "A token or production has a name that the generated Pascal code cannot carry.",
     "The name is a reserved word of Object Pascal, hides a word that the generated code writes, means something "
     "else inside the parser's functions, or differs from another name only in letter case, which Pascal ignores; "
     "Free Pascal refuses the generated parser."},
    {"plus-means-optional", "A '( ... )+' group means zero or one, not one or more.",
     "In this grammar notation '( ... )+' means zero or one, like '( ... )?': the generated parser takes the group "
     "at most once. For one or more, write the group once and then as a loop: x ( x )*."},
}};

Json RuleDescriptor(std::string_view option, const std::string& manual) {
  std::string shortText = "Warning -W" + std::string(option) + ".";
  std::string fullText = shortText;
  for (const TRuleText& r : RuleTexts) {
    if (r.Name == option) {
      shortText = r.Short;
      fullText = r.Full;
    }
  }
  Json rule{{"id", option},
            {"name", option},
            {"shortDescription", {{"text", shortText}}},
            {"fullDescription", {{"text", fullText}}},
            {"help", {{"text", fullText + " Turn it off with -Wno-" + std::string(option) + "."}}}};
  if (const std::string link = ManualLink(manual, option); !link.empty()) rule["helpUri"] = link;
  rule["defaultConfiguration"] = {{"level", "warning"}};
  return rule;
}

// The 1-based columns in code points of 1-based byte columns of lines. A
// line longer than StepBytes keeps, once asked about, the code points
// before a character at every StepBytes of it, so that no column costs a
// longer walk than that, however many findings a long line has.
class TCodePointColumns {
public:
  explicit TCodePointColumns(const TSourceText& source) : Source(source) {}

  std::int32_t Column(TLineColumn at) {
    const std::string_view text = Source.Line(at.Line);
    const auto byteIndex = static_cast<std::size_t>(at.Column - 1);
    std::size_t i = 0;
    std::int32_t column = 1;
    if (text.size() > StepBytes) {
      const std::vector<TStep>& steps = StepsOf(at.Line, text);
      std::size_t k = std::min(byteIndex, text.size()) / StepBytes;
      if (k > 0 && steps[k].Byte > byteIndex) --k;
      if (const TStep& step = steps[k]; step.Byte <= byteIndex) {
        i = step.Byte;
        column += step.CodePoints;
      }
    }
    for (; i < text.size() && i < byteIndex; i += CharLength(text, i)) ++column;
    // Past the end of the line (the line break itself, or beyond): a column
    // per byte, as the text has no characters there.
    if (byteIndex > text.size()) column += static_cast<std::int32_t>(byteIndex - text.size());
    return column;
  }

private:
  static constexpr std::size_t StepBytes = 1024;
  // The first character that starts at or after a multiple of StepBytes,
  // and the code points before it.
  struct TStep {
    std::size_t Byte;
    std::int32_t CodePoints;
  };

  const std::vector<TStep>& StepsOf(std::int32_t line, std::string_view text) {
    auto [it, added] = Steps.try_emplace(line);
    if (!added) return it->second;
    std::vector<TStep>& steps = it->second;
    std::int32_t codePoints = 0;
    for (std::size_t i = 0; i < text.size(); i += CharLength(text, i), ++codePoints)
      if (i >= steps.size() * StepBytes) steps.push_back({i, codePoints});
    steps.push_back({text.size(), codePoints});
    return steps;
  }

  const TSourceText& Source;
  std::unordered_map<std::int32_t, std::vector<TStep>> Steps;
};

// "physicalLocation":{"artifactLocation":{"uri":..},"region":{..}}, with
// the region when there are a text and a range; uri is in JSON already.
void AppendSarifPhysical(std::string& out, std::string_view uri, const TSourceText* source, const TRange* range,
                         TCodePointColumns* columns) {
  out += R"("physicalLocation":{"artifactLocation":{"uri":)";
  out += uri;
  out += '}';
  if (source != nullptr && range != nullptr) {
    const TSpan span = Resolve(*source, *range);
    const std::int32_t startColumn = columns->Column(span.Start);
    const std::int32_t endColumn = span.Empty ? startColumn : columns->Column(span.Last) + 1;
    out += R"(,"region":{"startLine":)";
    AppendJsonNumber(out, span.Start.Line);
    out += R"(,"startColumn":)";
    AppendJsonNumber(out, startColumn);
    out += R"(,"endLine":)";
    AppendJsonNumber(out, span.Last.Line);
    out += R"(,"endColumn":)";
    AppendJsonNumber(out, endColumn);
    out += '}';
  }
  out += '}';
}

}  // namespace

namespace {

// The text of findings is written in rounds of this many; from
// TextInHalvesFrom findings on, the second half of a round is written on a
// thread of its own (each finding's text depends on nothing but itself)
// while the first half is written and sent. The helper recurses nowhere, so
// the usual stack will do.
constexpr std::size_t TextRound = 8192;
constexpr std::size_t TextInHalvesFrom = 4096;
constexpr std::size_t TextHelperStackBytes = std::size_t{8} << 20;
constexpr std::size_t TextPieceBytes = std::size_t{1} << 20;

void Send(std::ostream& out, const std::string& text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Writes the text of the findings into out, or, with to, sends it there in
// pieces of about TextPieceBytes as it goes.
void WriteText(std::span<const TDiagnostic> diagnostics, const TSourceText* source, const std::string& file, bool color,
               std::string& out, std::ostream* to = nullptr) {
  out.clear();
  TTextWriter writer(source, file, color, out);
  for (const TDiagnostic& d : diagnostics) {
    writer.Diagnostic(d);
    if (to != nullptr && out.size() >= TextPieceBytes) {
      Send(*to, out);
      out.clear();
    }
  }
  if (to != nullptr) Send(*to, out);
}

template <class T>
std::string WriteToString(const T& write) {
  std::ostringstream out;
  write(out);
  return std::move(out).str();
}

}  // namespace

void WriteDiagnosticsText(std::ostream& out, const TDiagnostics& diagnostics, const TSourceText* source,
                          const std::string& file, bool color) {
  const std::span<const TDiagnostic> all(diagnostics);
  // The two halves' texts; their room serves every round.
  std::string first, second;
  for (std::size_t at = 0; at < all.size(); at += TextRound) {
    const std::span<const TDiagnostic> round = all.subspan(at, std::min(TextRound, all.size() - at));
    const std::size_t half = round.size() >= TextInHalvesFrom ? round.size() / 2 : round.size();
    const auto firstHalf = [&] { WriteText(round.first(half), source, file, color, first, &out); };
    if (half == round.size()) {
      firstHalf();
      continue;
    }
    RunBoth(firstHalf, [&] { WriteText(round.subspan(half), source, file, color, second); }, TextHelperStackBytes);
    Send(out, second);
  }
}

void WriteDiagnosticsJson(std::ostream& out, const TDiagnostics& diagnostics, const TSourceText* source,
                          const std::string& file) {
  std::string fileJson;
  AppendJsonString(fileJson, file);
  TBufferedOut json(out);
  json.Text() += '[';
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    if (i > 0) json.Text() += ',';
    AppendGccDiagnostic(json.Text(), diagnostics[i], source, fileJson);
    json.Sent();
  }
  json.Text() += "]\n";
  json.Flush();
}

void WriteDiagnosticsSarif(std::ostream& out, const TDiagnostics& diagnostics, const TSourceText* source,
                           const std::string& file, const std::string& manual) {
  const std::string uri = SarifArtifactUri(file);
  std::string uriJson;
  AppendJsonString(uriJson, uri);
  std::unique_ptr<TCodePointColumns> columns;
  if (source != nullptr) columns = std::make_unique<TCodePointColumns>(*source);

  // One rule per warning option, in the order of first use.
  std::vector<std::string_view> options;
  for (const TDiagnostic& d : diagnostics)
    if (d.Warning && std::find(options.begin(), options.end(), d.Option()) == options.end())
      options.push_back(d.Option());
  Json rules = Json::array();
  for (std::string_view option : options) rules.push_back(RuleDescriptor(option, manual));
  const Json tool{{"driver", {{"name", "korvanec"}, {"version", "1.0"}, {"rules", std::move(rules)}}}};

  // The log, with its results written one at a time.
  TBufferedOut sarif(out);
  std::string& text = sarif.Text();
  text += R"({"$schema":"https://json.schemastore.org/sarif-2.1.0.json","version":"2.1.0","runs":[{"tool":)";
  text += Dump(tool);
  text += R"(,"columnKind":"unicodeCodePoints","results":[)";
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    const TDiagnostic& d = diagnostics[i];
    if (i > 0) text += ',';
    text += '{';
    if (d.Warning) {
      text += R"("ruleId":)";
      AppendJsonString(text, d.Option());
      text += R"(,"ruleIndex":)";
      AppendJsonNumber(text, std::find(options.begin(), options.end(), d.Option()) - options.begin());
      text += ',';
    }
    text += R"("level":)";
    AppendJsonString(text, SeverityName(d.Severity));
    text += R"(,"message":{"text":)";
    AppendJsonString(text, d.Message());
    text += R"(},"locations":[)";
    if (!uri.empty()) {
      text += '{';
      AppendSarifPhysical(text, uriJson, source, d.HasRange ? &d.Range : nullptr, columns.get());
      text += '}';
    }
    text += ']';
    if (!d.Notes().empty()) {
      text += R"(,"relatedLocations":[)";
      std::int64_t id = 1;
      for (const TNote& note : d.Notes()) {
        if (id > 1) text += ',';
        text += R"({"id":)";
        AppendJsonNumber(text, id++);
        if (!uri.empty()) {
          text += ',';
          AppendSarifPhysical(text, uriJson, source, &note.Range, columns.get());
        }
        text += R"(,"message":{"text":)";
        AppendJsonString(text, note.Message);
        text += "}}";
      }
      text += ']';
    }
    if (!d.Example().empty()) {
      text += R"(,"properties":{"example":)";
      AppendJsonStrings(text, d.Example());
      text += '}';
    }
    text += '}';
    sarif.Sent();
  }
  text += "]}]}\n";
  sarif.Flush();
}

std::string FormatDiagnosticsText(const TDiagnostics& diagnostics, const TSourceText* source, const std::string& file,
                                  bool color) {
  return WriteToString([&](std::ostream& out) { WriteDiagnosticsText(out, diagnostics, source, file, color); });
}

std::string FormatDiagnosticsJson(const TDiagnostics& diagnostics, const TSourceText* source, const std::string& file) {
  return WriteToString([&](std::ostream& out) { WriteDiagnosticsJson(out, diagnostics, source, file); });
}

std::string FormatDiagnosticsSarif(const TDiagnostics& diagnostics, const TSourceText* source,
                                   const std::string& file, const std::string& manual) {
  return WriteToString([&](std::ostream& out) { WriteDiagnosticsSarif(out, diagnostics, source, file, manual); });
}

std::string SarifArtifactUri(const std::string& path) { return PathUri(path); }
