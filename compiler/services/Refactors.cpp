// The refactorings offered wherever they apply: inline and extract a
// production, a literal as its token's name and back. Each keeps the
// language of the grammar and changes only the bytes it must: the text
// around an edit, its comments, layout and line breaks stay as they are.
//
// Code blocks:
// - Inlining a production whose right-hand side holds code blocks moves
//   them into the caller's function, where they see the caller's node
//   variables and Result: the title says so ("moves P's code blocks into
//   Caller"). Inlining such a production at all its calls would copy its
//   code blocks when there is more than one call, and is not offered.
// - A code block after the call itself runs once the call is parsed: the
//   inlined text is put in a group, and the code block stays after the
//   group (a group of one alternative without a modifier is parsed in place).
// - Extracting moves the code blocks inside the selection into the new
//   production (the title says so); a code block after the last selected
//   element that the selection leaves out stays after the new call.
//
// Every request reads the grammar at most a few times over: the production
// at the selection is found by binary search, and the scans over all
// elements (the calls of a production, the uses of a token) are linear.
#include <algorithm>

#include "Compilation.h"
#include "PascalNames.h"
#include "Rewrites.h"
#include "Source.h"

namespace {

std::size_t Ix(std::int32_t i) { return static_cast<std::size_t>(i); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return IsBlank(c) || c == '\r' || c == '\n'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

std::string LineBreak(const TSourceText& text) {
  return text.Bytes().find("\r\n") != std::string::npos ? "\r\n" : "\n";
}

std::uint32_t LineStart(const TSourceText& text, std::int32_t line) {
  if (line > static_cast<std::int32_t>(text.LineCount())) return static_cast<std::uint32_t>(text.Bytes().size());
  return text.Offset(line, 1);
}

std::uint32_t LineEnd(const TSourceText& text, std::int32_t line) {
  return static_cast<std::uint32_t>(LineStart(text, line) + text.Line(line).size());
}

std::string Indentation(const TSourceText& text, std::int32_t line) {
  const std::string_view bytes = text.Line(line);
  return std::string(bytes.substr(0, std::min(bytes.size(), bytes.find_first_not_of(" \t"))));
}

bool AllBlank(std::string_view bytes) { return std::all_of(bytes.begin(), bytes.end(), IsBlank); }

// The production whose definition holds offset, or -1. Productions are in
// the order of the text.
std::int32_t ProductionAt(const TGrammar& g, std::uint32_t offset) {
  const auto it = std::upper_bound(g.Productions.begin(), g.Productions.end(), offset,
                                   [](std::uint32_t o, const TProductionDef& p) { return o < p.Range.Begin; });
  if (it == g.Productions.begin()) return -1;
  const auto& p = *(it - 1);
  if (offset > p.Range.End) return -1;
  return static_cast<std::int32_t>(it - 1 - g.Productions.begin());
}

// The production an element belongs to: productions lay out their
// elements one after another.
std::int32_t ProductionOfElement(const TGrammar& g, std::int32_t element) {
  const auto before = [&](std::int32_t e, const TProductionDef& p) { return e < g.BodyOf(p).FirstElement; };
  const auto it = std::upper_bound(g.Productions.begin(), g.Productions.end(), element, before);
  return static_cast<std::int32_t>(it - g.Productions.begin()) - 1;
}

struct TSpan {
  std::int32_t First = 0, End = 0;
};
TSpan ElementsOf(const TGrammar& g, std::int32_t production) {
  return {g.BodyOf(g.Productions[Ix(production)]).FirstElement, g.ElementsEndOf(production)};
}

// Where an element ends, with the code block after it when it has one.
std::uint32_t EndWithCode(const TGrammar& g, std::int32_t element) {
  const TElement& e = g.Elements[Ix(element)];
  return e.HasCode ? g.CodeOf(element).End : e.Range.End;
}

bool HasCodeBlocks(const TGrammar& g, std::int32_t production) {
  const TSpan span = ElementsOf(g, production);
  return !g.CodesOf(span.First, span.End).empty();
}

// The production reaches itself through its calls.
bool Recursive(const TGrammar& g, std::int32_t production) {
  std::vector<std::uint8_t> seen(g.Productions.size());
  std::vector<std::int32_t> todo{production};
  while (!todo.empty()) {
    const std::int32_t p = todo.back();
    todo.pop_back();
    const TSpan span = ElementsOf(g, p);
    for (std::int32_t e = span.First; e < span.End; ++e) {
      const std::int32_t callee = g.Elements[Ix(e)].Production;
      if (callee < 0) continue;
      if (callee == production) return true;
      if (!seen[Ix(callee)]) {
        seen[Ix(callee)] = 1;
        todo.push_back(callee);
      }
    }
  }
  return false;
}

bool DefinedTwice(const TGrammar& g, std::int32_t production) {
  const std::string_view name = g.Productions[Ix(production)].Name;
  return std::count_if(g.Productions.begin(), g.Productions.end(),
                       [&](const TProductionDef& p) { return p.Name == name; }) > 1;
}

// The text names word, a Pascal identifier (letter case ignored).
bool NamesWord(std::string_view text, std::string_view word) {
  const auto isWordByte = [](char c) { return IsLetter(c) || (c >= '0' && c <= '9') || c == '_'; };
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (i > 0 && isWordByte(text[i - 1])) continue;
    if (!SamePascalName(text.substr(i, word.size()), word)) continue;
    if (i + word.size() < text.size() && isWordByte(text[i + word.size()])) continue;
    return true;
  }
  return false;
}

// The text of a production's right-hand side: from its first element to
// the end of its last one, with its code block; empty for an empty body.
std::string_view BodyText(const TCompilation& c, std::int32_t production) {
  const TGrammar& g = *c.Grammar;
  const TSequence& body = g.BodyOf(g.Productions[Ix(production)]);
  if (body.ElementCount == 0) return {};
  const std::int32_t last = body.FirstElement + body.ElementCount - 1;
  return c.Source->Slice({g.Elements[Ix(body.FirstElement)].Range.Begin, EndWithCode(g, last)});
}

// The name or literal element whose range holds the selection, in the
// production at it; -1 when there is none.
std::int32_t ElementAt(const TGrammar& g, std::int32_t production, TRange selection) {
  const TSpan span = ElementsOf(g, production);
  std::int32_t after = -1;  // a name the caret stands just after
  for (std::int32_t i = span.First; i < span.End; ++i) {
    const TElement& e = g.Elements[Ix(i)];
    if (e.IsGroup() || e.Range.Begin > selection.Begin || selection.End > e.Range.End) continue;
    if (selection.Begin < e.Range.End || selection.Begin == selection.End) {
      if (selection.Begin < e.Range.End) return i;
      after = i;
    }
  }
  return after;
}

// "Inline 'P' everywhere and remove it": the edits, or the reason why not.
std::vector<TTextEdit> InlineEverywhere(const TCompilation& c, std::int32_t production, std::string& caller,
                                        std::string& whyNot) {
  const TGrammar& g = *c.Grammar;
  const TSourceText& text = *c.Source;
  const TProductionDef& p = g.Productions[Ix(production)];
  const std::string name = Quoted(p.Name);
  if (production == 0) {
    whyNot = name + " is the start production";
    return {};
  }
  std::vector<std::int32_t> calls;
  for (std::size_t e = 0; e < g.Elements.size(); ++e)
    if (g.Elements[e].Production == production) calls.push_back(static_cast<std::int32_t>(e));
  if (calls.empty()) {
    whyNot = name + " is called nowhere";
    return {};
  }
  if (calls.size() > 1 && HasCodeBlocks(g, production)) {
    whyNot = "inlining " + name + " everywhere would copy its code blocks";
    return {};
  }
  // The code sections and the code blocks of other productions may call
  // its function by name.
  const TSpan own = ElementsOf(g, production);
  bool named = false;
  for (TRange section : g.CodeSections) named = named || NamesWord(text.Slice(section), p.Name);
  for (const TGrammar::TElementCode& code : g.ElementCodes)
    if (code.Element < own.First || code.Element >= own.End) named = named || NamesWord(text.Slice(code.Range), p.Name);
  if (named) {
    whyNot = "the code names " + name + ", whose function would be gone";
    return {};
  }
  std::vector<TTextEdit> edits;
  for (std::int32_t call : calls) {
    std::vector<TTextEdit> one = InlineCall(c, call, whyNot);
    if (one.empty()) return {};
    edits.insert(edits.end(), one.begin(), one.end());
  }
  caller = std::string(g.Productions[Ix(ProductionOfElement(g, calls.front()))].Name);

  // The definition goes with its lines when it stands alone on them, and
  // with one of the blank lines around it when there is one on each side.
  const std::int32_t first = text.Position(p.Range.Begin).Line, last = text.Position(p.Range.End).Line;
  TRange cut = p.Range;
  const std::string_view bytes = text.Bytes();
  if (AllBlank(bytes.substr(LineStart(text, first), p.Range.Begin - LineStart(text, first))) &&
      AllBlank(bytes.substr(p.Range.End, LineEnd(text, last) - p.Range.End))) {
    cut = {LineStart(text, first), LineStart(text, last + 1)};
    const bool blankBefore = first > 1 && AllBlank(text.Line(first - 1));
    const bool blankAfter = last < static_cast<std::int32_t>(text.LineCount()) && AllBlank(text.Line(last + 1));
    if (blankBefore && blankAfter) cut.End = LineStart(text, last + 2);
  } else {
    while (cut.End < bytes.size() && IsBlank(bytes[cut.End])) ++cut.End;
    if (cut.End == LineEnd(text, last)) {
      cut.End = p.Range.End;
      while (cut.Begin > 0 && IsBlank(bytes[cut.Begin - 1])) --cut.Begin;
    }
  }
  edits.push_back({cut, ""});
  std::sort(edits.begin(), edits.end(),
            [](const TTextEdit& a, const TTextEdit& b) { return a.Range.Begin < b.Range.Begin; });
  return edits;
}

// A production name for the extracted text: letters only, taken by no
// token or production (letter case ignored, as Pascal reads it), no
// keyword and no Pascal word.
std::string FreshName(const TGrammar& g) {
  static constexpr std::string_view Numbers[] = {"",     "Two",   "Three", "Four", "Five",
                                                 "Six",  "Seven", "Eight", "Nine", "Ten"};
  const TPascalNames names(g);
  std::string suffix;
  for (int round = 0; round < 20; ++round) {
    for (std::string_view number : Numbers) {
      const std::string name = "Extracted" + suffix + std::string(number);
      const TPascalNames::TEntry taken = names.Find(name);
      if (taken.Token < 0 && taken.Production < 0 && names.NodeClassOf(name) < 0 && FindPascalWord(name) == nullptr)
        return name;
    }
    suffix += "More";
  }
  return {};
}

// "Extract production": the whole elements of one sequence that the
// selection covers, or the group at the caret.
void Extract(const TCompilation& c, std::int32_t production, TRange selection, std::vector<TFix>& out) {
  const TGrammar& g = *c.Grammar;
  const TSourceText& text = *c.Source;
  const std::string_view bytes = text.Bytes();
  const TProductionDef& p = g.Productions[Ix(production)];
  if (p.HandWritten) return;
  TRange sel = selection;
  while (sel.Begin < sel.End && IsSpace(bytes[sel.Begin])) ++sel.Begin;
  while (sel.End > sel.Begin && IsSpace(bytes[sel.End - 1])) --sel.End;

  const TSpan span = ElementsOf(g, production);
  std::int32_t first = -1;
  for (std::int32_t i = span.First; i < span.End && first < 0; ++i)
    if (g.Elements[Ix(i)].Range.Begin == sel.Begin && (sel.Begin < sel.End || g.Elements[Ix(i)].IsGroup())) first = i;
  if (first < 0) return;
  if (sel.Begin == sel.End) sel.End = g.Elements[Ix(first)].Range.End;  // the caret on a group's '('
  // The sequence that holds it: the body or an alternative of a group.
  std::int32_t end = -1;
  const auto holds = [&](const TSequence& s) {
    return s.FirstElement <= first && first < s.FirstElement + s.ElementCount;
  };
  const TSequence* sequence = holds(g.BodyOf(p)) ? &g.BodyOf(p) : nullptr;
  for (std::int32_t gi = p.FirstGroup; gi < p.EndGroup && sequence == nullptr; ++gi)
    for (std::int32_t a = 0; a < g.Groups[Ix(gi)].AlternativeCount && sequence == nullptr; ++a)
      if (holds(g.Alternative(g.Groups[Ix(gi)], a))) sequence = &g.Alternative(g.Groups[Ix(gi)], a);
  if (sequence == nullptr) return;
  std::uint32_t cutEnd = 0;
  for (std::int32_t i = first; i < sequence->FirstElement + sequence->ElementCount; ++i) {
    const TElement& e = g.Elements[Ix(i)];
    if (e.Range.Begin >= sel.End) break;
    if (e.Range.End == sel.End || EndWithCode(g, i) == sel.End) {
      end = i + 1;
      cutEnd = sel.End;
      break;
    }
  }
  if (end < 0) return;

  const std::string name = FreshName(g);
  if (name.empty()) return;
  bool movesCode = false;
  for (const TGrammar::TElementCode& code : g.CodesOf(span.First, span.End))
    movesCode = movesCode || (sel.Begin <= code.Range.Begin && code.Range.End <= cutEnd);

  const std::string br = LineBreak(text);
  const std::int32_t line = text.Position(p.NameRange.Begin).Line;
  const std::int32_t lastLine = text.Position(p.Range.End).Line;
  const std::string definition =
      Indentation(text, line) + name + " -> " + std::string(text.Slice({sel.Begin, cutEnd})) + " ;";
  TTextEdit insert;
  if (AllBlank(bytes.substr(p.Range.End, LineEnd(text, lastLine) - p.Range.End))) {
    const std::uint32_t at = LineStart(text, lastLine + 1);
    const bool lastOfText = lastLine >= static_cast<std::int32_t>(text.LineCount()) ||
                            (at == bytes.size() && (bytes.empty() || bytes.back() != '\n'));
    insert = {{at, at}, lastOfText ? br + definition : definition + br};
  } else {
    insert = {{p.Range.End, p.Range.End}, br + definition};
  }
  out.push_back({movesCode ? "Extract production (the code blocks move into it)" : "Extract production",
                 {{{sel.Begin, cutEnd}, name}, std::move(insert)},
                 false,
                 TFixKind::Extract});
}

// "Write '+' as its token's name PLUS everywhere" and back, for the token
// of an element.
void TokenSpellings(const TCompilation& c, std::int32_t token, bool literal, std::vector<TFix>& out) {
  const TGrammar& g = *c.Grammar;
  const TTokenDef& t = g.Tokens[Ix(token)];
  const auto sameLiteral = [&](const TTokenDef& other) { return other.Literal == t.Literal; };
  if (std::count_if(g.Tokens.begin(), g.Tokens.end(), sameLiteral) != 1) return;
  if (g.TokenByName(t.Name) != token || g.TokenByLiteral(t.Literal) != token || g.ProductionByName(t.Name) >= 0)
    return;
  const std::string spelling = literal ? std::string(t.Name) : std::string(c.Source->Slice(t.LiteralRange));
  const TElement::TKind kind = literal ? TElement::TKind::Literal : TElement::TKind::Name;
  TFix fix{literal ? "Write " + std::string(c.Source->Slice(t.LiteralRange)) + " as its token's name " +
                         std::string(t.Name) + " everywhere"
                   : "Write " + std::string(t.Name) + " as its literal " + spelling + " everywhere",
           {},
           false,
           TFixKind::Rewrite};
  for (const TElement& e : g.Elements)
    if (e.Kind == kind && e.Token == token) fix.Edits.push_back({e.Range, spelling});
  if (fix.Edits.empty()) return;
  std::sort(fix.Edits.begin(), fix.Edits.end(),
            [](const TTextEdit& a, const TTextEdit& b) { return a.Range.Begin < b.Range.Begin; });
  out.push_back(std::move(fix));
}

}  // namespace

