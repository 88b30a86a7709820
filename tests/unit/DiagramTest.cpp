// Railroad diagrams: the geometry of the layout (nothing overlaps, nothing
// leaves the picture, the rails join up and miss the boxes), the marks of
// "+" and "$", wrapping, deep and huge grammars, and SVG and HTML that are
// well-formed and escaped whatever the grammar's names and literals hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Compilation.h"
#include "Diagram.h"
#include "Scale.h"
#include "Source.h"
#include "Stack.h"

namespace {

// The result comes back through the captured reference, so the pointer is filled by the time the
// call returns. Analysis gets the large stack because some tests feed it ten thousand nested
// groups; layout and drawing are called outside this helper, on the test's own stack. Callers must
// check Grammar before they dereference it.
std::unique_ptr<TCompilation> Analyse(const std::string& text) {
  std::unique_ptr<TCompilation> c;
  RunWithLargeStack([&] { c = AnalyseText(text); });
  return c;
}

// ---------------------------------------------------------------------------
// A small checker of well-formed XML: one root, tags that nest and match,
// quoted attributes without "<" and without repeats, only the predefined and
// numeric character references, valid UTF-8 without control characters.
std::string XmlProblem(std::string_view s) {
  // The text is read twice. This first pass decodes the whole of it as UTF-8, so the second pass
  // can look at single bytes: markup characters are ASCII and cannot turn up inside a longer
  // sequence that has been found valid.
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte announces: 0xC3 gives 1, 0xE6 gives 2,
    // 0xF0 gives 3. A stray continuation byte such as 0x80, or a lead of 0xF8 and up, matches no
    // pattern and gets the marker 9.
    std::size_t n = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 9;
    // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 lie beyond U+10FFFF. The
    // last term catches a sequence cut off by the end of the text; for n == 0 the added 1 makes it
    // false, since i is below the size. It must come before the loop that reads s[i + k].
    if (n == 9 || b == 0xC0 || b == 0xC1 || b > 0xF4 || i + n >= s.size() + (n == 0 ? 1 : 0))
      return "bad UTF-8 at " + std::to_string(i);
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes. For E6 97 A5 the value goes 0x6, 0x197, 0x65E5.
    char32_t cp = n == 0 ? b : b & (0x3F >> n);
    for (std::size_t k = 1; k <= n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return "bad UTF-8 at " + std::to_string(i);
      cp = (cp << 6) | (c & 0x3F);
    }
    // A correct bit pattern is not enough. A value that would fit a shorter form is overlong (E0
    // 80 80 decodes to 0), surrogates are not characters in UTF-8, and XML 1.0 excludes U+FFFE and
    // U+FFFF.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
      return "bad UTF-8 at " + std::to_string(i);
    if (cp < 0x20 && cp != '\n' && cp != '\t' && cp != '\r') return "control character at " + std::to_string(i);
    i += n + 1;
  }
  const auto isName = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.';
  };
  // The length counts both the ampersand and the semicolon, so a caller can add it to its
  // position: "&amp;" gives 5. The limit of 10 keeps a distant semicolon from being taken as the
  // end. The numeric branch accepts decimal digits, so "&#39;" passes, while "&#x27;" gives 0, as
  // does "&#;" with no digit.
  const auto reference = [&](std::size_t at) -> std::size_t {  // length of a valid reference, or 0
    const std::size_t end = s.find(';', at);
    if (end == std::string_view::npos || end - at > 10) return 0;
    const std::string_view r = s.substr(at + 1, end - at - 1);
    if (r == "amp" || r == "lt" || r == "gt" || r == "quot" || r == "apos") return end - at + 1;
    if (r.size() >= 2 && r[0] == '#') {
      for (std::size_t k = 1; k < r.size(); ++k)
        if (r[k] < '0' || r[k] > '9') return 0;
      return end - at + 1;
    }
    return 0;
  };
  // The names of the elements still open, innermost last. An end tag must match the back, and text
  // other than white space is allowed only while the stack is not empty.
  std::vector<std::string> open;
  int roots = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '&') {
      const std::size_t n = reference(i);
      if (n == 0) return "bad reference at " + std::to_string(i);
      i += n;
      continue;
    }
    if (s[i] != '<') {
      // XML forbids this sequence in plain text because it ends a CDATA section. The position is
      // tested first so that the two characters before it exist.
      if (s[i] == '>' && i >= 2 && s.substr(i - 2, 2) == "]]") return "]]> in text at " + std::to_string(i);
      if (open.empty() && s[i] != ' ' && s[i] != '\n' && s[i] != '\r' && s[i] != '\t')
        return "text outside the root at " + std::to_string(i);
      ++i;
      continue;
    }
    const std::string_view rest = s.substr(i);
    // Declarations, comments and a document type are skipped without a look at their contents, and
    // they do not count as roots. A CDATA section is not among them: it falls through to the tag
    // code and is reported as a tag without a name.
    if (rest.substr(0, 2) == "<?" || rest.substr(0, 4) == "<!--" || rest.substr(0, 9) == "<!DOCTYPE") {
      // The ending depends on the opening: "?>" for an instruction, "-->" for a comment, and a
      // bare ">" for a document type. Reading rest[2] is within bounds because one of the longer
      // openings has matched by then.
      const std::string_view close = rest[1] == '?' ? "?>" : rest[1] == '!' && rest[2] == '-' ? "-->" : ">";
      const std::size_t end = s.find(close, i + 2);
      if (end == std::string_view::npos) return "unclosed declaration at " + std::to_string(i);
      i = end + close.size();
      continue;
    }
    const bool closing = rest.size() > 1 && rest[1] == '/';
    std::size_t k = i + (closing ? 2 : 1);
    const std::size_t nameStart = k;
    while (k < s.size() && isName(s[k])) ++k;
    const std::string name(s.substr(nameStart, k - nameStart));
    if (name.empty()) return "tag without a name at " + std::to_string(i);
    if (closing) {
      if (k >= s.size() || s[k] != '>') return "bad end tag at " + std::to_string(i);
      // The stack is tested for emptiness before back() is read, so a stray end tag after the root
      // has closed gives a message and not undefined behaviour.
      if (open.empty() || open.back() != name) return "</" + name + "> does not match at " + std::to_string(i);
      open.pop_back();
      i = k + 1;
      continue;
    }
    std::set<std::string> attributes;
    // Each turn reads one attribute. The loop is left with k on ">" or on the "/" of "/>", which
    // the code after it depends on; every other way out returns a fault.
    for (;;) {
      while (k < s.size() && (s[k] == ' ' || s[k] == '\n' || s[k] == '\t')) ++k;
      if (k >= s.size()) return "unclosed tag at " + std::to_string(i);
      if (s[k] == '>' || s.substr(k, 2) == "/>") break;
      const std::size_t a = k;
      while (k < s.size() && isName(s[k])) ++k;
      const std::string attribute(s.substr(a, k - a));
      // No white space is accepted around "=", and the value must be quoted. The test of k + 1
      // against the size comes before the reads of s[k] and s[k + 1].
      if (attribute.empty() || k + 1 >= s.size() || s[k] != '=' || (s[k + 1] != '"' && s[k + 1] != '\''))
        return "bad attribute at " + std::to_string(k);
      if (!attributes.insert(attribute).second) return "repeated attribute " + attribute;
      const char quote = s[k + 1];
      k += 2;
      // The value runs to the same kind of quote that opened it, so the other kind may stand
      // inside. References are stepped over whole, which also checks them.
      while (k < s.size() && s[k] != quote) {
        if (s[k] == '<') return "< in an attribute at " + std::to_string(k);
        if (s[k] == '&') {
          const std::size_t n = reference(k);
          if (n == 0) return "bad reference at " + std::to_string(k);
          k += n;
          continue;
        }
        ++k;
      }
      if (k >= s.size()) return "unclosed attribute at " + std::to_string(a);
      ++k;
      // Attributes must be kept apart, so x="1"y="2" is a fault. If the text ends here, nothing is
      // reported yet: the next turn of the loop finds the unclosed tag.
      if (k < s.size() && s[k] != ' ' && s[k] != '\n' && s[k] != '>' && s[k] != '/')
        return "no space after an attribute at " + std::to_string(k);
    }
    const bool empty = s[k] == '/';
    // An element that begins while nothing is open is a root, and an empty one counts too:
    // "<a/><b/>" gives two roots and fails at the end. An empty element is not pushed, as no end
    // tag will follow to pop it.
    if (open.empty()) ++roots;
    if (!empty) open.push_back(name);
    i = k + (empty ? 2 : 1);
  }
  if (!open.empty()) return "<" + open.back() + "> is not closed";
  if (roots != 1) return std::to_string(roots) + " root elements";
  return "";
}

