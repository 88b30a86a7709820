/*
 * Lays out railroad diagrams of productions and scanner rules as plain geometry, then writes them
 * as SVG or as one HTML page. A layout hands out row widths from the outside in, measures from the
 * inside out, and places from the outside in; each pass reads what the one before stored, so their
 * order is fixed. Rails, boxes, frames and marks collect in a TDiagram, which DiagramSvg turns
 * into markup without measuring again. Names from FileNames serve as file names, link targets and
 * page anchors alike, so links work only when both ends take them from there.
 */
#include "Diagram.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Grammar.h"
#include "LexModel.h"
#include "Source.h"

namespace {

// The measures of the picture, in pixels.
constexpr double Radius = 10;  // of every turn of a rail
constexpr double BoxHeight = 26;
constexpr double BoxPad = 10;  // between a box's text and its sides
constexpr double MinBoxWidth = 30;
constexpr double Gap = 14;     // the rail between two items of a row
constexpr double VGap = 10;    // between things stacked
constexpr double Margin = 14;  // around the whole picture
constexpr double Lead = 16;    // the rail between an end mark and the body
constexpr double BarGap = 4;   // between the two bars of an end mark
constexpr double BarHalf = 9;  // half the height of a bar
constexpr double ArrowHalf = DiagramArrowHalf;
constexpr double ArrowLength = DiagramArrowLength;
constexpr double FramePad = 6;  // between a frame and what it holds
// An estimate, as notes are set in a proportional font; the monospaced box labels are measured in
// columns instead.
constexpr double NoteCharWidth = 6.4;
constexpr double NoteLine = 15;  // the room of a note above a frame
constexpr double TitleCharWidth = 9.5;
constexpr double MinWrapWidth = 240;
constexpr double WrapStep = 40;  // what a level of nesting takes from the width allowed
constexpr std::size_t MaxLabel = 40;
constexpr std::size_t MaxTip = 200;
// In bytes, and counted before a number such as "--2" is added, so a finished name can be a little
// longer.
constexpr std::size_t MaxFileName = 120;

constexpr std::string_view PlusNote = "+ taken at most once";
constexpr std::string_view HandNote = "$ written by hand";

// A negative index becomes a huge one, so a test such as Ix(i) >= size() refuses it too. Where Ix
// indexes directly, the caller must already know the index is in range.
std::size_t Ix(std::int32_t i) { return static_cast<std::size_t>(i); }

// ---------------------------------------------------------------------------
// Text

// Decodes one character of UTF-8 at s[i]; an invalid byte is U+FFFD of length 1.
char32_t Decode(std::string_view s, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  length = 1;
  if (b < 0x80) return b;
  std::size_t n = 0;
  char32_t cp = 0;
  // These bound the second byte alone; later bytes may be anything from 80 to BF. The narrower
  // bounds refuse overlong forms (after E0 and F0), surrogates (after ED) and values past 10FFFF
  // (after F4).
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 1;
    cp = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 2;
    cp = b & 0x0Fu;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 3;
    cp = b & 0x07u;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0xFFFD;
  }
  // The subtraction cannot wrap as long as i is inside s, which the caller must ensure.
  if (n > s.size() - i - 1) return 0xFFFD;  // cut short by the end
  for (std::size_t k = 1; k <= n; ++k) {
    const unsigned char c = byte(i + k);
    // length is still 1 here, so the caller goes on with the very next byte: E2 41 gives U+FFFD
    // and then "A", and the letter is not swallowed with the broken sequence.
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return 0xFFFD;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  length = n + 1;
  return cp;
}

// Does not check cp: Decode yields neither surrogates nor values past 10FFFF, and the replacements
// made in DiagramText are in range. U+2421, for example, comes out as E2 90 A1.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// How many columns a character takes in a monospaced font.
double Columns(char32_t cp) {
  // Combining marks and zero-width characters are drawn on or between their neighbours and add no
  // width.
  if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x200B && cp <= 0x200F)) return 0;
  // Wide East Asian characters and emoji fill two columns. Without this a box with such a label
  // would be drawn too narrow for its text.
  if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
      (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) || (cp >= 0x1F900 && cp <= 0x1F9FF) ||
      (cp >= 0x20000 && cp <= 0x3FFFD))
    return 2;
  return 1;
}

// For text and for attributes in double quotes.
void AppendEscaped(std::string& out, std::string_view text) {
  // Bytes are copied in runs, not one by one. For "a<b" the loop appends "a" and the entity, sets
  // plain to 2, and the append after the loop brings "b".
  std::size_t plain = 0;  // the start of the run of bytes that need no escaping
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      default:
        // Goes on with the for loop, past the copying below. The bytes of a multi-byte UTF-8
        // character end here too, since none of them equals an ASCII character.
        continue;
    }
    out.append(text, plain, i - plain);
    out += entity;
    plain = i + 1;
  }
  out.append(text, plain, std::string_view::npos);
}

// Text for the page: shown safely, then escaped.
void AppendText(std::string& out, std::string_view bytes, std::size_t maxChars = SIZE_MAX) {
  // The text is cut before it is escaped, so maxChars counts characters as the reader sees them
  // and the cut cannot fall inside an entity.
  AppendEscaped(out, DiagramText(bytes, maxChars));
}

// A coordinate: one decimal at most, no trailing ".0".
void AppendNumber(std::string& out, double v) {
  // Infinity and NaN have no form as an SVG number, and rounding them to an integer has no defined
  // value.
  if (!std::isfinite(v)) v = 0;
  // Working in whole tenths keeps the output short: 12.34 becomes 123 and prints as 12.3, while 13
  // becomes 130, has no remainder, and prints as 13.
  const long long tenths = std::llround(v * 10);
  const long long whole = tenths / 10;
  const long long part = tenths % 10;
  // Between -1 and 0 the whole part is 0 and would lose the sign: -0.3 gives tenths -3, whole 0
  // and part -3, so the minus is written by hand.
  if (tenths < 0 && whole == 0) out += '-';
  out += std::to_string(whole);
  if (part != 0) {
    out += '.';
    out += static_cast<char>('0' + (part < 0 ? -part : part));
  }
}

// ---------------------------------------------------------------------------
// Layout

// The room of an item around its entry: the rail enters at the left edge at
// height 0; Up and Down reach above and below it; the rail leaves at the right
// edge, Drop below where it entered (a wrapped sequence ends lower).
struct TExtent {
  double W = 0, Up = 0, Down = 0, Drop = 0;
};

// A row of a sequence: its elements, its extent, and where it enters and
// where the rail that returns under it runs, below the sequence's entry.
struct TRow {
  std::int32_t First = 0, Count = 0;  // of the sequence's elements
  TExtent Size;
  double Y = 0;
  // Stays 0 in the last row, which has no rail running back under it.
  double Return = 0;
};

// Lays count items out in rows no wider than budget, each row turning down
// into the next at the left: the rows go to the end of rows (from firstRow,
// rowCount of them), and the answer is the extent of them all. extentOf(i)
// gives the extent of item i.
template <typename TExtentOf>
TExtent LayRows(std::int32_t count, double budget, const TExtentOf& extentOf, std::vector<TRow>& rows,
                std::int32_t& firstRow, std::int32_t& rowCount) {
  // An index and not a pointer, because rows is shared by many sequences and may move as it grows.
  firstRow = static_cast<std::int32_t>(rows.size());
  TRow row;
  for (std::int32_t i = 0; i < count; ++i) {
    const TExtent e = extentOf(i);
    // Asking for row.Count > 0 lets an item wider than the budget have a row of its own instead of
    // leaving an empty row before it. With a budget of 240, two items of 120 need 120 + 14 + 120 =
    // 254, so the second starts a new row.
    if (row.Count > 0 && row.Size.W + Gap + e.W > budget) {
      rows.push_back(row);
      row = TRow{};
    }
    if (row.Count == 0) row.First = i;
    // Each item enters where the one before left. If the row has already dropped by 40, a box
    // reaching 13 up and 13 down spans -27 to 53 from the row's entry, so it adds to Down and not
    // to Up.
    const double entry = row.Size.Drop;
    row.Size.Up = std::max(row.Size.Up, e.Up - entry);
    row.Size.Down = std::max(row.Size.Down, entry + e.Down);
    row.Size.Drop += e.Drop;
    row.Size.W += (row.Count > 0 ? Gap : 0) + e.W;
    ++row.Count;
  }
  // Pushed even when count is 0, so an empty sequence still has one row, of zero size.
  rows.push_back(row);
  rowCount = static_cast<std::int32_t>(rows.size()) - firstRow;
  // One row needs no turns and so gets no extra width for them.
  if (rowCount == 1) return row.Size;
  double inner = 0;
  for (std::int32_t r = 0; r < rowCount; ++r) inner = std::max(inner, rows[static_cast<std::size_t>(firstRow + r)].Size.W);
  double y = 0;
  for (std::int32_t r = 0; r < rowCount; ++r) {
    TRow& current = rows[static_cast<std::size_t>(firstRow + r)];
    current.Y = y;
    if (r + 1 == rowCount) break;
    const TRow& next = rows[static_cast<std::size_t>(firstRow + r + 1)];
    // The rail back must clear the row by VGap and leave room for two quarter turns below the
    // exit. For rows of plain boxes (13 up, 13 down, no drop) Return is max(23, 20) = 23, and the
    // next row enters at 23 + max(23, 20) = 46.
    current.Return = std::max(y + current.Size.Down + VGap, y + current.Size.Drop + 2 * Radius);
    y = current.Return + std::max(next.Size.Up + VGap, 2 * Radius);
  }
  const TRow& first = rows[static_cast<std::size_t>(firstRow)];
  const TRow& last = rows[static_cast<std::size_t>(firstRow + rowCount - 1)];
  // One Radius on each side holds the turns of NextRow. The first row alone sets Up and the last
  // one alone sets Down, since every later row is laid below the rail that returns under the one
  // before it.
  return {inner + 2 * Radius, first.Size.Up, last.Y + last.Size.Down, last.Y + last.Size.Drop};
}

// What a box shows: Text is already made printable and cut to length, and Width is that of the
// whole box with its padding.
struct TLabel {
  TDiagramBox::TKind Kind = TDiagramBox::TKind::Token;
  std::string Text;
  double Width = 0;
};

TLabel LabelOf(const TGrammar& grammar, const TElement& e) {
  TLabel label;
  double columns = 0;
  const std::string_view raw = grammar.TextOf(e);
  if (e.Kind == TElement::TKind::Literal) {
    label.Kind = e.IsToken() ? TDiagramBox::TKind::Literal : TDiagramBox::TKind::Undefined;
    // Two characters of the limit are kept for the quotes, which are added after the cut so that
    // the closing one is there on a shortened literal too. The quotes then count as two columns of
    // the width.
    label.Text = "'" + DiagramText(raw, MaxLabel - 2, &columns) + "'";
    columns += 2;
  } else {
    // An element that is neither a token nor a call names nothing the grammar defines, and is
    // drawn as Undefined.
    label.Kind = e.IsToken()  ? TDiagramBox::TKind::Token
                 : e.IsCall() ? TDiagramBox::TKind::Call
                              : TDiagramBox::TKind::Undefined;
    label.Text = DiagramText(raw, MaxLabel, &columns);
  }
  label.Width = std::max(MinBoxWidth, columns * DiagramCharWidth + 2 * BoxPad);
  return label;
}

// kind has to be the one LabelOf chose for the same element: it decides whether e.Token or
// e.Production is used as an index, and neither is checked here.
std::string TipOf(const TGrammar& grammar, const TElement& e, TDiagramBox::TKind kind) {
  std::string tip;
  const auto quoted = [](std::string_view s) { return "'" + std::string(s) + "'"; };
  switch (kind) {
    case TDiagramBox::TKind::Token:
    case TDiagramBox::TKind::Literal: {
      const TTokenDef& t = grammar.Tokens[Ix(e.Token)];
      tip = "token " + std::string(t.Name) + " " + quoted(t.Literal);
      break;
    }
    case TDiagramBox::TKind::Call: {
      const TProductionDef& p = grammar.Productions[Ix(e.Production)];
      tip = "production " + std::string(p.Name) + (p.HandWritten ? " (written by hand)" : "");
      break;
    }
    case TDiagramBox::TKind::Undefined:
      tip = e.Kind == TElement::TKind::Literal ? quoted(grammar.TextOf(e)) + ": no token has this literal"
                                               : std::string(grammar.TextOf(e)) + ": not defined";
      break;
    case TDiagramBox::TKind::Class:
    case TDiagramBox::TKind::Rule:
    case TDiagramBox::TKind::End:
      break;  // only in the diagrams of scanner rules
  }
  return DiagramText(tip, MaxTip);
}

