#include "GrammarFacts.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

#include "Memory.h"
#include "Stack.h"
#include "TokenSets.h"

using namespace analysis;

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