TEST(XmlChecker, FindsTheFaultsItLooksFor) {
  // The checker is tested first, since most drawing tests rest on its answer. One text that uses a
  // declaration, an attribute, an empty element and both kinds of reference must pass; each text
  // after it breaks a rule and must give some message, whose wording is left open.
  EXPECT_EQ(XmlProblem("<?xml version=\"1.0\"?>\n<a x=\"1\"><b/>t &amp; &#39;</a>\n"), "");
  for (const char* bad : {"<a><b></a></b>", "<a>&nbsp;</a>", "<a x=1/>", "<a x=\"<\"/>", "<a>\x01</a>", "<a>\xff</a>",
                          "<a/><b/>", "<a x=\"1\" x=\"2\"/>", "<a>", "x<a/>"})
    EXPECT_NE(XmlProblem(bad), "") << bad;
}

// ---------------------------------------------------------------------------
// The geometry of a diagram.

struct TPoint {
  // Coordinates in whole thousandths of a drawing unit, as Key makes them.
  long long X, Y;
  // The defaulted comparison orders by X and then Y and also supplies equality, which lets a point
  // be the key of a std::map.
  auto operator<=>(const TPoint&) const = default;
};
// Ends of rails that should coincide may come from different sums of doubles. Rounding to a
// thousandth makes such points equal and usable as keys: 12.0004 and 12.0001 both give 12000.
TPoint Key(double x, double y) { return {std::llround(x * 1000), std::llround(y * 1000)}; }

// The rectangles must share some of their inside, by more than the tolerance. Boxes from 0 to 10
// and from 10 to 20 only touch, because 10 + e is not less than 10, so they do not overlap.
bool Overlap(double ax, double ay, double aw, double ah, double bx, double by, double bw, double bh) {
  constexpr double e = 1e-6;
  return ax + e < bx + bw && bx + e < ax + aw && ay + e < by + bh && by + e < ay + ah;
}

// Whether a straight segment (all of them run across or down) passes through
// the inside of a box; touching its edge is how a rail meets a box.
bool Crosses(const TDiagramLine& l, const TDiagramBox& b) {
  const double x1 = std::min(l.X1, l.X2), x2 = std::max(l.X1, l.X2);
  const double y1 = std::min(l.Y1, l.Y2), y2 = std::max(l.Y1, l.Y2);
  constexpr double e = 1e-6;
  // An arc is judged by the rectangle around its two ends. This is stricter than the curve itself:
  // a box in the empty corner of that rectangle counts as crossed.
  if (l.Kind == TDiagramLine::TKind::Arc) return Overlap(x1, y1, x2 - x1, y2 - y1, b.X, b.Y, b.Width, b.Height);
  // A straight rail has no thickness in one direction, so y1 == y2 or x1 == x2. The strict
  // comparisons still work then: a rail along the top edge has y2 == b.Y, which is not greater
  // than b.Y + e, and passes.
  return x1 < b.X + b.Width - e && x2 > b.X + e && y1 < b.Y + b.Height - e && y2 > b.Y + e;
}

// The point must lie strictly between the ends. The ends are left out because Sound has already
// counted each rail at both of its own ends and would otherwise count it twice. Comparison is
// exact, on the rounded keys.
bool OnSegment(const TPoint& p, const TDiagramLine& l) {
  if (l.Kind != TDiagramLine::TKind::Straight) return false;
  const TPoint a = Key(l.X1, l.Y1), b = Key(l.X2, l.Y2);
  if (p == a || p == b) return false;
  if (a.X == b.X) return p.X == a.X && p.Y > std::min(a.Y, b.Y) && p.Y < std::max(a.Y, b.Y);
  if (a.Y == b.Y) return p.Y == a.Y && p.X > std::min(a.X, b.X) && p.X < std::max(a.X, b.X);
  return false;
}

// The kind of box the model calls for, worked out apart from the layout so that Sound can compare
// the two. A name or literal that resolves to neither a token nor a call is expected as Undefined.
// Groups do not get here, as BoxElements leaves them out.
TDiagramBox::TKind KindOf(const TElement& e) {
  if (e.IsToken()) return e.Kind == TElement::TKind::Literal ? TDiagramBox::TKind::Literal : TDiagramBox::TKind::Token;
  return e.IsCall() ? TDiagramBox::TKind::Call : TDiagramBox::TKind::Undefined;
}

// The elements of a production that are drawn as boxes, in the order of the text.
std::vector<std::int32_t> BoxElements(const TGrammar& g, std::int32_t production) {
  std::vector<std::int32_t> out;
  const TProductionDef& p = g.Productions[static_cast<std::size_t>(production)];
  // Nesting is not followed. The body and every alternative of each group in the production's
  // range go into one flat list, which reaches the inner groups too, since they have entries in
  // the same range. Deep grammars therefore need no recursion here.
  std::vector<std::int32_t> sequences{p.Body};
  for (std::int32_t k = p.FirstGroup; k < p.EndGroup; ++k)
    for (std::int32_t a = 0; a < g.Groups[static_cast<std::size_t>(k)].AlternativeCount; ++a)
      sequences.push_back(g.Groups[static_cast<std::size_t>(k)].FirstAlternative + a);
  for (std::int32_t s : sequences) {
    const TSequence& seq = g.Sequences[static_cast<std::size_t>(s)];
    for (std::int32_t i = 0; i < seq.ElementCount; ++i)
      if (!g.ElementAt(seq, i).IsGroup()) out.push_back(seq.FirstElement + i);
  }
  // The list so far follows the tables and not the text: for "( a ) b" the body gives b before the
  // group's alternative gives a. Sorting by the start of the range restores the order in which
  // boxes are expected.
  std::sort(out.begin(), out.end(), [&](std::int32_t a, std::int32_t b) {
    return g.Elements[static_cast<std::size_t>(a)].Range.Begin < g.Elements[static_cast<std::size_t>(b)].Range.Begin;
  });
  return out;
}