// The rails of a diagram, as the layouts of productions and of scanner
// rules draw them alike; Out receives them.
class TRails {
protected:
  // The order of Out.Lines matters for the output: AppendRails continues a path when a line starts
  // exactly where the one before ended, so pieces drawn in sequence make one subpath.
  TDiagram Out;

  void Straight(double x1, double y1, double x2, double y2) {
    // Layouts may ask for pieces of no length, for example when a row already ends at the right
    // edge; dropping them here saves every caller the test.
    if (x1 == x2 && y1 == y2) return;
    Out.Lines.push_back({TDiagramLine::TKind::Straight, x1, y1, x2, y2, false});
  }
  // A quarter turn: callers pass ends one Radius apart in x and in y, and AppendRails takes the
  // radii from that distance. Clockwise is meant as seen on the screen, where y grows downwards.
  void Arc(double x1, double y1, double x2, double y2, bool clockwise) {
    Out.Lines.push_back({TDiagramLine::TKind::Arc, x1, y1, x2, y2, clockwise});
  }
  // From the end of a row at (cx, cy) back under it at back, and down into
  // the next row at next; the rows run from left to right.
  void NextRow(double cx, double cy, double left, double right, double back, double next) {
    // back must lie at least 2 * Radius below cy, and next as far below back, or the upright
    // pieces between the turns would run the wrong way. LayRows keeps both distances.
    Straight(cx, cy, right, cy);
    Arc(right, cy, right + Radius, cy + Radius, true);
    Straight(right + Radius, cy + Radius, right + Radius, back - Radius);
    Arc(right + Radius, back - Radius, right, back, true);
    Straight(right, back, left, back);
    Arc(left, back, left - Radius, back + Radius, false);
    Straight(left - Radius, back + Radius, left - Radius, next - Radius);
    Arc(left - Radius, next - Radius, left, next, false);
  }
  // The bypass above a part of width inner: w wide in all, its top rail at
  // top, from (x, y) to (x + w, y + drop).
  void Bypass(double x, double y, double w, double top, double drop, double inner) {
    // Needs top at least two radii above y, which both measuring methods ensure. For a box 60
    // wide, w is 100: the upright rails stand at x + 10 and x + 90, and the box lies between x +
    // 20 and x + 80.
    const double r = Radius;
    Arc(x, y, x + r, y - r, false);
    Straight(x + r, y - r, x + r, top + r);
    Arc(x + r, top + r, x + 2 * r, top, true);
    Straight(x + 2 * r, top, x + w - 2 * r, top);
    Arc(x + w - 2 * r, top, x + w - r, top + r, true);
    Straight(x + w - r, top + r, x + w - r, y + drop - r);
    Arc(x + w - r, y + drop - r, x + w, y + drop, false);
    // The main line under the bypass: a lead into the part and one out of it, the latter at the
    // height where the part leaves.
    Straight(x, y, x + 2 * r, y);
    Straight(x + 2 * r + inner, y + drop, x + w, y + drop);
  }
  // The loop below a part of width core, pad from each side of the loop's
  // turns: w wide in all, its bottom rail at bottom, with its arrow.
  void LoopBack(double x, double y, double w, double drop, double bottom, double pad, double core) {
    const double r = Radius;
    // First the leads of the main line into and out of the part, then the loop in the direction of
    // travel: down at the right, back to the left along the bottom, and up to the entry.
    Straight(x, y, x + r + pad, y);
    Straight(x + r + pad + core, y + drop, x + w, y + drop);
    Arc(x + w - r, y + drop, x + w, y + drop + r, true);
    Straight(x + w, y + drop + r, x + w, bottom - r);
    Arc(x + w, bottom - r, x + w - r, bottom, true);
    Straight(x + w - r, bottom, x + r, bottom);
    Arc(x + r, bottom, x, bottom - r, true);
    Straight(x, bottom - r, x, y + r);
    Arc(x, y + r, x + r, y, true);
    // The direction -1 means pointing left, against the main line. The tip is put half an arrow's
    // length left of the middle, so that the arrow as a whole is centred on the rail.
    Out.Arrows.push_back({x + w / 2 - ArrowLength / 2, bottom, -1});
  }
  // A choice w wide: the rails down to its last alternative (at lastOffset,
  // dropping lastDrop) and back up to its exit.
  void ChoiceSides(double x, double y, double w, double lastOffset, double lastDrop, double exit) {
    const double r = Radius;
    // These two uprights are shared by all the alternatives below the first, which join them with
    // their own arcs; so they need to reach only as far as the last one. Its offset is at least 2
    // * Radius, which leaves room for the turns.
    Arc(x, y, x + r, y + r, true);
    Straight(x + r, y + r, x + r, y + lastOffset - r);
    Straight(x + w - r, y + lastOffset + lastDrop - r, x + w - r, exit + r);
    Arc(x + w - r, exit + r, x + w, exit, true);
  }
  // The rails into and out of one alternative of a choice w wide, entered at
  // entry and left at out.
  void AlternativeRails(double x, double y, double w, double entry, double out, double width, bool first) {
    const double r = Radius;
    // The first alternative lies on the main line and needs no turns.
    if (first) {
      Straight(x, y, x + 2 * r, y);
      Straight(x + 2 * r + width, out, x + w, out);
    } else {
      Arc(x + r, entry - r, x + 2 * r, entry, false);
      // Fills up what a narrow alternative leaves free. In a choice 140 wide, an alternative of 60
      // ends at x + 80, and this rail takes it on to x + 120, where the turn upwards begins.
      Straight(x + 2 * r + width, out, x + w - 2 * r, out);
      Arc(x + w - 2 * r, out, x + w - r, out - r, false);
    }
  }
};

// Lays out one production. Run does all the work and can be used once per object, as it moves Out
// away. Seq and Grp hold a record for each sequence and group, numbered from SeqBase and
// P.FirstGroup, so the grammar's own numbers go through SI and GI.
class TLayout : public TRails {
 public:
  TLayout(const TGrammar& grammar, std::int32_t production, const TDiagramOptions& options)
      : Grammar(grammar), Options(options), P(grammar.Productions[Ix(production)]) {
    Out.Production = production;
  }

  TDiagram Run();

 private:
  // To be asked before GI: a group outside the production has no record in Grp.
  bool OwnGroup(std::int32_t g) const { return g >= P.FirstGroup && g < P.EndGroup; }
  // Depends on the size of Seq, so it is false for every sequence until Run has set SeqBase and
  // sized Seq.
  bool OwnSequence(std::int32_t s) const { return s >= SeqBase && s - SeqBase < static_cast<std::int32_t>(Seq.size()); }
  std::size_t GI(std::int32_t g) const { return Ix(g - P.FirstGroup); }
  std::size_t SI(std::int32_t s) const { return Ix(s - SeqBase); }
  const TGroup& GroupAt(std::int32_t g) const { return Grammar.Groups[Ix(g)]; }
  // A plain group of one alternative is drawn as that alternative.
  static bool Transparent(const TGroup& g) { return g.Modifier == TGroup::TModifier::None && g.AlternativeCount == 1; }

  TExtent ElementExtent(const TElement& e) const;
  void MeasureSequence(std::int32_t s);
  void MeasureGroup(std::int32_t g);
  void PlaceSequence(std::int32_t s, double x, double y);
  void PlaceGroup(std::int32_t g, double x, double y);


  const TGrammar& Grammar;
  const TDiagramOptions& Options;
  const TProductionDef& P;

  // Per sequence of the production (from SeqBase on): its extent, its rows
  // in Rows, the width it may take, and for an alternative where it enters
  // below the entry of its group's choice.
  struct TSeq {
    TExtent Size;
    std::int32_t FirstRow = 0, RowCount = 0;
    double Budget = 0;
    double Offset = 0;
  };
  // Per group: the parts from the inside out (the choice of its
  // alternatives, with the loop of "*", with the bypass of "?", "*" and "+")
  // and the whole (with the frame of "+"); the drawn groups around it and
  // itself; its entry once placed.
  struct TGrp {
    TExtent Core, Loop, Bypass, Whole;
    std::int32_t Depth = 0;
    double X = 0, Y = 0;
    bool Placed = false;
  };
  std::int32_t SeqBase = 0;
  std::vector<TSeq> Seq;
  std::vector<TGrp> Grp;
  // The rows of all sequences one after another; each TSeq finds its own by FirstRow and RowCount.
  std::vector<TRow> Rows;
};

TExtent TLayout::ElementExtent(const TElement& e) const {
  // A group's size is looked up, not computed, so the groups inside a sequence must be measured
  // before it. A group that is not the production's own takes no room.
  if (e.IsGroup()) return OwnGroup(e.Group) ? Grp[GI(e.Group)].Whole : TExtent{};
  // The rail meets a box at half its height, so a box reaches 13 up and 13 down and leaves at the
  // height where it entered.
  return {LabelOf(Grammar, e).Width, BoxHeight / 2, BoxHeight / 2, 0};
}

// Note: rows. A sequence fills rows from the left up to its budget; an item
// wider than that takes a row alone. The rail leaves a row at its right end,
// turns down at the right of the widest row, runs back under the row, and
// turns down again into the next row at the left.
void TLayout::MeasureSequence(std::int32_t s) {
  const TSequence& seq = Grammar.Sequences[Ix(s)];
  TSeq& m = Seq[SI(s)];
  m.Size = LayRows(
      seq.ElementCount, m.Budget, [&](std::int32_t i) { return ElementExtent(Grammar.ElementAt(seq, i)); }, Rows,
      m.FirstRow, m.RowCount);
}

void TLayout::MeasureGroup(std::int32_t g) {
  const TGroup& group = GroupAt(g);
  TGrp& m = Grp[GI(g)];
  const std::int32_t n = group.AlternativeCount;
  // Such a group keeps its zero size, and PlaceGroup makes the same test before drawing. The two
  // conditions have to stay alike.
  if (n <= 0 || !OwnSequence(group.FirstAlternative) || !OwnSequence(group.FirstAlternative + n - 1)) return;
  const TSeq& first = Seq[SI(group.FirstAlternative)];
  if (Transparent(group)) {
    m.Whole = first.Size;
    return;
  }
  // The choice: the first alternative on the main line, the others below.
  if (n == 1) {
    // With a modifier but a single alternative there is nothing to choose, so no room is set aside
    // for the sides of a choice.
    m.Core = first.Size;
  } else {
    double widest = 0, offset = 0, down = 0;
    for (std::int32_t a = 0; a < n; ++a) {
      TSeq& alt = Seq[SI(group.FirstAlternative + a)];
      if (a > 0) {
        const TSeq& above = Seq[SI(group.FirstAlternative + a - 1)];
        // An alternative goes below the one above by VGap, and at least two radii below that one's
        // exit, for the turns. Three alternatives of one box each get the offsets 0, 36 and 72:
        // each step is 13 + 10 + 13, which is more than 20.
        offset = std::max(offset + above.Size.Down + VGap + alt.Size.Up, offset + above.Size.Drop + 2 * Radius);
        offset = std::max(offset, 2 * Radius);
      }
      alt.Offset = offset;
      widest = std::max(widest, alt.Size.W);
      down = std::max(down, offset + alt.Size.Down);
    }
    // Each side takes two radii, one for the turn into the upright rail and one for the turn into
    // an alternative: a widest alternative of 60 makes a choice of 100. The whole leaves at the
    // exit of the first alternative.
    m.Core = {widest + 4 * Radius, first.Size.Up, down, first.Size.Drop};
  }
  TExtent inner = m.Core;
  if (group.Modifier == TGroup::TModifier::Star) {
    // For a single box the rail runs max(13 + 10, 0 + 20) = 23 below the entry. Down then adds
    // ArrowHalf, as the arrow on that rail reaches lower than the rail itself.
    const double loop = std::max(m.Core.Down + VGap, m.Core.Drop + 2 * Radius);
    m.Loop = {m.Core.W + 2 * Radius, m.Core.Up, loop + ArrowHalf, m.Core.Drop};
    inner = m.Loop;
  }
  if (group.Modifier != TGroup::TModifier::None) {
    // The rail runs this far above the entry. Up gets one pixel more for the upper half of the
    // two-pixel stroke, and PlaceGroup takes that pixel off again to find the rail.
    const double bypass = std::max(inner.Up + VGap, 2 * Radius);
    m.Bypass = {inner.W + 4 * Radius, bypass + 1, inner.Down, inner.Drop};
    inner = m.Bypass;
  }
  if (group.Modifier == TGroup::TModifier::Plus) {
    // The frame is made at least as wide as its note: 20 characters of 6.4 are 128 pixels, more
    // than a short item would need.
    const double note = static_cast<double>(PlusNote.size()) * NoteCharWidth;
    inner = {std::max(inner.W + 2 * FramePad, note), inner.Up + FramePad + NoteLine, inner.Down + FramePad, inner.Drop};
  }
  m.Whole = inner;
}

