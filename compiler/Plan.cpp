#include "Plan.h"

#include <algorithm>
#include <new>

#include "Exception.h"
#include "Memory.h"
#include "Stack.h"

namespace {

// Thrown inside the checks when the generated parser cannot be written.
struct TGiveUp {};

[[noreturn]] void GiveUp() { throw TGiveUp{}; }

}  // namespace

TParserPlan::TParserPlan(const TGrammar& grammar) : Grammar(grammar) {}

bool TParserPlan::Build() {
  MakeTokenCodes();
  MakeActions();
  if (std::any_of(Grammar.Elements.begin(), Grammar.Elements.end(), [](const TElement& e) { return e.IsUndefined(); })) {
    Failure = TFailure::Undefined;
    return false;
  }
  try {
    Check();
  } catch (const TGiveUp&) {
    Failure = TFailure::Checks;
  } catch (const Exception&) {
    Failure = TFailure::Checks;  // too deep for this thread's stack
  }
  Scratch.clear();
  Scratch.shrink_to_fit();
  Visited.clear();
  Visited.shrink_to_fit();
  if (Failure != TFailure::None) {
    FirstPool.clear();
    FirstSpan.clear();
    return false;
  }
  MakeLabels();
  if (Failure == TFailure::None && !CheckCaseNesting()) Failure = TFailure::CaseNesting;
  return Failure == TFailure::None;
}

// ---------------------------------------------------------------------------
// Tokens, actions and node variables: what does not depend on FIRST sets.

void TParserPlan::MakeTokenCodes() {
  AssignHuge(TokenCode, Grammar.Tokens.size(), 0);
  for (std::size_t t = 0; t < Grammar.Tokens.size(); ++t) {
    const TTokenDef& def = Grammar.Tokens[t];
    TokenCode[t] = def.FirstOfName ? static_cast<std::int32_t>(t) : Grammar.TokenByName(def.Name);
    if (TokenCode[t] < 0) TokenCode[t] = static_cast<std::int32_t>(t);
  }
}

// The generated function of a production, statement by statement: a case
// alternative opens a flag, set while the token its label tested has not
// been consumed; a token met then is only moved past (scan.Scan), a token
// met otherwise is matched. A call, a token and the end of a case statement
// clear the innermost flag. Each call takes the next node variable; the
// alternatives of a case statement start from the same one, and the
// statement moves the number on by one. A stack of our own: no nesting
// grows the thread's.
void TParserPlan::MakeActions() {
  const TGrammar& g = Grammar;
  AssignHuge(Actions, g.Elements.size(), ActionGroup);
  AssignHuge(MaxNode, g.Productions.size(), 0);
  struct TFrame {
    std::int32_t Sequence;
    std::int32_t Next;
    bool CaseAlternative;  // an alternative of a case statement (else: a body, or a group written in place)
    std::int32_t SavedCounter;
  };
  std::vector<TFrame> frames;
  std::vector<std::uint8_t> checked;  // the flags of the open case alternatives
  for (std::size_t p = 0; p < g.Productions.size(); ++p) {
    const TProductionDef& production = g.Productions[p];
    if (production.Body < 0) continue;
    std::int32_t counter = 1, most = 0;
    checked.clear();
    frames.push_back({production.Body, 0, false, 0});
    while (!frames.empty()) {
      TFrame& frame = frames.back();
      const TSequence& sequence = g.Sequences[Ix(frame.Sequence)];
      if (frame.Next == sequence.ElementCount) {
        const TFrame done = frame;
        frames.pop_back();
        if (!done.CaseAlternative) continue;
        counter = done.SavedCounter;
        checked.pop_back();
        // The next alternative of the same case statement, or its end.
        const TGroup& group = g.Groups[Ix(sequence.Group)];
        const std::int32_t next = done.Sequence + 1;
        if (next < group.FirstAlternative + group.AlternativeCount) {
          checked.push_back(1);
          frames.push_back({next, 0, true, counter});
        } else {
          ++counter;
          if (!checked.empty()) checked.back() = 0;
        }
        continue;
      }
      const std::int32_t index = sequence.FirstElement + frame.Next;
      ++frame.Next;
      const TElement& element = g.Elements[Ix(index)];
      if (element.IsGroup()) {
        const TGroup& group = g.Groups[Ix(element.Group)];
        if (group.AlternativeCount == 0) continue;
        if (!group.WritesCase()) {
          frames.push_back({group.FirstAlternative, 0, false, 0});
        } else {
          checked.push_back(1);
          frames.push_back({group.FirstAlternative, 0, true, counter});
        }
      } else if (element.IsToken()) {
        if (!checked.empty() && checked.back() != 0) {
          Actions[Ix(index)] = ActionScan;
          checked.back() = 0;
        } else {
          Actions[Ix(index)] = ActionMatch;
        }
      } else if (element.IsCall()) {
        most = std::max(most, counter);
        Actions[Ix(index)] = counter++;
        if (!checked.empty()) checked.back() = 0;
      } else {
        Actions[Ix(index)] = ActionNone;
      }
    }
    MaxNode[p] = most;
  }
}