// Everything a sound diagram keeps to; the first fault found, or success.
// A scanner rule's boxes are checked by the tests that draw them.
testing::AssertionResult Sound(const TGrammar& g, const TDiagram& d, bool joints = true) {
  // A diagram shows either a production or a scanner rule, and a Rule of 0 or more marks the
  // second. DiagramName numbers rules after the productions, hence the sum in the message below.
  const bool rule = d.Rule >= 0;
  const auto fail = [&](const std::string& what) {
    return testing::AssertionFailure()
           << (rule ? "scanner rule " : "production ")
           << DiagramName(g, rule ? static_cast<std::int32_t>(g.Productions.size()) + d.Rule : d.Production) << ": "
           << what;
  };
  // Written as a negation so that NaN fails as well: a comparison with NaN is false, while "Width
  // <= 0" would let it through.
  if (!(d.Width > 0 && d.Height > 0 && std::isfinite(d.Width) && std::isfinite(d.Height))) return fail("no size");
  const auto inside = [&](double x, double y) {
    return x >= -1e-6 && y >= -1e-6 && x <= d.Width + 1e-6 && y <= d.Height + 1e-6;
  };

  // The boxes: one per name or literal, in the order of the text, as the model says.
  const std::vector<std::int32_t> elements = rule ? std::vector<std::int32_t>{} : BoxElements(g, d.Production);
  // The counts must agree before the loop, which uses the number of a box as an index into the
  // elements.
  if (!rule && elements.size() != d.Boxes.size())
    return fail(std::to_string(d.Boxes.size()) + " boxes for " + std::to_string(elements.size()) + " elements");
  for (std::size_t i = 0; i < d.Boxes.size(); ++i) {
    const TDiagramBox& b = d.Boxes[i];
    if (!rule) {
      const TElement& e = g.Elements[static_cast<std::size_t>(elements[i])];
      if (b.Element != elements[i] || !(b.Range == e.Range) || b.Kind != KindOf(e) || b.Production != e.Production ||
          b.Token != e.Token)
        return fail("box " + std::to_string(i) + " is not its element");
    }
    if (b.Text.empty() || b.Width <= 0 || b.Height <= 0) return fail("empty box " + std::to_string(i));
    if (!inside(b.X, b.Y) || !inside(b.X + b.Width, b.Y + b.Height)) return fail("box " + b.Text + " outside");
  }
  // The boxes from the left, for the checks that compare them with other things.
  std::vector<const TDiagramBox*> byX;
  // The widest box decides how far to the left of an interval a box may start and still reach into
  // it.
  double widest = 0;
  for (const TDiagramBox& b : d.Boxes) {
    byX.push_back(&b);
    widest = std::max(widest, b.Width);
  }
  std::sort(byX.begin(), byX.end(), [](const TDiagramBox* a, const TDiagramBox* b) { return a->X < b->X; });
  // Calls f with each box that may reach into [x1, x2] across.
  const auto near = [&](double x1, double x2, const auto& f) {
    // A box that reaches x1 starts no further left than x1 minus the greatest width, so the search
    // can begin there; the 1 is slack. With a widest box of 80 and the interval 200 to 230, boxes
    // that start from 119 to 231 are tried. Some of them may fall short of the interval, so f must
    // do the exact test itself. It returns false to stop early.
    auto it = std::lower_bound(byX.begin(), byX.end(), x1 - widest - 1,
                               [](const TDiagramBox* b, double x) { return b->X < x; });
    for (; it != byX.end() && (*it)->X <= x2 + 1; ++it)
      if (!f(**it)) return false;
    return true;
  };
  for (const TDiagramBox* a : byX) {
    std::string overlap;
    near(a->X, a->X + a->Width, [&](const TDiagramBox& b) {
      // Each box also finds itself in its own neighbourhood, so it is excluded by address. The
      // result is kept in a string because the callback can only say whether to go on.
      if (&b != a && Overlap(a->X, a->Y, a->Width, a->Height, b.X, b.Y, b.Width, b.Height)) overlap = b.Text;
      return overlap.empty();
    });
    if (!overlap.empty()) return fail("boxes " + a->Text + " and " + overlap + " overlap");
  }
  // The rails: across, down, or quarter circles; inside; never through a box.
  for (const TDiagramLine& l : d.Lines) {
    if (!inside(l.X1, l.Y1) || !inside(l.X2, l.Y2)) return fail("a rail leaves the picture");
    const double dx = std::fabs(l.X2 - l.X1), dy = std::fabs(l.Y2 - l.Y1);
    // A straight rail is at fault when it moves in both directions at once. An arc must cover as
    // much across as down, which a quarter circle does, and have a radius of at least 1, so a
    // degenerate arc fails too.
    if (l.Kind == TDiagramLine::TKind::Straight ? (dx > 1e-9 && dy > 1e-9) : (std::fabs(dx - dy) > 1e-6 || dx < 1))
      return fail("a rail is neither straight nor a quarter circle");
    std::string through;
    near(std::min(l.X1, l.X2), std::max(l.X1, l.X2), [&](const TDiagramBox& b) {
      if (Crosses(l, b)) through = b.Text;
      return through.empty();
    });
    if (!through.empty()) return fail("a rail runs through " + through);
  }
  // Frames hold boxes whole or not at all; notes and the title touch no box.
  for (const TDiagramFrame& f : d.Frames) {
    if (!inside(f.X, f.Y) || !inside(f.X + f.Width, f.Y + f.Height)) return fail("a frame leaves the picture");
    for (const TDiagramBox& b : d.Boxes) {
      // Touching the frame's edge from within still counts as inside. A box that is not inside
      // must not overlap at all, so partial overlap is the one case that fails.
      const bool within =
          b.X >= f.X && b.Y >= f.Y && b.X + b.Width <= f.X + f.Width && b.Y + b.Height <= f.Y + f.Height;
      if (!within && Overlap(f.X, f.Y, f.Width, f.Height, b.X, b.Y, b.Width, b.Height))
        return fail("a frame cuts " + b.Text);
    }
  }
  std::multimap<double, const TDiagramLine*> level;  // the rails that run across, by height
  for (const TDiagramLine& l : d.Lines)
    if (l.Kind == TDiagramLine::TKind::Straight && l.Y1 == l.Y2) level.emplace(l.Y1, &l);
  for (const TDiagramText& t : d.Marks) {
    // A mark is taken to fill the band from 12 above its Y to 3 below it, 15 in all, over its own
    // width.
    const double top = t.Y - 12;
    if (!inside(t.X, top) || !inside(t.X + t.Width, t.Y + 3)) return fail("the mark " + t.Text + " leaves the picture");
    for (const TDiagramBox& b : d.Boxes)
      if (Overlap(t.X, top, t.Width, 15, b.X, b.Y, b.Width, b.Height))
        return fail("the mark " + t.Text + " hides " + b.Text);
    // Only the rails whose height falls strictly inside the band are visited, so a rail along its
    // upper or lower edge is accepted. Sorting by height spares a comparison of every mark with
    // every rail.
    for (auto it = level.upper_bound(top); it != level.end() && it->first < t.Y + 3; ++it)
      if (std::max(it->second->X1, it->second->X2) > t.X && std::min(it->second->X1, it->second->X2) < t.X + t.Width)
        return fail("a rail runs through the mark " + t.Text);
  }
  if (!joints) return testing::AssertionSuccess();

  // The rails join up: every end of a rail meets another rail (end to end, or
  // on its way) or a box's side, except the tips of the four end bars; and
  // everything is one piece from the start to the end.
  std::map<TPoint, std::size_t> ids;
  // A union-find forest over the points where rails and boxes meet: parent[x] == x marks the root
  // of a set. Points get consecutive numbers from id as they first appear, each starting as a set
  // of its own.
  std::vector<std::size_t> parent;
  const auto id = [&](TPoint p) {
    auto [it, added] = ids.emplace(p, parent.size());
    if (added) parent.push_back(parent.size());
    return it->second;
  };
  // While it climbs, the search points each node it visits at its grandparent, which keeps the
  // paths short in large diagrams.
  const auto root = [&](std::size_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  const auto join = [&](std::size_t a, std::size_t b) { parent[root(a)] = root(b); };
  // How many ends of rails or sides of boxes lie at each point. A proper joint has at least two.
  std::map<TPoint, int> degree;
  for (const TDiagramLine& l : d.Lines) {
    const TPoint a = Key(l.X1, l.Y1), b = Key(l.X2, l.Y2);
    join(id(a), id(b));
    ++degree[a];
    ++degree[b];
  }
  for (const TDiagramBox& b : d.Boxes) {
    const TPoint left = Key(b.X, b.Y + b.Height / 2), right = Key(b.X + b.Width, b.Y + b.Height / 2);
    // Rails must meet a box halfway up its left and right sides. The test comes before the
    // increments below, because operator[] would insert the missing points and hide the fault.
    if (!degree.contains(left) || !degree.contains(right)) return fail("no rail meets " + b.Text);
    // A box carries the line from one side to the other, so it connects its two points as a rail
    // would, and it adds one to the count at each side.
    join(id(left), id(right));
    ++degree[left];
    ++degree[right];
  }
  // A rail that ends on another on its way: the straight rails by the line they run on.
  std::map<long long, std::vector<const TDiagramLine*>> across, down;
  for (const TDiagramLine& l : d.Lines) {
    if (l.Kind != TDiagramLine::TKind::Straight) continue;
    const TPoint a = Key(l.X1, l.Y1), b = Key(l.X2, l.Y2);
    if (a.Y == b.Y) across[a.Y].push_back(&l);
    if (a.X == b.X) down[a.X].push_back(&l);
  }
  int loose = 0;
  for (const auto& [p, n] : degree) {
    int count = n;
    for (const auto* table : {&across, &down}) {
      const auto found = table->find(table == &across ? p.Y : p.X);
      if (found == table->end()) continue;
      for (const TDiagramLine* l : found->second)
        if (OnSegment(p, *l)) {
          // Joining the point to one end of the passing rail is enough, since the rail's two ends
          // already belong to one set. In a T joint the rail that ends gives 1 and the one that
          // passes gives 1 more, so the point is not loose.
          join(id(p), id(Key(l->X1, l->Y1)));
          ++count;
        }
    }
    if (count < 2) ++loose;
  }
  // Four end bars with two free tips each make 8. A break elsewhere shows up as extra loose ends:
  // one gap between two rails would give 10.
  if (loose != 8) return fail(std::to_string(loose) + " loose rail ends, not the 8 tips of the end bars");
  // Counting loose ends cannot find a closed piece that floats apart from the rest, as it has
  // none. Comparing every root with that of point 0 does.
  for (std::size_t k = 0; k < parent.size(); ++k)
    if (root(k) != root(0)) return fail("the rails fall apart");
  return testing::AssertionSuccess();
}

std::size_t CountMarks(const TDiagram& d, TDiagramText::TKind kind) {
  return static_cast<std::size_t>(
      std::count_if(d.Marks.begin(), d.Marks.end(), [&](const TDiagramText& t) { return t.Kind == kind; }));
}

// ---------------------------------------------------------------------------
// Shapes

struct ShapeCase {
  const char* Name;
  // Whole productions, pasted after the word "grammar". They may use the tokens a to e that the
  // test declares; other names are undefined unless the case defines them.
  std::string Productions;
  std::size_t Frames, Arrows, HandNotes;  // over all the productions
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so a report shows
// the name of the case instead of the raw bytes of the struct.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.Name; }

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class Shapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, AreSoundAndMarked) {
  const ShapeCase& c = GetParam();
  auto compilation = Analyse("tokens a 'a' b 'b' c 'c' d 'd' e 'e'\ngrammar\n" + c.Productions);
  ASSERT_TRUE(compilation->Grammar);
  const TGrammar& g = *compilation->Grammar;
  std::size_t frames = 0, arrows = 0, hands = 0;
  for (std::size_t p = 0; p < g.Productions.size(); ++p) {
    const TDiagram d = LayoutDiagram(g, static_cast<std::int32_t>(p));
    EXPECT_TRUE(Sound(g, d));
    frames += d.Frames.size();
    arrows += d.Arrows.size();
    hands += CountMarks(d, TDiagramText::TKind::HandNote);
    // Each "+" frame has its note on top, and holds what the group holds.
    EXPECT_EQ(CountMarks(d, TDiagramText::TKind::PlusNote), d.Frames.size());
    for (const TDiagramFrame& f : d.Frames) {
      // The note belongs to the frame with the same left edge and must sit above its top. Equality
      // of X is exact here, so the layout has to give both the same value.
      EXPECT_TRUE(std::any_of(d.Marks.begin(), d.Marks.end(), [&](const TDiagramText& t) {
        return t.Kind == TDiagramText::TKind::PlusNote && t.Text == "+ taken at most once" && t.X == f.X && t.Y < f.Y;
      }));
      for (const TDiagramBox& b : d.Boxes) {
        // Membership is decided twice, by position in the text and by position in the picture, and
        // the two must agree both ways. A box of the group drawn outside the frame fails, and so
        // does a stranger drawn inside it.
        const bool inGroup = b.Range.Begin >= f.Range.Begin && b.Range.End <= f.Range.End;
        EXPECT_EQ(inGroup,
                  b.X >= f.X && b.X + b.Width <= f.X + f.Width && b.Y >= f.Y && b.Y + b.Height <= f.Y + f.Height)
            << b.Text;
      }
    }
    ASSERT_EQ(CountMarks(d, TDiagramText::TKind::Title), 1u);
  }
  EXPECT_EQ(frames, c.Frames);
  EXPECT_EQ(arrows, c.Arrows);
  EXPECT_EQ(hands, c.HandNotes);
}

// The numbers follow from the text: each "+" gives a frame, each "*" an arrow, each "$" a note,
// while "?" and plain groups add to none of these. In EmptyLoopsAndOptionals the three "*" give 3
// arrows and the single "+" gives 1 frame. Wrapping adds nothing to the counts, as
// WrappedInsideWrapped shows with 1, 0, 0.
const ShapeCase kShapes[] = {
    {"Sequence", "S -> a b 'c' d ;", 0, 0, 0},
    {"Choice", "S -> ( a | b c | d ) e ;", 0, 0, 0},
    {"Optional", "S -> a ( b | c )? d ;", 0, 0, 0},
    {"Star", "S -> ( a b | c )* d ;", 0, 1, 0},
    // "+" is drawn like "?": a frame and its note, no loop.
    {"Plus", "S -> ( a | b )+ c ;", 1, 0, 0},
    {"PlusOfOne", "S -> a ( b )+ ;", 1, 0, 0},
    {"PlusInsideStar", "S -> ( ( a )+ b )* ;", 1, 1, 0},
    {"PlainGroupsVanish", "S -> ( ( ( a ) ) ) ( b c ) ;", 0, 0, 0},
    {"HandWritten", "S -> a T ;\n T -> $ b ( c )* ;", 0, 1, 1},
    {"CallsAndUndefined", "S -> T 'zz' x ( T | U )* ;\n T -> a ;\n U -> ( T )? b ;", 0, 1, 0},
    {"Nested", "S -> ( ( ( a ( b ( c )? )* )+ | d ) | e ) ;", 1, 1, 0},
    {"EmptyLoopsAndOptionals", "S -> ( ( a )? )* ( ( b )* )? ( ( c )* )+ ;", 1, 3, 0},
    {"ManyAlternatives", "S -> ( a | b | c | d | e | a b | b c | c d | d e | ( a )* ) ;", 0, 1, 0},
    // Wrapped sequences inside choices, loops and other wrapped sequences:
    // the rail leaves them lower than it entered.
    {"WrappedAlternative", "S -> ( " + Repeat("a b c d e ", 12) + "| b )* c ;", 0, 1, 0},
    {"WrappedInsideWrapped",
     "S -> " + Repeat("a b ", 20) + "( " + Repeat("c d ", 40) + ")? ( " + Repeat("e ", 60) + "| a )+ " +
         Repeat("d ", 20) + ";",
     1, 0, 0},
    {"WrappedFirstOfMany", "S -> ( " + Repeat("a b ", 50) + "| ( " + Repeat("c ", 90) + ")* | d ) e ;", 0, 1, 0},
};

// The case's name becomes the last part of the test's name. GoogleTest requires these to be unique
// and made of letters, digits and underscores, so new cases must keep to that.
INSTANTIATE_TEST_SUITE_P(Diagram, Shapes, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<ShapeCase>& p) { return std::string(p.param.Name); });