void TLayout::PlaceSequence(std::int32_t s, double x, double y) {
  const TSequence& seq = Grammar.Sequences[Ix(s)];
  const TSeq& m = Seq[SI(s)];
  const bool wrapped = m.RowCount > 1;
  // A wrapped sequence leaves one Radius free at each side, where the turns between its rows bulge
  // out.
  const double left = wrapped ? x + Radius : x;
  const double right = x + m.Size.W - (wrapped ? Radius : 0);
  if (wrapped) Straight(x, y, left, y);
  for (std::int32_t r = 0; r < m.RowCount; ++r) {
    const TRow& row = Rows[Ix(m.FirstRow + r)];
    double cx = left, cy = y + row.Y;
    for (std::int32_t i = row.First; i < row.First + row.Count; ++i) {
      if (i > row.First) {
        Straight(cx, cy, cx + Gap, cy);
        cx += Gap;
      }
      const std::int32_t index = seq.FirstElement + i;
      const TElement& e = Grammar.Elements[Ix(index)];
      // The same function that measured the row gives the step here, so what is placed fits the
      // room that was set aside.
      const TExtent size = ElementExtent(e);
      if (e.IsGroup()) {
        if (OwnGroup(e.Group)) {
          // A group gets only its place here; Run draws it later. Since nothing descends into it
          // now, nested groups do not deepen the call stack.
          TGrp& child = Grp[GI(e.Group)];
          child.X = cx;
          child.Y = cy;
          child.Placed = true;
        }
      } else {
        TLabel label = LabelOf(Grammar, e);
        TDiagramBox box;
        box.Kind = label.Kind;
        box.X = cx;
        // cy is the height of the rail, and Y is the top edge of the box.
        box.Y = cy - BoxHeight / 2;
        box.Width = label.Width;
        box.Height = BoxHeight;
        box.Text = std::move(label.Text);
        box.Tip = TipOf(Grammar, e, box.Kind);
        box.Production = e.Production;
        box.Token = e.Token;
        box.Element = index;
        box.Range = e.Range;
        Out.Boxes.push_back(std::move(box));
      }
      cx += size.W;
      cy += size.Drop;
    }
    if (r + 1 == m.RowCount) {
      // The last row may be narrower than the widest one; its rail goes on to the right edge,
      // where the caller continues.
      Straight(cx, cy, x + m.Size.W, cy);
      break;
    }
    // Back under the row and down into the next one.
    NextRow(cx, cy, left, right, y + row.Return, y + Rows[Ix(m.FirstRow + r + 1)].Y);
  }
}

void TLayout::PlaceGroup(std::int32_t g, double x, double y) {
  const TGroup& group = GroupAt(g);
  const TGrp& m = Grp[GI(g)];
  const std::int32_t n = group.AlternativeCount;
  if (n <= 0 || !OwnSequence(group.FirstAlternative) || !OwnSequence(group.FirstAlternative + n - 1)) {
    // MeasureGroup left such a group at zero size, so this piece has no length and Straight drops
    // it.
    Straight(x, y, x + m.Whole.W, y + m.Whole.Drop);
    return;
  }
  if (Transparent(group)) {
    PlaceSequence(group.FirstAlternative, x, y);
    return;
  }
  const double drop = m.Whole.Drop;
  // "+": the frame and its note, the rest centred in it.
  if (group.Modifier == TGroup::TModifier::Plus) {
    const double inner = m.Bypass.W;
    // A box 30 wide has a bypass 70 wide, while the frame takes the 128 of its note, so the part
    // starts (128 - 70) / 2 = 29 to the right.
    const double offset = (m.Whole.W - inner) / 2;
    const double top = y - m.Bypass.Up - FramePad;
    Out.Frames.push_back({x, top, m.Whole.W, m.Bypass.Up + m.Bypass.Down + 2 * FramePad, g, group.Range});
    // y is the baseline of the note, a little above the frame, within the NoteLine that
    // MeasureGroup added to the height.
    Out.Marks.push_back({TDiagramText::TKind::PlusNote, x, top - 4,
                         static_cast<double>(PlusNote.size()) * NoteCharWidth, std::string(PlusNote)});
    Straight(x, y, x + offset, y);
    Straight(x + offset + inner, y + drop, x + m.Whole.W, y + drop);
    // From here on x moves inwards with each layer that is drawn: frame, bypass, loop, choice. y
    // stays, as all the layers share one entry height.
    x += offset;
  }
  // The bypass above.
  if (group.Modifier != TGroup::TModifier::None) {
    // The bypass goes round the loop of "*", but straight round the core for "?" and "+": "+" has
    // no loop here, in line with its note.
    const double inner = group.Modifier == TGroup::TModifier::Star ? m.Loop.W : m.Core.W;
    Bypass(x, y, m.Bypass.W, y - (m.Bypass.Up - 1), drop, inner);
    x += 2 * Radius;
  }
  // The loop below, back to the start.
  if (group.Modifier == TGroup::TModifier::Star) {
    // Undoes the sum of MeasureGroup: without ArrowHalf, Loop.Down is the height of the loop's
    // rail. Productions have no count to write under it, so the padding is 0.
    LoopBack(x, y, m.Loop.W, drop, y + m.Loop.Down - ArrowHalf, 0, m.Core.W);
    x += Radius;
  }
  // The choice.
  if (n == 1) {
    PlaceSequence(group.FirstAlternative, x, y);
    return;
  }
  const double w = m.Core.W;
  const double r = Radius;
  const TSeq& first = Seq[SI(group.FirstAlternative)];
  const double exit = y + first.Size.Drop;
  const TSeq& last = Seq[SI(group.FirstAlternative + n - 1)];
  ChoiceSides(x, y, w, last.Offset, last.Size.Drop, exit);
  for (std::int32_t a = 0; a < n; ++a) {
    const std::int32_t s = group.FirstAlternative + a;
    const TSeq& alt = Seq[SI(s)];
    const double entry = y + alt.Offset;
    const double out = entry + alt.Size.Drop;
    AlternativeRails(x, y, w, entry, out, alt.Size.W, a == 0);
    // Alternatives start at the same x, two radii in; PlaceSequence only records the groups inside
    // them, for Run to draw.
    PlaceSequence(s, x + 2 * r, entry);
  }
}

TDiagram TLayout::Run() {
  const auto groupCount = static_cast<std::size_t>(std::max(0, P.EndGroup - P.FirstGroup));
  // Numbers that do not fit the grammar give a diagram with no lines and no size, instead of
  // reading past the tables.
  if (P.EndGroup > static_cast<std::int32_t>(Grammar.Groups.size()) || P.FirstGroup < 0 || P.Body < 0 ||
      Ix(P.Body) >= Grammar.Sequences.size())
    return Out;
  // The sequences of the production: its body and its groups' alternatives.
  std::int32_t lowest = P.Body, highest = P.Body;
  for (std::int32_t g = P.FirstGroup; g < P.EndGroup; ++g) {
    const TGroup& group = GroupAt(g);
    // Without alternatives, FirstAlternative names no sequence and must not widen the range.
    if (group.AlternativeCount <= 0) continue;
    lowest = std::min(lowest, group.FirstAlternative);
    highest = std::max(highest, group.FirstAlternative + group.AlternativeCount - 1);
  }
  if (lowest < 0 || Ix(highest) >= Grammar.Sequences.size()) return Out;
  // Seq covers the range without gaps. With the body at 10 and alternatives from 11 to 13, SeqBase
  // is 10 and there are four records.
  SeqBase = lowest;
  Seq.resize(Ix(highest - lowest + 1));
  Grp.resize(groupCount);

  // Depths and widths allowed, top-down: a group comes before those inside it.
  Seq[SI(P.Body)].Budget = Options.WrapWidth;
  for (std::int32_t g = P.FirstGroup; g < P.EndGroup; ++g) {
    const TGroup& group = GroupAt(g);
    std::int32_t outer = -1;
    // From the group to the sequence that holds it, and from there to the group that sequence is
    // an alternative of; outer is left at -1 when there is no such sequence.
    if (group.Sequence >= 0 && Ix(group.Sequence) < Grammar.Sequences.size())
      outer = Grammar.Sequences[Ix(group.Sequence)].Group;
    // With outer < g the depth of the outer group has already been computed in this same loop;
    // otherwise the group counts as outermost.
    const std::int32_t around = OwnGroup(outer) && outer < g ? Grp[GI(outer)].Depth : 0;
    // A transparent group draws no rails of its own, so it takes no width from what is inside it.
    Grp[GI(g)].Depth = around + (Transparent(group) ? 0 : 1);
    // The floor keeps deep nesting readable. If WrapWidth were 700, a depth of 3 would allow 580,
    // and a depth of 12 would leave 220, so 240 is used.
    const double budget = std::max(MinWrapWidth, Options.WrapWidth - WrapStep * Grp[GI(g)].Depth);
    for (std::int32_t a = 0; a < group.AlternativeCount; ++a)
      if (OwnSequence(group.FirstAlternative + a)) Seq[SI(group.FirstAlternative + a)].Budget = budget;
  }
  // Sizes, bottom-up.
  for (std::int32_t g = P.EndGroup - 1; g >= P.FirstGroup; --g) {
    const TGroup& group = GroupAt(g);
    for (std::int32_t a = 0; a < group.AlternativeCount; ++a)
      if (OwnSequence(group.FirstAlternative + a)) MeasureSequence(group.FirstAlternative + a);
    // After the group's own alternatives, whose sizes it needs. Going down in group number has
    // already measured the groups inside them.
    MeasureGroup(g);
  }
  // Last of all, because the body needs the finished sizes of the outermost groups.
  MeasureSequence(P.Body);
  const TExtent body = Seq[SI(P.Body)].Size;

  // The heading lines, then the body between its end marks.
  double top = Margin;
  double widest = 0;
  if (Options.Heading) {
    std::string name = DiagramText(P.Name, MaxLabel * 2);
    // Taken before name is moved into the mark on the next line.
    const double width = static_cast<double>(name.size()) * TitleCharWidth;
    Out.Marks.push_back({TDiagramText::TKind::Title, Margin, top + DiagramTitleFontSize, width, std::move(name)});
    widest = std::max(widest, width);
    top += DiagramTitleFontSize + 9;
  }
  if (Options.Heading && P.HandWritten) {
    const double width = static_cast<double>(HandNote.size()) * NoteCharWidth;
    Out.Marks.push_back(
        {TDiagramText::TKind::HandNote, Margin, top + DiagramNoteFontSize, width, std::string(HandNote)});
    widest = std::max(widest, width);
    top += DiagramNoteFontSize + 8;
  }
  // The entry height: above it must fit the body or the upper half of an end bar, whichever is
  // taller. A body of plain boxes enters max(13, 9) + 4 = 17 below top.
  const double y = top + std::max(body.Up, BarHalf) + 4;
  const double x = Margin;
  const double start = x + BarGap + Lead;
  Straight(x, y - BarHalf, x, y + BarHalf);
  Straight(x + BarGap, y - BarHalf, x + BarGap, y + BarHalf);
  Straight(x, y, x + BarGap, y);
  Straight(x + BarGap, y, start, y);
  PlaceSequence(P.Body, start, y);
  for (std::int32_t g = P.FirstGroup; g < P.EndGroup; ++g) {
    const TGrp& m = Grp[GI(g)];
    // Drawing a group gives places to the groups in its alternatives, and those have higher
    // numbers, so they are reached later in this loop. A group that no drawn sequence holds is
    // left out.
    if (m.Placed) PlaceGroup(g, m.X, m.Y);
  }
  const double end = start + body.W + Lead;
  const double exit = y + body.Drop;
  Straight(start + body.W, exit, end, exit);
  Straight(end, exit, end + BarGap, exit);
  Straight(end, exit - BarHalf, end, exit + BarHalf);
  Straight(end + BarGap, exit - BarHalf, end + BarGap, exit + BarHalf);
  // A long heading may be wider than the picture and then decides the width.
  Out.Width = std::max(end + BarGap, Margin + widest) + Margin;
  Out.Height = y + std::max(body.Down, body.Drop + BarHalf) + Margin;

  // Boxes inside groups were added after all those of the body, so they are put back into the
  // order of the text here. The sort is stable: boxes that begin at the same offset keep the order
  // in which they were drawn.
  std::stable_sort(Out.Boxes.begin(), Out.Boxes.end(),
                   [](const TDiagramBox& a, const TDiagramBox& b) { return a.Range.Begin < b.Range.Begin; });
  return std::move(Out);
}

