#pragma once
// Railroad diagrams of the productions of a grammar model, and of the rules
// of its scanner section.
//
// LayoutDiagram computes the picture of one production once, as plain
// geometry in pixels (boxes, rails, arrows, frames and texts); two renderers
// draw it: DiagramSvg here (korvanec --diagrams, and the export of the
// desktop program) and the desktop program's diagram pane, with QPainter.
// The renderers decide on colours and fonts but not on places: text widths
// are estimated for a monospaced font of DiagramFontSize pixels.
//
// How the grammar is drawn:
// - a sequence runs from left to right; one longer than the width allowed at
//   its depth wraps onto further rows, joined by a rail that turns back under
//   the row it ends;
// - the alternatives of a group are stacked, the first on the main line, the
//   others below it, their rails branching off and joining again;
// - "( ... )?" has a bypass above, "( ... )*" a bypass above and a loop back
//   below (with an arrow that points back);
// - "( ... )+" is drawn as the generated parser treats it, like "?" (taken
//   at most once), inside a dashed frame labelled "+ taken at most once";
// - a plain group of one alternative is drawn as its contents;
// - a token is a rounded box (its name, or its literal in quotes, as
//   written), a call of a production a square box, a name or literal that
//   stands for nothing a dashed box;
// - a production marked "$" carries the note "$ written by hand".
//
// How a scanner rule is drawn: a concatenation as a sequence, "|" as a
// choice, "?" as a bypass, "*" as a bypass and a loop, "+" as a loop taken
// at least once, a count ("{2,4}") as a loop labelled with it ("2 to 4
// times"); a quoted text as a rounded box, a class, a category or 'any' as a
// square box of the token's colours, written as in the grammar; a name of a
// rule as a square box that links to its diagram, a name of a token without
// a rule (it matches its literal) as a token; 'end' as "end of input". A
// comment rule ("skip nested" and "skip block") is its opening text, any
// characters (or nested comments) and its closing text.
//
// The layout walks the flat tables of the model with loops: the sizes are
// computed bottom-up over the groups in reverse order (a group comes before
// the groups inside it), the places top-down in order. Deep nesting costs no
// stack, and the work is linear in the size of the production.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Diagnostic.h"

class TGrammar;
class TSourceText;

// The font the layout measures with: monospaced, this many pixels high, each
// character (a column) DiagramCharWidth wide.
inline constexpr double DiagramFontSize = 13;
inline constexpr double DiagramCharWidth = 7.8;
// The notes and the title: proportional fonts, estimated generously.
inline constexpr double DiagramNoteFontSize = 11;
inline constexpr double DiagramTitleFontSize = 15;
// An arrow: from its tip back to its base, and half its base.
inline constexpr double DiagramArrowLength = 8;
inline constexpr double DiagramArrowHalf = 4.5;

// One box: an element that is a name or a literal.
struct TDiagramBox {
  enum class TKind : std::uint8_t {
    Token,      // a token written by its name: rounded
    Literal,    // a token written as its literal: rounded, the literal in quotes
    Call,       // a production: square
    Undefined,  // a name or literal that is neither: dashed
    // In the diagrams of scanner rules:
    Class,  // a class, a category or 'any', as written; or the characters of a comment
    Rule,   // a name of a scanner rule: square, links to its diagram
    End,    // 'end': the end of the input
  };
  TKind Kind = TKind::Token;
  double X = 0, Y = 0, Width = 0, Height = 0;
  std::string Text;              // as shown: valid UTF-8, shortened when long
  std::string Tip;               // a longer description, for a tooltip (valid UTF-8)
  std::int32_t Production = -1;  // the production a call reaches
  std::int32_t Token = -1;
  std::int32_t Element = -1;
  std::int32_t Rule = -1;  // the scanner rule a Rule box names
  TRange Range;            // the element in the grammar text
};

// A piece of rail: a straight segment, or a quarter circle from (X1, Y1) to
// (X2, Y2) whose radius is |X2 - X1| (= |Y2 - Y1|).
struct TDiagramLine {
  enum class TKind : std::uint8_t { Straight, Arc };
  TKind Kind = TKind::Straight;
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  // For an arc: turns clockwise as seen on the screen (y grows downwards).
  bool Clockwise = false;
};

// A small triangle on a rail showing the way: its tip, pointing to the left
// (Direction -1) or to the right (+1).
struct TDiagramArrow {
  double X = 0, Y = 0;
  std::int8_t Direction = -1;
};

// The dashed outline of a "( ... )+" group.
struct TDiagramFrame {
  double X = 0, Y = 0, Width = 0, Height = 0;
  std::int32_t Group = -1;
  TRange Range;
};

// A text outside the boxes; (X, Y) is the start of its baseline.
struct TDiagramText {
  enum class TKind : std::uint8_t {
    Title,     // the production's name
    PlusNote,  // "+ taken at most once", above a frame
    HandNote,  // "$ written by hand"
    Count,     // the count of a scanner rule's loop ("2 to 4 times"), below it
  };
  TKind Kind = TKind::Title;
  double X = 0, Y = 0;
  double Width = 0;  // as estimated
  std::string Text;
};

struct TDiagram {
  std::int32_t Production = -1;
  std::int32_t Rule = -1;  // the scanner rule, for a scanner rule's diagram
  double Width = 0, Height = 0;
  std::vector<TDiagramBox> Boxes;  // in the order of the text
  std::vector<TDiagramLine> Lines;
  std::vector<TDiagramArrow> Arrows;
  std::vector<TDiagramFrame> Frames;
  std::vector<TDiagramText> Marks;
};