// One flag per case alternative open around a point of the generated code.
bool TParserPlan::CheckCaseNesting() {
  const TGrammar& g = Grammar;
  AssignHuge(GroupDepth, g.Groups.size(), 0);
  bool fits = true;
  for (std::size_t gi = 0; gi < g.Groups.size(); ++gi) {
    const TGroup& group = g.Groups[gi];
    const std::int32_t parent = g.Sequences[Ix(group.Sequence)].Group;
    GroupDepth[gi] = (parent < 0 ? 0 : GroupDepth[Ix(parent)]) + (group.WritesCase() ? 1 : 0);
    if (GroupDepth[gi] > CaseNestingLimit && !g.Productions[Ix(group.Production)].HandWritten) fits = false;
  }
  return fits;
}

TParserPlan::TElse TParserPlan::ElseOf(std::int32_t group) const {
  const TGroup& g = Grammar.Groups[Ix(group)];
  if (!g.WritesCase()) return TElse::InPlace;
  if (g.IsLoop()) return TElse::Break;
  if (g.Modifier != TGroup::TModifier::None) return TElse::None;
  return TElse::Match;
}

// ---------------------------------------------------------------------------
// The checks: production by production in the order of the text, each
// check entering the first production of the name. Entering a production
// twice in one check is left recursion; a FIRST list merged into one that
// holds one of its tokens is an ambiguity. Every production's FIRST list is
// collected once, in the order the generated code's collection takes.

void TParserPlan::Check() {
  const TGrammar& g = Grammar;
  const std::size_t np = g.Productions.size();
  AssignHuge(FirstSpan, np, TSpan{});
  AssignHuge(Visited, np, 0);
  AssignHuge(Marks, g.Tokens.size(), 0);
  ReserveHuge(FirstPool, 2 * np);
  Scratch.resize(static_cast<std::size_t>(MaxDepth) + 2);
  for (std::size_t p = 0; p < np; ++p) {
    const TProductionDef& def = g.Productions[p];
    const std::int32_t target = def.FirstOfName ? static_cast<std::int32_t>(p) : g.ProductionByName(def.Name);
    ++CheckStamp;
    ComputeFirst(target, 0);
  }
}

void TParserPlan::ComputeFirst(std::int32_t production, std::int32_t depth) {
  if (depth > MaxDepth) GiveUp();
  std::uint32_t& visited = Visited[Ix(production)];
  if (visited == CheckStamp) GiveUp();
  visited = CheckStamp;
  if (FirstSpan[Ix(production)].Size != 0) return;
  std::vector<std::int32_t>& list = Scratch[Ix(depth)];
  list.clear();
  TCollector collector;
  collector.List = &list;
  Collect(Grammar.Productions[Ix(production)].Body, collector, depth, true);
  if (list.empty() || FirstPool.size() + list.size() >= UINT32_MAX) GiveUp();
  FirstSpan[Ix(production)] = {static_cast<std::uint32_t>(FirstPool.size()), static_cast<std::uint32_t>(list.size())};
  FirstPool.insert(FirstPool.end(), list.begin(), list.end());
}

// The collection over a sequence: its elements count while they are groups
// with a modifier; the first other element is the last to count. A token is
// appended as it comes, duplicates and all; the list of a called production
// is merged.
void TParserPlan::Collect(std::int32_t sequence, TCollector& into, std::int32_t depth, bool checking) {
  CheckStack();
  const TSequence& s = Grammar.Sequences[Ix(sequence)];
  for (std::int32_t i = 0; i < s.ElementCount; ++i) {
    const TElement& e = Grammar.ElementAt(s, i);
    if (e.IsGroup()) {
      if (depth >= MaxDepth) GiveUp();
      const TGroup& group = Grammar.Groups[Ix(e.Group)];
      for (std::int32_t a = 0; a < group.AlternativeCount; ++a)
        Collect(group.FirstAlternative + a, into, depth + 1, checking);
      if (group.Modifier != TGroup::TModifier::None) continue;
      return;
    }
    if (e.IsToken()) {
      into.List->push_back(e.Token);
      return;
    }
    if (e.IsCall()) {
      if (checking) ComputeFirst(e.Production, depth + 1);
      Merge(into, e.Production);
      return;
    }
    if (!into.Tolerant) GiveUp();
    return;
  }
}

