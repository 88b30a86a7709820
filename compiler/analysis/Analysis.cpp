#include "Analysis.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <utility>

#include "Memory.h"
#include "PascalNames.h"
#include "Stack.h"

namespace {

using TEdges = std::vector<std::pair<std::int32_t, std::int32_t>>;

std::size_t Ix(std::int32_t i) { return static_cast<std::size_t>(i); }
std::int32_t Index(std::size_t n) { return static_cast<std::int32_t>(n); }

bool Has(TTokenSet s, std::int32_t t) { return std::binary_search(s.begin(), s.end(), t); }

// a ∪= b.
void UnionInto(TTokenList& a, TTokenSet b) {
  TTokenList out;
  out.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  a.swap(out);
}

TTokenList Intersection(TTokenSet a, TTokenSet b) {
  TTokenList out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

TTokenList Difference(TTokenSet a, TTokenSet b) {
  TTokenList out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// Whether every token of a is in b.
bool Within(TTokenSet a, TTokenSet b) { return std::includes(b.begin(), b.end(), a.begin(), a.end()); }

// Compressed adjacency: the successors of node n are Targets[Start[n] .. Start[n+1]).
struct TAdjacency {
  std::vector<std::int32_t> Start, Targets;
  TAdjacency(std::size_t nodes, const TEdges& edges) {
    AssignHuge(Start, nodes + 1, 0);
    AssignHuge(Targets, edges.size(), 0);
    for (const auto& e : edges) ++Start[Ix(e.first) + 1];
    for (std::size_t i = 0; i < nodes; ++i) Start[i + 1] += Start[i];
    std::vector<std::int32_t> next;
    ReserveHuge(next, nodes);
    next.assign(Start.begin(), Start.end() - 1);
    for (const auto& e : edges) Targets[Ix(next[Ix(e.first)]++)] = e.second;
  }
  const std::int32_t* begin(std::int32_t n) const { return Targets.data() + Start[Ix(n)]; }
  const std::int32_t* end(std::int32_t n) const { return Targets.data() + Start[Ix(n) + 1]; }
};

}  // namespace

// The union of several sets of the facts, one after another: each token is
// stamped when it is first taken, so a union costs the sizes of its parts
// and the sort of its result, and allocates nothing once its room has grown.
// A union of one distinct set is that set.
class TGrammarFacts::TUnion {
public:
  TUnion(TSetPool& pool, std::size_t tokens) : Pool(pool), Stamps(tokens + 1, 0) {}

  void Begin() {
    Tokens.clear();
    Only = 0;
    Several = false;
    if (++Stamp == 0) {
      std::fill(Stamps.begin(), Stamps.end(), 0);
      Stamp = 1;
    }
  }
  // Adds a set; answers the first (least) of its tokens that the union held
  // already, or -1.
  std::int32_t Add(std::int32_t set) {
    const TTokenSet s = Pool.Set(set);
    if (s.empty()) return -1;
    if (set == Only) return s[0];  // all of it held already
    if (Only == 0 && !Several) {
      Only = set;
    } else {
      Several = true;
    }
    std::int32_t common = -1;
    for (std::int32_t t : s) {
      if (Stamps[Ix(t)] == Stamp) {
        if (common < 0) common = t;
        continue;
      }
      Stamps[Ix(t)] = Stamp;
      Tokens.push_back(t);
    }
    return common;
  }
  // The union's set: the one set added, or a new one.
  std::int32_t Finish() {
    if (!Several) return Only;
    std::sort(Tokens.begin(), Tokens.end());
    return Pool.Add(Tokens);
  }

private:
  TSetPool& Pool;
  std::vector<std::uint32_t> Stamps;
  std::uint32_t Stamp = 0;
  TTokenList Tokens;
  std::int32_t Only = 0;
  bool Several = false;
};

void TGrammarFacts::TSetPool::Init(std::size_t tokens, std::size_t sets, std::size_t room) {
  ReserveHuge(Tokens, room + tokens);
  ReserveHuge(Start, sets + tokens + 2);
  Start.push_back(0);
  Start.push_back(0);
  for (std::size_t t = 0; t < tokens; ++t) {
    Tokens.push_back(Index(t));
    Start.push_back(static_cast<std::uint32_t>(Tokens.size()));
  }
}

std::int32_t TGrammarFacts::TSetPool::Add(const TTokenList& tokens) {
  if (Tokens.size() + tokens.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  Tokens.insert(Tokens.end(), tokens.begin(), tokens.end());
  Start.push_back(static_cast<std::uint32_t>(Tokens.size()));
  return Index(Start.size() - 2);
}

// Solves X(n) = the union of n's direct sets ∪ the X of every successor of
// n, for every node, over the strongly connected components of the graph
// (Tarjan's algorithm, with a stack of its own), each component once. direct
// holds (node, set) pairs. Answers each node's set.
std::vector<std::int32_t> TGrammarFacts::SolveUnion(std::size_t n, const TEdges& direct, const TEdges& edges,
                                                    TUnion& unite) {
  const TAdjacency adj(n, edges);
  const TAdjacency sets(n, direct);
  std::vector<std::int32_t> index, low, comp, result;
  AssignHuge(index, n, -1);
  AssignHuge(low, n, 0);
  AssignHuge(comp, n, -1);
  AssignHuge(result, n, -1);
  std::vector<std::int32_t> stack, members;
  struct TFrame {
    std::int32_t Node;
    const std::int32_t* Next;
  };
  std::vector<TFrame> frames;
  std::int32_t counter = 0;
  std::vector<std::uint8_t> onStack;
  AssignHuge(onStack, n, 0);
  for (std::size_t root = 0; root < n; ++root) {
    if (index[root] >= 0) continue;
    frames.push_back({Index(root), adj.begin(Index(root))});
    index[root] = low[root] = counter++;
    stack.push_back(Index(root));
    onStack[root] = 1;
    while (!frames.empty()) {
      TFrame& f = frames.back();
      const std::int32_t v = f.Node;
      if (f.Next != adj.end(v)) {
        const std::int32_t w = *f.Next++;
        if (index[Ix(w)] < 0) {
          index[Ix(w)] = low[Ix(w)] = counter++;
          stack.push_back(w);
          onStack[Ix(w)] = 1;
          frames.push_back({w, adj.begin(w)});
        } else if (onStack[Ix(w)]) {
          low[Ix(v)] = std::min(low[Ix(v)], index[Ix(w)]);
        }
        continue;
      }
      frames.pop_back();
      if (!frames.empty()) low[Ix(frames.back().Node)] = std::min(low[Ix(frames.back().Node)], low[Ix(v)]);
      if (low[Ix(v)] != index[Ix(v)]) continue;
      // v roots a component: gather it, then its set.
      members.clear();
      std::int32_t w;
      do {
        w = stack.back();
        stack.pop_back();
        onStack[Ix(w)] = 0;
        comp[Ix(w)] = v;
        members.push_back(w);
      } while (w != v);
      unite.Begin();
      for (std::int32_t m : members) {
        for (const std::int32_t* s = sets.begin(m); s != sets.end(m); ++s) unite.Add(*s);
        for (const std::int32_t* s = adj.begin(m); s != adj.end(m); ++s)
          if (comp[Ix(*s)] != v) unite.Add(result[Ix(*s)]);
      }
      const std::int32_t set = unite.Finish();
      for (std::int32_t m : members) result[Ix(m)] = set;
    }
  }
  return result;
}

// Walks the first positions of every production: each sequence from its
// start up to and including the first element at which stop is true, and
// the alternatives of every group met on the way. Collects a (production,
// set) pair for every token met there, and an edge to every production
// called there.
template <class Stop>
void TGrammarFacts::FirstPositions(const Stop& stop, TEdges& direct, TEdges& edges) const {
  const TGrammar& g = Grammar;
  std::vector<std::int32_t> pending;
  for (std::size_t p = 0; p < g.Productions.size(); ++p) {
    pending.assign(1, g.Productions[p].Body);
    while (!pending.empty()) {
      const TSequence& s = g.Sequences[Ix(pending.back())];
      pending.pop_back();
      for (std::int32_t i = 0; i < s.ElementCount; ++i) {
        const TElement& e = g.ElementAt(s, i);
        if (e.IsToken()) direct.emplace_back(Index(p), TSetPool::Single(TokenOf(e)));
        if (e.IsCall()) edges.emplace_back(Index(p), e.Production);
        if (e.IsGroup()) {
          const TGroup& group = g.Groups[Ix(e.Group)];
          for (std::int32_t a = 0; a < group.AlternativeCount; ++a) pending.push_back(group.FirstAlternative + a);
        }
        if (stop(e)) break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Facts

TGrammarFacts::TGrammarFacts(const TGrammar& grammar, const TParserPlan& plan)
    : Grammar(grammar), Plan(plan), EndOfInput(Index(grammar.Tokens.size())) {
  Init();
  ComputeNullableAndTerminating();
  ComputeFirst();
  ComputeLabels();
  LabelsState = LabelsDone;
  ComputeFollow();
  ComputeReachable();
}

TGrammarFacts::TGrammarFacts(const TGrammar& grammar, const TParserPlan& plan, TLabelsApart)
    : Grammar(grammar), Plan(plan), EndOfInput(Index(grammar.Tokens.size())) {
  Init();
}

void TGrammarFacts::Init() {
  const std::size_t tokens = Grammar.Tokens.size();
  const std::size_t items = Grammar.Productions.size() + Grammar.Groups.size();
  // Single sets for every token and the end of the input.
  Sets.Init(tokens + 1, 3 * items + Grammar.Sequences.size(), 3 * Grammar.Elements.size());
  Generated.Init(tokens + 1, items + Grammar.Sequences.size(), Grammar.Elements.size());
}

void TGrammarFacts::Compute() {
  ComputeNullableAndTerminating();
  ComputeFirst();
  ComputeFollow();
  ComputeReachable();
  int open = LabelsOpen;
  if (LabelsState.compare_exchange_strong(open, LabelsTaken)) {
    ComputeLabels();
    LabelsState = LabelsDone;
    return;
  }
  for (int state = LabelsState.load(); state == LabelsTaken; state = LabelsState.load())
    WaitForChange(LabelsState, state);
  if (LabelsState.load() == LabelsFailed) throw std::bad_alloc();
}

void TGrammarFacts::HelpWithLabels() noexcept {
  int open = LabelsOpen;
  if (!LabelsState.compare_exchange_strong(open, LabelsTaken)) return;
  int end = LabelsDone;
  try {
    ComputeLabels();
  } catch (...) {
    end = LabelsFailed;  // Compute reports it
  }
  LabelsState = end;
  WakeWaiters(LabelsState);
}

TGrammarFacts::~TGrammarFacts() = default;

TTokenSet TGrammarFacts::First(const TProductionDef& p) const {
  return Set(ProdFirst[Ix(Index(static_cast<std::size_t>(&p - Grammar.Productions.data())))]);
}

bool TGrammarFacts::Nullable(const TElement& e) const {
  if (e.IsGroup()) return GroupNullable[Ix(e.Group)] != 0;
  if (e.IsCall()) return ProductionNullable[Ix(e.Production)] != 0;
  return false;
}

bool TGrammarFacts::ElementFirstHas(const TElement& e, std::int32_t token) const {
  if (e.IsGroup()) return Has(GroupFirst(e.Group), token);
  if (e.IsCall()) return Has(Set(ProdFirst[Ix(e.Production)]), token);
  return TokenOf(e) == token;
}

// Can match nothing, and can finish: both are least fixed points over the
// productions, found with a work list. A production is evaluated again
// whenever a production it calls changes; its groups are evaluated innermost
// first (see the note on flat tables in Grammar.cpp), so nothing recurses.
void TGrammarFacts::ComputeNullableAndTerminating() {
  const TGrammar& g = Grammar;
  const std::size_t np = g.Productions.size();
  AssignHuge(ProductionNullable, np, 0);
  AssignHuge(ProductionTerminates, np, 0);
  AssignHuge(SequenceNullable, g.Sequences.size(), 0);
  AssignHuge(GroupNullable, g.Groups.size(), 0);
  std::vector<std::uint8_t> groupTerminates;
  AssignHuge(groupTerminates, g.Groups.size(), 0);

  TEdges callers;  // callee -> caller
  ReserveHuge(callers, g.Elements.size() / 4);
  for (const TSequence& s : g.Sequences)
    for (std::int32_t i = 0; i < s.ElementCount; ++i) {
      const TElement& e = g.ElementAt(s, i);
      if (e.IsCall()) callers.emplace_back(e.Production, s.Production);
    }
  const TAdjacency callerIndex(np, callers);

  for (int mode = 0; mode < 2; ++mode) {
    const bool nullable = mode == 0;
    std::vector<std::uint8_t>& prod = nullable ? ProductionNullable : ProductionTerminates;
    std::vector<std::uint8_t>& grp = nullable ? GroupNullable : groupTerminates;
    auto element = [&](const TElement& e) -> bool {
      if (e.IsGroup()) return grp[Ix(e.Group)] != 0;
      if (e.IsCall()) return prod[Ix(e.Production)] != 0;
      return !nullable;  // a token, or an undefined name taken as one
    };
    auto sequence = [&](std::int32_t si) {
      const TSequence& s = g.Sequences[Ix(si)];
      bool all = true;
      for (std::int32_t i = 0; i < s.ElementCount && all; ++i) all = element(g.ElementAt(s, i));
      if (nullable) SequenceNullable[Ix(si)] = all;
      return all;
    };
    auto evaluate = [&](std::int32_t p) {
      const TProductionDef& def = g.Productions[Ix(p)];
      for (std::int32_t gi = def.EndGroup - 1; gi >= def.FirstGroup; --gi) {
        const TGroup& group = g.Groups[Ix(gi)];
        bool any = false;
        for (std::int32_t a = 0; a < group.AlternativeCount; ++a)
          if (sequence(group.FirstAlternative + a)) any = true;
        grp[Ix(gi)] = group.Modifier != TGroup::TModifier::None || any;
      }
      return sequence(def.Body);
    };
    // The last production first: grammars mostly call productions written
    // after the caller, so callees tend to be settled before their callers,
    // and one sweep settles most of the grammar.
    std::vector<std::int32_t> work;
    std::vector<std::uint8_t> queued;
    AssignHuge(queued, np, 1);
    ReserveHuge(work, np);
    for (std::size_t p = 0; p < np; ++p) work.push_back(Index(p));
    while (!work.empty()) {
      const std::int32_t p = work.back();
      work.pop_back();
      queued[Ix(p)] = 0;
      if (evaluate(p) && !prod[Ix(p)]) {
        prod[Ix(p)] = 1;
        for (const std::int32_t* c = callerIndex.begin(p); c != callerIndex.end(p); ++c)
          if (!queued[Ix(*c)]) {
            queued[Ix(*c)] = 1;
            work.push_back(*c);
          }
      }
    }
  }
}

// FIRST by the grammar: the tokens at the first positions of a production
// (through everything before them that can match nothing), and the FIRST
// sets of the productions called there; then every group and sequence,
// innermost first.
void TGrammarFacts::ComputeFirst() {
  const TGrammar& g = Grammar;
  TUnion unite(Sets, g.Tokens.size());
  const std::size_t np = g.Productions.size();
  TEdges direct, edges;
  ReserveHuge(direct, g.Elements.size() / 4);
  ReserveHuge(edges, g.Elements.size() / 4);
  FirstPositions([this](const TElement& e) { return !Nullable(e); }, direct, edges);
  ProdFirst = SolveUnion(np, direct, edges, unite);

  AssignHuge(SeqFirst, g.Sequences.size(), 0);
  AssignHuge(GrpFirst, g.Groups.size(), 0);
  auto sequence = [&](std::int32_t si) {
    const TSequence& s = g.Sequences[Ix(si)];
    unite.Begin();
    for (std::int32_t i = 0; i < s.ElementCount; ++i) {
      const TElement& e = g.ElementAt(s, i);
      if (e.IsGroup()) unite.Add(GrpFirst[Ix(e.Group)]);
      if (e.IsCall()) unite.Add(ProdFirst[Ix(e.Production)]);
      if (e.IsToken()) unite.Add(TSetPool::Single(TokenOf(e)));
      if (!Nullable(e)) break;
    }
    SeqFirst[Ix(si)] = unite.Finish();
  };
  for (std::size_t p = 0; p < np; ++p) {
    const TProductionDef& def = g.Productions[p];
    for (std::int32_t gi = def.EndGroup - 1; gi >= def.FirstGroup; --gi) {
      const TGroup& group = g.Groups[Ix(gi)];
      for (std::int32_t a = 0; a < group.AlternativeCount; ++a) sequence(group.FirstAlternative + a);
      unite.Begin();
      for (std::int32_t a = 0; a < group.AlternativeCount; ++a) unite.Add(SeqFirst[Ix(group.FirstAlternative + a)]);
      GrpFirst[Ix(gi)] = unite.Finish();
    }
    sequence(def.Body);
  }
}

// The case labels, as the generated parser collects them: the elements of a
// sequence count while they are groups with a modifier, and the first other
// element is the last to count, whether or not it can match nothing.
// The plan's labels and FIRST lists as sets, with the first token each
// label lists twice.
void TGrammarFacts::ComputeLabels() {
  if (!Plan.HasLabels()) {
    ComputeLabelsByUnion();
    return;
  }
  const TGrammar& g = Grammar;
  const std::size_t np = g.Productions.size();
  TTokenList set;
  auto add = [&](std::span<const std::int32_t> tokens, bool code) {
    set.clear();
    for (std::int32_t t : tokens) set.push_back(code ? Plan.CodeOf(t) : t);
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    return set.empty() ? 0 : set.size() == 1 ? TSetPool::Single(set[0]) : Generated.Add(set);
  };
  AssignHuge(ProdGenFirst, np, 0);
  for (std::size_t p = 0; p < np; ++p) ProdGenFirst[p] = add(Plan.First(Index(p)), true);
  AssignHuge(SeqLabel, g.Sequences.size(), 0);
  AssignHuge(SeqLabelDup, g.Sequences.size(), -1);
  for (std::size_t si = 0; si < g.Sequences.size(); ++si) {
    if (g.Sequences[si].Group < 0) continue;
    const std::span<const std::int32_t> label = Plan.Label(Index(si));
    SeqLabel[si] = add(label, false);
    if (Generated.Set(SeqLabel[si]).size() != label.size()) SeqLabelDup[si] = Plan.LabelDuplicates(Index(si)).front();
  }
  TUnion unite(Generated, g.Tokens.size());
  AssignHuge(GrpLabel, g.Groups.size(), 0);
  for (std::size_t gi = 0; gi < g.Groups.size(); ++gi) {
    const TGroup& group = g.Groups[gi];
    unite.Begin();
    for (std::int32_t a = 0; a < group.AlternativeCount; ++a) unite.Add(SeqLabel[Ix(group.FirstAlternative + a)]);
    GrpLabel[gi] = unite.Finish();
  }
}

// A grammar whose checks failed has no plan of its labels; they are
// collected here, by the same rule, as sets.
void TGrammarFacts::ComputeLabelsByUnion() {
  const TGrammar& g = Grammar;
  TUnion unite(Generated, g.Tokens.size());
  const std::size_t np = g.Productions.size();
  TEdges direct, edges;
  ReserveHuge(direct, g.Elements.size() / 4);
  ReserveHuge(edges, g.Elements.size() / 4);
  auto stops = [](const TGrammar& gr, const TElement& e) {
    return !(e.IsGroup() && gr.Groups[Ix(e.Group)].Modifier != TGroup::TModifier::None);
  };
  FirstPositions([&](const TElement& e) { return stops(g, e); }, direct, edges);
  ProdGenFirst = SolveUnion(np, direct, edges, unite);

  AssignHuge(SeqLabel, g.Sequences.size(), 0);
  AssignHuge(SeqLabelDup, g.Sequences.size(), -1);
  AssignHuge(GrpLabel, g.Groups.size(), 0);
  // A label is the union of its parts, and the first token two parts share
  // is its duplicate.
  auto sequence = [&](std::int32_t si) {
    const TSequence& s = g.Sequences[Ix(si)];
    unite.Begin();
    std::int32_t dup = -1;
    for (std::int32_t i = 0; i < s.ElementCount; ++i) {
      const TElement& e = g.ElementAt(s, i);
      std::int32_t part = 0;
      if (e.IsGroup()) part = GrpLabel[Ix(e.Group)];
      if (e.IsCall()) part = ProdGenFirst[Ix(e.Production)];
      if (e.IsToken()) part = TSetPool::Single(TokenOf(e));
      const std::int32_t common = unite.Add(part);
      if (dup < 0) dup = common;
      if (stops(g, e)) break;
    }
    SeqLabelDup[Ix(si)] = dup;
    SeqLabel[Ix(si)] = unite.Finish();
  };
  for (std::size_t p = 0; p < np; ++p) {
    const TProductionDef& def = g.Productions[p];
    for (std::int32_t gi = def.EndGroup - 1; gi >= def.FirstGroup; --gi) {
      const TGroup& group = g.Groups[Ix(gi)];
      for (std::int32_t a = 0; a < group.AlternativeCount; ++a) sequence(group.FirstAlternative + a);
      unite.Begin();
      for (std::int32_t a = 0; a < group.AlternativeCount; ++a) unite.Add(SeqLabel[Ix(group.FirstAlternative + a)]);
      GrpLabel[Ix(gi)] = unite.Finish();
    }
  }
}

// FOLLOW by the grammar, of every production and every group: what can come
// after it where it stands (the FIRST of the rest of its sequence), and,
// where that rest can match nothing, what follows the sequence: the group it
// is an alternative of (and that group's next round, for a loop), or the
// production it is the body of. The end of the input follows the first
// production.
void TGrammarFacts::ComputeFollow() {
  const TGrammar& g = Grammar;
  TUnion unite(Sets, g.Tokens.size());
  const std::size_t np = g.Productions.size();
  const std::size_t nodes = np + g.Groups.size();
  TEdges direct, edges;
  ReserveHuge(direct, g.Elements.size() / 2);
  ReserveHuge(edges, g.Elements.size() / 2);
  if (np > 0) {
    direct.emplace_back(0, TSetPool::Single(EndOfInput));
  }
  for (std::size_t si = 0; si < g.Sequences.size(); ++si) {
    const TSequence& s = g.Sequences[si];
    const bool inGroup = s.Group >= 0;
    const std::int32_t container = inGroup ? Index(np) + s.Group : s.Production;
    const bool inLoop = inGroup && g.Groups[Ix(s.Group)].IsLoop();
    // The FIRST set of the rest of the sequence: a set of the facts where
    // one element decides it, else a union made when first needed.
    std::int32_t rest = 0;
    bool restNullable = true;
    for (std::int32_t i = s.ElementCount - 1; i >= 0; --i) {
      const TElement& e = g.ElementAt(s, i);
      std::int32_t target = -1;
      if (e.IsGroup()) target = Index(np) + e.Group;
      if (e.IsCall()) target = e.Production;
      if (target >= 0) {
        if (rest != 0) direct.emplace_back(target, rest);
        if (restNullable) {
          edges.emplace_back(target, container);
          if (inLoop) direct.emplace_back(target, GrpFirst[Ix(s.Group)]);
        }
      }
      std::int32_t first = 0;
      if (e.IsGroup()) first = GrpFirst[Ix(e.Group)];
      if (e.IsCall()) first = ProdFirst[Ix(e.Production)];
      if (e.IsToken()) first = TSetPool::Single(TokenOf(e));
      if (!Nullable(e)) {
        restNullable = false;
        rest = first;
      } else if (first != 0 && first != rest) {
        unite.Begin();
        unite.Add(first);
        unite.Add(rest);
        rest = unite.Finish();
      }
    }
  }
  std::vector<std::int32_t> solved = SolveUnion(nodes, direct, edges, unite);
  ProdFollow.assign(solved.begin(), solved.begin() + static_cast<std::ptrdiff_t>(np));
  GrpFollow.assign(solved.begin() + static_cast<std::ptrdiff_t>(np), solved.end());
}

void TGrammarFacts::ComputeReachable() {
  const TGrammar& g = Grammar;
  AssignHuge(ProductionReachable, g.Productions.size(), 0);
  if (g.Productions.empty()) return;
  TEdges calls;
  for (const TSequence& s : g.Sequences)
    for (std::int32_t i = 0; i < s.ElementCount; ++i)
      if (g.ElementAt(s, i).IsCall()) calls.emplace_back(s.Production, g.ElementAt(s, i).Production);
  const TAdjacency adj(g.Productions.size(), calls);
  std::vector<std::int32_t> work{0};
  ProductionReachable[0] = 1;
  while (!work.empty()) {
    const std::int32_t p = work.back();
    work.pop_back();
    for (const std::int32_t* q = adj.begin(p); q != adj.end(p); ++q)
      if (!ProductionReachable[Ix(*q)]) {
        ProductionReachable[Ix(*q)] = 1;
        work.push_back(*q);
      }
  }
}

// ---------------------------------------------------------------------------
// Places and examples

namespace {

constexpr std::int64_t Infinite = std::numeric_limits<std::int64_t>::max() / 4;
constexpr std::size_t ExampleLimit = 60;
// The most tokens of a finding, and calls for each, that the search for an
// example looks at beyond the shortest input to the conflict.
constexpr std::size_t ShortestWayTokens = 4;
constexpr std::size_t ShortestWaySteps = 1024;

std::int64_t Add(std::int64_t a, std::int64_t b) { return std::min(Infinite, a + b); }

bool StopsLabel(const TGrammar& g, const TElement& e) {
  return !(e.IsGroup() && g.Groups[Ix(e.Group)].Modifier != TGroup::TModifier::None);
}

// What the warnings need beyond the facts: the sequence of every element,
// the calls of every production, and, made only when a conflict needs an
// example, the shortest input of every production and the shortest way from
// the start of the first production to each of them.
class TPlaces {
public:
  TPlaces(const TGrammar& grammar, const TGrammarFacts& facts) : G(grammar), F(facts) {
    AssignHuge(ElementSequence, G.Elements.size(), -1);
    TEdges calls;
    for (std::size_t si = 0; si < G.Sequences.size(); ++si) {
      const TSequence& s = G.Sequences[si];
      for (std::int32_t i = 0; i < s.ElementCount; ++i) {
        const std::int32_t e = s.FirstElement + i;
        ElementSequence[Ix(e)] = Index(si);
        if (G.Elements[Ix(e)].IsCall()) calls.emplace_back(G.Elements[Ix(e)].Production, e);
      }
    }
    CallSites = std::make_unique<TAdjacency>(G.Productions.size(), calls);
  }

  const TSequence& SequenceOf(std::int32_t element) const { return G.Sequences[Ix(ElementSequence[Ix(element)])]; }
  std::int32_t ProductionOf(std::int32_t element) const { return SequenceOf(element).Production; }

  // Can the token follow the element at index i of sequence s?
  bool FollowsAt(std::int32_t s, std::int32_t i, std::int32_t t) const {
    const TSequence& seq = G.Sequences[Ix(s)];
    for (std::int32_t k = i + 1; k < seq.ElementCount; ++k) {
      const TElement& e = G.ElementAt(seq, k);
      if (F.ElementFirstHas(e, t)) return true;
      if (!F.Nullable(e)) return false;
    }
    return FollowsSequence(seq, t);
  }
  bool FollowsSequence(const TSequence& seq, std::int32_t t) const {
    if (seq.Group < 0) return Has(F.Follow(seq.Production), t);
    const TGroup& h = G.Groups[Ix(seq.Group)];
    return Has(F.GroupFollow(seq.Group), t) || (h.IsLoop() && Has(F.GroupFirst(seq.Group), t));
  }

  // Where the token comes from that can follow the group: the element that
  // starts with it, or the loop that goes round again.
  bool FollowSource(std::int32_t group, std::int32_t t, TNote& note) const {
    const std::int32_t start = G.Groups[Ix(group)].Element;
    std::int32_t element = start;
    std::int32_t via = -1;  // the last call the walk went on after
    std::vector<std::uint8_t> seen(G.Productions.size(), 0);
    std::string what = G.TokenSpelling(t);
    if (what.front() != '\'') what = "'" + what + "'";
    for (std::size_t steps = 0; steps < G.Elements.size() + G.Productions.size() + 1; ++steps) {
      const std::int32_t si = ElementSequence[Ix(element)];
      const TSequence& seq = G.Sequences[Ix(si)];
      for (std::int32_t k = element - seq.FirstElement + 1; k < seq.ElementCount; ++k) {
        const TElement& e = G.ElementAt(seq, k);
        if (F.ElementFirstHas(e, t)) {
          note.Range = e.Range;
          if (seq.FirstElement + k == start && via >= 0) {
            // The group itself starts with it: what stands before it can end with it too.
            const TElement& call = G.Elements[Ix(via)];
            note.Range = call.Range;
            note.Message = what + " can follow it: '" + std::string(G.TextOf(call)) +
                           "' here can end with this same group, and then " + what + " follows";
          } else if (e.IsToken())
            note.Message = what + " follows here";
          else if (e.IsCall())
            note.Message = what + " can follow it here, at the start of '" + std::string(G.TextOf(e)) + "'";
          else
            note.Message = what + " can follow it here, at the start of this group";
          return true;
        }
        if (!F.Nullable(e)) return false;
      }
      if (seq.Group >= 0) {
        const TGroup& h = G.Groups[Ix(seq.Group)];
        if (h.IsLoop() && Has(F.GroupFirst(seq.Group), t)) {
          note.Range = h.Range;
          note.Message = what + " can follow it when this loop goes round again";
          return true;
        }
        element = h.Element;
        continue;
      }
      // The end of a production's body: go on after one of its calls.
      const std::int32_t p = seq.Production;
      if (seen[Ix(p)]) return false;
      seen[Ix(p)] = 1;
      bool moved = false;
      for (const std::int32_t* c = CallSites->begin(p); c != CallSites->end(p) && !moved; ++c) {
        const std::int32_t cs = ElementSequence[Ix(*c)];
        if (FollowsAt(cs, *c - G.Sequences[Ix(cs)].FirstElement, t)) {
          element = *c;
          via = *c;
          moved = true;
        }
      }
      if (!moved) {
        if (t == F.EndOfInput) {
          note.Range = G.Productions[Ix(p)].NameRange;
          note.Message = "the input can end after '" + std::string(G.Productions[Ix(p)].Name) + "'";
          return true;
        }
        return false;
      }
    }
    return false;
  }

  // A shortest input that leads from the start of the first production to
  // the element, and a token of the list that can come next there: next in
  // the context that input gives (the calls it passes through), not merely
  // somewhere that one of them is called. The first token that can come
  // next after the shortest input to the element, or else the token and
  // input of the shortest way there after which one of them can (see
  // ShortestWayWith). False when there is none (the element is never
  // reached, what comes before it never finishes, or no token of the list
  // can come next).
  bool PathTo(std::int32_t element, TTokenSet tokens, std::vector<std::string>& out, std::int32_t& token) {
    Prepare();
    const std::int32_t p = ProductionOf(element);
    if (Distance[Ix(p)] >= Infinite || InnerPrefix[Ix(element)] >= Infinite) return false;
    std::vector<std::int32_t> chain;  // innermost first
    if (!ChainTo(element, chain)) return false;
    token = -1;
    for (std::int32_t t : tokens)
      if (t != F.EndOfInput && NextInChain(chain, t)) {
        token = t;
        break;
      }
    if (token < 0) {
      std::int64_t best = Infinite;
      std::size_t tried = 0;
      for (std::int32_t t : tokens) {
        if (t == F.EndOfInput) continue;
        if (++tried > ShortestWayTokens) break;
        std::vector<std::int32_t> way;
        const std::int64_t length = ShortestWayWith(element, t, way);
        if (length < best) {
          best = length;
          token = t;
          chain = std::move(way);
        }
      }
      if (token < 0) return false;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) InnerTokens(*it, out);
    return true;
  }

private:
  // Whether a token can come next at an element within its production
  // (at: before the element itself; else after it): Found when it can;
  // End when it cannot but all from there to the end of the production can
  // match nothing, so that what comes next is what follows the call of the
  // production; Blocked otherwise.
  enum class TNext { Found, End, Blocked };
  TNext NextWithin(std::int32_t element, bool at, std::int32_t t) const {
    for (std::int32_t e = element;;) {
      const TSequence& seq = SequenceOf(e);
      for (std::int32_t k = e - seq.FirstElement + (at ? 0 : 1); k < seq.ElementCount; ++k) {
        const TElement& x = G.ElementAt(seq, k);
        if (F.ElementFirstHas(x, t)) return TNext::Found;
        if (!F.Nullable(x)) return TNext::Blocked;
      }
      if (seq.Group < 0) return TNext::End;
      const TGroup& h = G.Groups[Ix(seq.Group)];
      if (h.IsLoop() && Has(F.GroupFirst(seq.Group), t)) return TNext::Found;
      e = h.Element;
      at = false;
    }
  }

  // The element and the calls of the shortest way from the first
  // production down to it, innermost first.
  bool ChainTo(std::int32_t element, std::vector<std::int32_t>& chain) const {
    chain.assign(1, element);
    for (std::int32_t q = ProductionOf(element); q != 0;) {
      const std::int32_t call = Via[Ix(q)];
      if (call < 0) return false;
      chain.push_back(call);
      q = ProductionOf(call);
    }
    return true;
  }

  // Whether the token can come next at the first element of the chain (an
  // element and the calls down to it, innermost first), in the context of
  // those calls; after the first production the input ends.
  bool NextInChain(const std::vector<std::int32_t>& chain, std::int32_t t) const {
    TNext next = NextWithin(chain[0], true, t);
    for (std::size_t i = 1; next == TNext::End && i < chain.size(); ++i) next = NextWithin(chain[i], false, t);
    return next == TNext::Found;
  }

  // The length of the shortest input that leads to the element with the
  // token able to come next (Infinite when none is found), and its chain as
  // ChainTo gives it. Such a way goes down the calls of the shortest way to
  // some production, then through a call after which the token can come,
  // then through calls each at the end of its production down to the
  // element's: a shortest search upwards from the element's production
  // over those last calls, weighed by the input before each, finds it. It
  // looks at ShortestWaySteps calls at most, so that no grammar makes it
  // slow.
  std::int64_t ShortestWayWith(std::int32_t element, std::int32_t t, std::vector<std::int32_t>& chain) const {
    const std::int32_t q = ProductionOf(element);
    if (NextWithin(element, true, t) != TNext::End) return Infinite;
    std::map<std::int32_t, std::pair<std::int64_t, std::int32_t>> reached;  // production: (input before the element, call down)
    using TEntry = std::pair<std::int64_t, std::int32_t>;
    std::priority_queue<TEntry, std::vector<TEntry>, std::greater<>> queue;
    reached[q] = {InnerPrefix[Ix(element)], -1};
    queue.emplace(InnerPrefix[Ix(element)], q);
    std::int64_t best = Infinite;
    std::int32_t bestCall = -1;
    std::size_t steps = 0;
    while (!queue.empty() && steps < ShortestWaySteps) {
      const auto [length, r] = queue.top();
      queue.pop();
      if (length >= best) break;
      if (length != reached[r].first) continue;
      for (const std::int32_t* c = CallSites->begin(r); c != CallSites->end(r) && steps < ShortestWaySteps; ++c) {
        ++steps;
        const std::int32_t p = ProductionOf(*c);
        if (Distance[Ix(p)] >= Infinite || InnerPrefix[Ix(*c)] >= Infinite) continue;
        const std::int64_t below = Add(length, InnerPrefix[Ix(*c)]);
        switch (NextWithin(*c, false, t)) {
          case TNext::Found:
            if (Add(Distance[Ix(p)], below) < best) {
              best = Add(Distance[Ix(p)], below);
              bestCall = *c;
            }
            break;
          case TNext::End: {
            auto [it, added] = reached.try_emplace(p, Infinite, -1);
            if (below < it->second.first) {
              it->second = {below, *c};
              queue.emplace(below, p);
            }
            break;
          }
          case TNext::Blocked: break;
        }
      }
    }
    if (bestCall < 0) return Infinite;
    // The calls from the element up to the one found, then the shortest way to that.
    chain.assign(1, element);
    std::vector<std::int32_t> down;
    for (std::int32_t r = G.Elements[Ix(bestCall)].Production; r != q;) {
      const std::int32_t call = reached[r].second;
      down.push_back(call);
      r = G.Elements[Ix(call)].Production;
    }
    chain.insert(chain.end(), down.rbegin(), down.rend());
    std::vector<std::int32_t> above;
    if (!ChainTo(bestCall, above)) return Infinite;
    chain.insert(chain.end(), above.begin(), above.end());
    return best;
  }

  void Prepare() {
    if (Prepared) return;
    Prepared = true;
    ComputeShortest();
    ComputeInnerPrefix();
    ComputeDistance();
  }

  std::int64_t ElementLength(const TElement& e) const {
    if (e.IsGroup()) return GroupLength[Ix(e.Group)];
    if (e.IsCall()) return Final[Ix(e.Production)] ? Length[Ix(e.Production)] : Infinite;
    return 1;
  }

  // The shortest input of every production (Knuth's generalisation of
  // Dijkstra's algorithm): a production's length is final when it is the
  // smallest of those not yet final, computed from final lengths only.
  void ComputeShortest() {
    const std::size_t np = G.Productions.size();
    Length.assign(np, Infinite);
    Final.assign(np, 0);
    SequenceLength.assign(G.Sequences.size(), Infinite);
    GroupLength.assign(G.Groups.size(), Infinite);
    TEdges callers;
    for (const TSequence& s : G.Sequences)
      for (std::int32_t i = 0; i < s.ElementCount; ++i)
        if (G.ElementAt(s, i).IsCall()) callers.emplace_back(G.ElementAt(s, i).Production, s.Production);
    const TAdjacency callerIndex(np, callers);
    using TEntry = std::pair<std::int64_t, std::int32_t>;
    std::priority_queue<TEntry, std::vector<TEntry>, std::greater<>> queue;
    for (std::size_t p = 0; p < np; ++p) {
      Length[p] = Evaluate(Index(p));
      if (Length[p] < Infinite) queue.emplace(Length[p], Index(p));
    }
    while (!queue.empty()) {
      const auto [length, p] = queue.top();
      queue.pop();
      if (Final[Ix(p)] || length != Length[Ix(p)]) continue;
      // The lengths of its groups and alternatives as they stand now, from
      // the productions made final before it: the alternative a shortest
      // input takes is then never one that leads back to the production
      // itself, whose length ties with it once final.
      Evaluate(p);
      Final[Ix(p)] = 1;
      for (const std::int32_t* c = callerIndex.begin(p); c != callerIndex.end(p); ++c) {
        if (Final[Ix(*c)]) continue;
        const std::int64_t n = Evaluate(*c);
        if (n < Length[Ix(*c)]) {
          Length[Ix(*c)] = n;
          queue.emplace(n, *c);
        }
      }
    }
  }

  std::int64_t Evaluate(std::int32_t p) {
    const TProductionDef& def = G.Productions[Ix(p)];
    auto sequence = [&](std::int32_t si) {
      const TSequence& s = G.Sequences[Ix(si)];
      std::int64_t sum = 0;
      for (std::int32_t i = 0; i < s.ElementCount; ++i) sum = Add(sum, ElementLength(G.ElementAt(s, i)));
      SequenceLength[Ix(si)] = sum;
      return sum;
    };
    for (std::int32_t gi = def.EndGroup - 1; gi >= def.FirstGroup; --gi) {
      const TGroup& group = G.Groups[Ix(gi)];
      std::int64_t best = Infinite;
      for (std::int32_t a = 0; a < group.AlternativeCount; ++a) best = std::min(best, sequence(group.FirstAlternative + a));
      GroupLength[Ix(gi)] = group.Modifier != TGroup::TModifier::None ? 0 : best;
    }
    return sequence(def.Body);
  }

  // The length of the shortest input before an element within its
  // production: what its own and every enclosing sequence hold before it.
  void ComputeInnerPrefix() {
    AssignHuge(InnerPrefix, G.Elements.size(), Infinite);
    auto sequence = [&](const TSequence& s, std::int64_t start) {
      std::int64_t sum = start;
      for (std::int32_t i = 0; i < s.ElementCount; ++i) {
        InnerPrefix[Ix(s.FirstElement + i)] = sum;
        sum = Add(sum, ElementLength(G.ElementAt(s, i)));
      }
    };
    for (const TProductionDef& def : G.Productions) {
      sequence(G.BodyOf(def), 0);
      for (std::int32_t gi = def.FirstGroup; gi < def.EndGroup; ++gi) {
        const TGroup& group = G.Groups[Ix(gi)];
        for (std::int32_t a = 0; a < group.AlternativeCount; ++a)
          sequence(G.Alternative(group, a), InnerPrefix[Ix(group.Element)]);
      }
    }
  }

  // The shortest way from the start of the first production to the start
  // of every other (Dijkstra's algorithm over the calls).
  void ComputeDistance() {
    const std::size_t np = G.Productions.size();
    Distance.assign(np, Infinite);
    Via.assign(np, -1);
    if (np == 0) return;
    TEdges calls;
    for (std::size_t e = 0; e < G.Elements.size(); ++e)
      if (G.Elements[e].IsCall() && ElementSequence[e] >= 0) calls.emplace_back(ProductionOf(Index(e)), Index(e));
    const TAdjacency callsOf(np, calls);
    using TEntry = std::pair<std::int64_t, std::int32_t>;
    std::priority_queue<TEntry, std::vector<TEntry>, std::greater<>> queue;
    Distance[0] = 0;
    queue.emplace(0, 0);
    while (!queue.empty()) {
      const auto [d, p] = queue.top();
      queue.pop();
      if (d != Distance[Ix(p)]) continue;
      for (const std::int32_t* c = callsOf.begin(p); c != callsOf.end(p); ++c) {
        const std::int32_t q = G.Elements[Ix(*c)].Production;
        const std::int64_t n = Add(d, InnerPrefix[Ix(*c)]);
        if (n < Distance[Ix(q)]) {
          Distance[Ix(q)] = n;
          Via[Ix(q)] = *c;
          queue.emplace(n, q);
        }
      }
    }
  }

  // Appends the shortest input before the element within its production.
  void InnerTokens(std::int32_t element, std::vector<std::string>& out) const {
    std::vector<std::int32_t> levels;  // the element and the groups around it, innermost first
    for (std::int32_t e = element;;) {
      levels.push_back(e);
      const TSequence& s = SequenceOf(e);
      if (s.Group < 0) break;
      e = G.Groups[Ix(s.Group)].Element;
    }
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
      const TSequence& s = SequenceOf(*it);
      for (std::int32_t e = s.FirstElement; e < *it; ++e) Yield(G.Elements[Ix(e)], out);
    }
  }

  // Appends the shortest input of an element, with a stack of its own.
  void Yield(const TElement& first, std::vector<std::string>& out) const {
    std::vector<const TElement*> pending{&first};
    while (!pending.empty() && out.size() < ExampleLimit) {
      const TElement& e = *pending.back();
      pending.pop_back();
      const TSequence* s = nullptr;
      if (e.IsCall()) {
        s = &G.BodyOf(G.Productions[Ix(e.Production)]);
      } else if (e.IsGroup()) {
        const TGroup& group = G.Groups[Ix(e.Group)];
        if (group.Modifier != TGroup::TModifier::None) continue;
        std::int32_t best = group.FirstAlternative;
        for (std::int32_t a = 0; a < group.AlternativeCount; ++a)
          if (SequenceLength[Ix(group.FirstAlternative + a)] < SequenceLength[Ix(best)]) best = group.FirstAlternative + a;
        s = &G.Sequences[Ix(best)];
      } else {
        out.push_back(G.Spelling(e));
        continue;
      }
      for (std::int32_t i = s->ElementCount; i-- > 0;) pending.push_back(&G.ElementAt(*s, i));
    }
  }

  const TGrammar& G;
  const TGrammarFacts& F;
  std::vector<std::int32_t> ElementSequence;
  std::unique_ptr<TAdjacency> CallSites;
  bool Prepared = false;
  std::vector<std::int64_t> Length, SequenceLength, GroupLength, InnerPrefix, Distance;
  std::vector<std::uint8_t> Final;
  std::vector<std::int32_t> Via;
};

// ---------------------------------------------------------------------------
// The warnings

class TWarner {
public:
  TWarner(const TGrammar& grammar, const TGrammarFacts& facts, const TAnalysisOptions& options, TDiagnostics& out)
      : G(grammar), F(facts), Options(options), Out(out) {}

  // The tokens' warnings and those of the productions [first, end), in the
  // order they are found.
  void Run(bool tokens, std::size_t first, std::size_t end) {
    if (tokens && On(TWarning::Duplicate)) Duplicates();
    if (tokens && On(TWarning::UnusedToken)) UnusedTokens();
    if (tokens && On(TWarning::PascalName)) PascalNames();
    for (std::size_t p = first; p < end; ++p) Production(Index(p));
  }

private:
  bool On(TWarning w) const { return Options.Warnings.Has(w); }

  TDiagnostic& Warn(TWarning w, TRange range, std::string message) {
    TDiagnostic& d = Warn(w, range);
    d.SetMessage(std::move(message));
    return d;
  }

  // A finding that says the same thing about different names: its text is
  // made when it is read (see the note on findings' texts in Diagnostic.h).
  TDiagnostic& Warn(TWarning w, TRange range, TWords names, TDiagnostic::TMessageMaker maker) {
    TDiagnostic& d = Warn(w, range);
    d.SetMessage(maker, std::move(names));
    return d;
  }

  TDiagnostic& Warn(TWarning w, TRange range) {
    TDiagnostic& d = Out.emplace_back();
    d.Severity = TSeverity::Warning;
    d.Warning = w;
    d.HasRange = true;
    d.Range = range;
    return d;
  }

  // A token in a message: quoted, as the grammar writes it.
  std::string Spell(std::int32_t t) const {
    if (t == F.EndOfInput) return "the end of the input";
    std::string s = G.TokenSpelling(t);
    return s.front() == '\'' ? s : "'" + s + "'";
  }

  // "a", "a or b", "a, b or c"; the end of the input is left out.
  std::string List(TTokenSet tokens, const char* last = " or ") const {
    std::vector<std::string> names;
    for (std::int32_t t : tokens)
      if (t != F.EndOfInput) names.push_back(Spell(t));
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) s += i + 1 == names.size() ? last : ", ";
      s += names[i];
    }
    return s;
  }

  // An input that reaches the decision at the element and goes on with one
  // of the tokens (see PathTo).
  void Example(TDiagnostic& d, std::int32_t element, TTokenSet tokens) {
    std::vector<std::string> input;
    std::int32_t token = -1;
    if (!Places().PathTo(element, tokens, input, token)) return;
    if (input.size() >= ExampleLimit) return;
    input.push_back(G.TokenSpelling(token));
    d.SetExample(std::move(input));
  }

  static std::string Ordinal(std::int32_t i) { return std::to_string(i + 1); }

  static std::string DeclaredNodes(std::int32_t n) {
    if (n < 1) return "none";
    if (n == 1) return "node1";
    if (n == 2) return "node1 and node2";
    return "node1 to node" + std::to_string(n);
  }

  void Duplicates() {
    for (const TTokenDef& t : G.Tokens) {
      if (!t.FirstOfName) {
        const TTokenDef& first = G.Tokens[Ix(G.TokenByName(t.Name))];
        // Its literal, when it is its own, is written as the first declaration's name.
        TDiagnostic& d =
            t.FirstOfLiteral
                ? Warn(TWarning::Duplicate, t.NameRange, {t.Name, t.Literal},
                       [](const TWords& n) {
                         return "token '" + std::string(n[0]) + "' is declared again; the generated code names both "
                                "declarations '" + std::string(n[0]) + "', so they are one token to it: the literal '" +
                                std::string(n[1]) + "' is written as '" + std::string(n[0]) +
                                "' and matches wherever the first declaration does";
                       })
                : Warn(TWarning::Duplicate, t.NameRange, {t.Name}, [](const TWords& n) {
                    return "token '" + std::string(n[0]) + "' is declared again; every use of '" + std::string(n[0]) +
                           "' means the first declaration, so this one is never used by name";
                  });
        d.AddNote({first.NameRange, "first declared here"});
      }
      if (!t.FirstOfLiteral) {
        const TTokenDef& first = G.Tokens[Ix(G.TokenByLiteral(t.Literal))];
        TDiagnostic& d = Warn(TWarning::Duplicate, t.LiteralRange, {t.Literal, first.Name}, [](const TWords& n) {
          return "literal '" + std::string(n[0]) + "' is declared again; the literal always means token '" +
                 std::string(n[1]) + "', so this declaration is never used by its literal";
        });
        d.AddNote({first.LiteralRange, "first declared here"});
      }
    }
    for (const TProductionDef& p : G.Productions) {
      const std::int32_t token = G.TokenByName(p.Name);
      if (token >= 0) {
        TDiagnostic& d = Warn(TWarning::Duplicate, p.NameRange, {p.Name}, [](const TWords& n) {
          return "production '" + std::string(n[0]) + "' has the name of a token; every use of '" + std::string(n[0]) +
                 "' means the token, so this production is never called";
        });
        d.AddNote({G.Tokens[Ix(token)].NameRange, "the token is declared here"});
      } else if (!p.FirstOfName) {
        const TProductionDef& first = G.Productions[Ix(G.ProductionByName(p.Name))];
        TDiagnostic& d = Warn(TWarning::Duplicate, p.NameRange, {p.Name}, [](const TWords& n) {
          return "production '" + std::string(n[0]) + "' is defined again; every call of '" + std::string(n[0]) +
                 "' means the first definition, and the generated unit has two functions of that name";
        });
        d.AddNote({first.NameRange, "first defined here"});
      }
    }
  }

  void UnusedTokens() {
    std::vector<std::uint8_t> used(G.Tokens.size(), 0);
    for (const TElement& e : G.Elements)
      if (e.IsToken()) used[Ix(e.Token)] = 1;
    for (std::size_t t = 0; t < G.Tokens.size(); ++t) {
      const TTokenDef& def = G.Tokens[t];
      if (used[t] || !def.FirstOfName) continue;  // a name declared again is a duplicate
      Warn(TWarning::UnusedToken, def.NameRange, {def.Name}, [](const TWords& n) {
        return "token '" + std::string(n[0]) +
               "' is used nowhere in the grammar; a hand-written '$' production may still use it: then say so "
               "with the line '// korvane: allow unused-token' before its declaration";
      });
    }
  }

  // The names the generated Pascal cannot carry (PascalNames.h), at the
  // declarations of the tokens and the definitions of the productions: a
  // word of the list, the node class T<name>Node of a production, and two
  // names that differ only in letter case.
  void PascalNames() {
    const TPascalNames names(G);
    // The tokens that the generated functions name, as they name them: what
    // their case labels list and what they match. A production written by
    // hand ($) has no generated function.
    std::vector<std::uint8_t> named(G.Tokens.size(), 0);
    for (std::size_t si = 0; si < G.Sequences.size(); ++si) {
      const TSequence& s = G.Sequences[si];
      if (s.Production < 0 || G.Productions[Ix(s.Production)].HandWritten) continue;
      for (std::int32_t t : F.Label(Index(si)))
        if (t != F.EndOfInput) named[Ix(t)] = 1;
      for (std::int32_t i = 0; i < s.ElementCount; ++i)
        if (const TElement& e = G.ElementAt(s, i); e.IsToken()) named[Ix(F.TokenOf(e))] = 1;
    }
    // A later definition, or one that shares a token's name, is a duplicate
    // (-Wduplicate); so is a token declared again.
    const auto duplicate = [&](const TProductionDef& def) { return !def.FirstOfName || G.TokenByName(def.Name) >= 0; };
    // Whether a name breaks the output by itself: a word of the list (one
    // that means something else only inside the generated functions breaks
    // a token only when they name it), or the node class of a production,
    // whose number owner is then.
    const auto listed = [&](std::string_view name, bool token, bool isNamed, std::int32_t& owner) {
      owner = -1;
      if (const TPascalWord* w = FindPascalWord(name); w != nullptr && !(token ? w->Token : w->Production).empty()) {
        const bool inside = w->Kind == TPascalWord::TKind::InParser || w->Kind == TPascalWord::TKind::Inherited;
        if (!token || !inside || isNamed) return true;
      }
      owner = names.NodeClassOf(name);
      return owner >= 0;
    };
    const auto suggest = [&](TDiagnostic& d, bool token, std::string_view name) {
      const std::string safe = names.SafeName(name, token);
      d.AddNote({d.Range, std::string("to fix it, rename the ") + (token ? "token" : "production") +
                              (safe.empty() ? std::string() : ", for example to '" + safe + "'")});
    };
    const auto warnListed = [&](std::string_view name, bool token, TRange at, std::int32_t owner) {
      if (owner < 0) {
        TDiagnostic& d =
            token ? Warn(TWarning::PascalName, at, {name}, [](const TWords& n) { return PascalWordReason(n[0], true); })
                  : Warn(TWarning::PascalName, at, {name}, [](const TWords& n) { return PascalWordReason(n[0], false); });
        suggest(d, token, name);
        return;
      }
      const TProductionDef& def = G.Productions[Ix(owner)];
      TDiagnostic& d =
          token ? Warn(TWarning::PascalName, at, {name, def.Name},
                       [](const TWords& n) {
                         return "the generated function '" + std::string(n[1]) + "' returns a 'T" + std::string(n[1]) +
                                "Node'; a token named '" + std::string(n[0]) +
                                "' clashes with that class, so Free Pascal will refuse the output";
                       })
                : Warn(TWarning::PascalName, at, {name, def.Name}, [](const TWords& n) {
                    return "the generated function '" + std::string(n[1]) + "' returns a 'T" + std::string(n[1]) +
                           "Node'; a production named '" + std::string(n[0]) + "' makes 'T" + std::string(n[1]) +
                           "Node' mean its function inside the parser, so Free Pascal will refuse the output";
                  });
      d.AddNote({def.NameRange, "production '" + std::string(def.Name) + "' is defined here"});
      suggest(d, token, name);
    };

    std::int32_t owner = -1;
    for (std::size_t t = 0; t < G.Tokens.size(); ++t) {
      const TTokenDef& def = G.Tokens[t];
      if (def.FirstOfName && listed(def.Name, true, named[t], owner)) warnListed(def.Name, true, def.NameRange, owner);
    }
    for (const TProductionDef& def : G.Productions)
      if (listed(def.Name, false, false, owner) && !duplicate(def)) warnListed(def.Name, false, def.NameRange, owner);

    // Two names that differ only in letter case, unless the later one is
    // warned about already.
    for (const TPascalNames::TClash& clash : names.Clashes()) {
      if (clash.Token) {
        const TTokenDef& def = G.Tokens[Ix(clash.Index)];
        if (!def.FirstOfName || listed(def.Name, true, named[Ix(clash.Index)], owner)) continue;
        const TTokenDef& other = G.Tokens[Ix(clash.Other)];
        TDiagnostic& d = Warn(TWarning::PascalName, def.NameRange, {def.Name, other.Name}, [](const TWords& n) {
          return "Object Pascal ignores letter case, so the generated code cannot tell token '" + std::string(n[0]) +
                 "' from token '" + std::string(n[1]) + "'; Free Pascal will refuse the output";
        });
        d.AddNote({other.NameRange, "token '" + std::string(other.Name) + "' is declared here"});
        suggest(d, true, def.Name);
        continue;
      }
      const TProductionDef& def = G.Productions[Ix(clash.Index)];
      if (listed(def.Name, false, false, owner) || (clash.OtherToken && !named[Ix(clash.Other)]) || duplicate(def))
        continue;
      TDiagnostic* d = nullptr;
      if (!clash.OtherToken) {
        const TProductionDef& other = G.Productions[Ix(clash.Other)];
        d = &Warn(TWarning::PascalName, def.NameRange, {def.Name, other.Name}, [](const TWords& n) {
          return "Object Pascal ignores letter case, so the generated parser would have two functions of one name, '" +
                 std::string(n[1]) + "' and '" + std::string(n[0]) + "'; Free Pascal will refuse the output";
        });
        d->AddNote({other.NameRange, "production '" + std::string(other.Name) + "' is defined here"});
      } else {
        const TTokenDef& other = G.Tokens[Ix(clash.Other)];
        d = &Warn(TWarning::PascalName, def.NameRange, {def.Name, other.Name}, [](const TWords& n) {
          return "Object Pascal ignores letter case, so inside the parser the function '" + std::string(n[0]) +
                 "' hides token '" + std::string(n[1]) + "', which the generated code names there; Free Pascal "
                 "will refuse the output";
        });
        d->AddNote({other.NameRange, "token '" + std::string(other.Name) + "' is declared here"});
      }
      suggest(*d, false, def.Name);
    }
  }

  void Production(std::int32_t p) {
    const TProductionDef& def = G.Productions[Ix(p)];
    if (On(TWarning::Unreachable) && p != 0 && def.FirstOfName && !F.ProductionReachable[Ix(p)] &&
        G.TokenByName(def.Name) < 0)
      Warn(TWarning::Unreachable, def.NameRange, {def.Name, G.Productions[0].Name}, [](const TWords& n) {
        return "production '" + std::string(n[0]) + "' is never used: the first production, '" + std::string(n[1]) +
               "', does not reach it";
      });
    if (On(TWarning::Nonterminating) && !F.ProductionTerminates[Ix(p)]) Nonterminating(p);
    if (On(TWarning::NodeCount) && !def.HandWritten) NodeCount(p);
    for (std::int32_t gi = def.FirstGroup; gi < def.EndGroup; ++gi) Group(gi);
    if (On(TWarning::PlusMeansOptional)) PlusGroups(p);
  }

  // Every '( ... )+': in this notation zero or one, not one or more.
  void PlusGroups(std::int32_t p) {
    const TProductionDef& def = G.Productions[Ix(p)];
    for (std::int32_t gi = def.FirstGroup; gi < def.EndGroup; ++gi) {
      const TGroup& group = G.Groups[Ix(gi)];
      if (group.Modifier != TGroup::TModifier::Plus) continue;
      TDiagnostic& d = Warn(TWarning::PlusMeansOptional, group.ModifierRange, {}, [](const TWords&) {
        return std::string("'( ... )+' means zero or one here, as '( ... )?' does: the generated parser takes this "
                           "group at most once");
      });
      d.AddNote({group.ModifierRange, "for zero or one, write '?': the generated parser is the same"});
      bool copiesCode = false;
      const std::string more = G.OneOrMore(gi, copiesCode);
      d.AddNote({group.Range, more.empty() || more.size() > 60 || more.find_first_of("\r\n") != std::string::npos
                                  ? "for one or more, write the group once and then as a loop: x ( x )*"
                                  : "for one or more, write the group once and then as a loop: " + more});
    }
  }

  void Nonterminating(std::int32_t p) {
    const TProductionDef& def = G.Productions[Ix(p)];
    const TSequence& body = G.BodyOf(def);
    // The first call of a production that never finishes, the production itself first.
    const TElement* blocking = nullptr;
    const std::int32_t end = p + 1 < Index(G.Productions.size()) ? G.BodyOf(G.Productions[Ix(p + 1)]).FirstElement
                                                                  : Index(G.Elements.size());
    for (std::int32_t e = body.FirstElement; e < end; ++e) {
      const TElement& el = G.Elements[Ix(e)];
      if (!el.IsCall() || F.ProductionTerminates[Ix(el.Production)]) continue;
      if (el.Production == p) {
        blocking = &el;
        break;
      }
      if (blocking == nullptr) blocking = &el;
    }
    // The names: the production's, then the call that never finishes.
    TWords names{def.Name, blocking != nullptr ? G.TextOf(*blocking) : std::string_view()};
    TDiagnostic::TMessageMaker says = [](const TWords& n) {
      return "production '" + std::string(n[0]) + "' can never finish";
    };
    if (blocking != nullptr && blocking->Production == p) {
      says = [](const TWords& n) {
        return "production '" + std::string(n[0]) + "' can never finish: every way through it needs '" +
               std::string(n[0]) + "' again";
      };
    } else if (blocking != nullptr) {
      says = [](const TWords& n) {
        return "production '" + std::string(n[0]) + "' can never finish: every way through it needs '" +
               std::string(n[1]) + "', which never finishes";
      };
    }
    TDiagnostic& d = Warn(TWarning::Nonterminating, def.NameRange, std::move(names), says);
    if (blocking != nullptr) d.AddNote({blocking->Range, "needed here"});
  }

  // The node variables the generated function uses, as the plan numbers
  // them for the writer.
  void NodeCount(std::int32_t p) {
    const TProductionDef& def = G.Productions[Ix(p)];
    const std::int64_t n = F.Plan.NodesUsed(p);
    if (n <= Options.NodesPerLeaf) return;
    Warn(TWarning::NodeCount, def.NameRange,
         {def.Name, std::to_string(n), std::to_string(Options.NodesPerLeaf), DeclaredNodes(Options.NodesPerLeaf)},
         [](const TWords& w) {
           const std::string needed(w[1]);
           return "the generated function '" + std::string(w[0]) + "' uses the node variables up to node" + needed +
                  ", but -n " + std::string(w[2]) + " declares only " + std::string(w[3]) +
                  ", so Free Pascal will not compile it; it needs -n " + needed + " or more";
         });
  }

  void Group(std::int32_t gi) {
    const TGroup& group = G.Groups[Ix(gi)];
    if (!group.WritesCase()) return;
    if (On(TWarning::FirstFirst)) FirstFirst(gi);
    if (On(TWarning::FirstFollow)) FirstFollow(gi);
    if (On(TWarning::EmptyLoop) && (group.IsLoop() || group.IsOptional())) EmptyLoop(gi);
    if (On(TWarning::MissingLabel)) MissingLabel(gi);
  }

  // Two alternatives of one case statement that can start with the same token.
  void FirstFirst(std::int32_t gi) {
    const TGroup& group = G.Groups[Ix(gi)];
    const std::string kind = GroupKind(group);
    // Each token's first alternative, for this group (Stamp tells).
    ++Stamp;
    std::vector<std::pair<std::int32_t, std::int32_t>> clashes;  // (earlier alternative, token)
    for (std::int32_t j = 0; j < group.AlternativeCount; ++j) {
      const std::int32_t sj = group.FirstAlternative + j;
      const std::int32_t dup = F.LabelDuplicate(sj);
      if (dup >= 0) {
        // Every token the label lists twice.
        TTokenList twice{dup};
        if (F.Plan.HasLabels()) twice = F.Plan.LabelDuplicates(sj);
        const std::string them = List(twice, " and ");
        TDiagnostic& d = Warn(TWarning::FirstFirst, G.Sequences[Ix(sj)].Range,
                              "the generated case label of this alternative lists " + them +
                                  " twice, which Free Pascal refuses (\"duplicate case label\"): two parts at its "
                                  "start can both begin with " + them);
        // The token found first, then the others.
        TTokenList tokens{dup};
        for (std::int32_t t : twice)
          if (t != dup) tokens.push_back(t);
        Example(d, group.Element, tokens);
      }
      clashes.clear();
      for (const TTokenSet starts : {F.SequenceFirst(sj), F.Label(sj)})
        for (std::int32_t t : starts) {
          if (t >= Index(OwnerStamp.size())) continue;
          if (OwnerStamp[Ix(t)] != Stamp) {
            OwnerStamp[Ix(t)] = Stamp;
            Owner[Ix(t)] = j;
          } else if (Owner[Ix(t)] != j) {
            clashes.emplace_back(Owner[Ix(t)], t);
          }
        }
      if (clashes.empty()) continue;
      // The earliest alternative it meets, with the tokens they share.
      std::sort(clashes.begin(), clashes.end());
      clashes.erase(std::unique(clashes.begin(), clashes.end()), clashes.end());
      {
        const std::int32_t i = clashes.front().first;
        TTokenList common;
        for (const auto& [alt, token] : clashes)
          if (alt == i) common.push_back(token);
        const std::int32_t si = group.FirstAlternative + i;
        // What the generated parser does on each of them: the tokens that
        // both labels list, that one of them lists, and that neither lists.
        TTokenList inBoth, onlyI, onlyJ, inNeither;
        for (std::int32_t t : common) {
          const bool inI = Has(F.Label(si), t), inJ = Has(F.Label(sj), t);
          (inI ? (inJ ? inBoth : onlyI) : (inJ ? onlyJ : inNeither)).push_back(t);
        }
        std::string message = "alternatives " + Ordinal(i) + " and " + Ordinal(j) + " of this " + kind +
                              " can both start with " + List(common, " and ");
        if (!inBoth.empty())
          message += "; the generated case statement lists " + List(inBoth, " and ") +
                     " in both labels, which Free Pascal refuses (\"duplicate case label\")";
        if (!onlyI.empty())
          message += "; on " + List(onlyI, " and ") + " the generated parser always takes alternative " + Ordinal(i) +
                     ", never alternative " + Ordinal(j);
        if (!onlyJ.empty())
          message += "; on " + List(onlyJ, " and ") + " the generated parser always takes alternative " + Ordinal(j) +
                     ", never alternative " + Ordinal(i);
        if (!inNeither.empty()) message += "; on " + List(inNeither, " and ") + " the generated parser takes neither";
        TDiagnostic& d = Warn(TWarning::FirstFirst, G.Sequences[Ix(sj)].Range, message);
        d.AddNote({G.Sequences[Ix(si)].Range,
                   "alternative " + Ordinal(i) + " can also start with " + List(common, " and ")});
        d.AddNote({group.Range, "to fix it, left-factor: move what the alternatives begin with in common "
                                "in front of the group, so that they differ in their first token"});
        Example(d, group.Element, common);
      }
    }
  }

  static std::string GroupKind(const TGroup& group) {
    switch (group.Modifier) {
      case TGroup::TModifier::Star: return "loop";
      case TGroup::TModifier::Optional: return "optional group";
      case TGroup::TModifier::Plus: return "'+' group";
      default: return "group";
    }
  }

  // A decision on a token that can also follow what is decided on.
  void FirstFollow(std::int32_t gi) {
    const TGroup& group = G.Groups[Ix(gi)];
    const TTokenSet follow = F.GroupFollow(gi);
    if (group.Modifier != TGroup::TModifier::None) {
      const TTokenList common = Intersection(F.GroupLabel(gi), follow);
      if (common.empty()) return;
      const std::int32_t t = common[0];
      // Every token of the finding, in both halves of its text and in the note.
      const std::string them = List(common, " and ");
      const bool several =
          std::count_if(common.begin(), common.end(), [&](std::int32_t c) { return c != F.EndOfInput; }) > 1;
      std::string message = "the " + GroupKind(group) + " always takes " + them + "; the " + them + " after it " +
                            (several ? "are" : "is") + " never reached";
      if (group.Modifier == TGroup::TModifier::Plus) message += " (the generated parser takes a '+' group at most once, like '?')";
      TDiagnostic& d = Warn(TWarning::FirstFollow, group.Range, message);
      TNote source;
      if (Places().FollowSource(gi, t, source)) d.AddNote(source);
      d.AddNote({group.Range, group.IsLoop() ? "on " + them +
                                                   " the generated parser goes round the loop again; the "
                                                   "grammar also allows leaving the loop there"
                                             : "on " + them + " the generated parser enters the " +
                                                   GroupKind(group) + "; the grammar also allows skipping it there"});
      d.AddNote({group.Range, "to fix it, make the end explicit: let what follows the " + GroupKind(group) +
                                  " begin with a token that cannot start it"});
      Example(d, group.Element, common);
      return;
    }
    // A plain group: its alternatives that can match nothing.
    for (std::int32_t a = 0; a < group.AlternativeCount; ++a) {
      const std::int32_t sa = group.FirstAlternative + a;
      if (!F.SequenceNullable[Ix(sa)]) continue;
      const TTokenList common = Intersection(F.Label(sa), follow);
      if (common.empty()) continue;
      const std::int32_t t = common[0];
      TDiagnostic& d = Warn(TWarning::FirstFollow, G.Sequences[Ix(sa)].Range,
                            "this alternative can match nothing, and the generated parser enters it on " +
                                List(common, " and ") + ", which can also follow the group");
      TNote source;
      if (Places().FollowSource(gi, t, source)) d.AddNote(source);
      Example(d, group.Element, common);
    }
  }

  void EmptyLoop(std::int32_t gi) {
    const TGroup& group = G.Groups[Ix(gi)];
    for (std::int32_t a = 0; a < group.AlternativeCount; ++a) {
      const std::int32_t sa = group.FirstAlternative + a;
      if (!F.SequenceNullable[Ix(sa)]) continue;
      // An optional group that can match nothing inside is the same slip:
      // the group's "?" adds nothing.
      TDiagnostic& d = Warn(TWarning::EmptyLoop, group.Range,
                            group.IsLoop()
                                ? "the body of this loop can match nothing, so the grammar allows any number of empty "
                                  "rounds; the generated parser goes round only on its label's tokens"
                                : "the contents of this optional group can match nothing already, so the group "
                                  "matches nothing in two ways; the generated parser enters it only on its label's "
                                  "tokens");
      d.AddNote({G.Sequences[Ix(sa)].Range, "this alternative can match nothing"});
      return;
    }
  }

  // Tokens the grammar lets an alternative start with that no label of the
  // case statement lists.
  void MissingLabel(std::int32_t gi) {
    const TGroup& group = G.Groups[Ix(gi)];
    const TTokenSet all = F.GroupLabel(gi);
    for (std::int32_t a = 0; a < group.AlternativeCount; ++a) {
      const std::int32_t sa = group.FirstAlternative + a;
      const TSequence& seq = G.Sequences[Ix(sa)];
      TTokenList missing;
      if (!Within(F.SequenceFirst(sa), all)) missing = Difference(Difference(F.SequenceFirst(sa), F.Label(sa)), all);
      bool skipped = false;
      if (group.Modifier == TGroup::TModifier::None && F.SequenceNullable[Ix(sa)]) {
        TTokenList after = Difference(F.GroupFollow(gi), all);
        after.erase(std::remove(after.begin(), after.end(), F.EndOfInput), after.end());
        if (!after.empty()) skipped = true;
        UnionInto(missing, after);
      }
      missing.erase(std::remove(missing.begin(), missing.end(), F.EndOfInput), missing.end());
      if (missing.empty()) continue;
      const std::int32_t t = missing[0];
      std::string consequence;
      const std::string them = missing.size() > 1 ? "them" : "it";
      switch (group.Modifier) {
        case TGroup::TModifier::Star: consequence = "the parser leaves the loop on " + them; break;
        case TGroup::TModifier::Optional:
        case TGroup::TModifier::Plus: consequence = "the parser skips the group on " + them; break;
        default: consequence = "the parser rejects " + them; break;
      }
      std::string message;
      if (skipped && Difference(F.SequenceFirst(sa), F.Label(sa)).empty()) {
        message = "this alternative can match nothing, but the generated parser enters it only on its label's "
                  "tokens, so " + List(missing) + ", which may follow the group here, " +
                  (missing.size() > 1 ? "are" : "is") + " rejected";
      } else {
        message = "the generated case label of this alternative does not list " + List(missing) +
                  ", which the grammar lets it start with; " + consequence;
      }
      TDiagnostic& d = Warn(TWarning::MissingLabel, seq.Range, message);
      // Why: the part that can match nothing where the label stops, followed
      // down through the calls and groups at the label's end.
      if (const TElement* stop = LabelStop(sa, t))
        d.AddNote({stop->Range, "this can match nothing, but the case label stops at it, so it lacks " + Spell(t) +
                                    "; to fix it, write what can be left out as an optional group '( ... )?' in its "
                                    "place"});
      Example(d, group.Element, missing);
    }
  }

  // The element that can match nothing at which the label of sequence si
  // stops collecting, on the way to the token t that it therefore lacks.
  const TElement* LabelStop(std::int32_t si, std::int32_t t) const {
    std::vector<std::uint8_t> entered(G.Productions.size(), 0);
    for (std::size_t steps = 0; steps <= G.Groups.size() + G.Productions.size(); ++steps) {
      const TSequence& seq = G.Sequences[Ix(si)];
      const TElement* stop = nullptr;
      for (std::int32_t i = 0; i < seq.ElementCount && stop == nullptr; ++i)
        if (StopsLabel(G, G.ElementAt(seq, i))) stop = &G.ElementAt(seq, i);
      if (stop == nullptr) return nullptr;
      if (F.Nullable(*stop)) return stop;
      if (stop->IsCall() && !entered[Ix(stop->Production)] && Has(F.First(G.Productions[Ix(stop->Production)]), t) &&
          !Has(F.GeneratedFirst(stop->Production), t)) {
        entered[Ix(stop->Production)] = 1;
        si = G.Productions[Ix(stop->Production)].Body;
        continue;
      }
      if (stop->IsGroup()) {
        const TGroup& group = G.Groups[Ix(stop->Group)];
        std::int32_t next = -1;
        for (std::int32_t a = 0; a < group.AlternativeCount && next < 0; ++a)
          if (Has(F.SequenceFirst(group.FirstAlternative + a), t) && !Has(F.Label(group.FirstAlternative + a), t))
            next = group.FirstAlternative + a;
        if (next >= 0) {
          si = next;
          continue;
        }
      }
      return nullptr;
    }
    return nullptr;
  }

  const TGrammar& G;
  const TGrammarFacts& F;
  const TAnalysisOptions& Options;
  TDiagnostics& Out;
  // Made when a finding first needs a place or an example: most grammars
  // need neither.
  std::unique_ptr<TPlaces> PlacesMade;
  TPlaces& Places() {
    if (!PlacesMade) PlacesMade = std::make_unique<TPlaces>(G, F);
    return *PlacesMade;
  }
  // The first alternative of each token in the group at hand, valid where
  // OwnerStamp holds the group's Stamp.
  std::vector<std::int32_t> Owner = std::vector<std::int32_t>(G.Tokens.size() + 1, -1);
  std::vector<std::uint64_t> OwnerStamp = std::vector<std::uint64_t>(G.Tokens.size() + 1, 0);
  std::uint64_t Stamp = 0;
};

// The ambiguity check's walk (CollectFirst) over a production's FIRST
// positions, looking for the second time it meets one token.
class TAmbiguityWalk {
public:
  TAmbiguityWalk(const TGrammar& grammar, std::int32_t token) : G(grammar), Token(token), Active(grammar.Productions.size(), 0) {}

  bool Run(std::int32_t production, TRange& where, std::int32_t& whereProduction) {
    Active[Ix(production)] = 1;
    Sequence(G.BodyOf(G.Productions[Ix(production)]));
    if (!Found) return false;
    // Where the two paths part.
    std::size_t k = 0;
    while (k < First.size() && k < Second.size() && First[k] == Second[k]) ++k;
    if (k >= First.size() || k >= Second.size()) return false;
    const TElement& a = G.Elements[Ix(First[k])];
    const TElement& b = G.Elements[Ix(Second[k])];
    const TElement* at;
    if (k > 0 && G.Elements[Ix(First[k - 1])].IsGroup() && SequenceOf(First[k]) != SequenceOf(Second[k]))
      at = &G.Elements[Ix(First[k - 1])];
    else
      at = a.IsGroup() ? &a : &b;
    where = at->Range;
    whereProduction = G.Sequences[Ix(SequenceOf(static_cast<std::int32_t>(at - G.Elements.data())))].Production;
    return true;
  }

private:
  std::int32_t SequenceOf(std::int32_t element) const {
    // Sequences hold their elements contiguously; find the one that holds it.
    for (const auto& [e, s] : Owners)
      if (e == element) return s;
    return -1;
  }

  void Sequence(const TSequence& s) {
    CheckStack();
    const auto si = static_cast<std::int32_t>(&s - G.Sequences.data());
    for (std::int32_t i = 0; i < s.ElementCount && !Found && Steps < 1000000; ++i, ++Steps) {
      const std::int32_t ei = s.FirstElement + i;
      const TElement& e = G.Elements[Ix(ei)];
      Path.push_back(ei);
      Owners.emplace_back(ei, si);
      if (e.Token == Token && e.IsToken()) {
        if (First.empty()) {
          First = Path;
        } else {
          Second = Path;
          Found = true;
        }
      } else if (e.IsCall() && !Active[Ix(e.Production)]) {
        Active[Ix(e.Production)] = 1;
        Sequence(G.BodyOf(G.Productions[Ix(e.Production)]));
        Active[Ix(e.Production)] = 0;
      } else if (e.IsGroup()) {
        const TGroup& group = G.Groups[Ix(e.Group)];
        for (std::int32_t a = 0; a < group.AlternativeCount && !Found; ++a) Sequence(G.Alternative(group, a));
      }
      if (!Found) Path.pop_back();
      if (StopsLabel(G, e)) break;
    }
  }

  const TGrammar& G;
  std::int32_t Token;
  std::vector<std::uint8_t> Active;
  std::vector<std::int32_t> Path, First, Second;
  std::vector<std::pair<std::int32_t, std::int32_t>> Owners;
  bool Found = false;
  std::size_t Steps = 0;
};

}  // namespace

void AnalyseGrammar(const TGrammar& grammar, const TGrammarFacts& facts, const TAnalysisOptions& options,
                    TDiagnostics& out) {
  if (options.Warnings.Empty()) return;
  const std::size_t before = out.size();
  TWarner(grammar, facts, options, out).Run(true, 0, grammar.Productions.size());
  SortFindings(out, before);
}

void AnalyseGrammarPart(const TGrammar& grammar, const TGrammarFacts& facts, const TAnalysisOptions& options,
                        TWarningsPart part, TDiagnostics& out) {
  if (options.Warnings.Empty()) return;
  const std::size_t half = grammar.Productions.size() / 2;
  if (part == TWarningsPart::First)
    TWarner(grammar, facts, options, out).Run(true, 0, half);
  else
    TWarner(grammar, facts, options, out).Run(false, half, grammar.Productions.size());
}

void SortFindings(TDiagnostics& out, std::size_t from) {
  const auto byPlace = [](const TDiagnostic& a, const TDiagnostic& b) { return a.Range.Begin < b.Range.Begin; };
  const auto begin = out.begin() + static_cast<std::ptrdiff_t>(from);
  if (!std::is_sorted(begin, out.end(), byPlace)) std::stable_sort(begin, out.end(), byPlace);
}

bool LocateAmbiguity(const TGrammar& grammar, std::int32_t production, std::int32_t token, TRange& where,
                     std::int32_t& whereProduction) {
  if (production < 0 || static_cast<std::size_t>(production) >= grammar.Productions.size() || token < 0) return false;
  return TAmbiguityWalk(grammar, token).Run(production, where, whereProduction);
}