// ---------------------------------------------------------------------------
// Layout of a scanner rule

// The first Named rule of each name.
using TRuleIndex = std::unordered_map<std::string_view, std::int32_t>;

// When a name is defined twice, try_emplace keeps the earlier rule. The keys are views, so the
// names they show must outlive the index.
TRuleIndex IndexRules(const TLexModel& lex) {
  TRuleIndex index;
  index.reserve(lex.Rules.size());
  for (std::size_t r = 0; r < lex.Rules.size(); ++r)
    if (lex.Rules[r].Kind == TLexRule::TKind::Named) index.try_emplace(lex.Rules[r].Name, static_cast<std::int32_t>(r));
  return index;
}

// A text or a class as written: a group's inner node is placed from its '('
// to its ')', so the parentheses, blanks and whole-line comments around the
// item are taken off.
std::string_view Written(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // Each pass takes off what it can, and the loop ends with the first pass that changes nothing.
  // For ( "a" ) the first pass removes the parentheses, the second the blanks, and the third
  // returns "a".
  for (;;) {
    const std::size_t before = s.size();
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    if (s.starts_with("//")) {
      const std::size_t end = s.find('\n');
      // The line break itself stays and goes as a blank in the next pass.
      s.remove_prefix(end == std::string_view::npos ? s.size() : end);
    }
    const std::size_t line = s.rfind('\n');
    if (line != std::string_view::npos) {
      std::string_view last = s.substr(line + 1);
      while (!last.empty() && blank(last.front())) last.remove_prefix(1);
      if (last.starts_with("//")) s = s.substr(0, line);
    }
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') s = s.substr(1, s.size() - 2);
    if (s.size() == before) return s;
  }
}

// Skipping rules have no name of their own, so those of one kind share a title; their file names
// are told apart by number in FileNames.
std::string RuleTitle(const TLexRule& rule) {
  switch (rule.Kind) {
    case TLexRule::TKind::Named:
      return DiagramText(rule.Name, MaxLabel * 2);
    case TLexRule::TKind::Skip:
      return "skip";
    case TLexRule::TKind::Nested:
      return "skip nested";
    case TLexRule::TKind::Block:
      return "skip block";
  }
  return "skip";
}

// The picture of a scanner rule is laid out from a tree of items, made from
// the rule's expression breadth first: an item comes before the items inside
// it, and the items inside one are next to each other. Sizes are computed
// from the last item to the first, places from the first to the last.
class TLexLayout : public TRails {
 public:
  // Uses grammar.Lex and the rule's number unchecked, so callers test both first. R is set from
  // Lex, which works because Lex is declared, and so initialised, before it.
  TLexLayout(const TGrammar& grammar, const TSourceText& source, const TRuleIndex& rules, std::int32_t rule,
             const TDiagramOptions& options)
      : Grammar(grammar), Lex(*grammar.Lex), Source(source), Rules(rules), Options(options),
        R(Lex.Rules[Ix(rule)]), RuleNumber(rule) {
    Out.Rule = rule;
  }

  TDiagram Run();

 private:
  // Items refer to each other by index and not by pointer, because the vector moves them as it
  // grows.
  struct TItem {
    enum class TKind : std::uint8_t { Box, Sequence, Choice, Repeat };
    TKind Kind = TKind::Sequence;
    std::int32_t Parent = -1;
    std::int32_t First = 0, Count = 0;  // the items inside: [First, First + Count)
    // Max is TLexNode::Unbounded when there is no upper limit. BuildExpression makes no Repeat of
    // exactly once, since Effective steps through those.
    std::int32_t Min = 1, Max = 1;      // of a Repeat
    // Stays -1 in items that stand for no node; BuildExpression does not look inside them.
    std::int32_t Node = -1;             // the expression's node it draws
    TDiagramBox Box;                    // of a Box: all but the place
    std::string Label;                  // of a counted Repeat
    double LabelWidth = 0;
    // A Repeat's parts from the inside out: its item, with the loop, with the bypass.
    TExtent Size, Core, Loop;
    double LoopAt = 0;                  // the loop's rail, below the entry
    std::int32_t FirstRow = 0, RowCount = 0;  // of a Sequence
    double Budget = 0;
    double Offset = 0;  // an alternative: its entry below the choice's
    std::int32_t Depth = 0;
    double X = 0, Y = 0;
    bool Placed = false;
  };

  std::int32_t Effective(std::int32_t node) const;
  std::int32_t AddNode(std::int32_t node, std::int32_t parent);
  std::int32_t AddBox(TDiagramBox::TKind kind, std::string_view text, std::string tip, TRange range,
                      std::int32_t parent);
  void BuildExpression();
  void BuildComment();
  void Measure(TItem& item);
  void MeasureSequence(TItem& item);
  void Place(TItem& item);
  void PlaceSequence(TItem& item, double x, double y);


  const TGrammar& Grammar;
  const TLexModel& Lex;
  const TSourceText& Source;
  const TRuleIndex& Rules;
  const TDiagramOptions& Options;
  const TLexRule& R;
  const std::int32_t RuleNumber;
  std::vector<TItem> Items;
  std::vector<TRow> Rows;
};

// What a node draws as: a plain group of one item, and a count of exactly
// once, are that item.
std::int32_t TLexLayout::Effective(std::int32_t node) const {
  const auto count = static_cast<std::int32_t>(Lex.Nodes.size());
  // The range is tested at each step, so a number outside the table ends the loop and is returned
  // as it is; AddNode then makes an empty item of it.
  while (node >= 0 && node < count) {
    const TLexNode& n = Lex.Node(node);
    // A choice of one sequence of one text thus ends at the text, with no rails drawn for the
    // layers around it. A Count of 0 does not qualify, as there is no child to step to.
    const bool single = (n.Kind == TLexNode::TKind::Choice || n.Kind == TLexNode::TKind::Concat) && n.Count == 1;
    const bool once = n.Kind == TLexNode::TKind::Repeat && n.Min == 1 && n.Max == 1;
    if (!single && !once) break;
    node = Lex.Child(n, 0);
  }
  return node;
}

// Fills in all of the box but its place, which Place adds. The tip gets a longer limit than the
// text, so it can show what the label had to cut.
std::int32_t TLexLayout::AddBox(TDiagramBox::TKind kind, std::string_view text, std::string tip, TRange range,
                                std::int32_t parent) {
  TItem item;
  item.Kind = TItem::TKind::Box;
  item.Parent = parent;
  double columns = 0;
  item.Box.Kind = kind;
  item.Box.Text = DiagramText(text, MaxLabel, &columns);
  item.Box.Tip = DiagramText(tip, MaxTip);
  item.Box.Width = std::max(MinBoxWidth, columns * DiagramCharWidth + 2 * BoxPad);
  item.Box.Height = BoxHeight;
  item.Box.Range = range;
  Items.push_back(std::move(item));
  // An index, because a reference to the new item could dangle after the next push_back.
  return static_cast<std::int32_t>(Items.size() - 1);
}

std::int32_t TLexLayout::AddNode(std::int32_t node, std::int32_t parent) {
  if (node < 0 || Ix(node) >= Lex.Nodes.size()) {
    // A default item is a sequence without children: LayRows gives it zero width, and around it
    // the rails of its parent simply run on.
    Items.push_back({});  // nothing to draw: a plain rail
    Items.back().Parent = parent;
    return static_cast<std::int32_t>(Items.size() - 1);
  }
  const TLexNode& n = Lex.Node(node);
  const std::string_view written = Written(Source.Slice(n.Range));
  std::int32_t at = -1;
  switch (n.Kind) {
    case TLexNode::TKind::Text:
      if (written.empty()) {  // an empty alternative
        Items.push_back({});
        Items.back().Parent = parent;
        at = static_cast<std::int32_t>(Items.size() - 1);
      } else {
        at = AddBox(TDiagramBox::TKind::Literal, written, "the text " + std::string(written), n.Range, parent);
      }
      break;
    case TLexNode::TKind::Class:
      at = AddBox(TDiagramBox::TKind::Class, written,
                  written == "any" ? std::string("any character") : "one character of " + std::string(written),
                  n.Range, parent);
      break;
    case TLexNode::TKind::End:
      at = AddBox(TDiagramBox::TKind::End, "end of input", "the end of the input", n.Range, parent);
      break;
    case TLexNode::TKind::Name: {
      const auto rule = Rules.find(n.Name);
      const std::int32_t token = Grammar.TokenByName(n.Name);
      // A rule of that name comes first, even if a token has the name too, because the box can
      // then link to the rule's own diagram. A token without a rule is matched by its literal,
      // which the tip shows.
      if (rule != Rules.end()) {
        at = AddBox(TDiagramBox::TKind::Rule, n.Name,
                    (token >= 0 ? "token " : "fragment ") + std::string(n.Name), n.Range, parent);
        Items[Ix(at)].Box.Rule = rule->second;
        Items[Ix(at)].Box.Token = token;
      } else if (token >= 0) {
        const TTokenDef& t = Grammar.Tokens[Ix(token)];
        at = AddBox(TDiagramBox::TKind::Token, n.Name,
                    "token " + std::string(t.Name) + " '" + std::string(t.Literal) + "': matches its literal", n.Range,
                    parent);
        Items[Ix(at)].Box.Token = token;
      } else {
        at = AddBox(TDiagramBox::TKind::Undefined, n.Name, std::string(n.Name) + ": names no token and no rule",
                    n.Range, parent);
      }
      break;
    }
    case TLexNode::TKind::Choice:
    case TLexNode::TKind::Concat:
    case TLexNode::TKind::Repeat: {
      TItem item;
      item.Kind = n.Kind == TLexNode::TKind::Choice   ? TItem::TKind::Choice
                  : n.Kind == TLexNode::TKind::Concat ? TItem::TKind::Sequence
                                                      : TItem::TKind::Repeat;
      item.Parent = parent;
      item.Min = n.Min;
      item.Max = n.Max;
      if (item.Kind == TItem::TKind::Repeat) {
        // Zero or one, any number, and one or more can be read from the rails alone: a bypass, a
        // bypass with a loop, or just a loop. Other counts need words.
        const bool plain = (n.Min == 0 || n.Min == 1) && (n.Max == 1 || n.Max == TLexNode::Unbounded);
        if (!plain) {
          // Min 3 without a limit reads "3 or more times", 2 and 2 "2 times", 0 and 3 "at most 3
          // times", 2 and 5 "2 to 5 times".
          item.Label = n.Max == TLexNode::Unbounded ? std::to_string(n.Min) + " or more times"
                       : n.Min == n.Max             ? std::to_string(n.Min) + (n.Min == 1 ? " time" : " times")
                       : n.Min == 0                 ? "at most " + std::to_string(n.Max) + " times"
                                    : std::to_string(n.Min) + " to " + std::to_string(n.Max) + " times";
          item.LabelWidth = static_cast<double>(item.Label.size()) * NoteCharWidth;
        }
      }
      Items.push_back(std::move(item));
      at = static_cast<std::int32_t>(Items.size() - 1);
      break;
    }
  }
  // Leads BuildExpression back from the item to its node when it adds the items inside.
  Items[Ix(at)].Node = node;
  return at;
}