std::vector<TTextEdit> InlineCall(const TCompilation& c, std::int32_t element, std::string& whyNot) {
  whyNot.clear();
  if (!c.Grammar || !c.Source || element < 0 || Ix(element) >= c.Grammar->Elements.size()) {
    whyNot = "there is no call here";
    return {};
  }
  const TGrammar& g = *c.Grammar;
  const TElement& e = g.Elements[Ix(element)];
  if (!e.IsCall()) {
    whyNot = "only a call of a production can be inlined";
    return {};
  }
  const std::int32_t production = e.Production;
  const TProductionDef& p = g.Productions[Ix(production)];
  const TProductionDef& caller = g.Productions[Ix(ProductionOfElement(g, element))];
  const std::string name = Quoted(p.Name);
  if (caller.HandWritten) {
    whyNot = Quoted(caller.Name) + " is written by hand ($): its function makes the call";
  } else if (p.HandWritten) {
    whyNot = name + " is written by hand ($): the code sections supply its function";
  } else if (DefinedTwice(g, production)) {
    whyNot = name + " is defined more than once";
  } else if (Recursive(g, production)) {
    whyNot = name + " is recursive";
  }
  if (!whyNot.empty()) return {};

  // A production that is not written by hand has at least one element.
  const std::string_view body = BodyText(c, production);
  const TSequence& sequence = g.BodyOf(p);
  if (!e.HasCode) return {{e.Range, std::string(body)}};
  // The code block after the call follows a group of the inlined text.
  const TElement& only = g.Elements[Ix(sequence.FirstElement)];
  if (sequence.ElementCount == 1 && only.IsGroup() && !only.HasCode) return {{e.Range, std::string(body)}};
  return {{e.Range, "( " + std::string(body) + " )"}};
}