// A long sequence wraps into rows of bounded width, read from the left to
// the right and from the top down, inside a group too.
TEST(Diagram, LongSequencesWrapIntoRows) {
  // Four names repeated 50 times give the 200 boxes expected below, first directly in the
  // production and then inside a loop, whose own rails also need room.
  for (const std::string& body : {Repeat("a b c d ", 50), "( " + Repeat("a b c d ", 50) + ")*"}) {
    auto compilation = Analyse("tokens a 'a' b 'b' c 'c' d 'd'\ngrammar\n S -> " + body + " ;\n");
    ASSERT_TRUE(compilation->Grammar);
    TDiagramOptions options;
    const TDiagram d = LayoutDiagram(*compilation->Grammar, 0, options);
    ASSERT_EQ(d.Boxes.size(), 200u);
    EXPECT_TRUE(Sound(*compilation->Grammar, d));
    EXPECT_LE(d.Width, options.WrapWidth + 160) << body;
    int rows = 1;
    for (std::size_t i = 1; i < d.Boxes.size(); ++i) {
      const TDiagramBox &a = d.Boxes[i - 1], &b = d.Boxes[i];
      // Boxes come in the order of the text, so neighbours in the list are neighbours in reading.
      // An equal Y means the same row, and X must grow; otherwise the new row has to start at or
      // below the bottom of the last one.
      if (b.Y == a.Y) {
        EXPECT_GT(b.X, a.X);
      } else {
        EXPECT_GE(b.Y, a.Y + a.Height);
        ++rows;
      }
    }
    // At least 10 rows means 20 boxes or fewer in a row on average.
    EXPECT_GE(rows, 10);
  }
}

// Boxes show names and literals as written, shortened when long.
TEST(Diagram, BoxTextsAndTips) {
  const std::string longName(300, 'q');
  auto compilation = Analyse("tokens a 'a' " + longName + " 'long'\ngrammar\n S -> a 'a' T " + longName +
                             " nix 'nope' ;\n T -> $ a ;\n");
  ASSERT_TRUE(compilation->Grammar);
  const TDiagram d = LayoutDiagram(*compilation->Grammar, 0);
  ASSERT_EQ(d.Boxes.size(), 6u);
  EXPECT_EQ(d.Boxes[0].Text, "a");
  EXPECT_EQ(d.Boxes[0].Kind, TDiagramBox::TKind::Token);
  EXPECT_EQ(d.Boxes[0].Tip, "token a 'a'");
  EXPECT_EQ(d.Boxes[1].Text, "'a'");
  EXPECT_EQ(d.Boxes[1].Kind, TDiagramBox::TKind::Literal);
  EXPECT_EQ(d.Boxes[2].Text, "T");
  EXPECT_EQ(d.Boxes[2].Production, 1);
  EXPECT_EQ(d.Boxes[2].Tip, "production T (written by hand)");
  // The name of 300 letters is cut to 40 columns, 39 letters and the ellipsis. The next check
  // allows the box fewer than 45 characters of width, so the padding must stay under 5.
  EXPECT_EQ(d.Boxes[3].Text, std::string(39, 'q') + "\u2026");
  EXPECT_LT(d.Boxes[3].Width, 45 * DiagramCharWidth);
  // An unknown name and a literal that no token has share one kind of box; the tip is what tells
  // the reader which of the two it is.
  EXPECT_EQ(d.Boxes[4].Kind, TDiagramBox::TKind::Undefined);
  EXPECT_EQ(d.Boxes[4].Tip, "nix: not defined");
  EXPECT_EQ(d.Boxes[5].Kind, TDiagramBox::TKind::Undefined);
  EXPECT_EQ(d.Boxes[5].Tip, "'nope': no token has this literal");
  // Wider text, wider box.
  EXPECT_GT(d.Boxes[3].Width, d.Boxes[0].Width);
}