void TLexLayout::BuildExpression() {
  AddNode(Effective(R.Expression), -1);
  // Breadth first: the items inside item i are made when i's turn comes.
  for (std::size_t i = 0; i < Items.size(); ++i) {
    // AddNode below may move the whole vector, so the item is reached through its index every time
    // and no reference to it is held.
    const std::int32_t node = Items[i].Node;
    if (Items[i].Kind == TItem::TKind::Box || node < 0) continue;
    const TLexNode& n = Lex.Node(node);
    const std::int32_t count = n.Kind == TLexNode::TKind::Repeat ? 1 : n.Count;
    const auto first = static_cast<std::int32_t>(Items.size());
    for (std::int32_t c = 0; c < count; ++c) AddNode(Effective(Lex.Child(n, c)), static_cast<std::int32_t>(i));
    // Nothing else is added while the children are made, so they stand side by side and a first
    // number with a count describes them.
    Items[i].First = first;
    Items[i].Count = count;
  }
}

// open, ( any character | a nested comment )*, close.
void TLexLayout::BuildComment() {
  // The numbers used below follow from the order of the calls: 0 the sequence, 1 the opening text,
  // 2 the repeat, 3 the closing text, 4 what is repeated, and 5 and 6 the two alternatives. Adding
  // an item in between would shift them.
  Items.push_back({});  // the sequence
  const std::string_view open = Source.Slice(R.OpenRange), close = Source.Slice(R.CloseRange);
  Items[0].First = 1;
  Items[0].Count = 3;
  AddBox(TDiagramBox::TKind::Literal, open, "the text " + std::string(open) + " opens the comment", R.OpenRange, 0);
  Items.push_back({});
  Items[2].Kind = TItem::TKind::Repeat;
  Items[2].Parent = 0;
  Items[2].Min = 0;
  Items[2].Max = TLexNode::Unbounded;
  AddBox(TDiagramBox::TKind::Literal, close, "the text " + std::string(close) + " closes the comment", R.CloseRange,
         0);
  Items[2].First = 4;
  Items[2].Count = 1;
  // The inside of a comment has no place in the rule's text. An empty range right after the
  // opening text puts its boxes between the opening and the closing one when Run sorts by
  // position.
  const TRange inside{R.OpenRange.End, R.OpenRange.End};
  const std::string any = "any character, up to the first " + std::string(close);
  // A block comment does not nest, so the repeat holds a single box and no choice.
  if (R.Kind == TLexRule::TKind::Block) {
    AddBox(TDiagramBox::TKind::Class, "any", any, inside, 2);
    return;
  }
  Items.push_back({});
  Items[4].Kind = TItem::TKind::Choice;
  Items[4].Parent = 2;
  Items[4].First = 5;
  Items[4].Count = 2;
  AddBox(TDiagramBox::TKind::Class, "any", any, inside, 4);
  const std::int32_t nested = AddBox(TDiagramBox::TKind::Rule, "nested comment",
                                     "a comment inside, from " + std::string(open) + " to its " + std::string(close),
                                     inside, 4);
  // The box refers to the rule being drawn: nesting is shown as a reference to the same diagram
  // and is not unfolded.
  Items[Ix(nested)].Box.Rule = RuleNumber;
}

void TLexLayout::MeasureSequence(TItem& item) {
  item.Size = LayRows(
      item.Count, item.Budget, [&](std::int32_t i) { return Items[Ix(item.First + i)].Size; }, Rows, item.FirstRow,
      item.RowCount);
}

// Reads the sizes of the items inside, so it has to be called from the last item to the first.
void TLexLayout::Measure(TItem& item) {
  switch (item.Kind) {
    case TItem::TKind::Box:
      item.Size = {item.Box.Width, BoxHeight / 2, BoxHeight / 2, 0};
      return;
    case TItem::TKind::Sequence:
      MeasureSequence(item);
      return;
    case TItem::TKind::Choice: {
      // The first alternative on the main line, the others below.
      double widest = 0, offset = 0, down = 0;
      for (std::int32_t a = 0; a < item.Count; ++a) {
        TItem& alt = Items[Ix(item.First + a)];
        if (a > 0) {
          const TItem& above = Items[Ix(item.First + a - 1)];
          offset = std::max(offset + above.Size.Down + VGap + alt.Size.Up, offset + above.Size.Drop + 2 * Radius);
          offset = std::max(offset, 2 * Radius);
        }
        alt.Offset = offset;
        widest = std::max(widest, alt.Size.W);
        down = std::max(down, offset + alt.Size.Down);
      }
      // A choice without alternatives takes the zero extent, so the lines below need no special
      // case.
      const TExtent first = item.Count > 0 ? Items[Ix(item.First)].Size : TExtent{};
      item.Size = {widest + 4 * Radius, first.Up, down, first.Drop};
      return;
    }
    case TItem::TKind::Repeat: {
      item.Core = Items[Ix(item.First)].Size;
      TExtent inner = item.Core;
      if (item.Max != 1) {
        // As in MeasureGroup, the rail clears the item by VGap and keeps room for two turns: 23
        // below the entry for a single box.
        item.LoopAt = std::max(inner.Down + VGap, inner.Drop + 2 * Radius);
        const double below = item.Label.empty() ? 0 : NoteLine;
        // A long count widens the loop. "2 or more times" is 15 characters or 96 pixels, so round
        // a box of 30 the loop is 96 + 20 = 116 wide, not 50.
        item.Loop = {std::max(inner.W, item.LabelWidth) + 2 * Radius, inner.Up, item.LoopAt + ArrowHalf + below,
                     inner.Drop};
        inner = item.Loop;
      }
      if (item.Min == 0) {
        const double bypass = std::max(inner.Up + VGap, 2 * Radius);
        // The extra pixel is half the stroke of the bypass; Place subtracts it when it asks for
        // the rail's height.
        inner = {inner.W + 4 * Radius, bypass + 1, inner.Down, inner.Drop};
      }
      item.Size = inner;
      return;
    }
  }
}

void TLexLayout::PlaceSequence(TItem& item, double x, double y) {
  const bool wrapped = item.RowCount > 1;
  const double left = wrapped ? x + Radius : x;
  const double right = x + item.Size.W - (wrapped ? Radius : 0);
  if (wrapped) Straight(x, y, left, y);
  if (item.RowCount == 0) return;
  for (std::int32_t r = 0; r < item.RowCount; ++r) {
    const TRow& row = Rows[Ix(item.FirstRow + r)];
    double cx = left, cy = y + row.Y;
    for (std::int32_t i = row.First; i < row.First + row.Count; ++i) {
      if (i > row.First) {
        Straight(cx, cy, cx + Gap, cy);
        cx += Gap;
      }
      TItem& child = Items[Ix(item.First + i)];
      child.X = cx;
      child.Y = cy;
      // Marks the child for the loop in Run. Children have higher numbers than their parent, so
      // their turn is still to come.
      child.Placed = true;
      cx += child.Size.W;
      cy += child.Size.Drop;
    }
    if (r + 1 == item.RowCount) {
      Straight(cx, cy, x + item.Size.W, cy);
      break;
    }
    // Back under the row and down into the next one.
    NextRow(cx, cy, left, right, y + row.Return, y + Rows[Ix(item.FirstRow + r + 1)].Y);
  }
}

void TLexLayout::Place(TItem& item) {
  double x = item.X;
  const double y = item.Y;
  const double r = Radius;
  const double drop = item.Size.Drop;
  switch (item.Kind) {
    case TItem::TKind::Box: {
      // Moves the text out of the item, so an item can be drawn only once.
      TDiagramBox box = std::move(item.Box);
      box.X = x;
      box.Y = y - BoxHeight / 2;
      Out.Boxes.push_back(std::move(box));
      return;
    }
    case TItem::TKind::Sequence:
      if (item.Count == 0) {
        Straight(x, y, x + item.Size.W, y);
        return;
      }
      PlaceSequence(item, x, y);
      return;
    case TItem::TKind::Choice: {
      if (item.Count == 0) return;
      const double w = item.Size.W;
      const TItem& first = Items[Ix(item.First)];
      const double exit = y + first.Size.Drop;
      const TItem& last = Items[Ix(item.First + item.Count - 1)];
      if (item.Count > 1) {
        ChoiceSides(x, y, w, last.Offset, last.Size.Drop, exit);
      }
      for (std::int32_t a = 0; a < item.Count; ++a) {
        TItem& alt = Items[Ix(item.First + a)];
        const double entry = y + alt.Offset;
        const double out = entry + alt.Size.Drop;
        AlternativeRails(x, y, w, entry, out, alt.Size.W, a == 0);
        // Past the two turns that AlternativeRails draws. The alternative itself is drawn when Run
        // reaches it.
        alt.X = x + 2 * r;
        alt.Y = entry;
        alt.Placed = true;
      }
      return;
    }
    case TItem::TKind::Repeat:
      break;
  }
  const bool loop = item.Max != 1;
  // The bypass above.
  if (item.Min == 0) {
    // The bypass spans the loop if there is one, and otherwise the bare item. Size.Up less its
    // extra pixel is the height of the rail.
    Bypass(x, y, item.Size.W, y - (item.Size.Up - 1), drop, loop ? item.Loop.W : item.Core.W);
    x += 2 * r;
  }
  // The loop below, back to the start, with its count under it.
  if (loop) {
    const double w = item.Loop.W;
    // Centres the item in a loop that its count made wider: with a loop of 116 and a box of 30,
    // (116 - 20 - 30) / 2 = 33 on each side.
    const double pad = (w - 2 * r - item.Core.W) / 2;
    const double bottom = y + item.LoopAt;
    LoopBack(x, y, w, drop, bottom, pad, item.Core.W);
    if (!item.Label.empty())
      Out.Marks.push_back({TDiagramText::TKind::Count, x + (w - item.LabelWidth) / 2,
                           bottom + ArrowHalf + DiagramNoteFontSize + 1, item.LabelWidth, std::move(item.Label)});
    x += r + pad;
  }
  // Comes last because x has by now moved past the turns of the bypass and of the loop.
  TItem& inner = Items[Ix(item.First)];
  inner.X = x;
  inner.Y = y;
  inner.Placed = true;
}

TDiagram TLexLayout::Run() {
  // These two kinds are written as an expression. The others are given by an opening and a closing
  // text, so their picture is made up from those.
  if (R.Kind == TLexRule::TKind::Named || R.Kind == TLexRule::TKind::Skip)
    BuildExpression();
  else
    BuildComment();

  // Depths and widths allowed, top-down.
  for (TItem& item : Items) {
    // A parent comes before its children in Items, so its depth is already final.
    const std::int32_t around = item.Parent >= 0 ? Items[Ix(item.Parent)].Depth : 0;
    // Items inside a choice or a repeat lose width to the rails around them. Those in a sequence
    // do not, and share its depth.
    const bool drawn = item.Parent >= 0 && Items[Ix(item.Parent)].Kind != TItem::TKind::Sequence;
    item.Depth = around + (drawn ? 1 : 0);
    item.Budget = std::max(MinWrapWidth, Options.WrapWidth - WrapStep * item.Depth);
  }
  // Sizes, bottom-up.
  for (std::size_t i = Items.size(); i-- > 0;) Measure(Items[i]);
  // Both ways of building add at least one item, and the first is the root.
  const TExtent body = Items.front().Size;

  double top = Margin;
  double widest = 0;
  if (Options.Heading) {
    std::string name = RuleTitle(R);
    const double width = static_cast<double>(name.size()) * TitleCharWidth;
    Out.Marks.push_back({TDiagramText::TKind::Title, Margin, top + DiagramTitleFontSize, width, std::move(name)});
    widest = std::max(widest, width);
    top += DiagramTitleFontSize + 9;
  }
  const double y = top + std::max(body.Up, BarHalf) + 4;
  const double x = Margin;
  const double start = x + BarGap + Lead;
  Straight(x, y - BarHalf, x, y + BarHalf);
  Straight(x + BarGap, y - BarHalf, x + BarGap, y + BarHalf);
  Straight(x, y, x + BarGap, y);
  Straight(x + BarGap, y, start, y);
  // The root has no parent to place it, so it gets its place here; every other item gets one from
  // Place or PlaceSequence of its parent.
  Items.front().X = start;
  Items.front().Y = y;
  Items.front().Placed = true;
  // Forwards, so that a parent has handed out the places of its children before they are drawn.
  for (TItem& item : Items)
    if (item.Placed) Place(item);
  const double end = start + body.W + Lead;
  const double exit = y + body.Drop;
  Straight(start + body.W, exit, end, exit);
  Straight(end, exit, end + BarGap, exit);
  Straight(end, exit - BarHalf, end, exit + BarHalf);
  Straight(end + BarGap, exit - BarHalf, end + BarGap, exit + BarHalf);
  Out.Width = std::max(end + BarGap, Margin + widest) + Margin;
  Out.Height = y + std::max(body.Down, body.Drop + BarHalf) + Margin;

  // Items were drawn breadth first, with the boxes of outer levels before those of inner ones;
  // this puts them in the order of the text.
  std::stable_sort(Out.Boxes.begin(), Out.Boxes.end(),
                   [](const TDiagramBox& a, const TDiagramBox& b) { return a.Range.Begin < b.Range.Begin; });
  return std::move(Out);
}

