#pragma once
// What the files of the analysis share: item numbers as indexes, the
// operations on sorted token sets, graphs over numbered items (the calls,
// the FIRST positions) in compressed form, and where a case label stops.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "Grammar.h"
#include "GrammarFacts.h"
#include "Memory.h"

namespace analysis {

using TEdges = std::vector<std::pair<std::int32_t, std::int32_t>>;

inline std::size_t Ix(std::int32_t i) { return static_cast<std::size_t>(i); }
inline std::int32_t Index(std::size_t n) { return static_cast<std::int32_t>(n); }

inline bool Has(TTokenSet s, std::int32_t t) { return std::binary_search(s.begin(), s.end(), t); }

// a ∪= b.
inline void UnionInto(TTokenList& a, TTokenSet b) {
  TTokenList out;
  out.reserve(a.size() + b.size());
  std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  a.swap(out);
}

inline TTokenList Intersection(TTokenSet a, TTokenSet b) {
  TTokenList out;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

inline TTokenList Difference(TTokenSet a, TTokenSet b) {
  TTokenList out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// Whether every token of a is in b.
inline bool Within(TTokenSet a, TTokenSet b) { return std::includes(b.begin(), b.end(), a.begin(), a.end()); }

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

// Whether the label of a case statement stops collecting at the element:
// anything but a group with a modifier.
inline bool StopsLabel(const TGrammar& g, const TElement& e) {
  return !(e.IsGroup() && g.Groups[Ix(e.Group)].Modifier != TGroup::TModifier::None);
}

}  // namespace analysis
