#include "Places.h"

#include <algorithm>
#include <limits>
#include <map>
#include <queue>
#include <utility>

#include "Memory.h"
#include "TokenSets.h"

using namespace analysis;

namespace {

constexpr std::int64_t Infinite = std::numeric_limits<std::int64_t>::max() / 4;
// The most tokens of a finding, and calls for each, that the search for an
// example looks at beyond the shortest input to the conflict.
constexpr std::size_t ShortestWayTokens = 4;
constexpr std::size_t ShortestWaySteps = 1024;

std::int64_t Add(std::int64_t a, std::int64_t b) { return std::min(Infinite, a + b); }

}  // namespace

class TPlaces::TImpl {
public:
  TImpl(const TGrammar& grammar, const TGrammarFacts& facts) : G(grammar), F(facts) {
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

TPlaces::TPlaces(const TGrammar& grammar, const TGrammarFacts& facts)
    : Impl(std::make_unique<TImpl>(grammar, facts)) {}

TPlaces::~TPlaces() = default;

bool TPlaces::FollowSource(std::int32_t group, std::int32_t t, TNote& note) const {
  return Impl->FollowSource(group, t, note);
}

bool TPlaces::PathTo(std::int32_t element, TTokenSet tokens, std::vector<std::string>& out, std::int32_t& token) {
  return Impl->PathTo(element, tokens, out, token);
}