// ---------------------------------------------------------------------------
// SVG and HTML

constexpr std::string_view StyleSheet =
    R"css(.railroad{font-family:"DejaVu Sans Mono","Liberation Mono",Menlo,Consolas,monospace;font-size:13px}
.railroad .rr-bg{fill:#fff}
.railroad .rr-rail{fill:none;stroke:#4a5568;stroke-width:2;stroke-linecap:round;stroke-linejoin:round}
.railroad .rr-arrow{fill:#4a5568}
.railroad .rr-box rect{stroke-width:1.5}
.railroad .rr-token rect{fill:#e6f4ea;stroke:#2f855a}
.railroad .rr-call rect{fill:#e8effd;stroke:#2b5fd9}
.railroad .rr-undefined rect{fill:#fdecec;stroke:#c53030;stroke-dasharray:4 3}
.railroad .rr-box text{fill:#1a202c}
.railroad .rr-undefined text{fill:#9b2c2c}
.railroad a:hover rect,.railroad a:focus rect{fill:#d0defb;stroke-width:2.5}
.railroad a:focus{outline:none}
.railroad .rr-plus{fill:none;stroke:#b7791f;stroke-width:1.2;stroke-dasharray:5 4}
.railroad .rr-note{font-family:system-ui,"DejaVu Sans",sans-serif;font-size:11px;font-style:italic;fill:#975a16}
.railroad .rr-hand{fill:#4a5568}
.railroad .rr-title{font-family:system-ui,"DejaVu Sans",sans-serif;font-size:15px;font-weight:bold;fill:#1a202c}
@media screen and (prefers-color-scheme:dark){
.railroad .rr-bg{fill:#1a1d23}
.railroad .rr-rail{stroke:#a0aec0}
.railroad .rr-arrow{fill:#a0aec0}
.railroad .rr-token rect{fill:#1c3326;stroke:#68d391}
.railroad .rr-call rect{fill:#1c2940;stroke:#7f9cf5}
.railroad .rr-undefined rect{fill:#3b1d1d;stroke:#fc8181}
.railroad .rr-box text,.railroad .rr-title{fill:#e2e8f0}
.railroad .rr-undefined text{fill:#feb2b2}
.railroad a:hover rect,.railroad a:focus rect{fill:#2a3a5c}
.railroad .rr-plus{stroke:#f6ad55}
.railroad .rr-note{fill:#f6ad55}
.railroad .rr-hand{fill:#a0aec0}
}
)css";

// The style sheet in its parts: the light rules, then the dark ones, which
// override them where the reader prefers dark colours.
constexpr std::string_view DarkMedia = "@media screen and (prefers-color-scheme:dark){\n";
constexpr std::size_t DarkAt = StyleSheet.find(DarkMedia);
// Checked when compiling, because the cut below relies on it: the sheet must contain the dark
// part, and that part must be the last thing in it, ending with the brace of its last rule and
// then that of the media query.
static_assert(DarkAt != std::string_view::npos && StyleSheet.ends_with("}\n}\n"));
constexpr std::string_view LightRules = StyleSheet.substr(0, DarkAt);
// Leaves off the opening line of the media query and its closing brace with the line break, two
// characters, so the dark rules can apply without the query.
constexpr std::string_view DarkRules =
    StyleSheet.substr(DarkAt + DarkMedia.size(), StyleSheet.size() - 2 - (DarkAt + DarkMedia.size()));

// The look of the page round the diagrams, used by DiagramsHtml only. The swatches of the legend
// repeat the box colours of StyleSheet, light and dark, so a change of colour has to be made in
// both.
constexpr std::string_view PageStyle = R"css(:root{color-scheme:light dark}
body{margin:0 auto;max-width:64rem;padding:1.5rem 1.25rem 3rem;font:15px/1.5 system-ui,"DejaVu Sans",sans-serif;color:#1a202c;background:#fff}
h1{font-size:1.6rem;margin:0 0 .25rem}
.rr-lead{margin:0 0 1rem;color:#4a5568}
nav.rr-index h2,.rr-legend h2{font-size:1rem;margin:1rem 0 .4rem}
nav.rr-index ul{list-style:none;margin:0;padding:0;columns:12rem auto;column-gap:1.5rem}
nav.rr-index li{margin:0 0 .15rem;break-inside:avoid;overflow-wrap:anywhere}
a{color:#2b5fd9}
code{font-family:"DejaVu Sans Mono","Liberation Mono",Menlo,Consolas,monospace;font-size:.92em}
.rr-legend ul{list-style:none;margin:0;padding:0;display:flex;flex-wrap:wrap;gap:.4rem 1.25rem}
.rr-legend .rr-swatch{display:inline-block;width:1.6rem;height:.95rem;vertical-align:-.15rem;margin-right:.35rem;border:1.5px solid;box-sizing:border-box}
.rr-swatch.rr-token{background:#e6f4ea;border-color:#2f855a;border-radius:.5rem}
.rr-swatch.rr-call{background:#e8effd;border-color:#2b5fd9}
.rr-swatch.rr-undefined{background:#fdecec;border-color:#c53030;border-style:dashed}
.rr-swatch.rr-plus{border-color:#b7791f;border-style:dashed;border-width:1.2px}
section.rr-production{margin:1.75rem 0 0;padding-top:.75rem;border-top:1px solid #e2e8f0;break-inside:avoid;page-break-inside:avoid}
section.rr-production h2{font-size:1.2rem;margin:0;overflow-wrap:anywhere}
.rr-tag{font-size:.8rem;font-weight:normal;font-style:italic;color:#4a5568;margin-left:.6rem}
.rr-where{margin:.1rem 0 .4rem;color:#4a5568;font-size:.9rem}
.rr-diagram{overflow-x:auto}
.rr-diagram svg{display:block}
footer{margin-top:2.5rem;color:#718096;font-size:.85rem}
@media screen and (prefers-color-scheme:dark){
body{color:#e2e8f0;background:#1a1d23}
a{color:#7f9cf5}
.rr-lead,.rr-where,.rr-tag{color:#a0aec0}
section.rr-production{border-top-color:#2d3748}
.rr-swatch.rr-token{background:#1c3326;border-color:#68d391}
.rr-swatch.rr-call{background:#1c2940;border-color:#7f9cf5}
.rr-swatch.rr-undefined{background:#3b1d1d;border-color:#fc8181}
.rr-swatch.rr-plus{border-color:#f6ad55}
}
@media print{
body{max-width:none;padding:0;font-size:11pt}
a{color:inherit;text-decoration:none}
nav.rr-index{break-after:page;page-break-after:always}
.rr-diagram{overflow:visible}
.rr-diagram svg{max-width:100%;height:auto}
}
)css";

// Most kinds borrow the colours of rr-token or rr-call; the added names, such as rr-literal or
// rr-rule, have no rules in StyleSheet but let other styles tell the kinds apart.
const char* ClassOf(TDiagramBox::TKind kind) {
  switch (kind) {
    case TDiagramBox::TKind::Token:
      return "rr-box rr-token";
    case TDiagramBox::TKind::Literal:
      return "rr-box rr-token rr-literal";
    case TDiagramBox::TKind::Call:
      return "rr-box rr-call";
    case TDiagramBox::TKind::Undefined:
      return "rr-box rr-undefined";
    case TDiagramBox::TKind::Class:
      return "rr-box rr-token rr-class";
    case TDiagramBox::TKind::Rule:
      return "rr-box rr-call rr-rule";
    case TDiagramBox::TKind::End:
      return "rr-box rr-token rr-end";
  }
  return "rr-box";
}

// The path data of the rails, one subpath per run of joined pieces.
void AppendRails(std::string& out, const std::vector<TDiagramLine>& lines) {
  bool open = false;
  double atX = 0, atY = 0;
  for (const TDiagramLine& l : lines) {
    // A new subpath starts only where a line does not continue the last one. The comparison is
    // exact: if rounding sets two ends slightly apart, the cost is one more "M" and the picture
    // stays the same.
    if (!open || l.X1 != atX || l.Y1 != atY) {
      out += 'M';
      AppendNumber(out, l.X1);
      out += ' ';
      AppendNumber(out, l.Y1);
    }
    if (l.Kind == TDiagramLine::TKind::Straight) {
      out += 'L';
    } else {
      out += 'A';
      AppendNumber(out, std::fabs(l.X2 - l.X1));
      out += ' ';
      AppendNumber(out, std::fabs(l.Y2 - l.Y1));
      // The flags are no rotation, the small arc, and the sweep, where 1 is clockwise on the
      // screen. A clockwise turn from (10, 0) to (20, 10) is written as "A10 10 0 0 1 20 10".
      out += l.Clockwise ? " 0 0 1 " : " 0 0 0 ";
    }
    AppendNumber(out, l.X2);
    out += ' ';
    AppendNumber(out, l.Y2);
    open = true;
    atX = l.X2;
    atY = l.Y2;
  }
}

void AppendAttribute(std::string& out, const char* name, double value) {
  out += ' ';
  out += name;
  out += "=\"";
  AppendNumber(out, value);
  out += '"';
}

// Opens the element and leaves "</a>" to the caller. The older xlink form goes only into
// standalone files, because only there does DiagramSvg declare its namespace.
void AppendLink(std::string& out, const std::string& target, bool standalone) {
  out += "<a href=\"";
  AppendEscaped(out, target);
  if (standalone) {
    out += "\" xlink:href=\"";
    AppendEscaped(out, target);
  }
  out += "\">";
}

}  // namespace

std::string DiagramText(std::string_view bytes, std::size_t maxChars, double* columns) {
  std::string out;
  double width = 0;
  if (maxChars == 0) {
    if (columns != nullptr) *columns = 0;
    return out;
  }
  // Printable ASCII that fits, the usual case, is shown as it is.
  if (bytes.size() <= maxChars &&
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    if (columns != nullptr) *columns = static_cast<double>(bytes.size());
    return std::string(bytes);
  }
  // A code point takes four bytes at most. With the limit SIZE_MAX the product wraps to a number
  // that is still huge, so the size of the input is what counts.
  out.reserve(std::min(bytes.size(), maxChars * 4));
  std::size_t count = 0, cutBytes = 0;
  double cutWidth = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t length = 1;
    char32_t cp = Decode(bytes, i, length);
    i += length;
    if (cp < 0x20) {
      // Each control character has its picture at the same distance from U+2400: a line feed, 0A,
      // is shown as U+240A.
      cp = 0x2400 + cp;  // the control pictures
    } else if (cp == 0x7F) {
      cp = 0x2421;
    } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0xFFFE || cp == 0xFFFF) {
      // U+FFFE and U+FFFF may not appear in XML at all, and the controls from 80 to 9F have no
      // visible form.
      cp = 0xFFFD;
    }
    // Reached only when there is one character too many, so a text of exactly maxChars stays
    // whole. With a limit of 4, "abcdef" has cutBytes 3 when "e" is met, and becomes "abc" and the
    // ellipsis, 4 columns wide.
    if (count == maxChars) {
      out.resize(cutBytes);
      out += "\u2026";
      width = cutWidth + 1;
      break;
    }
    // Remembers the state before the last character that fits, since that one gives way to the
    // ellipsis if more follow.
    if (count + 1 == maxChars) {
      cutBytes = out.size();
      cutWidth = width;
    }
    AppendUtf8(out, cp);
    width += Columns(cp);
    ++count;
  }
  if (columns != nullptr) *columns = width;
  return out;
}

TDiagram LayoutDiagram(const TGrammar& grammar, std::int32_t production, const TDiagramOptions& options) {
  if (production < 0 || Ix(production) >= grammar.Productions.size()) return {};
  return TLayout(grammar, production, options).Run();
}

TDiagram LayoutScannerDiagram(const TGrammar& grammar, const TSourceText& source, std::int32_t rule,
                              const TDiagramOptions& options) {
  // Covers what the constructor of TLexLayout takes for granted. The answer is then an empty
  // diagram.
  if (!grammar.Lex || rule < 0 || Ix(rule) >= grammar.Lex->Rules.size()) return {};
  const TRuleIndex index = IndexRules(*grammar.Lex);
  return TLexLayout(grammar, source, index, rule, options).Run();
}

std::vector<TDiagram> LayoutScannerDiagrams(const TGrammar& grammar, const TSourceText& source,
                                            const TDiagramOptions& options) {
  std::vector<TDiagram> diagrams;
  if (!grammar.Lex) return diagrams;
  // One index serves all the rules; calling LayoutScannerDiagram for each would build it again
  // every time.
  const TRuleIndex index = IndexRules(*grammar.Lex);
  diagrams.reserve(grammar.Lex->Rules.size());
  for (std::size_t r = 0; r < grammar.Lex->Rules.size(); ++r)
    diagrams.push_back(TLexLayout(grammar, source, index, static_cast<std::int32_t>(r), options).Run());
  return diagrams;
}

// Diagrams are numbered through: first the productions, then the scanner rules. With 5
// productions, diagram 7 is rule 2. The answer -1 covers productions, negative numbers and numbers
// past the last rule alike.
std::int32_t DiagramScannerRule(const TGrammar& grammar, std::int32_t diagram) {
  const auto productions = static_cast<std::int64_t>(grammar.Productions.size());
  if (!grammar.Lex || diagram < productions) return -1;
  const std::int64_t rule = diagram - productions;
  return rule < static_cast<std::int64_t>(grammar.Lex->Rules.size()) ? static_cast<std::int32_t>(rule) : -1;
}

TDiagram LayoutDiagram(const TGrammar& grammar, const TSourceText& source, std::int32_t diagram,
                       const TDiagramOptions& options) {
  const std::int32_t rule = DiagramScannerRule(grammar, diagram);
  // Numbers that are no diagram at all take the second way, where the range check of the other
  // LayoutDiagram gives an empty diagram.
  return rule >= 0 ? LayoutScannerDiagram(grammar, source, rule, options) : LayoutDiagram(grammar, diagram, options);
}

std::string DiagramName(const TGrammar& grammar, std::int32_t diagram) {
  const std::int32_t rule = DiagramScannerRule(grammar, diagram);
  if (rule >= 0) return RuleTitle(grammar.Lex->Rules[Ix(rule)]);
  if (diagram < 0 || Ix(diagram) >= grammar.Productions.size()) return {};
  return std::string(grammar.Productions[Ix(diagram)].Name);
}

std::string_view DiagramStyleSheet() { return StyleSheet; }

std::int32_t DiagramProductionAt(const TGrammar& grammar, std::uint32_t offset) {
  const std::vector<TProductionDef>& productions = grammar.Productions;
  // In the scanner section: its rules, as the productions below.
  if (grammar.Lex && !grammar.Lex->Rules.empty() && offset >= grammar.Lex->Section.Begin &&
      offset < grammar.Lex->Section.End) {
    const std::vector<TLexRule>& rules = grammar.Lex->Rules;
    const auto after = std::upper_bound(rules.begin(), rules.end(), offset,
                                        [](std::uint32_t at, const TLexRule& r) { return at < r.Range.Begin; });
    // upper_bound finds the first rule that begins after offset, so the one before it is wanted.
    // With rules at 100 and 200, offset 150 gives rule 0, and so does 90, which lies before the
    // first. This needs the rules sorted by where they begin.
    const std::ptrdiff_t rule = after == rules.begin() ? 0 : after - rules.begin() - 1;
    // The number of a diagram as DiagramScannerRule reads it, with the productions counted first.
    return static_cast<std::int32_t>(static_cast<std::ptrdiff_t>(productions.size()) + rule);
  }
  if (productions.empty()) return -1;
  // The definitions are in the order of the text and do not overlap.
  const auto after = std::upper_bound(productions.begin(), productions.end(), offset,
                                      [](std::uint32_t at, const TProductionDef& p) { return at < p.Range.Begin; });
  // A place between two definitions belongs to the one before it, and a place before the first
  // definition to the first.
  return static_cast<std::int32_t>(after == productions.begin() ? 0 : after - productions.begin() - 1);
}

namespace {

// The file names of the productions, or of the productions and then the
// scanner rules.
std::vector<std::string> FileNames(const TGrammar& grammar, bool scanner) {
  static constexpr char Hex[] = "0123456789abcdef";
  const std::size_t rules = scanner && grammar.Lex ? grammar.Lex->Rules.size() : 0;
  std::vector<std::string> names;
  names.reserve(grammar.Productions.size() + rules);
  std::unordered_map<std::string, std::int32_t> seen;
  seen.reserve(grammar.Productions.size() + rules);
  const auto add = [&](std::string_view name, std::string base) {
    for (const char c : name) {
      const auto b = static_cast<unsigned char>(c);
      // All other bytes are written as "-" and two hex digits, so "a.b" becomes "a-2eb". A "-" is
      // encoded too, as "-2d", which keeps it apart from the "-" that starts such a code.
      const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
      const std::size_t room = plain ? 1 : 3;
      // Asks for the room of the whole code beforehand, so the limit cannot cut one in half.
      if (base.size() + room > MaxFileName) break;
      if (plain) {
        base += c;
      } else {
        base += '-';
        base += Hex[b >> 4];
        base += Hex[b & 15];
      }
    }
    if (base.empty()) base = "-";
    // Names are compared without regard to case, because some file systems treat "Expr.svg" and
    // "expr.svg" as one file. Of the productions Expr and expr, the second gets "expr--2".
    std::string key = base;
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::int32_t n = ++seen[key];
    if (n > 1) {
      // The name with its number may be taken as well ("scanner-skip--2" by a rule of that name).
      while (seen.contains(key + "--" + std::to_string(n))) ++n;
      // The numbered name is noted as taken as well, so a later name that happens to equal it gets
      // a number of its own.
      seen[key + "--" + std::to_string(n)] = 1;
      base += "--" + std::to_string(n);
    }
    names.push_back(std::move(base));
  };
  // Productions go first, so their names are the same whether or not scanner rules follow.
  for (const TProductionDef& p : grammar.Productions) add(p.Name, "");
  for (std::size_t r = 0; r < rules; ++r) {
    const TLexRule& rule = grammar.Lex->Rules[r];
    add(rule.Kind == TLexRule::TKind::Named ? rule.Name : "skip", "scanner-");
  }
  return names;
}

}  // namespace

std::vector<std::string> DiagramFileNames(const TGrammar& grammar) { return FileNames(grammar, false); }

std::vector<std::string> DiagramScannerFileNames(const TGrammar& grammar) {
  // The rules are named with the productions already in the table, so no rule gets a production's
  // name. The productions' share is then cut off the front, and the result is indexed by rule.
  std::vector<std::string> names = FileNames(grammar, true);
  names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(grammar.Productions.size()));
  return names;
}

std::string DiagramSvg(const TGrammar& grammar, const TSourceText& source, const TDiagram& diagram,
                       const TSvgOptions& options) {
  std::vector<std::string> computed;
  // A caller with many diagrams passes the names in, because working them out goes through the
  // whole grammar. Otherwise they are made here and live until the function returns.
  const std::vector<std::string>* names = options.Names;
  if (names == nullptr && options.Links != TDiagramLinks::None) {
    computed = DiagramFileNames(grammar);
    names = &computed;
  }
  const bool known = diagram.Production >= 0 && Ix(diagram.Production) < grammar.Productions.size();
  const bool rule = grammar.Lex && diagram.Rule >= 0 && Ix(diagram.Rule) < grammar.Lex->Rules.size();
  std::vector<std::string> computedScanner;
  const std::vector<std::string>* scannerNames = options.ScannerNames;
  // Scanner names are made only for the diagram of a scanner rule, since the layout of productions
  // makes no Rule boxes.
  if (scannerNames == nullptr && rule && options.Links != TDiagramLinks::None) {
    computedScanner = DiagramScannerFileNames(grammar);
    scannerNames = &computedScanner;
  }
  std::string out;
  out.reserve(1024 + diagram.Boxes.size() * 220 + diagram.Lines.size() * 24);
  if (options.Standalone) out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  if (options.Standalone) out += " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
  out += " class=\"railroad\"";
  AppendAttribute(out, "width", diagram.Width);
  AppendAttribute(out, "height", diagram.Height);
  out += " viewBox=\"0 0 ";
  AppendNumber(out, diagram.Width);
  out += ' ';
  AppendNumber(out, diagram.Height);
  out += "\">\n";
  if (known) {
    const TProductionDef& p = grammar.Productions[Ix(diagram.Production)];
    out += "<title>";
    AppendText(out, p.Name, MaxTip);
    out += "</title>\n<desc>Railroad diagram of ";
    AppendText(out, p.Name, MaxTip);
    out += ", defined at line ";
    out += std::to_string(source.Position(p.NameRange.Begin).Line);
    out += "</desc>\n";
  } else if (rule) {
    const TLexRule& r = grammar.Lex->Rules[Ix(diagram.Rule)];
    const std::string name = RuleTitle(r);
    out += "<title>";
    AppendText(out, name, MaxTip);
    out += "</title>\n<desc>Railroad diagram of the scanner rule ";
    AppendText(out, name, MaxTip);
    out += ", defined at line ";
    out += std::to_string(source.Position(r.NameRange.Begin).Line);
    out += "</desc>\n";
  }
  // A file of its own must bring its style and background. Inside a page both come from the page,
  // which includes StyleSheet once.
  if (options.Standalone) {
    out += "<style>\n";
    switch (options.Theme) {
      case TDiagramTheme::Auto:
        out += StyleSheet;
        break;
      case TDiagramTheme::Light:
        out += LightRules;
        break;
      case TDiagramTheme::Dark:
        // The dark rules change only some properties and so need the light ones before them.
        out += LightRules;
        out += DarkRules;
        break;
    }
    out += "</style>\n<rect class=\"rr-bg\" width=\"100%\" height=\"100%\"/>\n";
  }
  if (!diagram.Lines.empty()) {
    out += "<path class=\"rr-rail\" d=\"";
    AppendRails(out, diagram.Lines);
    out += "\"/>\n";
  }
  if (!diagram.Arrows.empty()) {
    out += "<path class=\"rr-arrow\" d=\"";
    for (const TDiagramArrow& a : diagram.Arrows) {
      // The tip is at (X, Y) and the body lies behind it: for an arrow to the left, the base is
      // ArrowLength to the right. The path goes to the upper corner, down the base, and "z" closes
      // it.
      const double back = a.Direction < 0 ? ArrowLength : -ArrowLength;
      out += 'M';
      AppendNumber(out, a.X);
      out += ' ';
      AppendNumber(out, a.Y);
      out += 'l';
      AppendNumber(out, back);
      out += ' ';
      AppendNumber(out, -ArrowHalf);
      out += 'v';
      AppendNumber(out, 2 * ArrowHalf);
      out += 'z';
    }
    out += "\"/>\n";
  }
  for (const TDiagramFrame& f : diagram.Frames) {
    out += "<rect class=\"rr-plus\"";
    AppendAttribute(out, "x", f.X);
    AppendAttribute(out, "y", f.Y);
    AppendAttribute(out, "width", f.Width);
    AppendAttribute(out, "height", f.Height);
    out += " rx=\"6\"/>\n";
  }
  for (const TDiagramBox& b : diagram.Boxes) {
    // Links are made only for indexes the list of names covers, so a short list costs links and
    // not a read past its end.
    const bool ruleLink = scannerNames != nullptr && b.Kind == TDiagramBox::TKind::Rule && b.Rule >= 0 &&
                          Ix(b.Rule) < scannerNames->size();
    const bool link = ruleLink || (names != nullptr && b.Kind == TDiagramBox::TKind::Call && b.Production >= 0 &&
                                   Ix(b.Production) < names->size());
    if (ruleLink) {
      const std::string& name = (*scannerNames)[Ix(b.Rule)];
      AppendLink(out, options.Links == TDiagramLinks::Page ? "#" + name : name + ".svg", options.Standalone);
    } else if (link) {
      const std::string& name = (*names)[Ix(b.Production)];
      // Within a page production anchors carry the prefix "prod-", as the sections of DiagramsHtml
      // do; the anchors of scanner rules are their bare names, which begin with "scanner-".
      AppendLink(out, options.Links == TDiagramLinks::Page ? "#prod-" + name : name + ".svg", options.Standalone);
    }
    out += "<g class=\"";
    out += ClassOf(b.Kind);
    out += "\"><title>";
    // TipOf and AddBox have already made the tip printable and cut it, so escaping is all that is
    // left to do.
    AppendEscaped(out, b.Tip);
    out += "</title><rect";
    AppendAttribute(out, "x", b.X);
    AppendAttribute(out, "y", b.Y);
    AppendAttribute(out, "width", b.Width);
    AppendAttribute(out, "height", b.Height);
    // The round ends set tokens and literals apart from productions, rules and classes, which keep
    // square corners.
    if (b.Kind == TDiagramBox::TKind::Token || b.Kind == TDiagramBox::TKind::Literal)
      AppendAttribute(out, "rx", b.Height / 2);
    out += "/><text";
    AppendAttribute(out, "x", b.X + b.Width / 2);
    // SVG places text by its baseline; about a third of the font size below the middle makes the
    // letters look centred.
    AppendAttribute(out, "y", b.Y + b.Height / 2 + DiagramFontSize * 0.35);
    out += " text-anchor=\"middle\">";
    AppendEscaped(out, b.Text);
    out += "</text></g>";
    if (link) out += "</a>";
    out += '\n';
  }
  for (const TDiagramText& t : diagram.Marks) {
    out += "<text class=\"";
    out += t.Kind == TDiagramText::TKind::Title      ? "rr-title"
           : t.Kind == TDiagramText::TKind::PlusNote ? "rr-note"
           : t.Kind == TDiagramText::TKind::Count    ? "rr-note rr-count"
                                                     : "rr-note rr-hand";
    out += '"';
    AppendAttribute(out, "x", t.X);
    AppendAttribute(out, "y", t.Y);
    out += '>';
    AppendEscaped(out, t.Text);
    out += "</text>\n";
  }
  out += "</svg>\n";
  return out;
}

namespace {

// The page's part for the scanner rules: a heading, then per rule its
// heading, where it is defined, the rules that use it and its diagram.
void AppendScannerPart(std::string& out, const TGrammar& grammar, const TSourceText& source,
                       const std::vector<std::string>& names) {
  // The caller must have made sure that the grammar has a scanner section. names is indexed by
  // rule, as DiagramScannerFileNames returns it.
  const TLexModel& lex = *grammar.Lex;
  const std::size_t count = lex.Rules.size();
  const TRuleIndex index = IndexRules(lex);
  // Who names whom, each user once: a walk of each rule's expression with a stack.
  std::vector<std::vector<std::int32_t>> users(count);
  std::vector<std::int32_t> stack;
  for (std::size_t r = 0; r < count; ++r) {
    const TLexRule& rule = lex.Rules[r];
    // Rules for comments have no expression to walk, and so use no other rule.
    if (rule.Expression < 0 || Ix(rule.Expression) >= lex.Nodes.size()) continue;
    stack.assign(1, rule.Expression);
    while (!stack.empty()) {
      const TLexNode& n = lex.Node(stack.back());
      stack.pop_back();
      if (n.Kind == TLexNode::TKind::Name) {
        const auto target = index.find(n.Name);
        if (target == index.end()) continue;
        std::vector<std::int32_t>& list = users[Ix(target->second)];
        // The rules are walked in rising order, so a repeated user can only be the last entry, and
        // looking at that one is enough.
        if (list.empty() || list.back() != static_cast<std::int32_t>(r)) list.push_back(static_cast<std::int32_t>(r));
      } else if (n.Kind == TLexNode::TKind::Choice || n.Kind == TLexNode::TKind::Concat ||
                 n.Kind == TLexNode::TKind::Repeat) {
        const std::int32_t children = n.Kind == TLexNode::TKind::Repeat ? 1 : n.Count;
        for (std::int32_t c = 0; c < children; ++c) stack.push_back(lex.Child(n, c));
      }
    }
  }
  out += "<section class=\"rr-scanner\" id=\"scanner\">\n<h2>Scanner rules</h2>\n<p class=\"rr-where\">";
  out += "The rules of the scanner section, from line ";
  out += std::to_string(source.Position(lex.Keyword.Begin).Line);
  out += lex.IgnoreCase ? "; literal tokens match in any letter case" : "";
  out += ". At each place the longest match wins.</p>\n</section>\n";
  TSvgOptions svg;
  svg.Links = TDiagramLinks::Page;
  svg.Standalone = false;
  svg.ScannerNames = &names;
  TDiagramOptions layout;
  // The page writes its own heading above each diagram.
  layout.Heading = false;
  const std::vector<TDiagram> diagrams = LayoutScannerDiagrams(grammar, source, layout);
  for (std::size_t r = 0; r < count; ++r) {
    const TLexRule& rule = lex.Rules[r];
    out += "<section class=\"rr-production rr-rule\" id=\"";
    // Written without escaping, which works because FileNames leaves only ASCII letters, digits,
    // "_" and "-" in a name.
    out += names[r];
    out += "\">\n<h2>";
    AppendText(out, RuleTitle(rule), MaxTip);
    out += "<span class=\"rr-tag\">";
    out += rule.Kind != TLexRule::TKind::Named      ? "text between tokens"
           : grammar.TokenByName(rule.Name) >= 0 ? "token"
                                                   : "fragment";
    out += "</span></h2>\n<p class=\"rr-where\">defined at line ";
    out += std::to_string(source.Position(rule.NameRange.Begin).Line);
    if (!users[r].empty()) {
      out += "; used by ";
      for (std::size_t k = 0; k < users[r].size(); ++k) {
        if (k > 0) out += ", ";
        const auto user = Ix(users[r][k]);
        out += "<a href=\"#";
        out += names[user];
        out += "\">";
        AppendText(out, RuleTitle(lex.Rules[user]), MaxTip);
        out += "</a>";
      }
    }
    out += "</p>\n<div class=\"rr-diagram\">\n";
    out += DiagramSvg(grammar, source, diagrams[r], svg);
    out += "</div>\n</section>\n";
  }
}

}  // namespace

std::string DiagramsHtml(const TGrammar& grammar, const TSourceText& source, std::string_view title) {
  const std::vector<std::string> names = DiagramFileNames(grammar);
  const std::size_t count = grammar.Productions.size();
  // Who calls whom: for each production the productions whose bodies call it, each once.
  std::vector<std::vector<std::int32_t>> users(count);
  for (const TSequence& s : grammar.Sequences) {
    for (std::int32_t i = 0; i < s.ElementCount; ++i) {
      const TElement& e = grammar.ElementAt(s, i);
      // Calls that lead to no production, and sequences that belong to none, have nothing to link.
      if (!e.IsCall() || Ix(e.Production) >= count || s.Production < 0) continue;
      std::vector<std::int32_t>& list = users[Ix(e.Production)];
      // Comparing with the last entry is enough to list each caller once as long as the sequences
      // of one production stand together in the grammar.
      if (list.empty() || list.back() != s.Production) list.push_back(s.Production);
    }
  }
  const auto lineOf = [&](const TProductionDef& p) { return source.Position(p.NameRange.Begin).Line; };
  const auto link = [&](std::string& out, std::int32_t p) {
    out += "<a href=\"#prod-";
    out += names[Ix(p)];
    out += "\">";
    AppendText(out, grammar.Productions[Ix(p)].Name, MaxTip);
    out += "</a>";
  };

  std::string out;
  out.reserve(4096 + count * 2048);
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
      "<meta name=\"generator\" content=\"korvanec\"/>\n<title>";
  AppendText(out, title, MaxTip);
  out += " \u2014 railroad diagrams</title>\n<style>\n";
  out += PageStyle;
  out += StyleSheet;
  out += "</style>\n</head>\n<body>\n<header>\n<h1>";
  AppendText(out, title, MaxTip);
  out += "</h1>\n<p class=\"rr-lead\">Railroad diagrams of ";
  out += std::to_string(count);
  out += count == 1 ? " production" : " productions";
  const std::size_t rules = grammar.Lex ? grammar.Lex->Rules.size() : 0;
  if (rules > 0) {
    out += " and of the scanner section\u2019s ";
    out += std::to_string(rules);
    out += rules == 1 ? " rule" : " rules";
  }
  out +=
      ", in the order of the grammar. Follow a rail from the left to the right; a square box names another "
      "production and links to its diagram.</p>\n";
  out +=
      "<div class=\"rr-legend\"><h2>Legend</h2><ul>\n"
      "<li><span class=\"rr-swatch rr-token\"></span>token</li>\n"
      "<li><span class=\"rr-swatch rr-call\"></span>production</li>\n"
      "<li><span class=\"rr-swatch rr-undefined\"></span>not defined</li>\n"
      "<li><span class=\"rr-swatch rr-plus\"></span><code>(\u2026)+</code> drawn as the generated parser takes "
      "it: at most once, like <code>(\u2026)?</code></li>\n";
  if (rules > 0)
    out +=
        "<li><span class=\"rr-swatch rr-token\" style=\"border-radius:0\"></span>scanner: a class of characters</li>\n"
        "<li><span class=\"rr-swatch rr-call\"></span>scanner: a rule, linked</li>\n";
  out += "</ul></div>\n</header>\n";
  out += "<nav class=\"rr-index\" aria-label=\"Productions\">\n<h2>Productions</h2>\n<ul>\n";
  for (std::size_t p = 0; p < count; ++p) {
    out += "<li>";
    link(out, static_cast<std::int32_t>(p));
    out += "</li>\n";
  }
  // Worked out once and used both for the index and for the sections further down, so links and
  // anchors agree.
  const std::vector<std::string> scannerNames = rules > 0 ? DiagramScannerFileNames(grammar) : std::vector<std::string>{};
  if (rules > 0) {
    out += "</ul>\n<h2>Scanner rules</h2>\n<ul>\n";
    for (std::size_t r = 0; r < rules; ++r) {
      out += "<li><a href=\"#";
      out += scannerNames[r];
      out += "\">";
      AppendText(out, RuleTitle(grammar.Lex->Rules[r]), MaxTip);
      out += "</a></li>\n";
    }
  }
  out += "</ul>\n</nav>\n<main>\n";
  TSvgOptions svg;
  svg.Links = TDiagramLinks::Page;
  svg.Standalone = false;
  // The same list that gives the sections their ids, so the links inside the diagrams meet them.
  svg.Names = &names;
  TDiagramOptions layout;
  layout.Heading = false;
  for (std::size_t i = 0; i < count; ++i) {
    const auto index = static_cast<std::int32_t>(i);
    const TProductionDef& p = grammar.Productions[i];
    out += "<section class=\"rr-production\" id=\"prod-";
    out += names[i];
    out += "\">\n<h2>";
    AppendText(out, p.Name, MaxTip);
    if (p.HandWritten) out += "<span class=\"rr-tag\">$ written by hand</span>";
    out += "</h2>\n<p class=\"rr-where\">defined at line ";
    out += std::to_string(lineOf(p));
    // For a name defined again, the page points to the definition that a lookup by name finds.
    if (!p.FirstOfName) {
      const std::int32_t first = grammar.ProductionByName(p.Name);
      if (first >= 0) {
        out += "; defined before at line ";
        out += std::to_string(lineOf(grammar.Productions[Ix(first)]));
        out += " (";
        link(out, first);
        out += "), which calls reach";
      }
    }
    const std::vector<std::int32_t>& by = users[i];
    if (!by.empty()) {
      out += "; used by ";
      for (std::size_t k = 0; k < by.size(); ++k) {
        if (k > 0) out += ", ";
        link(out, by[k]);
      }
    }
    out += "</p>\n<div class=\"rr-diagram\">\n";
    out += DiagramSvg(grammar, source, LayoutDiagram(grammar, index, layout), svg);
    out += "</div>\n</section>\n";
  }
  // After all the productions, as in the index above and in the numbering of diagrams.
  if (rules > 0) AppendScannerPart(out, grammar, source, scannerNames);
  out += "</main>\n<footer>Drawn by korvanec from the grammar.</footer>\n</body>\n</html>\n";
  return out;
}