TEST(Diagram, TextIsMadeSafe) {
  struct Case {
    std::string In, Out;
    // The width in character cells: wide characters count 2 and a combining mark counts 0, so it
    // can differ from the number of characters.
    double Columns;
  };
  // Each byte that cannot be part of a valid sequence becomes one U+FFFD, so an encoded surrogate
  // gives three. ASCII control characters become the visible symbols from U+2400 on, for example
  // 0x09 as U+2409. The literal after \xff is split in two because a following "b" would be read
  // as another hexadecimal digit of the escape.
  const Case cases[] = {
      {"plain", "plain", 5},
      {"a\xff"
       "b",
       "a\uFFFD"
       "b",
       3},
      {"\xc0\x80", "\uFFFD\uFFFD", 2},                      // overlong
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD", 3},            // a surrogate
      {"x\xe2\x82", "x\uFFFD\uFFFD", 3},                    // cut short
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD", 4},  // beyond U+10FFFF
      {"\x01\t\x7f", "\u2401\u2409\u2421", 3},
      {"\xef\xbf\xbe", "\uFFFD", 1},        // U+FFFE
      {"\xc2\x85", "\uFFFD", 1},            // a C1 control
      {"\u65e5\u672c", "\u65e5\u672c", 4},  // wide
      {"e\u0301", "e\u0301", 1},            // combining
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", 2},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows up a call that leaves the count unwritten, as no text has a negative
    // width.
    double columns = -1;
    EXPECT_EQ(DiagramText(c.In, SIZE_MAX, &columns), c.Out) << c.In;
    EXPECT_EQ(columns, c.Columns) << c.In;
  }
  double columns = 0;
  // The limit includes the ellipsis: six letters at 4 columns leave three and the mark. Text that
  // fits exactly, as "abcd" does, is left whole. The last case shows that the cut is made after
  // bad bytes have been replaced, and not on the raw bytes.
  EXPECT_EQ(DiagramText("abcdef", 4, &columns), "abc\u2026");
  EXPECT_EQ(columns, 4);
  EXPECT_EQ(DiagramText("abcd", 4), "abcd");
  EXPECT_EQ(DiagramText("\xff\xff\xff\xff\xff", 3), "\uFFFD\uFFFD\u2026");
}

// ---------------------------------------------------------------------------
// SVG and HTML

