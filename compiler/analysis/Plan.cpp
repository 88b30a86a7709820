#include "Plan.h"

#include <algorithm>
#include <new>
#include <string>

#include "Exception.h"
#include "Memory.h"
#include "Stack.h"

namespace {

// A name that names nothing, met at a first position: the collection of the
// production being entered ends there, keeping what it has.
struct TUnknownName {
  std::string_view Name;
};
// A merge met a token that the list holds already.
struct TMetTwice {
  std::int32_t Token;
  TRange Call;
};

}  // namespace

TParserPlan::TParserPlan(const TGrammar& grammar) : Grammar(grammar) {}

bool TParserPlan::Build() {
  MakeTokenCodes();
  MakeActions();
  try {
    Check();
  } catch (const Exception&) {
    Raised = std::current_exception();
    Failure = TFailure::Checks;
  }
  Checking = false;
  Visited.clear();
  Visited.shrink_to_fit();
  if (Failure != TFailure::None) {
    FirstPool.clear();
    FirstSpan.clear();
    return false;
  }
  MakeLabels();
  const bool deep = !CheckCaseNesting();
  const bool undefined =
      std::any_of(Grammar.Elements.begin(), Grammar.Elements.end(), [](const TElement& e) { return e.IsUndefined(); });
  // Only then can writing fail; whether it does, the walk tells.
  if (deep || undefined || WritingFails) {
    try {
      for (const TProductionDef& p : Grammar.Productions)
        if (!p.HandWritten) WriteFailureOfSequence(p.Body, 0);
    } catch (const Exception&) {
      Raised = std::current_exception();
      Failure = deep ? TFailure::CaseNesting : undefined ? TFailure::Undefined : TFailure::LabelDuplicate;
    }
  }
  Scratch.clear();
  Scratch.shrink_to_fit();
  return Failure == TFailure::None;
}

