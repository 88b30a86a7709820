// The rewrites that remove a conflict or an error of the grammar checks:
// left recursion, a shared prefix, a case label that lacks tokens, a loop
// or optional part followed by what it takes. Each is a few edits of the
// text: what it does not rewrite (comments, layout, line ends) stays.
//
// Note: the algebra. Each rewrite keeps the language by one identity:
//   E -> E a1 | .. | E an | b1 | .. | bm   =   E -> ( b1 | .. | bm ) ( a1 | .. | an )*
//   ( x y1 | .. | x yn | z )               =   ( x ( y1 | .. | yn ) | z )   (an empty yi makes it '?')
//   ( x y )* x z                           =   x ( y x )* z                 (and with '?' or '+')
//   ( P r | s ) with P -> ( a )?           =   ( P r | r | s ) with P -> a
// A call is replaced by its production's right-hand side only where that is
// the same text the production stands for (the indirect left recursion).
#include "Rewrites.h"

#include <algorithm>
#include <iterator>

#include "Compilation.h"
#include "Source.h"
#include "Stack.h"

namespace {

std::size_t Ix(std::int32_t i) { return static_cast<std::size_t>(i); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// At most this many times the production's text may a rewrite write in its place.
constexpr std::size_t GrowthLimit = 2;
// At most this many substitutions for an indirect left recursion.
constexpr std::size_t SubstitutionLimit = 32;

class TRewriter {
public:
  TRewriter(const TCompilation& c, std::vector<TFix>& out, std::vector<std::string>* whyNot)
      : C(c), G(*c.Grammar), B(c.Source->Bytes()), Out(out), WhyNot(whyNot) {}

  void For(const TDiagnostic& d);

private:
  const TCompilation& C;
  const TGrammar& G;
  const std::string& B;
  std::vector<TFix>& Out;
  std::vector<std::string>* WhyNot;
  // The notes of the finding being fixed.
  std::vector<TNote> Closing;

  void No(std::string why) {
    if (WhyNot != nullptr) WhyNot->push_back(std::move(why));
  }

  // --- the text of elements and alternatives --------------------------------

  const TElement& El(std::int32_t e) const { return G.Elements[Ix(e)]; }
  const TSequence& Seq(std::int32_t s) const { return G.Sequences[Ix(s)]; }
  // An element with the code block after it.
  TRange Item(std::int32_t e) const {
    const TElement& el = El(e);
    return {el.Range.Begin, el.HasCode ? G.CodeOf(e).End : el.Range.End};
  }
  std::string_view Text(TRange r) const { return std::string_view(B).substr(r.Begin, r.End - r.Begin); }
  std::string Code(std::int32_t e) const { return El(e).HasCode ? std::string(Text(G.CodeOf(e))) : std::string(); }
  std::uint32_t AltBegin(std::int32_t s) const {
    const TSequence& q = Seq(s);
    return q.ElementCount > 0 ? El(q.FirstElement).Range.Begin : q.Range.Begin;
  }
  std::uint32_t AltEnd(std::int32_t s) const {
    const TSequence& q = Seq(s);
    return q.ElementCount > 0 ? Item(q.FirstElement + q.ElementCount - 1).End : q.Range.Begin;
  }
  // The text of elements [from, to) of a sequence, as written, comments inside too.
  std::string_view Span(std::int32_t s, std::int32_t from, std::int32_t to) const {
    const TSequence& q = Seq(s);
    if (from >= to) return {};
    return Text({El(q.FirstElement + from).Range.Begin, Item(q.FirstElement + to - 1).End});
  }
  std::string Name(std::int32_t production) const { return std::string(G.Productions[Ix(production)].Name); }
  // The spelling of a one-element part for a title: "a", "'+'", "P".
  std::string Spell(std::int32_t e) const { return std::string(Text(El(e).Range)); }
  // Parts of the grammar in a sentence: in quotes, unless a literal opens them.
  static std::string Quoted(std::string_view part) {
    return !part.empty() && part.front() == '\'' ? std::string(part) : "'" + std::string(part) + "'";
  }

  // The production whose text holds offset, or -1 (productions are in the
  // order of the text).
  std::int32_t ProductionAt(std::uint32_t offset) const {
    const auto after = std::upper_bound(G.Productions.begin(), G.Productions.end(), offset,
                                        [](std::uint32_t o, const TProductionDef& p) { return o < p.Range.Begin; });
    if (after == G.Productions.begin()) return -1;
    const auto p = static_cast<std::int32_t>(after - G.Productions.begin() - 1);
    return offset <= G.Productions[Ix(p)].Range.End && G.Productions[Ix(p)].Body >= 0 ? p : -1;
  }
  // The groups of the production at offset (none when there is none).
  std::pair<std::int32_t, std::int32_t> GroupsAt(std::uint32_t offset) const {
    const std::int32_t p = ProductionAt(offset);
    if (p < 0) return {0, 0};
    return {G.Productions[Ix(p)].FirstGroup, G.Productions[Ix(p)].EndGroup};
  }
  // The alternative of a case statement whose range is r, or -1.
  std::int32_t AlternativeAt(TRange r) const {
    const auto [from, to] = GroupsAt(r.Begin);
    for (std::int32_t gi = from; gi < to; ++gi) {
      const TGroup& g = G.Groups[Ix(gi)];
      for (std::int32_t a = 0; g.WritesCase() && a < g.AlternativeCount; ++a)
        if (Seq(g.FirstAlternative + a).Range == r) return g.FirstAlternative + a;
    }
    return -1;
  }
  // A code block in the text range, which lies in one production.
  std::string CodeIn(TRange r) const {
    const std::int32_t p = ProductionAt(r.Begin);
    if (p < 0) return {};
    for (const TGrammar::TElementCode& code : G.CodesOf(G.BodyOf(G.Productions[Ix(p)]).FirstElement, G.ElementsEndOf(p)))
      if (code.Range.Begin >= r.Begin && code.Range.End <= r.End) return std::string(Text(code.Range));
    return {};
  }
  // A comment line begins inside the range.
  bool CommentIn(TRange r) const {
    for (std::uint32_t i = r.Begin; i < r.End; ++i) {
      if (B[i] != '\n') continue;
      std::uint32_t k = i + 1;
      while (k < r.End && IsBlank(B[k])) ++k;
      if (k + 1 < r.End && B[k] == '/' && B[k + 1] == '/') return true;
    }
    return false;
  }

  // Two elements that match the same: one token, one production, or
  // groups written alike.
  bool Same(std::int32_t a, std::int32_t b) const {
    const TElement &x = El(a), &y = El(b);
    if (x.IsToken() && y.IsToken()) return C.Plan && C.Plan->CodeOf(x.Token) == C.Plan->CodeOf(y.Token);
    if (x.IsCall() && y.IsCall()) return x.Production == y.Production;
    if (x.IsGroup() && y.IsGroup()) return Text(x.Range) == Text(y.Range);
    return false;
  }
  bool Nullable(std::int32_t e) const { return C.Facts && C.Facts->Nullable(El(e)); }

  // The pipe between alternative s and the next one.
  std::uint32_t PipeAfter(std::int32_t s) const {
    std::uint32_t i = AltEnd(s);
    const std::uint32_t end = AltBegin(s + 1);
    while (i < end && B[i] != '|') {
      if (B[i] == '/' && i + 1 < end && B[i + 1] == '/')
        while (i < end && B[i] != '\n') ++i;
      else
        ++i;
    }
    return i;
  }
  // The edits that remove the alternatives of a group marked in gone,
  // each with its pipe: the one before it when an alternative before it
  // stays, else the one after it. Some alternative stays.
  void RemoveAlternatives(const TGroup& g, const std::vector<bool>& gone, std::vector<TTextEdit>& edits) const {
    bool keptBefore = false;
    for (std::int32_t a = 0; a < g.AlternativeCount; ++a) {
      const std::int32_t s = g.FirstAlternative + a;
      if (!gone[Ix(a)]) {
        keptBefore = true;
        continue;
      }
      TRange cut;
      if (keptBefore) {
        cut = {PipeAfter(s - 1), AltEnd(s)};
        while (cut.Begin > 0 && IsBlank(B[cut.Begin - 1])) --cut.Begin;
        // A line of its own goes with its line break.
        std::uint32_t after = cut.End;
        while (after < B.size() && IsBlank(B[after])) ++after;
        if ((cut.Begin == 0 || B[cut.Begin - 1] == '\n') && after < B.size() && (B[after] == '\r' || B[after] == '\n'))
          cut.End = after + (B[after] == '\r' && after + 1 < B.size() && B[after + 1] == '\n' ? 2 : 1);
      } else {
        cut = {AltBegin(s), PipeAfter(s) + 1};
        while (cut.End < B.size() && IsBlank(B[cut.End])) ++cut.End;
      }
      edits.push_back({cut, ""});
    }
  }
  // Elements [0, n) of sequence s, removed with the blanks after them.
  TTextEdit RemoveHead(std::int32_t s, std::int32_t n) const {
    const TSequence& q = Seq(s);
    TRange cut{El(q.FirstElement).Range.Begin, Item(q.FirstElement + n - 1).End};
    if (n < q.ElementCount) {
      while (cut.End < B.size() && IsBlank(B[cut.End])) ++cut.End;
    }
    return {cut, ""};
  }

  static void Sort(std::vector<TTextEdit>& edits) {
    std::stable_sort(edits.begin(), edits.end(),
                     [](const TTextEdit& a, const TTextEdit& b) { return a.Range.Begin < b.Range.Begin; });
  }

  // --- left recursion -------------------------------------------------------

  // An alternative being rewritten: its first element (-1 when it has
  // none), then the texts of the rest.
  struct TAlt {
    std::int32_t First = -1;
    std::vector<std::string> Rest;
    bool RestHasCode = false;
  };
  void LeftRecursion(std::int32_t p);
  bool DirectForm(std::int32_t p, std::vector<TAlt>& alts);
  bool AlternativesOf(std::int32_t q, std::vector<TAlt>& into) const;
  // The productions whose calls at a first position lead to p.
  std::vector<bool> LeadsTo(std::int32_t p) const;
  void FirstCalls(std::int32_t s, std::vector<std::int32_t>& calls) const;

  // --- left-factoring -------------------------------------------------------

  bool LeftFactor(std::int32_t group, std::int32_t j, bool offer, std::string& title,
                  std::vector<TTextEdit>& edits);
  void FirstFirst(const TDiagnostic& d);
  void Ambiguity(TRange where);
  void OfferInline(std::int32_t e);

  // --- the end of a loop, the label of an alternative ----------------------

  void FirstFollow(const TDiagnostic& d);
  void MissingLabel(const TDiagnostic& d);
};

// ---------------------------------------------------------------------------
// Left recursion.

// The calls at the first positions of a sequence: through groups, and past
// what can match nothing.
void TRewriter::FirstCalls(std::int32_t s, std::vector<std::int32_t>& calls) const {
  std::vector<std::int32_t> todo{s};
  while (!todo.empty()) {
    const TSequence& q = Seq(todo.back());
    todo.pop_back();
    for (std::int32_t i = 0; i < q.ElementCount; ++i) {
      const std::int32_t e = q.FirstElement + i;
      const TElement& el = El(e);
      if (el.IsGroup()) {
        const TGroup& g = G.Groups[Ix(el.Group)];
        for (std::int32_t a = 0; a < g.AlternativeCount; ++a) todo.push_back(g.FirstAlternative + a);
      } else if (el.IsCall()) {
        calls.push_back(e);
      }
      if (!Nullable(e)) break;
    }
  }
}

std::vector<bool> TRewriter::LeadsTo(std::int32_t p) const {
  // Backwards over the calls at first positions.
  std::vector<std::vector<std::int32_t>> callers(G.Productions.size());
  std::vector<std::int32_t> calls;
  for (std::size_t q = 0; q < G.Productions.size(); ++q) {
    if (G.Productions[q].Body < 0) continue;
    calls.clear();
    FirstCalls(G.Productions[q].Body, calls);
    for (std::int32_t e : calls) callers[Ix(El(e).Production)].push_back(static_cast<std::int32_t>(q));
  }
  std::vector<bool> leads(G.Productions.size(), false);
  std::vector<std::int32_t> todo{p};
  while (!todo.empty()) {
    const std::int32_t q = todo.back();
    todo.pop_back();
    for (std::int32_t r : callers[Ix(q)])
      if (!leads[Ix(r)]) {
        leads[Ix(r)] = true;
        todo.push_back(r);
      }
  }
  return leads;
}

// The alternatives of a production whose body is one plain group, or a
// sequence that does not begin with a group (one alternative).
bool TRewriter::AlternativesOf(std::int32_t q, std::vector<TAlt>& into) const {
  const TSequence& body = G.BodyOf(G.Productions[Ix(q)]);
  const auto take = [&](std::int32_t s) {
    TAlt alt;
    const TSequence& seq = Seq(s);
    if (seq.ElementCount > 0) {
      alt.First = seq.FirstElement;
      if (seq.ElementCount > 1) {
        alt.Rest.emplace_back(Span(s, 1, seq.ElementCount));
        alt.RestHasCode = !CodeIn({El(seq.FirstElement + 1).Range.Begin, AltEnd(s)}).empty();
      }
    }
    into.push_back(std::move(alt));
  };
  if (body.ElementCount == 1 && El(body.FirstElement).IsGroup() &&
      G.Groups[Ix(El(body.FirstElement).Group)].Modifier == TGroup::TModifier::None && !El(body.FirstElement).HasCode) {
    const TGroup& g = G.Groups[Ix(El(body.FirstElement).Group)];
    for (std::int32_t a = 0; a < g.AlternativeCount; ++a) take(g.FirstAlternative + a);
    return true;
  }
  if (body.ElementCount > 0 && El(body.FirstElement).IsGroup()) return false;
  take(G.Productions[Ix(q)].Body);
  return true;
}

// The alternatives of p with every call at a first position that leads
// back to p replaced by the called production's alternatives, each followed
// by the rest, until only calls of p itself are left there. False, with the
// reason, when it cannot be done.
bool TRewriter::DirectForm(std::int32_t p, std::vector<TAlt>& work) {
  work.clear();
  if (!AlternativesOf(p, work)) {
    No("removing the left recursion of '" + Name(p) +
       "' needs its right-hand side to be one group of alternatives, with nothing after it");
    return false;
  }
  const std::vector<bool> leads = LeadsTo(p);
  std::size_t substitutions = 0;
  for (std::size_t k = 0; k < work.size();) {
    const std::int32_t first = work[k].First;
    if (first < 0 || !El(first).IsCall() || El(first).Production == p || !leads[Ix(El(first).Production)]) {
      ++k;
      continue;
    }
    const std::int32_t q = El(first).Production;
    if (G.Productions[Ix(q)].HandWritten) {
      No("the left recursion of '" + Name(p) + "' runs through '" + Name(q) + "', which is written by hand");
      return false;
    }
    if (El(first).HasCode) {
      No("removing the left recursion of '" + Name(p) + "' would drop the code block " + Code(first) +
         " after the call of '" + Name(q) + "'");
      return false;
    }
    const TRange qText = G.Productions[Ix(q)].Range;
    if (const std::string code = CodeIn(qText); !code.empty()) {
      No("removing the left recursion of '" + Name(p) + "' would copy the code block " + code + " of '" + Name(q) +
         "' into '" + Name(p) + "'");
      return false;
    }
    std::vector<TAlt> inner;
    if (!AlternativesOf(q, inner)) {
      No("the left recursion of '" + Name(p) + "' runs through '" + Name(q) +
         "', whose right-hand side is not one group of alternatives");
      return false;
    }
    if (++substitutions > SubstitutionLimit) {
      No("removing the left recursion of '" + Name(p) + "' would take too many substitutions");
      return false;
    }
    if (inner.size() > 1 && work[k].RestHasCode) {
      No("removing the left recursion of '" + Name(p) + "' would copy a code block after the call of '" + Name(q) +
         "' into each alternative of '" + Name(q) + "'");
      return false;
    }
    std::vector<TAlt> replaced;
    for (TAlt& alt : inner) {
      alt.Rest.insert(alt.Rest.end(), work[k].Rest.begin(), work[k].Rest.end());
      alt.RestHasCode = alt.RestHasCode || work[k].RestHasCode;
      replaced.push_back(std::move(alt));
    }
    work.erase(work.begin() + static_cast<std::ptrdiff_t>(k));
    work.insert(work.begin() + static_cast<std::ptrdiff_t>(k), replaced.begin(), replaced.end());
  }
  // Now every call of p at a first position is the first element of an alternative.
  for (const TAlt& alt : work) {
    if (alt.First < 0) continue;
    std::vector<std::int32_t> calls;
    const TElement& el = El(alt.First);
    if (el.IsCall() && el.Production == p) continue;
    if (el.IsGroup()) {
      const TGroup& g = G.Groups[Ix(el.Group)];
      for (std::int32_t a = 0; a < g.AlternativeCount; ++a) FirstCalls(g.FirstAlternative + a, calls);
    }
    bool hidden = false;
    for (std::int32_t call : calls) hidden = hidden || El(call).Production == p || leads[Ix(El(call).Production)];
    if (hidden || ((el.IsGroup() || el.IsCall()) && Nullable(alt.First))) {
      No("the left recursion of '" + Name(p) + "' hides behind '" + std::string(Text(el.Range)) +
         "', which is not the call that opens an alternative");
      return false;
    }
  }
  return true;
}

void TRewriter::LeftRecursion(std::int32_t p) {
  const TProductionDef& def = G.Productions[Ix(p)];
  const std::string name = Name(p);
  if (def.HandWritten) {
    No("'" + name + "' is written by hand ('$'): it is not rewritten");
    return;
  }
  if (def.Body < 0 || !def.FirstOfName) return;
  if (!LeadsTo(p)[Ix(p)]) {
    // No cycle: the check entered p twice from one production, at the
    // first positions of two alternatives; the note names the second call.
    if (!Closing.empty()) Ambiguity(Closing.front().Range);
    if (WhyNot != nullptr && !WhyNot->empty() && Out.empty())
      WhyNot->back() = "'" + name + "' is called twice at the start of one production, not left-recursive; " +
                       WhyNot->back();
    return;
  }
  const TSequence& body = G.BodyOf(def);
  const std::string title = "Remove the left recursion of '" + name + "'";
  // The direct form: one plain group whose alternatives begin with p or not.
  const bool lone = body.ElementCount == 1 && El(body.FirstElement).IsGroup() && !El(body.FirstElement).HasCode &&
                    G.Groups[Ix(El(body.FirstElement).Group)].Modifier == TGroup::TModifier::None;
  const auto recursive = [&](std::int32_t s) {
    return Seq(s).ElementCount > 0 && El(Seq(s).FirstElement).IsCall() && El(Seq(s).FirstElement).Production == p;
  };
  if (!lone && body.ElementCount > 0 && El(body.FirstElement).IsGroup()) {
    No("removing the left recursion of '" + name +
       "' needs its right-hand side to be one group of alternatives, with nothing after it");
    return;
  }
  if (!lone && recursive(def.Body)) {
    No("'" + name + "' has no alternative that does not begin with '" + name + "'");
    return;
  }
  // Whether the recursion is direct: every call at a first position that
  // leads back is a call of p opening an alternative of the group.
  bool direct = lone;
  if (lone) {
    const TGroup& g = G.Groups[Ix(El(body.FirstElement).Group)];
    const std::vector<bool> leads = LeadsTo(p);
    for (std::int32_t a = 0; a < g.AlternativeCount && direct; ++a) {
      const std::int32_t s = g.FirstAlternative + a;
      if (recursive(s)) continue;
      std::vector<std::int32_t> calls;
      FirstCalls(s, calls);
      for (std::int32_t call : calls) direct = direct && !(El(call).Production == p || leads[Ix(El(call).Production)]);
    }
  }

  // Each alternative a recursive one (the text after the call) or a base.
  std::vector<std::string> loop, base;
  if (direct) {
    const TGroup& g = G.Groups[Ix(El(body.FirstElement).Group)];
    std::vector<bool> gone(Ix(g.AlternativeCount), false);
    std::vector<TTextEdit> edits;
    for (std::int32_t a = 0; a < g.AlternativeCount; ++a) {
      const std::int32_t s = g.FirstAlternative + a;
      const TSequence& seq = Seq(s);
      if (!recursive(s)) {
        gone[Ix(a)] = true;
        base.emplace_back(Text({AltBegin(s), AltEnd(s)}));
        continue;
      }
      if (El(seq.FirstElement).HasCode) {
        No("removing the left recursion of '" + name + "' would leave the code block " + Code(seq.FirstElement) +
           " after the call of '" + name + "' without a place");
        return;
      }
      if (seq.ElementCount == 1) {
        No("the alternative '" + name + "' of '" + name + "' matches what '" + name +
           "' matches and nothing more; remove it first");
        return;
      }
      loop.emplace_back(Span(s, 1, seq.ElementCount));
      edits.push_back(RemoveHead(s, 1));
    }
    if (base.empty()) {
      No("'" + name + "' has no alternative that does not begin with '" + name + "'");
      return;
    }
    RemoveAlternatives(g, gone, edits);
    std::string front;
    if (base.size() == 1) {
      front = base[0].empty() ? "" : base[0] + " ";
    } else {
      front = "( ";
      for (std::size_t i = 0; i < base.size(); ++i) front += (i ? " | " : "") + base[i];
      front += " ) ";
    }
    edits.push_back({{g.Range.Begin, g.Range.Begin}, front});
    edits.push_back({{g.Range.End, g.Range.End}, "*"});
    Sort(edits);
    Out.push_back({title, std::move(edits), true});
    return;
  }

  // The indirect form: substituted until direct, then written anew.
  std::vector<TAlt> alts;
  if (!DirectForm(p, alts)) return;
  const auto join = [&](const TAlt& alt, bool withFirst) {
    std::string s = withFirst && alt.First >= 0 ? std::string(Text(Item(alt.First))) : std::string();
    for (const std::string& part : alt.Rest) s += (s.empty() ? "" : " ") + part;
    return s;
  };
  std::vector<std::string> loopParts, baseParts;
  for (const TAlt& alt : alts) {
    if (alt.First >= 0 && El(alt.First).IsCall() && El(alt.First).Production == p) {
      if (El(alt.First).HasCode) {
        No("removing the left recursion of '" + name + "' would leave the code block " + Code(alt.First) +
           " after the call of '" + name + "' without a place");
        return;
      }
      if (alt.Rest.empty()) {
        No("the alternative '" + name + "' of '" + name + "' matches what '" + name +
           "' matches and nothing more; remove it first");
        return;
      }
      loopParts.push_back(join(alt, false));
    } else {
      baseParts.push_back(join(alt, true));
    }
  }
  if (baseParts.empty()) {
    No("'" + name + "' has no alternative that does not begin with '" + name + "'");
    return;
  }
  if (loopParts.empty()) return;
  std::string text;
  if (baseParts.size() == 1) {
    text = baseParts[0].empty() ? "" : baseParts[0] + " ";
  } else {
    text = "( ";
    for (std::size_t i = 0; i < baseParts.size(); ++i) text += (i ? " | " : "") + baseParts[i];
    text += " ) ";
  }
  text += "( ";
  for (std::size_t i = 0; i < loopParts.size(); ++i) text += (i ? " | " : "") + loopParts[i];
  text += " )*";
  const TRange whole{AltBegin(def.Body), AltEnd(def.Body)};
  if (CommentIn(whole)) {
    No("removing the left recursion of '" + name + "' would rewrite its right-hand side, and the comment in it");
    return;
  }
  if (text.size() > GrowthLimit * std::max<std::size_t>(def.Range.End - def.Range.Begin, 1)) {
    No("removing the left recursion of '" + name + "' would more than double the length of '" + name + "'");
    return;
  }
  Out.push_back({title, {{whole, text}}, true});
}

// ---------------------------------------------------------------------------
// Left-factoring.

// Alternative j of a group and those that begin as it does: the longest
// prefix they share goes in front of a group of what follows it. With
// offer, a refusal says why.
bool TRewriter::LeftFactor(std::int32_t gi, std::int32_t j, bool offer, std::string& title,
                           std::vector<TTextEdit>& edits) {
  const TGroup& g = G.Groups[Ix(gi)];
  const std::int32_t sj = g.FirstAlternative + j;
  if (Seq(sj).ElementCount == 0) return false;
  std::vector<std::int32_t> members;
  for (std::int32_t a = 0; a < g.AlternativeCount; ++a) {
    const TSequence& s = Seq(g.FirstAlternative + a);
    if (s.ElementCount > 0 && Same(s.FirstElement, Seq(sj).FirstElement)) members.push_back(a);
  }
  if (members.size() < 2) return false;
  const auto element = [&](std::int32_t a, std::int32_t i) { return Seq(g.FirstAlternative + a).FirstElement + i; };
  std::int32_t k = 1;
  for (;; ++k) {
    bool all = true;
    for (std::int32_t a : members)
      all = all && k < Seq(g.FirstAlternative + a).ElementCount && Same(element(a, k), element(members[0], k));
    if (!all) break;
  }
  const std::string shared(Span(g.FirstAlternative + members[0], 0, k));
  std::string prefix;
  for (std::int32_t i = 0; i < k; ++i) prefix += (i ? " " : "") + Spell(element(members[0], i));
  if (prefix.size() > 30 || prefix.find_first_of("\r\n") != std::string::npos)
    prefix = Spell(element(members[0], 0)) + " ...";
  for (std::int32_t i = 0; i < k; ++i)
    for (std::int32_t a : members)
      if (Code(element(a, i)) != Code(element(members[0], i))) {
        if (offer)
          No("left-factoring " + Quoted(Text(El(element(members[0], i)).Range)) +
             " out of these alternatives would drop a code block: the code blocks after it differ");
        return false;
      }
  // The rest of each member, after the prefix.
  std::vector<std::string> rests;
  std::vector<bool> emptyRest, gone(Ix(g.AlternativeCount), false);
  std::size_t filled = 0;
  for (std::int32_t a : members) {
    const std::int32_t s = g.FirstAlternative + a;
    const bool empty = Seq(s).ElementCount == k;
    emptyRest.push_back(empty);
    if (!empty) {
      rests.emplace_back(Span(s, k, Seq(s).ElementCount));
      ++filled;
    }
  }
  const bool optional = filled < members.size();
  title = "Left-factor " + Quoted(prefix) + " out of these alternatives";
  edits.clear();
  if (g.Modifier == TGroup::TModifier::None && members.size() == Ix(g.AlternativeCount) && !El(g.Element).HasCode) {
    // All of a plain group: the prefix goes in front of it.
    if (filled == 0) {
      edits.push_back({{g.Range.Begin, g.Range.End}, shared});
      return true;
    }
    edits.push_back({{g.Range.Begin, g.Range.Begin}, shared + " "});
    for (std::size_t m = 0; m < members.size(); ++m) {
      const std::int32_t s = g.FirstAlternative + members[m];
      if (emptyRest[m]) {
        gone[Ix(members[m])] = true;
      } else {
        edits.push_back({{El(Seq(s).FirstElement).Range.Begin, El(Seq(s).FirstElement + k).Range.Begin}, ""});
      }
    }
    RemoveAlternatives(g, gone, edits);
    if (optional) edits.push_back({{g.Range.End, g.Range.End}, "?"});
    Sort(edits);
    return true;
  }
  // Else the first member becomes "prefix ( rests )", the others go.
  std::string text = shared;
  if (filled > 0) {
    text += " ( ";
    for (std::size_t i = 0; i < rests.size(); ++i) text += (i ? " | " : "") + rests[i];
    text += optional ? " )?" : " )";
  }
  const std::int32_t s0 = g.FirstAlternative + members[0];
  edits.push_back({{AltBegin(s0), AltEnd(s0)}, text});
  for (std::size_t m = 1; m < members.size(); ++m) gone[Ix(members[m])] = true;
  RemoveAlternatives(g, gone, edits);
  Sort(edits);
  return true;
}

void TRewriter::OfferInline(std::int32_t e) {
  if (e < 0 || !El(e).IsCall()) return;
  std::string why;
  std::vector<TTextEdit> edits = InlineCall(C, e, why);
  if (!edits.empty()) Out.push_back({"Inline '" + Name(El(e).Production) + "' here", std::move(edits)});
  else if (!why.empty()) No("inlining '" + Name(El(e).Production) + "' here: " + why);
}

void TRewriter::FirstFirst(const TDiagnostic& d) {
  // The alternative the finding marks, and the earlier one its note names.
  const std::int32_t sj = AlternativeAt(d.Range);
  if (sj < 0) return;
  const std::int32_t gi = Seq(sj).Group;
  const TGroup& g = G.Groups[Ix(gi)];
  if (G.Productions[Ix(g.Production)].HandWritten) return;
  std::int32_t si = -1;
  if (!d.Notes().empty())
    for (std::int32_t a = 0; a < g.AlternativeCount; ++a)
      if (Seq(g.FirstAlternative + a).Range == d.Notes()[0].Range) si = g.FirstAlternative + a;
  std::string title;
  std::vector<TTextEdit> edits;
  if (LeftFactor(gi, sj - g.FirstAlternative, true, title, edits)) {
    Out.push_back({title, std::move(edits), true});
    return;
  }
  // They begin differently: a call at the start of either whose production
  // can start with a token they share is inlined first.
  const std::size_t offered = Out.size();
  if (si >= 0 && C.Facts) {
    std::vector<std::int32_t> shared;
    const TTokenSet first = C.Facts->SequenceFirst(si), second = C.Facts->SequenceFirst(sj);
    std::set_intersection(first.begin(), first.end(), second.begin(), second.end(), std::back_inserter(shared));
    for (std::int32_t s : {si, sj}) {
      if (Seq(s).ElementCount == 0 || !El(Seq(s).FirstElement).IsCall()) continue;
      const TTokenSet called = C.Facts->First(G.Productions[Ix(El(Seq(s).FirstElement).Production)]);
      if (std::any_of(shared.begin(), shared.end(),
                      [&](std::int32_t t) { return std::binary_search(called.begin(), called.end(), t); }))
        OfferInline(Seq(s).FirstElement);
    }
  }
  if (Out.size() == offered && WhyNot != nullptr && (si < 0 || Seq(si).ElementCount == 0 || Seq(sj).ElementCount == 0 ||
                                                     !Same(Seq(si).FirstElement, Seq(sj).FirstElement)))
    No("the alternatives do not begin with the same part, so there is no prefix to left-factor");
}

// An ambiguity found by the checks, where: the group there (or the one
// around it) left-factored so that the checks then pass, or else a call at
// the start of one of its alternatives inlined (which may let a
// left-factoring follow).
void TRewriter::Ambiguity(TRange where) {
  std::int32_t found = -1;
  const auto [from, to] = GroupsAt(where.Begin);
  for (std::int32_t gi = to; gi-- > from;) {
    const TGroup& g = G.Groups[Ix(gi)];
    if (!(g.Range.Begin <= where.Begin && where.End <= g.Range.End) || !g.WritesCase()) continue;
    if (G.Productions[Ix(g.Production)].HandWritten) {
      No("'" + Name(g.Production) + "' is written by hand ('$'): it is not rewritten");
      return;
    }
    found = gi;
    break;
  }
  if (found < 0) {
    No("no group of alternatives here to left-factor");
    return;
  }
  const TGroup& g = G.Groups[Ix(found)];
  for (std::int32_t j = 0; j < g.AlternativeCount; ++j) {
    // Once for each first part that several alternatives begin with.
    const TSequence& sj = Seq(g.FirstAlternative + j);
    bool tried = sj.ElementCount == 0;
    for (std::int32_t a = 0; a < j && !tried; ++a)
      tried = Seq(g.FirstAlternative + a).ElementCount > 0 &&
              Same(Seq(g.FirstAlternative + a).FirstElement, sj.FirstElement);
    std::string title;
    std::vector<TTextEdit> edits;
    if (tried || !LeftFactor(found, j, false, title, edits)) continue;
    std::string after = B;
    for (auto it = edits.rbegin(); it != edits.rend(); ++it)
      after.replace(it->Range.Begin, it->Range.End - it->Range.Begin, it->Text);
    std::unique_ptr<TCompilation> again;
    RunWithLargeStack([&] { again = AnalyseText(std::move(after), C.Options); });
    if (std::any_of(again->Diagnostics.begin(), again->Diagnostics.end(),
                    [](const TDiagnostic& e) { return e.Severity == TSeverity::Error; }))
      continue;
    Out.push_back({title, std::move(edits), true});
    return;
  }
  // A call whose production can start as another alternative does.
  const std::size_t offered = Out.size();
  for (std::int32_t a = 0; C.Facts && a < g.AlternativeCount; ++a) {
    const TSequence& s = Seq(g.FirstAlternative + a);
    if (s.ElementCount == 0 || !El(s.FirstElement).IsCall()) continue;
    bool shares = false;
    for (std::int32_t b = 0; b < g.AlternativeCount && !shares; ++b) {
      if (b == a) continue;
      for (std::int32_t t : C.Facts->SequenceFirst(g.FirstAlternative + b))
        shares = shares || std::binary_search(C.Facts->SequenceFirst(g.FirstAlternative + a).begin(),
                                              C.Facts->SequenceFirst(g.FirstAlternative + a).end(), t);
    }
    if (shares) OfferInline(s.FirstElement);
  }
  if (Out.size() == offered) No("no left-factoring of the group here removes the ambiguity");
}

// ---------------------------------------------------------------------------
// The end of a loop or optional group made explicit: ( x y )* x z = x ( y x )* z.

void TRewriter::FirstFollow(const TDiagnostic& d) {
  std::int32_t gi = -1;
  const auto [from, to] = GroupsAt(d.Range.Begin);
  for (std::int32_t k = from; k < to && gi < 0; ++k)
    if (G.Groups[Ix(k)].Range == d.Range && G.Groups[Ix(k)].Modifier != TGroup::TModifier::None) gi = k;
  if (gi < 0) return;
  const TGroup& g = G.Groups[Ix(gi)];
  if (G.Productions[Ix(g.Production)].HandWritten) return;
  const std::string kind = g.IsLoop() ? "loop" : "optional group";
  if (g.AlternativeCount != 1) {
    No(std::string("making the end explicit needs ") + (g.IsLoop() ? "a " : "an ") + kind + " of one alternative");
    return;
  }
  const std::int32_t inner = g.FirstAlternative;
  const TSequence& outer = Seq(g.Sequence);
  const std::int32_t at = g.Element - outer.FirstElement;
  const std::int32_t after = outer.ElementCount - at - 1;
  std::int32_t k = 0;
  while (k < Seq(inner).ElementCount && k < after && Same(Seq(inner).FirstElement + k, g.Element + 1 + k)) ++k;
  if (k == 0) {
    No("what follows the " + kind + " here does not begin as the " + kind + " does");
    return;
  }
  if (El(g.Element).HasCode) {
    No("making the end explicit would move the code block " + Code(g.Element) + " after the " + kind);
    return;
  }
  for (std::int32_t i = 0; i < k; ++i)
    if (Code(Seq(inner).FirstElement + i) != Code(g.Element + 1 + i)) {
      No("making the end explicit would move a code block: the code blocks after " +
         Quoted(Text(El(g.Element + 1 + i).Range)) + " inside and after the " + kind + " differ");
      return;
    }
  const std::string x(Span(g.Sequence, at + 1, at + 1 + k));
  const std::int32_t n = Seq(inner).ElementCount;
  std::vector<TTextEdit> edits;
  // x goes in front of the group, from after it; inside, x moves to the end.
  edits.push_back({{g.Range.Begin, g.Range.Begin}, x + " "});
  // x after the group goes with the blanks on its line next to it.
  TRange cut{El(g.Element + 1).Range.Begin, Item(g.Element + k).End};
  std::uint32_t before = cut.Begin;
  while (before > g.Range.End && IsBlank(B[before - 1])) --before;
  if (at + 1 + k < outer.ElementCount || B[before - 1] == '\n') {
    while (cut.End < B.size() && IsBlank(B[cut.End])) ++cut.End;
  } else {
    cut.Begin = before;
  }
  if (k < n) {
    edits.push_back(RemoveHead(inner, k));
    const std::string inside(Span(inner, 0, k));
    edits.push_back({{AltEnd(inner), AltEnd(inner)}, " " + inside});
  }
  edits.push_back({cut, ""});
  Sort(edits);
  std::string shape;
  for (std::int32_t i = 0; i < k; ++i) shape += (i ? " " : "") + Spell(g.Element + 1 + i);
  std::string rotated;
  for (std::int32_t i = k; i < n; ++i) rotated += Spell(Seq(inner).FirstElement + i) + " ";
  rotated += shape;
  const std::string mod(Text(g.ModifierRange));
  std::string title = "Make the end explicit: " + shape + " ( " + rotated + " )" + mod;
  if (title.size() > 70 || title.find_first_of("\r\n") != std::string::npos)
    title = "Make the end explicit: move what follows the " + kind + " in front of it";
  Out.push_back({title, std::move(edits), true});
}

// ---------------------------------------------------------------------------
// A label that lacks tokens: ( P r | s ) with P -> ( a )? becomes
// ( P r | r | s ) with P -> a, or, where P is called elsewhere too,
// ( a r | r | s ).

void TRewriter::MissingLabel(const TDiagnostic& d) {
  const std::int32_t s = AlternativeAt(d.Range);
  if (s < 0 || Seq(s).ElementCount < 2) return;
  const TSequence& seq = Seq(s);
  if (G.Productions[Ix(seq.Production)].HandWritten) return;
  const std::int32_t e = seq.FirstElement;
  if (!El(e).IsCall() || !Nullable(e)) {
    No("adding to the label needs the alternative to begin with a call of a production that can match nothing");
    return;
  }
  const std::int32_t p = El(e).Production;
  const TProductionDef& def = G.Productions[Ix(p)];
  const std::string name = Name(p);
  const TSequence& body = G.BodyOf(def);
  const bool shape = !def.HandWritten && body.ElementCount == 1 && El(body.FirstElement).IsGroup() &&
                     !El(body.FirstElement).HasCode && G.Groups[Ix(El(body.FirstElement).Group)].IsOptional() &&
                     G.Groups[Ix(El(body.FirstElement).Group)].ModifierRange.End > G.Groups[Ix(El(body.FirstElement).Group)].ModifierRange.Begin;
  if (!shape) {
    No("adding to the label needs '" + name + "' to be one optional group '( ... )?'");
    return;
  }
  if (seq.Production == p) {
    No("adding to the label would rewrite '" + name + "' inside itself");
    return;
  }
  const TGroup& opt = G.Groups[Ix(El(body.FirstElement).Group)];
  for (std::int32_t a = 0; C.Facts && a < opt.AlternativeCount; ++a)
    if (C.Facts->SequenceNullable[Ix(opt.FirstAlternative + a)]) {
      No("'" + name + "' can match nothing even without its '?'");
      return;
    }
  const std::string rest(Span(s, 1, seq.ElementCount));
  if (const std::string code = CodeIn({El(e).Range.Begin, AltEnd(s)}); !code.empty()) {
    No("adding to the label would copy the code block " + code + " into two alternatives");
    return;
  }
  std::int32_t uses = 0;
  for (const TElement& el : G.Elements) uses += el.IsCall() && el.Production == p ? 1 : 0;
  const std::string title = "Add the tokens '" + name + "' can start with to the label";
  std::vector<TTextEdit> edits;
  if (uses == 1 && p != 0) {
    // P itself loses its '?' (and its brackets, around one alternative), and
    // the alternative is written once with and once without it.
    const TRange whole{opt.Range.Begin, opt.ModifierRange.End};
    if (opt.AlternativeCount == 1 && !CommentIn(whole))
      edits.push_back({whole, std::string(Text({AltBegin(opt.FirstAlternative), AltEnd(opt.FirstAlternative)}))});
    else
      edits.push_back({opt.ModifierRange, ""});
    edits.push_back({{AltEnd(s), AltEnd(s)}, " | " + rest});
  } else {
    if (const std::string code = CodeIn(def.Range); !code.empty()) {
      No("adding to the label would copy the code block " + code + " of '" + name + "' into this alternative");
      return;
    }
    std::string inside = opt.AlternativeCount == 1
                             ? std::string(Text({AltBegin(opt.FirstAlternative), AltEnd(opt.FirstAlternative)}))
                             : std::string(Text({opt.Range.Begin, opt.ModifierRange.Begin}));
    while (!inside.empty() && IsSpace(inside.back())) inside.pop_back();
    if (CommentIn(def.Range)) {
      No("adding to the label would copy '" + name + "' with the comment in it");
      return;
    }
    edits.push_back({El(e).Range, inside});
    edits.push_back({{AltEnd(s), AltEnd(s)}, " | " + rest});
  }
  Sort(edits);
  Out.push_back({title, std::move(edits), true});
}

void TRewriter::For(const TDiagnostic& d) {
  if (d.Severity == TSeverity::Error) {
    const std::string message = d.Message();
    for (std::size_t p = 0; p < G.Productions.size(); ++p) {
      const TProductionDef& def = G.Productions[p];
      if (message == "Production '" + std::string(def.Name) + "' is left-recursive." && def.NameRange == d.Range) {
        Closing = d.Notes();
        LeftRecursion(static_cast<std::int32_t>(p));
        return;
      }
    }
    if (message.size() > 16 && message.compare(message.size() - 15, 15, "' is ambiguous.") == 0 &&
        message.rfind("Production '", 0) == 0)
      Ambiguity(d.Range);
    return;
  }
  if (!d.Warning) return;
  switch (*d.Warning) {
    case TWarning::FirstFirst: FirstFirst(d); break;
    case TWarning::FirstFollow: FirstFollow(d); break;
    case TWarning::MissingLabel: MissingLabel(d); break;
    default: break;
  }
}

}  // namespace

void ConflictFixes(const TCompilation& compilation, const TDiagnostic& finding, std::vector<TFix>& out,
                   std::vector<std::string>* whyNot) {
  if (!compilation.Grammar || !compilation.Source || !finding.HasRange) return;
  TRewriter(compilation, out, whyNot).For(finding);
}