TEST(DiagramSvg, EscapesEveryText) {
  // Literals may hold anything but a quote and a line break.
  auto compilation = Analyse(std::string("tokens lt '<a&\"b>' bad '\xff\xfe\x01]]>' ok 'ok'\ngrammar\n") +
                             " S -> '<a&\"b>' '\xff\xfe\x01]]>' '</svg>' ok ;\n");
  ASSERT_TRUE(compilation->Grammar);
  const TGrammar& g = *compilation->Grammar;
  const TDiagram d = LayoutDiagram(g, 0);
  for (const bool standalone : {true, false}) {
    TSvgOptions options;
    options.Standalone = standalone;
    const std::string svg = DiagramSvg(g, *compilation->Source, d, options);
    EXPECT_EQ(XmlProblem(svg), "") << svg;
    EXPECT_NE(svg.find("'&lt;a&amp;&quot;b&gt;'"), std::string::npos);
    // The two invalid bytes, the control character and the "]]>" of the literal, after cleaning
    // and escaping: replacement comes as well as escaping, since an XML text may not hold the
    // first three in any form.
    EXPECT_NE(svg.find("\uFFFD\uFFFD\u2401]]&gt;"), std::string::npos);
    EXPECT_NE(svg.find("&lt;/svg&gt;"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix. The declaration must be there exactly when the file stands alone.
    EXPECT_EQ(svg.rfind("<?xml", 0) == 0, standalone);
  }
  const std::string page = DiagramsHtml(g, *compilation->Source, "a <b> & \"c\"\xff");
  EXPECT_EQ(XmlProblem(page), "");
  EXPECT_NE(page.find("<h1>a &lt;b&gt; &amp; &quot;c&quot;\uFFFD</h1>"), std::string::npos);
}

TEST(DiagramSvg, CallBoxesLink) {
  auto compilation = Analyse("tokens a 'a'\ngrammar\n S -> T ( U )* a ;\n T -> a ;\n U -> a ;\n T -> a a ;\n");
  ASSERT_TRUE(compilation->Grammar);
  const TGrammar& g = *compilation->Grammar;
  const TSourceText& source = *compilation->Source;
  const TDiagram d = LayoutDiagram(g, 0);
  const auto links = [&](TDiagramLinks kind) {
    TSvgOptions options;
    options.Links = kind;
    const std::string svg = DiagramSvg(g, source, d, options);
    std::vector<std::string> out;
    // The opening searched for is 9 characters long, so the target starts at at + 9 and runs to
    // the next quote. Targets are gathered in the order of the drawing; the token box a gives
    // none.
    for (std::size_t at = svg.find("<a href=\""); at != std::string::npos; at = svg.find("<a href=\"", at + 1))
      out.push_back(svg.substr(at + 9, svg.find('"', at + 9) - at - 9));
    return out;
  };
  EXPECT_EQ(links(TDiagramLinks::Files), (std::vector<std::string>{"T.svg", "U.svg"}));
  EXPECT_EQ(links(TDiagramLinks::Page), (std::vector<std::string>{"#prod-T", "#prod-U"}));
  EXPECT_TRUE(links(TDiagramLinks::None).empty());

  // The page: an index, a section per definition with its line, its users,
  // and the second T pointing at the first, which calls reach.
  const std::string page = DiagramsHtml(g, source, "t.grm");
  EXPECT_EQ(XmlProblem(page), "");
  for (const char* part :
       {"<li><a href=\"#prod-S\">S</a></li>", "<li><a href=\"#prod-T--2\">T</a></li>", "id=\"prod-S\"", "id=\"prod-T\"",
        "id=\"prod-U\"", "id=\"prod-T--2\"",
        "<h2>T</h2>\n<p class=\"rr-where\">defined at line 4; used by <a href=\"#prod-S\">S</a></p>",
        "defined at line 6; defined before at line 4 (<a href=\"#prod-T\">T</a>), which calls reach</p>"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // In the order of the text.
  EXPECT_LT(page.find("id=\"prod-S\""), page.find("id=\"prod-T\""));
  EXPECT_LT(page.find("id=\"prod-U\""), page.find("id=\"prod-T--2\""));
}

TEST(DiagramFileNames, AreSafeAndUnique) {
  auto compilation =
      Analyse("tokens a 'a'\ngrammar\n A -> a ;\n B -> a ;\n C -> a ;\n D -> a ;\n E -> a ;\n F -> a ;\n G -> a ;\n");
  ASSERT_TRUE(compilation->Grammar);
  // Taken without const because the test overwrites the names after analysis, to reach names that
  // the parser would not let through.
  TGrammar& g = *compilation->Grammar;
  // The grammar language allows letters only; the names are made safe anyway.
  const std::string longName(400, 'x');
  // There must be a name for each of the seven productions A to G, since the loop below indexes by
  // production. The first three differ at most in letter case, and the last two differ only in
  // their final letter, so cutting them short must not make them equal.
  const std::string names[] = {"Expr", "expr", "Expr", "a/b c", "..", longName, longName + "y"};
  for (std::size_t i = 0; i < g.Productions.size(); ++i) g.Productions[i].Name = names[i];
  const std::vector<std::string> files = DiagramFileNames(g);
  ASSERT_EQ(files.size(), 7u);
  EXPECT_EQ(files[0], "Expr");
  // Names that are equal without regard to case get a number in order, so "expr" is the second and
  // the next "Expr" the third. Other characters are written as "-" and their hexadecimal code: "/"
  // becomes -2f, a space -20 and a dot -2e.
  EXPECT_EQ(files[1], "expr--2");
  EXPECT_EQ(files[2], "Expr--3");
  EXPECT_EQ(files[3], "a-2fb-20c");
  EXPECT_EQ(files[4], "-2e-2e");
  EXPECT_LE(files[5].size(), 130u);
  std::set<std::string> folded;
  for (const std::string& f : files) {
    std::string lower = f;
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values other than EOF. Folding the case first makes the test fail for two names that a file
    // system without case distinction would treat as one file.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(folded.insert(lower).second) << f;
    EXPECT_EQ(f.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"),
              std::string::npos);
  }
}

// Random grammars: every diagram sound, every SVG and the page well-formed.
TEST(DiagramSvg, RandomGrammarsGiveSoundDiagramsAndWellFormedXml) {
  // The seed is fixed, so repeated runs build the same grammars and a failure can be reproduced.
  std::mt19937 random(20240611);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> literals = {
      "<",  "&",   "\"",    ">",           "]]>", "\x01\x02", "\xff\xfe", "\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac",
      "--", "x y", "&amp;", "\xed\xa0\x80"};
  // Writes i + 1 in base 26 with letters for digits, the lowest first: for 't', 0 gives "tb", 24
  // gives "tz" and 25 gives "tab". Different numbers give different names, letters only, as the
  // grammar language demands, and the first letter keeps tokens and productions apart.
  const auto name = [](int i, char first) {
    std::string s(1, first);
    for (i += 1; i > 0; i /= 26) s += static_cast<char>('a' + i % 26);
    return s;
  };
  for (int round = 0; round < Scaled(40); ++round) {
    const int tokens = 1 + pick(6), productions = 1 + pick(6);
    std::string text = "tokens\n";
    for (int t = 0; t < tokens; ++t)
      text += " " + name(t, 't') + " '" + literals[static_cast<std::size_t>(pick(static_cast<int>(literals.size())))] +
              std::to_string(t) + "'\n";
    text += "grammar\n";
    std::string out;
    // An explicit stack of open groups keeps the generator flat too.
    for (int p = 0; p < productions; ++p) {
      text += " " + name(p, 'P') + " ->" + (pick(8) == 0 ? " $" : "");
      int depth = 0, elements = 0;
      // The number of elements so far in the current alternative, one entry per open group with
      // the production itself at the bottom. A bar or a closing bracket is written only when the
      // top is above 0, so no alternative comes out empty.
      std::vector<int> sinceBar{0};
      while (true) {
        const int r = pick(14);
        if (r < 2 && depth < 5) {
          text += " (";
          ++depth;
          sinceBar.push_back(0);
          continue;
        }
        if (r == 2 && depth > 0 && sinceBar.back() > 0) {
          text += " |";
          sinceBar.back() = 0;
          continue;
        }
        if (r == 3 && depth > 0 && sinceBar.back() > 0) {
          // The four endings are equally likely: 1/4 for none, then 3/4 times 1/3 for "?", and 1/2
          // times 1/2 each for "*" and "+".
          text += std::string(" )") + (pick(4) == 0 ? "" : pick(3) == 0 ? "?" : pick(2) == 0 ? "*" : "+");
          --depth;
          sinceBar.pop_back();
          // The closed group is itself one element of the alternative around it, which may
          // therefore end right after it.
          ++sinceBar.back();
          continue;
        }
        // A production ends only outside all groups and after at least one element, so the
        // brackets balance. The cap of 80 further down obeys the same rule and may be passed while
        // a group is still open.
        if (r == 4 && depth == 0 && elements > 0) break;
        const int kind = pick(6);
        if (kind == 0)
          text += " " + name(pick(tokens), 't');
        else if (kind == 1)
          text += " '" + literals[static_cast<std::size_t>(pick(static_cast<int>(literals.size())))] +
                  std::to_string(pick(tokens + 1)) + "'";
        else if (kind == 2)
          text += " " + name(pick(productions), 'P');
        else if (kind == 3)
          text += " undefined";
        else
          text += " " + name(pick(tokens), 't');
        if (pick(10) == 0) text += " {*code*}";
        ++elements;
        ++sinceBar.back();
        if (elements > 80 && depth == 0) break;
      }
      text += " ;\n";
    }
    auto compilation = Analyse(text);
    ASSERT_TRUE(compilation->Grammar) << text;
    const TGrammar& g = *compilation->Grammar;
    const std::vector<std::string> files = DiagramFileNames(g);
    for (std::size_t p = 0; p < g.Productions.size(); ++p) {
      const TDiagram d = LayoutDiagram(g, static_cast<std::int32_t>(p));
      ASSERT_TRUE(Sound(g, d)) << text;
      TSvgOptions options;
      // The options hold a pointer to the list, so the list is made outside the loop and outlives
      // every drawing that uses it.
      options.Names = &files;
      ASSERT_EQ(XmlProblem(DiagramSvg(g, *compilation->Source, d, options)), "") << text;
    }
    ASSERT_EQ(XmlProblem(DiagramsHtml(g, *compilation->Source, "random")), "") << text;
  }
}

// ---------------------------------------------------------------------------
// Scale: the layout loops over the model's tables, on an ordinary stack.

TEST(DiagramScale, TenThousandNestedGroups) {
  constexpr int Depth = Scaled(10000);
  for (const char* modifier : {"", "?", "*", "+"}) {
    std::string text = "tokens a 'a'\ngrammar\n S -> ";
    for (int i = 0; i < Depth; ++i) text += "( ";
    text += "a";
    // Each bracket closes with the same modifier, so the counts below depend on the depth alone:
    // one frame for every "+", one arrow for every "*", and none of either otherwise.
    for (int i = 0; i < Depth; ++i) text += std::string(" )") + modifier;
    auto compilation = Analyse(text + " ;\n");
    ASSERT_TRUE(compilation->Grammar) << modifier;
    const TDiagram d = LayoutDiagram(*compilation->Grammar, 0);  // on this thread's stack
    ASSERT_EQ(d.Boxes.size(), 1u);
    // The check of the joints is switched off here; sizes, boxes, rails, frames and marks are
    // still checked.
    EXPECT_TRUE(Sound(*compilation->Grammar, d, false)) << modifier;
    EXPECT_EQ(d.Frames.size(), std::string(modifier) == "+" ? static_cast<std::size_t>(Depth) : 0u);
    EXPECT_EQ(d.Arrows.size(), std::string(modifier) == "*" ? static_cast<std::size_t>(Depth) : 0u);
    if (std::string(modifier).empty()) {
      // Groups without a modifier must add nothing to the width, however many there are, so the
      // picture stays about as small as one box needs.
      EXPECT_LT(d.Width, 200);
    }
    const std::string svg = DiagramSvg(*compilation->Grammar, *compilation->Source, d);
    EXPECT_EQ(XmlProblem(svg), "") << modifier;
  }
}

TEST(DiagramScale, AHundredThousandProductions) {
  constexpr int Count = Scaled(100000);
  // The names are built as in the random test, in base 26 with letters for digits, so they do not
  // repeat.
  const auto name = [](int i) {
    std::string s = "P";
    for (i += 1; i > 0; i /= 26) s += static_cast<char>('a' + i % 26);
    return s;
  };
  std::string text = "tokens a 'a'\ngrammar\n";
  // A chain in which each production calls the next. Each has two boxes except the last, which has
  // only the token: with 3 productions that makes 2 + 2 + 1 = 5, or 2 * Count - 1.
  for (int i = 0; i < Count; ++i) text += " " + name(i) + " -> a" + (i + 1 < Count ? " " + name(i + 1) : "") + " ;\n";
  auto compilation = Analyse(text);
  ASSERT_TRUE(compilation->Grammar);
  const TGrammar& g = *compilation->Grammar;
  std::size_t boxes = 0;
  for (int p = 0; p < Count; ++p) boxes += LayoutDiagram(g, p).Boxes.size();
  EXPECT_EQ(boxes, static_cast<std::size_t>(2 * Count - 1));
  const std::vector<std::string> files = DiagramFileNames(g);
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()).size(), static_cast<std::size_t>(Count));
  const std::string page = DiagramsHtml(g, *compilation->Source, "big");
  EXPECT_NE(page.find("id=\"prod-" + files.back() + "\""), std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

TEST(Diagram, NumbersThatNameNoProductionGiveNothing) {
  auto compilation = Analyse("tokens a 'a'\ngrammar\n S -> a ;\n");
  ASSERT_TRUE(compilation->Grammar);
  // One below the range, the first number past the only production, and one far beyond. The empty
  // diagram must still give well-formed SVG, so a caller can draw it without a special case.
  for (const std::int32_t p : {-1, 1, 1000}) {
    const TDiagram d = LayoutDiagram(*compilation->Grammar, p);
    EXPECT_EQ(d.Production, -1);
    EXPECT_TRUE(d.Boxes.empty() && d.Lines.empty());
    EXPECT_EQ(XmlProblem(DiagramSvg(*compilation->Grammar, *compilation->Source, d)), "");
  }
}

// The colours of a standalone file: the rules for the reader's preference
// (the default), or the light ones alone, or the light ones overridden by
// the dark ones; nothing else of the file changes.
TEST(DiagramSvg, ThemesChangeOnlyTheStyleSheet) {
  auto compilation = Analyse("tokens a 'a'\ngrammar\n S -> T a ;\n T -> a ;\n");
  ASSERT_TRUE(compilation->Grammar);
  const TDiagram d = LayoutDiagram(*compilation->Grammar, 0);
  std::map<TDiagramTheme, std::string> style, rest;
  for (const TDiagramTheme theme : {TDiagramTheme::Auto, TDiagramTheme::Light, TDiagramTheme::Dark}) {
    TSvgOptions options;
    options.Theme = theme;
    const std::string svg = DiagramSvg(*compilation->Grammar, *compilation->Source, d, options);
    EXPECT_EQ(XmlProblem(svg), "");
    // The 8 steps over "<style>" and its line break, leaving begin at the first rule. The rules
    // are then cut out of the file, so the style and the remainder can be compared separately.
    const std::size_t begin = svg.find("<style>\n") + 8, end = svg.find("</style>");
    ASSERT_LT(begin, end);
    style[theme] = svg.substr(begin, end - begin);
    rest[theme] = svg.substr(0, begin) + svg.substr(end);
  }
  EXPECT_EQ(style[TDiagramTheme::Auto], DiagramStyleSheet());
  EXPECT_EQ(rest[TDiagramTheme::Light], rest[TDiagramTheme::Auto]);
  EXPECT_EQ(rest[TDiagramTheme::Dark], rest[TDiagramTheme::Auto]);
  const std::string& light = style[TDiagramTheme::Light];
  const std::string& dark = style[TDiagramTheme::Dark];
  EXPECT_EQ(light.find("@media"), std::string::npos);
  EXPECT_EQ(dark.find("@media"), std::string::npos);
  ASSERT_EQ(dark.rfind(light, 0), 0u);  // the light rules, then the dark ones
  const std::string darkRules = dark.substr(light.size());
  // The default sheet is put together again from the other two: what the dark sheet adds to the
  // light one must be the very text inside the media query. A rule changed in one theme's output
  // and not in the other fails here.
  EXPECT_EQ(style[TDiagramTheme::Auto],
            light + "@media screen and (prefers-color-scheme:dark){\n" + darkRules + "}\n");
  EXPECT_NE(darkRules.find(".railroad .rr-bg{fill:#1a1d23}"), std::string::npos);
}

// The production a view shows for each place: the one around it, else the
// one before it, else the first.
TEST(DiagramProductionAt, AroundBeforeOrFirst) {
  const std::string text = "tokens a 'a'\ngrammar\n S -> T a ;\n// between\n T -> a ;\ntop {* x *}\n";
  auto compilation = Analyse(text);
  ASSERT_TRUE(compilation->Grammar);
  const auto at = [&](std::string_view what) {
    // Each place is given by its text, and the first occurrence counts. A new check therefore
    // needs a string that does not appear earlier in the grammar.
    return DiagramProductionAt(*compilation->Grammar, static_cast<std::uint32_t>(text.find(what)));
  };
  EXPECT_EQ(at("tokens"), 0);
  EXPECT_EQ(at("'a'"), 0);
  EXPECT_EQ(at("S ->"), 0);
  EXPECT_EQ(at("T a ;"), 0);
  EXPECT_EQ(at("// between"), 0);
  EXPECT_EQ(at("T -> a"), 1);
  EXPECT_EQ(at("top"), 1);
  // A position far past the end of the text belongs to the last production, as does any place
  // after it.
  EXPECT_EQ(DiagramProductionAt(*compilation->Grammar, 1u << 30), 1);
  const TSourceText nothing("");
  const TGrammar empty(nothing);  // a grammar always has a production; the model may not
  EXPECT_EQ(DiagramProductionAt(empty, 0), -1);
}

// ---------------------------------------------------------------------------
// Diagrams of the scanner section's rules.

// A grammar whose scanner section holds the rules given, before an end rule.
std::string ScannerGrammar(const std::string& rules) {
  // The rules given come first, so the first of them is rule 0, and EOI follows as the last. With
  // an empty string EOI itself is rule 0, which the EndOfInput case uses. There is one production,
  // so the first scanner rule has the overall number 1.
  return "tokens\n  X 'x'\n  KW 'kw'\n  EOI 'end of input'\nscanner\n" + rules +
         "\n  EOI = end ;\ngrammar\n  S -> X EOI ;\n";
}

// Whether a rail runs higher than the highest box: the bypass of "?" and "*".
bool RailAbove(const TDiagram& d) {
  // Y grows downwards, so the smallest Y is the highest box. The large start value means that in a
  // diagram without boxes any rail counts as above.
  double top = 1e300;
  for (const TDiagramBox& b : d.Boxes) top = std::min(top, b.Y);
  return std::any_of(d.Lines.begin(), d.Lines.end(),
                     [&](const TDiagramLine& l) { return std::min(l.Y1, l.Y2) < top - 1e-6; });
}

struct ScannerCase {
  const char* Name;
  const char* Rules;  // the first is drawn
  std::vector<std::string> Boxes;
  std::vector<TDiagramBox::TKind> Kinds;
  // The number of loops drawn, one arrow each.
  std::size_t Arrows;
  bool Above;
  const char* Count;  // the label of a counted loop, or ""
};
void PrintTo(const ScannerCase& c, std::ostream* os) { *os << c.Name; }

using K = TDiagramBox::TKind;
// The expected shape follows from the counts allowed: zero times gives a rail above the boxes,
// more than once gives a loop and its arrow. So {0,2} has both, {2,4} only the loop, "?" only the
// bypass and {1} neither. A label appears for written counts other than {1}, not for "*" or "+".
const ScannerCase kScannerCases[] = {
    {"StarIsABypassAndALoop", "  X = 'a' ( 'b' | [c-d] | any )* ;", {"'a'", "'b'", "[c-d]", "any"},
     {K::Literal, K::Literal, K::Class, K::Class}, 1, true, ""},
    // "+" is one or more in the scanner section: a loop without a bypass.
    {"PlusIsALoopTakenOnce", "  X = digit+ ;\n  digit = [0-9] ;", {"digit"}, {K::Rule}, 1, false, ""},
    {"OptionalIsABypass", "  X = 'a'? \\p{Lu} ;", {"'a'", "\\p{Lu}"}, {K::Literal, K::Class}, 0, true, ""},
    {"CountFromTo", "  X = [0-9a-f]{2,4} ;", {"[0-9a-f]"}, {K::Class}, 1, false, "2 to 4 times"},
    {"CountExact", "  X = 'x'{3} ;", {"'x'"}, {K::Literal}, 1, false, "3 times"},
    {"CountUpTo", "  X = 'x'{0,2} ;", {"'x'"}, {K::Literal}, 1, true, "at most 2 times"},
    {"CountOrMore", "  X = 'x'{2,} ;", {"'x'"}, {K::Literal}, 1, false, "2 or more times"},
    {"OnceIsTheItem", "  X = (\n  // a comment\n  ( 'x' ){1}) ;", {"'x'"}, {K::Literal}, 0, false, ""},
    {"TokenWithoutRuleAndUndefined", "  X = KW | nothing ;", {"KW", "nothing"}, {K::Token, K::Undefined}, 0, false, ""},
    {"EndOfInput", "", {"end of input"}, {K::End}, 0, false, ""},
    {"NestedComment", "  skip nested '(*' '*)' ;", {"'(*'", "any", "nested comment", "'*)'"},
     {K::Literal, K::Class, K::Rule, K::Literal}, 1, true, ""},
    {"BlockComment", "  skip block '/*' '*/' ;", {"'/*'", "any", "'*/'"}, {K::Literal, K::Class, K::Literal}, 1, true,
     ""},
};

class ScannerShapes : public testing::TestWithParam<ScannerCase> {};

TEST_P(ScannerShapes, AreSoundAndShowTheRuleAsWritten) {
  const ScannerCase& c = GetParam();
  auto compilation = Analyse(ScannerGrammar(c.Rules));
  ASSERT_TRUE(compilation->Grammar && compilation->Grammar->Lex);
  const TGrammar& g = *compilation->Grammar;
  ASSERT_FALSE(g.Lex->Rules.empty());
  // Rule 0 is the first rule of the case, or EOI when the case gives none.
  const TDiagram d = LayoutScannerDiagram(g, *compilation->Source, 0);
  EXPECT_EQ(d.Rule, 0);
  EXPECT_EQ(d.Production, -1);
  ASSERT_TRUE(Sound(g, d));
  std::vector<std::string> texts;
  std::vector<TDiagramBox::TKind> kinds;
  for (const TDiagramBox& b : d.Boxes) {
    texts.push_back(b.Text);
    kinds.push_back(b.Kind);
    EXPECT_FALSE(b.Tip.empty()) << b.Text;
    if (b.Kind == K::Rule) {
      // Stops the test for a box that claims to be a rule but has no number. In these cases such a
      // box is either "digit", defined second and so rule 1, or the nested comment, which is rule
      // 0 and points back at itself.
      ASSERT_GE(b.Rule, 0);
      // A name links to its rule; the nested comment to its own.
      EXPECT_EQ(b.Rule, b.Text == "nested comment" ? 0 : 1);
    }
  }
  EXPECT_EQ(texts, c.Boxes);
  EXPECT_EQ(kinds, c.Kinds);
  EXPECT_EQ(d.Arrows.size(), c.Arrows);
  EXPECT_EQ(RailAbove(d), c.Above);
  const std::string count = c.Count;
  // A counted loop carries exactly one label; a diagram without a count must have none at all, so
  // the empty string in the table is also checked.
  EXPECT_EQ(CountMarks(d, TDiagramText::TKind::Count), count.empty() ? 0u : 1u);
  for (const TDiagramText& t : d.Marks)
    if (t.Kind == TDiagramText::TKind::Count) {
      EXPECT_EQ(t.Text, count);
    }
  // The same diagram by its number after the productions, with the rule's name on top.
  const auto number = static_cast<std::int32_t>(g.Productions.size());
  // The overload that takes the source accepts the overall number, and it must arrive at the same
  // rule as LayoutScannerDiagram does with 0.
  EXPECT_EQ(LayoutDiagram(g, *compilation->Source, number).Boxes.size(), d.Boxes.size());
  ASSERT_FALSE(d.Marks.empty());
  EXPECT_EQ(d.Marks.front().Text, DiagramName(g, number));
  EXPECT_EQ(XmlProblem(DiagramSvg(g, *compilation->Source, d)), "");
}

INSTANTIATE_TEST_SUITE_P(Diagram, ScannerShapes, testing::ValuesIn(kScannerCases),
                         [](const testing::TestParamInfo<ScannerCase>& p) { return std::string(p.param.Name); });

// Names of files and anchors: unique among the productions' and the rules'
// names whatever the letter case; a name's link reaches its first rule.
TEST(DiagramScanner, FileNamesAndLinks) {
  const std::string text =
      "tokens\n  Digit 'd'\n  EOI 'end of input'\nscanner\n"
      "  Digit = digit digit ;\n  digit = [0-9] ;\n  skip = ' ' ;\n  skip = '\\t' ;\n  EOI = end ;\n"
      "grammar\n  scannerDigit -> Digit EOI ;\n  Scanner -> Digit ;\n";
  auto compilation = Analyse(text);
  ASSERT_TRUE(compilation->Grammar && compilation->Grammar->Lex);
  const TGrammar& g = *compilation->Grammar;
  const std::vector<std::string> rules = DiagramScannerFileNames(g);
  // "digit" differs from "Digit" only in case and so gets a number, just as the second "skip"
  // does. The productions below keep their plain names: "scannerDigit" lacks the hyphen and stays
  // distinct from "scanner-Digit" even without regard to case.
  EXPECT_EQ(rules, (std::vector<std::string>{"scanner-Digit", "scanner-digit--2", "scanner-skip", "scanner-skip--2",
                                             "scanner-EOI"}));
  EXPECT_EQ(DiagramFileNames(g), (std::vector<std::string>{"scannerDigit", "Scanner"}));
  const std::string svg = DiagramSvg(g, *compilation->Source, LayoutScannerDiagram(g, *compilation->Source, 0));
  // The box must link to the numbered file, which shows that links use the list of unique names
  // and not the bare name of the rule. The target is given twice, in the plain and the xlink form.
  EXPECT_NE(svg.find("<a href=\"scanner-digit--2.svg\" xlink:href=\"scanner-digit--2.svg\">"), std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<title>Digit</title>"), std::string::npos);
  const std::string page = DiagramsHtml(g, *compilation->Source, "names");
  EXPECT_EQ(XmlProblem(page), "");
  // The part of the scanner follows the productions, its rules linked by anchor.
  const std::size_t part = page.find("<section class=\"rr-scanner\" id=\"scanner\">");
  ASSERT_NE(part, std::string::npos);
  // Position in the page stands for order: the last production comes before the scanner part, and
  // the sections of the rules come after its start.
  EXPECT_LT(page.find("id=\"prod-Scanner\""), part);
  EXPECT_GT(page.find("<section class=\"rr-production rr-rule\" id=\"scanner-digit--2\">"), part);
  EXPECT_NE(page.find("<a href=\"#scanner-digit--2\">"), std::string::npos);
  EXPECT_NE(page.find("used by <a href=\"#scanner-Digit\">Digit</a>"), std::string::npos);
}

// The cursor in the scanner section chooses a rule, numbered after the
// productions: the one around it, else the one before it, else the first.
TEST(DiagramScanner, RuleAtTheCursor) {
  const std::string text = ScannerGrammar("  X = 'x' ;\n  // between\n  skip = ' ' ;");
  auto compilation = Analyse(text);
  ASSERT_TRUE(compilation->Grammar && compilation->Grammar->Lex);
  const TGrammar& g = *compilation->Grammar;
  const auto at = [&](std::string_view what) {
    return DiagramProductionAt(g, static_cast<std::uint32_t>(text.find(what)));
  };
  // The numbers run S 0, X 1, skip 2, EOI 3. Places before and after the scanner section belong to
  // the production, so the number drops back to 0 at "grammar", while the section's own heading
  // gives the first rule.
  EXPECT_EQ(at("tokens"), 0);
  EXPECT_EQ(at("scanner"), 1);
  EXPECT_EQ(at("X = 'x'"), 1);
  EXPECT_EQ(at("// between"), 1);
  EXPECT_EQ(at("' ' ;"), 2);
  EXPECT_EQ(at("EOI = end"), 3);
  EXPECT_EQ(at("grammar"), 0);
  EXPECT_EQ(at("S ->"), 0);
  // DiagramScannerRule turns the overall number back into a rule: with one production, 2 - 1 = 1.
  // Production numbers, and numbers outside the range, give -1.
  EXPECT_EQ(DiagramScannerRule(g, 0), -1);
  EXPECT_EQ(DiagramScannerRule(g, 2), 1);
  EXPECT_EQ(DiagramName(g, 2), "skip");
  // With one production and three rules the valid numbers end at 3, so 4 is the first past the
  // end.
  for (const std::int32_t n : {-1, 4, 1 << 30}) {
    EXPECT_EQ(DiagramScannerRule(g, n), -1);
    const TDiagram d = LayoutDiagram(g, *compilation->Source, n);
    EXPECT_TRUE(d.Boxes.empty() && d.Lines.empty() && d.Rule == -1 && d.Production == -1) << n;
  }
}

// As deep as the reader lets an expression nest, and a hundred thousand
// alternatives: loops, no recursion, and time in proportion.
TEST(DiagramScale, DeepAndWideScannerRules) {
  constexpr int Depth = 1000;
  for (const char* modifier : {"", "?", "*", "+", "{2,3}"}) {
    std::string rule = "  X = ";
    for (int i = 0; i < Depth; ++i) rule += "(";
    rule += "'a'";
    for (int i = 0; i < Depth; ++i) rule += std::string(")") + modifier;
    auto compilation = Analyse(ScannerGrammar(rule + " ;"));
    ASSERT_TRUE(compilation->Grammar && compilation->Grammar->Lex) << modifier;
    const TDiagram d = LayoutScannerDiagram(*compilation->Grammar, *compilation->Source, 0);
    ASSERT_EQ(d.Boxes.size(), 1u) << modifier;
    EXPECT_TRUE(Sound(*compilation->Grammar, d, false)) << modifier;
    const std::string m = modifier;
    // The conditional applies to the whole chain of comparisons. Each modifier that allows more
    // than one turn gives an arrow per level, and the other two give none.
    EXPECT_EQ(d.Arrows.size(), m == "*" || m == "+" || m == "{2,3}" ? static_cast<std::size_t>(Depth) : 0u);
    EXPECT_EQ(XmlProblem(DiagramSvg(*compilation->Grammar, *compilation->Source, d)), "") << modifier;
  }
  constexpr int Wide = Scaled(100000);
  std::string rule = "  X = 'a0'";
  // The number in each literal keeps the alternatives distinct and lets the last box be recognised
  // by its text below.
  for (int i = 1; i < Wide; ++i) rule += " | 'a" + std::to_string(i) + "'";
  auto compilation = Analyse(ScannerGrammar(rule + " ;"));
  ASSERT_TRUE(compilation->Grammar && compilation->Grammar->Lex);
  const TGrammar& g = *compilation->Grammar;
  const TDiagram d = LayoutScannerDiagram(g, *compilation->Source, 0);
  ASSERT_EQ(d.Boxes.size(), static_cast<std::size_t>(Wide));
  // Alternatives stand in one column with a gap between neighbours, in the order of the text.
  // Comparing each with the one before it is enough to show that the whole column is ordered and
  // free of overlaps.
  for (std::size_t i = 1; i < d.Boxes.size(); ++i) ASSERT_GT(d.Boxes[i].Y, d.Boxes[i - 1].Y + d.Boxes[i - 1].Height);
  EXPECT_EQ(d.Boxes.back().Text, "'a" + std::to_string(Wide - 1) + "'");
  const std::string page = DiagramsHtml(g, *compilation->Source, "wide");
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

}  // namespace