void TParserPlan::RaiseFailure() const { std::rethrow_exception(Raised); }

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
      } else if (element.Kind == TElement::TKind::Literal && !checked.empty() && checked.back() != 0) {
        // A literal that names nothing, where a label has tested the token:
        // moved past like any other.
        Actions[Ix(index)] = ActionScan;
        checked.back() = 0;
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
// holds one of its tokens is an ambiguity; a literal that no token declares
// fails the check; a name that names nothing ends the collection of the
// production it stands in, quietly, with what it has. Every production's
// FIRST list is collected once, in the order the generated code's
// collection takes.

namespace {

[[noreturn, gnu::noinline]] void RaiseLeftRecursion(const TProductionDef& p) {
  CodeGenSemanticException e("Production '" + std::string(p.Name) + "' is left-recursive.");
  e.Place(p.NameRange);
  e.Cycle = true;
  throw e;
}

[[noreturn, gnu::noinline]] void RaiseAmbiguity(const TProductionDef& p, const TMetTwice& d) {
  CodeGenSemanticException e("Production '" + std::string(p.Name) + "' is ambiguous.");
  e.Ambiguity = {std::string(p.Name), d.Token, d.Call};
  e.Place(p.NameRange);
  throw e;
}

}  // namespace

void TParserPlan::Check() {
  const TGrammar& g = Grammar;
  const std::size_t np = g.Productions.size();
  AssignHuge(FirstSpan, np, TSpan{});
  AssignHuge(Visited, np, 0);
  AssignHuge(Marks, g.Tokens.size(), 0);
  ReserveHuge(FirstPool, 2 * np);
  Checking = true;
  for (std::size_t p = 0; p < np; ++p) {
    const TProductionDef& def = g.Productions[p];
    const std::int32_t target = def.FirstOfName ? static_cast<std::int32_t>(p) : g.ProductionByName(def.Name);
    ++CheckStamp;
    ComputeFirst(target);
  }
  Checking = false;
}

// The FIRST list of a production, or what its collection, still running,
// holds so far.
std::span<const std::int32_t> TParserPlan::Collected(std::int32_t production) const {
  const TSpan& s = FirstSpan[Ix(production)];
  if (s.Size != 0) return {FirstPool.data() + s.Begin, s.Size};
  for (auto it = InProgress.rbegin(); it != InProgress.rend(); ++it)
    if (it->first == production) return *it->second;
  return {};
}

// Enters a production: collects its FIRST list unless it has one. (While
// writing, a production whose list came out empty is collected again each
// time, as the generated code's collection does.)
void TParserPlan::ComputeFirst(std::int32_t production) {
  CheckStack();
  const TProductionDef& def = Grammar.Productions[Ix(production)];
  if (Checking) {
    std::uint32_t& visited = Visited[Ix(production)];
    if (visited == CheckStamp) RaiseLeftRecursion(def);
    visited = CheckStamp;
  }
  if (!Collected(production).empty()) return;
  const std::size_t depth = InProgress.size();
  if (Scratch.size() <= depth) Scratch.push_back(std::make_unique<std::vector<std::int32_t>>());
  std::vector<std::int32_t>& list = *Scratch[depth];
  list.clear();
  TCollector collector;
  collector.List = &list;
  collector.Production = production;
  InProgress.emplace_back(production, &list);
  try {
    Collect(def.Body, collector, true);
  } catch (const TUnknownName&) {
    // Ends quietly, with what it has.
  } catch (const TMetTwice& twice) {
    InProgress.pop_back();
    RaiseAmbiguity(def, twice);
  } catch (...) {
    InProgress.pop_back();
    throw;
  }
  InProgress.pop_back();
  if (list.empty()) return;
  if (FirstPool.size() + list.size() >= UINT32_MAX) throw std::bad_alloc();
  FirstSpan[Ix(production)] = {static_cast<std::uint32_t>(FirstPool.size()), static_cast<std::uint32_t>(list.size())};
  FirstPool.insert(FirstPool.end(), list.begin(), list.end());
}

// The collection over a sequence: its elements count while they are groups
// with a modifier; the first other element is the last to count. A token is
// appended as it comes, duplicates and all; the list of a called production
// is merged (entered first, unless the lists are made already).
void TParserPlan::Collect(std::int32_t sequence, TCollector& into, bool entering) {
  CheckStack();
  const TSequence& s = Grammar.Sequences[Ix(sequence)];
  for (std::int32_t i = 0; i < s.ElementCount; ++i) {
    const TElement& e = Grammar.ElementAt(s, i);
    if (e.IsGroup()) {
      const TGroup& group = Grammar.Groups[Ix(e.Group)];
      for (std::int32_t a = 0; a < group.AlternativeCount; ++a) Collect(group.FirstAlternative + a, into, entering);
      if (group.Modifier != TGroup::TModifier::None) continue;
      return;
    }
    if (e.IsToken()) {
      into.List->push_back(e.Token);
      return;
    }
    if (e.IsCall()) {
      if (entering) {
        try {
          ComputeFirst(e.Production);
        } catch (CodeGenSemanticException& failure) {
          if (failure.Cycle && into.Production >= 0) {
            failure.Cycle = false;
            failure.AddNote(e.Range, "'" + std::string(Grammar.TextOf(e)) + "' is called here at a first position of '" +
                                         std::string(Grammar.Productions[Ix(into.Production)].Name) +
                                         "', which closes the cycle");
          }
          throw;
        }
      }
      Merge(into, e.Production, e.Range);
      return;
    }
    if (into.Tolerant) return;
    if (e.Kind == TElement::TKind::Literal) {
      Exception failure("Unable to find terminator '" + std::string(Grammar.TextOf(e)) + "'.");
      failure.Place(e.Range);
      throw failure;
    }
    throw TUnknownName{Grammar.TextOf(e)};
  }
}

// Note: marks. A merge refuses a token the list already holds. Marks[t]
// holds the stamp of the collector that holds t; the collector that merges
// claims the marks (a collector of a production called in between may have
// used them) and marks what it gathered since it last merged.
void TParserPlan::Merge(TCollector& into, std::int32_t production, TRange call) {
  std::vector<std::int32_t>& list = *into.List;
  if (into.Stamp == 0 || MarkOwner != into.Stamp) {
    into.Stamp = ++NextStamp;
    MarkOwner = into.Stamp;
    into.Marked = 0;
  }
  for (std::size_t i = into.Marked; i < list.size(); ++i) Marks[Ix(list[i])] = into.Stamp;
  const std::span<const std::int32_t> incoming = Collected(production);
  for (std::size_t k = 0; k < incoming.size(); ++k) {
    const std::int32_t t = incoming[k];
    if (Marks[Ix(t)] == into.Stamp) {
      if (!into.Tolerant) throw TMetTwice{t, call};
      into.MetTwice = true;
      continue;
    }
    Marks[Ix(t)] = into.Stamp;
    list.push_back(t);
  }
  into.Marked = list.size();
}

// The label of every alternative of a case statement, with every token it gathers.
// Where the generated code writes it (a case statement outside the
// productions written by hand), a merge that meets a token twice fails the
// writing (WriteFailureOfGroup says how).
void TParserPlan::MakeLabels() {
  const TGrammar& g = Grammar;
  const std::size_t ns = g.Sequences.size();
  AssignHuge(LabelStart, ns + 1, 0);
  LabelPool.clear();
  ReserveHuge(LabelPool, 2 * ns);
  std::vector<std::int32_t> list;
  for (std::size_t si = 0; si < ns; ++si) {
    if (LabelPool.size() >= UINT32_MAX) throw std::bad_alloc();
    LabelStart[si] = static_cast<std::uint32_t>(LabelPool.size());
    const TSequence& s = g.Sequences[si];
    // (A group written in place has no label of its own: its alternative's
    // tokens are part of the label around it. Collecting them for every
    // level of nesting would take time quadratic in the nesting.)
    if (s.Group < 0 || !g.Groups[Ix(s.Group)].WritesCase()) continue;
    list.clear();
    TCollector collector;
    collector.List = &list;
    collector.Tolerant = true;
    Collect(static_cast<std::int32_t>(si), collector, false);
    if (collector.MetTwice && g.Groups[Ix(s.Group)].WritesCase() && !g.Productions[Ix(s.Production)].HandWritten)
      WritingFails = true;
    for (std::int32_t t : list) LabelPool.push_back(TokenCode[Ix(t)]);
  }
  if (LabelPool.size() >= UINT32_MAX) throw std::bad_alloc();
  LabelStart[ns] = static_cast<std::uint32_t>(LabelPool.size());
  LabelsMade = true;
}

// Writing, for the faults it meets: the first, in the order of the text.
// Each case alternative collects its label (as the checks collect FIRST
// lists, entering what it calls) and then opens a flag; a fault inside it
// gains a "Semantic error - " and, when it has none, the alternative's place.
void TParserPlan::WriteFailureOfSequence(std::int32_t sequence, std::int32_t depth) {
  CheckStack();
  const TSequence& s = Grammar.Sequences[Ix(sequence)];
  for (std::int32_t i = 0; i < s.ElementCount; ++i) {
    const std::int32_t index = s.FirstElement + i;
    const TElement& e = Grammar.Elements[Ix(index)];
    if (e.IsGroup()) {
      WriteFailureOfGroup(e.Group, depth);
    } else if (e.IsUndefined() && e.Kind == TElement::TKind::Name) {
      StopKind = TStop::AtElement;
      StopIndex = index;
      CodeGenSemanticException failure("Semantic error - undefined production '" + std::string(Grammar.TextOf(e)) +
                                       "'.");
      failure.Place(e.Range);
      throw failure;
    } else if (e.IsUndefined() && Actions[Ix(index)] != ActionScan) {
      // A literal that a label has tested is only moved past, and never looked up.
      StopKind = TStop::AtElement;
      StopIndex = index;
      CodeGenSemanticException failure("Semantic error - undefined token '" + std::string(Grammar.TextOf(e)) + "'.");
      failure.Place(e.Range);
      throw failure;
    }
  }
}

void TParserPlan::WriteFailureOfGroup(std::int32_t groupIndex, std::int32_t depth) {
  const TGroup& group = Grammar.Groups[Ix(groupIndex)];
  if (ElseOf(groupIndex) == TElse::InPlace) {
    WriteFailureOfSequence(group.FirstAlternative, depth);
    return;
  }
  std::vector<std::int32_t> label;
  for (std::int32_t a = 0; a < group.AlternativeCount; ++a) {
    const std::int32_t sequence = group.FirstAlternative + a;
    try {
      label.clear();
      TCollector collector;
      collector.List = &label;
      try {
        Collect(sequence, collector, true);
      } catch (const TUnknownName& unknown) {
        throw Exception("Unable to find production name '" + std::string(unknown.Name) + "'.");
      } catch (const TMetTwice&) {
        throw Exception("Duplicate token.");
      }
      if (depth + 1 > CaseNestingLimit) {
        StopKind = TStop::AfterBegin;
        StopIndex = sequence;
        throw ERangeError();
      }
      WriteFailureOfSequence(sequence, depth + 1);
    } catch (const Exception& e) {
      if (StopKind == TStop::None) {
        StopKind = TStop::BeforeLabel;
        StopIndex = sequence;
      }
      Exception located("Semantic error - " + e.message());
      located.CopyPlace(e);
      located.Place(Grammar.Sequences[Ix(sequence)].Range);
      throw located;
    }
  }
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