struct TDiagramOptions {
  // Draw the production's name at the top, and the note of a production
  // written by hand (the HTML page's headings say both instead).
  bool Heading = true;
  // The width a sequence may take before it wraps, at the top level; each
  // level of nesting takes away a little, down to a floor.
  double WrapWidth = 640;
};

// The diagram of one production; an empty diagram (Production -1, no size)
// for a number that names none.
TDiagram LayoutDiagram(const TGrammar& grammar, std::int32_t production, const TDiagramOptions& options = {});

// The diagram of a rule of the grammar's scanner section (Lex->Rules), its
// texts and classes shown as source writes them; an empty diagram (Rule -1)
// for a number that names none.
TDiagram LayoutScannerDiagram(const TGrammar& grammar, const TSourceText& source, std::int32_t rule,
                              const TDiagramOptions& options = {});
// The diagrams of all the scanner rules, in their order (no rule is looked
// up more than once, however many there are).
std::vector<TDiagram> LayoutScannerDiagrams(const TGrammar& grammar, const TSourceText& source,
                                            const TDiagramOptions& options = {});

// The numbers of DiagramProductionAt: a production's number, and after the
// productions the scanner rules, Productions.size() + the rule's number.
// The diagram of such a number, empty when it names nothing.
TDiagram LayoutDiagram(const TGrammar& grammar, const TSourceText& source, std::int32_t diagram,
                       const TDiagramOptions& options = {});
// The scanner rule of such a number, or -1 (a production, or nothing).
std::int32_t DiagramScannerRule(const TGrammar& grammar, std::int32_t diagram);
// The name a diagram shows at its top: the production's or the rule's, or
// "skip", "skip nested", "skip block"; empty for a number that names nothing.
std::string DiagramName(const TGrammar& grammar, std::int32_t diagram);

// Where a call box links to.
enum class TDiagramLinks : std::uint8_t {
  None,  // no links
  Page,  // "#prod-NAME": the diagrams of one HTML page ("#scanner-NAME" for a scanner rule)
  Files  // "NAME.svg": a folder of SVG files ("scanner-NAME.svg" for a scanner rule)
};

// The colours of an SVG file: those of a light page that turns dark where
// the reader prefers it (a style rule for "prefers-color-scheme"), or always
// the light or the dark ones (an editor that follows its own colour theme).
enum class TDiagramTheme : std::uint8_t { Auto, Light, Dark };

struct TSvgOptions {
  TDiagramLinks Links = TDiagramLinks::Files;
  TDiagramTheme Theme = TDiagramTheme::Auto;  // for a standalone file
  // A file of its own: the XML declaration, the namespaces, a background and
  // the style sheet inside it. Otherwise the element is for an HTML page
  // whose style sheet (DiagramStyleSheet) covers it.
  bool Standalone = true;
  // The names of DiagramFileNames, when the caller has them (the links of a
  // large grammar); computed when null.
  const std::vector<std::string>* Names = nullptr;
  // The names of DiagramScannerFileNames, alike, for the links between the
  // diagrams of scanner rules.
  const std::vector<std::string>* ScannerNames = nullptr;
};

// The diagram as an SVG document (or element); every text is escaped and
// valid UTF-8.
std::string DiagramSvg(const TGrammar& grammar, const TSourceText& source, const TDiagram& diagram,
                       const TSvgOptions& options = {});

// One self-contained HTML page (no script; the SVG inline, the style sheet in
// the head; well-formed XML too): the title, an index of the productions, and
// for each production in the order of the text a heading, the line it is
// defined at, the productions that use it and its diagram. A grammar with
// a scanner section gets a part for its rules after the productions, in
// the order of the text, alike.
std::string DiagramsHtml(const TGrammar& grammar, const TSourceText& source, std::string_view title);

// The style sheet of the diagrams, for a page that shows them inline.
std::string_view DiagramStyleSheet();

// The production that a diagram view shows for a place in the grammar text:
// the one whose definition (from its name to its ";") holds offset, else the
// last one that begins before offset (the cursor is after it: on a blank
// line, a comment or a code section that follows it), else the first one
// (the cursor is in the tokens, before every production); -1 when the
// grammar has no production. In the scanner section, the scanner rule
// chosen the same way among the rules (as a number past the productions,
// see LayoutDiagram); a section without rules counts as tokens.
std::int32_t DiagramProductionAt(const TGrammar& grammar, std::uint32_t offset);

// A name per production for files and page anchors, unique even where the
// file system ignores letter case: ASCII letters, digits and "_" stay, any
// other byte becomes "-" and two hex digits, a very long name is cut short,
// and the second and later productions whose names come out alike (a name
// defined again, "Expr" beside "expr") get "--2", "--3", ... Calls reach the
// first definition of a name, so a link names its file.
std::vector<std::string> DiagramFileNames(const TGrammar& grammar);
// A name per scanner rule, alike: "scanner-" and the rule's name ("skip" for
// the skip rules), unique among the rules and the productions' names, also
// where letter case is ignored. Names reach the first rule of the name.
std::vector<std::string> DiagramScannerFileNames(const TGrammar& grammar);

// Text to show: invalid UTF-8 becomes U+FFFD, control characters their
// pictures (U+2400...), and more than maxChars characters are cut to
// maxChars - 1 and "…". columns, when given, receives the width in columns
// (a wide East Asian character counts two).
std::string DiagramText(std::string_view bytes, std::size_t maxChars = SIZE_MAX, double* columns = nullptr);