// Note: marks. A merge refuses a token the list already holds. Marks[t]
// holds the stamp of the collector that holds t; the collector that merges
// claims the marks (a collector of a production called in between may have
// used them) and marks what it gathered since it last merged.
void TParserPlan::Merge(TCollector& into, std::int32_t production) {
  std::vector<std::int32_t>& list = *into.List;
  if (into.Stamp == 0 || MarkOwner != into.Stamp) {
    into.Stamp = ++NextStamp;
    MarkOwner = into.Stamp;
    into.Marked = 0;
  }
  for (std::size_t i = into.Marked; i < list.size(); ++i) Marks[Ix(list[i])] = into.Stamp;
  const TSpan& span = FirstSpan[Ix(production)];
  if (span.Size == 0 && !into.Tolerant) GiveUp();
  for (std::size_t k = span.Begin; k < std::size_t{span.Begin} + span.Size; ++k) {
    const std::int32_t t = FirstPool[k];
    if (Marks[Ix(t)] == into.Stamp) {
      if (!into.Tolerant) GiveUp();
      continue;
    }
    Marks[Ix(t)] = into.Stamp;
    list.push_back(t);
  }
  into.Marked = list.size();
}

// The label of every alternative of a group. Where the generated code
// writes it (a case statement outside the productions written by hand), a
// merge that meets a token twice fails the compilation; elsewhere nothing
// is written, and the label is only read.
void TParserPlan::MakeLabels() {
  const TGrammar& g = Grammar;
  const std::size_t ns = g.Sequences.size();
  AssignHuge(LabelStart, ns + 1, 0);
  LabelPool.clear();
  ReserveHuge(LabelPool, 2 * ns);
  if (Marks.size() != g.Tokens.size()) AssignHuge(Marks, g.Tokens.size(), 0);
  std::vector<std::int32_t> list;
  for (std::size_t si = 0; si < ns; ++si) {
    if (LabelPool.size() >= UINT32_MAX) GiveUp();
    LabelStart[si] = static_cast<std::uint32_t>(LabelPool.size());
    const TSequence& s = g.Sequences[si];
    if (s.Group < 0) continue;
    list.clear();
    TCollector collector;
    collector.List = &list;
    collector.Tolerant = Failure != TFailure::None || g.Productions[Ix(s.Production)].HandWritten ||
                         !g.Groups[Ix(s.Group)].WritesCase();
    try {
      Collect(static_cast<std::int32_t>(si), collector, 0, false);
    } catch (const TGiveUp&) {
      // A merge met a token twice: the generated code cannot be written.
      // The label is made again, keeping every token, for the analysis.
      Failure = TFailure::LabelDuplicate;
      list.clear();
      collector = TCollector{};
      collector.List = &list;
      collector.Tolerant = true;
      Collect(static_cast<std::int32_t>(si), collector, 0, false);
    }
    for (std::int32_t t : list) LabelPool.push_back(TokenCode[Ix(t)]);
  }
  if (LabelPool.size() >= UINT32_MAX) GiveUp();
  LabelStart[ns] = static_cast<std::uint32_t>(LabelPool.size());
  LabelsMade = true;
}

// ---------------------------------------------------------------------------

std::vector<std::int32_t> TParserPlan::LabelDuplicates(std::int32_t sequence) const {
  const std::span<const std::int32_t> label = Label(sequence);
  std::vector<std::int32_t> sorted(label.begin(), label.end()), twice;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return twice;
  // In the order of their second mention: each is listed once.
  std::vector<std::uint8_t> seen(sorted.size(), 0);
  for (std::int32_t t : label) {
    const auto k = static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), t) - sorted.begin());
    if (seen[k] == 1) twice.push_back(t);
    if (seen[k] < 2) ++seen[k];
  }
  return twice;
}

std::span<const std::int32_t> TParserPlan::First(std::int32_t production) const {
  if (Ix(production) >= FirstSpan.size()) return {};
  const TSpan& s = FirstSpan[Ix(production)];
  return {FirstPool.data() + s.Begin, s.Size};
}