std::vector<TFix> RewritesAt(const TCompilation& c, TRange selection) {
  std::vector<TFix> out;
  if (!c.Grammar || !c.Source || selection.End < selection.Begin || selection.End > c.Source->Bytes().size())
    return out;
  const TGrammar& g = *c.Grammar;
  const std::int32_t production = ProductionAt(g, selection.Begin);
  if (production < 0 || selection.End > g.Productions[Ix(production)].Range.End) return out;

  const std::int32_t element = ElementAt(g, production, selection);
  if (element >= 0) {
    const TElement& e = g.Elements[Ix(element)];
    if (e.IsCall()) {
      const TProductionDef& callee = g.Productions[Ix(e.Production)];
      const std::string name = Quoted(callee.Name);
      const std::string caller(g.Productions[Ix(production)].Name);
      const bool code = HasCodeBlocks(g, e.Production);
      std::string whyNot;
      std::vector<TTextEdit> edits = InlineCall(c, element, whyNot);
      if (!edits.empty()) {
        std::string title = "Inline " + name + " here";
        if (code) title += " (moves " + std::string(callee.Name) + "'s code blocks into " + caller + ")";
        out.push_back({title, std::move(edits), false, TFixKind::Inline});
        std::string into;
        edits = InlineEverywhere(c, e.Production, into, whyNot);
        if (!edits.empty()) {
          title = "Inline " + name + " everywhere and remove it";
          if (code) title += " (moves " + std::string(callee.Name) + "'s code blocks into " + into + ")";
          out.push_back({title, std::move(edits), false, TFixKind::Inline});
        }
      }
    }
    if (e.IsToken()) TokenSpellings(c, e.Token, e.Kind == TElement::TKind::Literal, out);
  }
  Extract(c, production, selection, out);
  return out;
}
