// Building the scanner's plan: the rules of the section, checked and
// resolved, become one NFA over the bytes of UTF-8, which subset
// construction turns into a DFA and Hopcroft's algorithm minimises.
//
//   resolve names   -> each rule's references, the end token, the errors
//   order the rules -> callees before callers (Tarjan), circles found
//   build the NFA   -> one fragment per rule; a reference copies the fragment
//   determinise     -> the DFA of all outcomes, and one per outcome alone
//   minimise        -> the plan's tables
//
// Note: outcome order. Outcomes are numbered in priority order: the literal
// tokens in the order of their declarations, then the rules (token rules,
// skip rules, comment openers) in the order of the text. A DFA state accepts
// the smallest outcome among those its NFA states accept, which is exactly
// the matching rule of LexPlan.h; Open uses the same order.
//
// Note: open tokens. Open(state) is the smallest outcome that is a token
// rule (not a literal token, skip or comment) and that could still complete
// from state: some NFA state of its pattern in the DFA state has a path to
// its accepting state. The start state's Open is -1 (it is kept apart from
// every other state when minimising, so no other state shares it). Literal
// tokens are left out: the scanner's message names the token's literal ("the
// string opened at 3:5 is not closed"), which reads well only for tokens
// that have a rule.
#include "LexPlan.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "Unicode.h"

namespace {

using std::int32_t;
using std::size_t;
using std::uint8_t;

constexpr size_t Ix(int32_t i) { return static_cast<size_t>(i); }
constexpr int32_t I32(size_t i) { return static_cast<int32_t>(i); }

// Beyond these sizes the section is refused: a repetition such as x{100000}
// inside another would otherwise take all memory.
constexpr size_t MaxNfaStates = size_t{1} << 21;
constexpr size_t MaxDfaStates = size_t{1} << 15;

// ---------------------------------------------------------------------------
// The NFA: Thompson's construction over bytes.

// A transition on the bytes Lo to Hi.
struct TByteEdge {
  uint8_t Lo = 0, Hi = 0;
  int32_t Out = -1;
};

// A state has byte transitions (Edges [EdgeFirst, EdgeFirst + EdgeCount) of
// the NFA) or up to two empty ones. A class's first byte takes one state
// with an edge per byte sequence, so that a subset holds one state for it,
// not hundreds.
struct TNfaState {
  int32_t Eps1 = -1;
  int32_t Eps2 = -1;
  int32_t Accept = -1;  // the outcome that a match ending here yields
  int32_t EdgeFirst = 0;
  int32_t EdgeCount = 0;
  bool HasByte() const { return EdgeCount > 0; }
};

// A piece of automaton: its states are a contiguous range of the NFA, every
// transition inside it stays inside it, and End is an empty state whose Eps1
// is still to be joined to what follows.
struct TFragment {
  int32_t Start = -1;
  int32_t End = -1;
};

class TNfa {
public:
  std::vector<TNfaState> States;
  std::vector<TByteEdge> Edges;

  int32_t Size() const { return I32(States.size()); }
  std::span<const TByteEdge> EdgesOf(const TNfaState& st) const {
    return std::span(Edges).subspan(Ix(st.EdgeFirst), Ix(st.EdgeCount));
  }
  bool Full(size_t more = 0) const { return States.size() + more > MaxNfaStates; }

  int32_t Add() {
    States.emplace_back();
    return Size() - 1;
  }
  int32_t AddByte(uint8_t lo, uint8_t hi, int32_t out) {
    const TByteEdge edge{lo, hi, out};
    return AddEdges(std::span(&edge, 1));
  }
  int32_t AddEdges(std::span<const TByteEdge> edges) {
    const int32_t s = Add();
    TNfaState& st = States[Ix(s)];
    st.EdgeFirst = I32(Edges.size());
    st.EdgeCount = I32(edges.size());
    Edges.insert(Edges.end(), edges.begin(), edges.end());
    return s;
  }
  int32_t AddSplit(int32_t a, int32_t b) {
    const int32_t s = Add();
    States[Ix(s)].Eps1 = a;
    States[Ix(s)].Eps2 = b;
    return s;
  }
  void Join(int32_t end, int32_t next) { States[Ix(end)].Eps1 = next; }

  // The empty text.
  TFragment Empty() {
    const int32_t s = Add();
    return {s, s};
  }
  // No text at all.
  TFragment Nothing() {
    const int32_t start = Add();
    return {start, Add()};
  }

  // Exactly these bytes.
  TFragment Bytes(std::string_view bytes) {
    // Built back to front, so that each byte state knows its successor.
    const int32_t end = Add();
    int32_t next = end;
    for (size_t i = bytes.size(); i-- > 0;) {
      const auto b = static_cast<uint8_t>(bytes[i]);
      next = AddByte(b, b, next);
    }
    return {next, end};
  }

  // One code point of ranges (sorted, disjoint), as the UTF-8 byte sequences
  // that encode them. The sequences share their suffixes: the last byte
  // ranges of all three- and four-byte forms of a category are few, so
  // \p{L} takes a few hundred states, not thousands.
  TFragment Class(std::span<const TCodeRange> ranges) {
    const int32_t end = Add();
    std::unordered_map<std::uint64_t, int32_t> shared;
    std::vector<TByteEdge> firsts;
    ForEachUtf8Sequence(ranges, [&](const uint8_t* lo, const uint8_t* hi, size_t n) {
      int32_t next = end;
      for (size_t i = n; i-- > 1;) {
        const std::uint64_t key = (std::uint64_t{lo[i]} << 40) | (std::uint64_t{hi[i]} << 32) | static_cast<std::uint32_t>(next);
        auto [it, added] = shared.try_emplace(key, -1);
        if (added) it->second = AddByte(lo[i], hi[i], next);
        next = it->second;
      }
      firsts.push_back({lo[0], hi[0], next});
    });
    return {AddEdges(firsts), end};
  }

  // A state that leads to each of starts by empty transitions.
  int32_t Alternatives(const std::vector<int32_t>& starts) {
    int32_t next = starts.back();
    for (size_t i = starts.size() - 1; i-- > 0;) next = AddSplit(starts[i], next);
    return next;
  }

  // A copy of the fragment f, whose states are [first, last).
  TFragment Clone(int32_t first, int32_t last, TFragment f) {
    const int32_t offset = Size() - first;
    const auto move = [offset](int32_t s) { return s < 0 ? s : s + offset; };
    for (int32_t s = first; s < last; ++s) {
      TNfaState st = States[Ix(s)];
      const int32_t edges = I32(Edges.size());
      for (int32_t e = st.EdgeFirst; e < st.EdgeFirst + st.EdgeCount; ++e) {
        TByteEdge edge = Edges[Ix(e)];
        edge.Out = move(edge.Out);
        Edges.push_back(edge);
      }
      st.EdgeFirst = edges;
      st.Eps1 = move(st.Eps1);
      st.Eps2 = move(st.Eps2);
      st.Accept = -1;
      States.push_back(st);
    }
    return {move(f.Start), move(f.End)};
  }

private:
  // Calls emit(lo, hi, n) for the byte-range sequences (n bytes each) that
  // together encode exactly the code points of ranges, surrogates left out.
  // Each range is split where the length of its UTF-8 form changes, then
  // until all but its first byte cover whole continuation ranges.
  template <typename Emit>
  static void ForEachUtf8Sequence(std::span<const TCodeRange> ranges, Emit emit) {
    // Surrogates cut out; then the ranges on a stack, the first on top.
    std::vector<TCodeRange> clean;
    for (const TCodeRange& r : ranges) {
      const char32_t last = std::min(r.Last, MaxCodePoint);
      if (r.First > last) continue;
      if (last < 0xD800 || r.First > 0xDFFF) {
        clean.push_back({r.First, last});
        continue;
      }
      if (r.First < 0xD800) clean.push_back({r.First, 0xD7FF});
      if (last > 0xDFFF) clean.push_back({0xE000, last});
    }
    std::vector<TCodeRange> stack(clean.rbegin(), clean.rend());
    while (!stack.empty()) {
      TCodeRange r = stack.back();
      stack.pop_back();
      bool split = false;
      for (char32_t max : {char32_t{0x7F}, char32_t{0x7FF}, char32_t{0xFFFF}}) {
        if (r.First <= max && max < r.Last) {
          stack.push_back({max + 1, r.Last});
          stack.push_back({r.First, max});
          split = true;
          break;
        }
      }
      if (split) continue;
      for (int i = 1; i < 4 && !split; ++i) {
        const char32_t m = (char32_t{1} << (6 * i)) - 1;
        if ((r.First & ~m) != (r.Last & ~m)) {
          if ((r.First & m) != 0) {
            stack.push_back({(r.First | m) + 1, r.Last});
            stack.push_back({r.First, r.First | m});
            split = true;
          } else if ((r.Last & m) != m) {
            stack.push_back({r.Last & ~m, r.Last});
            stack.push_back({r.First, (r.Last & ~m) - 1});
            split = true;
          }
        }
      }
      if (split) continue;
      std::string a, b;
      AppendUtf8(a, r.First);
      AppendUtf8(b, r.Last);
      uint8_t lo[4], hi[4];
      for (size_t i = 0; i < a.size(); ++i) {
        lo[i] = static_cast<uint8_t>(a[i]);
        hi[i] = static_cast<uint8_t>(b[i]);
      }
      emit(lo, hi, a.size());
    }
  }
};

// ---------------------------------------------------------------------------
// Subset construction.

struct TKeyHash {
  size_t operator()(const std::vector<int32_t>& v) const {
    std::uint64_t h = 1469598103934665603ull;
    for (int32_t x : v) h = (h ^ static_cast<std::uint32_t>(x)) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

// A DFA as subset construction makes it: each state is the set of NFA states
// it stands for (only those with a byte transition or an outcome, sorted),
// and its transitions (-1 for none), one per byte class: bytes that no
// edge of the NFA tells apart share a class, so a row is a few dozen
// entries, not 256.
struct TRawDfa {
  std::vector<std::vector<int32_t>> Sets;
  std::vector<int32_t> Table;
  std::array<uint8_t, 256> ClassOf{};
  size_t Classes = 0;
  bool TooLarge = false;
  int32_t Size() const { return I32(Sets.size()); }
  int32_t Next(int32_t d, int b) const { return Table[Ix(d) * Classes + ClassOf[Ix(b)]]; }
};

class TDeterminiser {
public:
  explicit TDeterminiser(const TNfa& nfa) : Nfa(nfa), Stamp(nfa.States.size(), 0) {
    // The byte classes: a new class starts at each edge's first byte and
    // after its last.
    std::array<bool, 257> starts{};
    starts[0] = true;
    for (const TByteEdge& e : Nfa.Edges) {
      starts[e.Lo] = true;
      starts[Ix(e.Hi) + 1] = true;
    }
    int c = -1;
    for (size_t b = 0; b < 256; ++b) {
      if (starts[b]) {
        ++c;
        First.push_back(static_cast<uint8_t>(b));
      }
      ClassOf[b] = static_cast<uint8_t>(c);
    }
  }

  TRawDfa Run(int32_t start) {
    TRawDfa dfa;
    dfa.ClassOf = ClassOf;
    dfa.Classes = First.size();
    const size_t k = dfa.Classes;
    std::unordered_map<std::vector<int32_t>, int32_t, TKeyHash> index;
    const auto intern = [&](std::vector<int32_t> set) -> int32_t {
      auto [it, added] = index.try_emplace(std::move(set), dfa.Size());
      if (added) {
        if (Ix(dfa.Size()) >= MaxDfaStates) {
          dfa.TooLarge = true;
          index.erase(it);
          return -1;
        }
        dfa.Sets.push_back(it->first);
      }
      return it->second;
    };
    intern(Closure({start}));
    std::vector<std::vector<int32_t>> buckets(k);
    for (int32_t d = 0; d < dfa.Size() && !dfa.TooLarge; ++d) {
      for (auto& b : buckets) b.clear();
      for (int32_t s : dfa.Sets[Ix(d)]) {
        const TNfaState& st = Nfa.States[Ix(s)];
        for (const TByteEdge& e : Nfa.EdgesOf(st))
          for (size_t c = ClassOf[e.Lo]; c <= ClassOf[e.Hi]; ++c) buckets[c].push_back(e.Out);
      }
      dfa.Table.resize(dfa.Table.size() + k, -1);
      int32_t previous = -1;
      for (size_t c = 0; c < k && !dfa.TooLarge; ++c) {
        int32_t target = -1;
        if (c > 0 && buckets[c] == buckets[c - 1]) {
          target = previous;
        } else if (!buckets[c].empty()) {
          target = intern(Closure(buckets[c]));
        }
        dfa.Table[Ix(d) * k + c] = target;
        previous = target;
      }
    }
    if (dfa.TooLarge) dfa.Table.resize(Ix(dfa.Size()) * k, -1);
    return dfa;
  }

private:
  // The states reachable from seeds by empty transitions that have a byte
  // transition or an outcome, sorted.
  std::vector<int32_t> Closure(const std::vector<int32_t>& seeds) {
    if (++Round == 0) {
      std::fill(Stamp.begin(), Stamp.end(), 0);
      Round = 1;
    }
    std::vector<int32_t> result;
    Stack.assign(seeds.begin(), seeds.end());
    while (!Stack.empty()) {
      const int32_t s = Stack.back();
      Stack.pop_back();
      if (Stamp[Ix(s)] == Round) continue;
      Stamp[Ix(s)] = Round;
      const TNfaState& st = Nfa.States[Ix(s)];
      if (st.HasByte() || st.Accept >= 0) result.push_back(s);
      if (st.Eps2 >= 0) Stack.push_back(st.Eps2);
      if (st.Eps1 >= 0) Stack.push_back(st.Eps1);
    }
    std::sort(result.begin(), result.end());
    return result;
  }

  const TNfa& Nfa;
  std::array<uint8_t, 256> ClassOf{};
  std::vector<uint8_t> First;  // per class, its first byte
  std::vector<std::uint32_t> Stamp;
  std::uint32_t Round = 0;
  std::vector<int32_t> Stack;
};

// ---------------------------------------------------------------------------
// Minimisation.

// The coarsest partition of the DFA's states (with a dead state for the
// missing transitions) that separates states of different classes (initial)
// and is stable under every byte: Hopcroft's algorithm, over the raw DFA's
// byte classes. Returns each state's block;
// the dead state is the last state.
std::vector<int32_t> Minimise(const TRawDfa& raw, const std::vector<int32_t>& initial) {
  const int32_t n = raw.Size();
  const int32_t total = n + 1;  // with the dead state
  const auto next = [&](int32_t s, int b) -> int32_t {
    if (s == n) return n;
    const int32_t t = raw.Next(s, b);
    return t < 0 ? n : t;
  };
  // A byte of each of the raw DFA's byte classes.
  std::vector<int> representative;
  for (int b = 0; b < 256; ++b)
    if (raw.ClassOf[Ix(b)] == representative.size()) representative.push_back(b);
  const size_t k = representative.size();
  // The inverse transitions, per (target, class).
  std::vector<int32_t> inverseStart(Ix(total) * k + 1, 0), inverse(Ix(total) * k);
  for (int32_t s = 0; s < total; ++s)
    for (size_t c = 0; c < k; ++c) ++inverseStart[Ix(next(s, representative[c])) * k + c + 1];
  for (size_t i = 1; i < inverseStart.size(); ++i) inverseStart[i] += inverseStart[i - 1];
  {
    std::vector<int32_t> fill(inverseStart.begin(), inverseStart.end() - 1);
    for (int32_t s = 0; s < total; ++s)
      for (size_t c = 0; c < k; ++c) inverse[Ix(fill[Ix(next(s, representative[c])) * k + c]++)] = s;
  }
  // The refinable partition: each block is a range of elems; a block's
  // marked states sit at the front of its range, up to mid.
  std::vector<int32_t> elems(Ix(total)), loc(Ix(total)), block(Ix(total));
  std::vector<int32_t> first, end, mid;
  {
    std::vector<int32_t> order(Ix(total));
    for (int32_t s = 0; s < total; ++s) order[Ix(s)] = s;
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return initial[Ix(a)] < initial[Ix(b)]; });
    for (int32_t i = 0; i < total; ++i) {
      const int32_t s = order[Ix(i)];
      if (i == 0 || initial[Ix(s)] != initial[Ix(order[Ix(i - 1)])]) {
        first.push_back(i);
        end.push_back(i);
        mid.push_back(i);
      }
      elems[Ix(i)] = s;
      loc[Ix(s)] = i;
      block[Ix(s)] = I32(first.size()) - 1;
      end.back() = i + 1;
    }
  }
  std::vector<int32_t> work;
  for (int32_t b = 0; b < I32(first.size()); ++b) work.push_back(b);
  std::vector<int32_t> splitter, touched;
  while (!work.empty()) {
    const int32_t w = work.back();
    work.pop_back();
    splitter.assign(elems.begin() + first[Ix(w)], elems.begin() + end[Ix(w)]);
    for (size_t c = 0; c < k; ++c) {
      touched.clear();
      for (int32_t t : splitter) {
        for (int32_t i = inverseStart[Ix(t) * k + c]; i < inverseStart[Ix(t) * k + c + 1]; ++i) {
          const int32_t s = inverse[Ix(i)];
          const int32_t b = block[Ix(s)];
          if (loc[Ix(s)] < mid[Ix(b)]) continue;  // marked already
          if (mid[Ix(b)] == first[Ix(b)]) touched.push_back(b);
          const int32_t other = elems[Ix(mid[Ix(b)])];
          std::swap(elems[Ix(loc[Ix(s)])], elems[Ix(mid[Ix(b)])]);
          loc[Ix(other)] = loc[Ix(s)];
          loc[Ix(s)] = mid[Ix(b)];
          ++mid[Ix(b)];
        }
      }
      for (int32_t b : touched) {
        if (mid[Ix(b)] == end[Ix(b)]) {
          mid[Ix(b)] = first[Ix(b)];
          continue;
        }
        // The smaller part becomes the new block and goes on the work list
        // (see Hopcroft: whether or not b is there, the smaller part is enough).
        const int32_t nb = I32(first.size());
        const bool markedSmaller = mid[Ix(b)] - first[Ix(b)] <= end[Ix(b)] - mid[Ix(b)];
        if (markedSmaller) {
          first.push_back(first[Ix(b)]);
          end.push_back(mid[Ix(b)]);
          first[Ix(b)] = mid[Ix(b)];
        } else {
          first.push_back(mid[Ix(b)]);
          end.push_back(end[Ix(b)]);
          end[Ix(b)] = mid[Ix(b)];
        }
        mid.push_back(first.back());
        mid[Ix(b)] = first[Ix(b)];
        for (int32_t i = first.back(); i < end.back(); ++i) block[Ix(elems[Ix(i)])] = nb;
        work.push_back(nb);
      }
    }
  }
  return block;
}

}  // namespace

// ---------------------------------------------------------------------------
// The patterns of the outcomes, each alone, for ShortestText and Trap.

struct TLexPlan::TPatterns {
  struct TEdge {
    uint8_t Lo = 0, Hi = 0;
    int32_t Target = 0;
  };
  // A trimmed DFA: every state lies on the way to an accepting one; state 0
  // is the start, and there are no states when the pattern matches nothing.
  struct TAutomaton {
    std::vector<int32_t> EdgeStart{0};  // per state, into Edges; one more at the end
    std::vector<TEdge> Edges;           // per state, by Lo
    std::vector<uint8_t> Accepting;
    int32_t Size() const { return I32(Accepting.size()); }
    // The state after byte b, or -1.
    int32_t Next(int32_t s, uint8_t b) const {
      for (int32_t i = EdgeStart[Ix(s)]; i < EdgeStart[Ix(s) + 1]; ++i)
        if (Edges[Ix(i)].Lo <= b && b <= Edges[Ix(i)].Hi) return Edges[Ix(i)].Target;
      return -1;
    }
  };
  std::vector<TAutomaton> Of;
  // The whole DFA breadth first from its start, each state reached by its
  // shortest text (Parent and Byte give it backwards, Depth its length), and
  // per outcome the states that accept it, in that order: the texts a of
  // Trap, which depend on no pair of tokens.
  std::vector<int32_t> Parent, Depth;
  std::vector<uint8_t> Byte;
  std::vector<std::vector<int32_t>> Accepting;
};

namespace {

// Fills the breadth-first index of the whole DFA (TPatterns::Parent, ...).
void IndexShortestTexts(const TLexPlan& plan, TLexPlan::TPatterns& into) {
  const int32_t n = plan.StateCount();
  into.Parent.assign(Ix(n), -1);
  into.Depth.assign(Ix(n), 0);
  into.Byte.assign(Ix(n), 0);
  into.Accepting.assign(plan.Outcomes.size(), {});
  std::vector<int32_t> order{0};
  into.Parent[0] = 0;
  for (size_t q = 0; q < order.size(); ++q) {
    const int32_t from = order[q];
    for (int b = 0; b < 256; ++b) {
      const int32_t t = plan.Next(from, static_cast<uint8_t>(b));
      if (t < 0 || into.Parent[Ix(t)] >= 0) continue;
      into.Parent[Ix(t)] = from;
      into.Byte[Ix(t)] = static_cast<uint8_t>(b);
      into.Depth[Ix(t)] = into.Depth[Ix(from)] + 1;
      order.push_back(t);
    }
  }
  for (int32_t d : order)
    if (plan.Accept(d) >= 0) into.Accepting[Ix(plan.Accept(d))].push_back(d);
}

// The pattern of raw (whose accepting states accepting tells), trimmed.
TLexPlan::TPatterns::TAutomaton Trimmed(const TRawDfa& raw, const std::vector<uint8_t>& accepting) {
  TLexPlan::TPatterns::TAutomaton a;
  const int32_t n = raw.Size();
  // Live: a state from which an accepting state can be reached.
  std::vector<std::vector<int32_t>> from(Ix(n));
  for (int32_t s = 0; s < n; ++s)
    for (int b = 0; b < 256; ++b) {
      const int32_t t = raw.Next(s, b);
      if (t >= 0 && (from[Ix(t)].empty() || from[Ix(t)].back() != s)) from[Ix(t)].push_back(s);
    }
  std::vector<uint8_t> live(Ix(n), 0);
  std::vector<int32_t> stack;
  for (int32_t s = 0; s < n; ++s)
    if (accepting[Ix(s)]) {
      live[Ix(s)] = 1;
      stack.push_back(s);
    }
  while (!stack.empty()) {
    const int32_t t = stack.back();
    stack.pop_back();
    for (int32_t s : from[Ix(t)])
      if (!live[Ix(s)]) {
        live[Ix(s)] = 1;
        stack.push_back(s);
      }
  }
  if (n == 0 || !live[0]) return a;
  std::vector<int32_t> number(Ix(n), -1);
  int32_t count = 0;
  for (int32_t s = 0; s < n; ++s)
    if (live[Ix(s)]) number[Ix(s)] = count++;
  for (int32_t s = 0; s < n; ++s) {
    if (!live[Ix(s)]) continue;
    a.Accepting.push_back(accepting[Ix(s)]);
    for (int b = 0; b < 256; ++b) {
      const int32_t t = raw.Next(s, b);
      const int32_t target = t >= 0 ? number[Ix(t)] : -1;
      if (target < 0) continue;
      if (a.Edges.size() > Ix(a.EdgeStart.back()) && a.Edges.back().Target == target && a.Edges.back().Hi + 1 == b) {
        a.Edges.back().Hi = static_cast<uint8_t>(b);
      } else {
        a.Edges.push_back({static_cast<uint8_t>(b), static_cast<uint8_t>(b), target});
      }
    }
    a.EdgeStart.push_back(I32(a.Edges.size()));
  }
  return a;
}

// ---------------------------------------------------------------------------
// The builder.

bool IsAsciiLetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

class TBuilder {
public:
  TBuilder(const TLexModel& model, std::span<const TLexTokenInput> tokens) : Model(model), Tokens(tokens) {}

  std::unique_ptr<TLexPlan> Build();

private:
  enum class TRuleRole : uint8_t { Fragment, Token, End, Skip, Comment, Duplicate };
  struct TRuleInfo {
    TRuleRole Role = TRuleRole::Fragment;
    int32_t Token = -1;             // for Token and End: the token's declaration
    std::vector<int32_t> Refs;      // the rules its names refer to, one per Name node
    std::vector<int32_t> RefNodes;  // the Name nodes, alike
    bool Broken = false;            // an error of its own, or of a rule it uses
    bool Built = false;
    TFragment Fragment;
    int32_t First = 0, Last = 0;  // the fragment's states
  };

  void Error(TRange where, std::string message) {
    TDiagnostic d;
    d.Severity = TSeverity::Error;
    d.Range = where;
    d.HasRange = true;
    d.SetMessage(std::move(message));
    Plan->Errors.push_back(std::move(d));
  }

  void ResolveNames();
  void CheckEndTokens();
  std::vector<int32_t> OrderRules();
  bool BuildRule(int32_t r);
  bool Nullable(const TRuleInfo& rule) const;
  std::optional<TFragment> BuildExpression(int32_t root);
  TFragment Literal(std::string_view literal, bool ignoreCase);
  void MakeOutcomes();
  void MakeAutomaton();

  const TLexModel& Model;
  std::span<const TLexTokenInput> Tokens;
  std::unique_ptr<TLexPlan> Plan = std::make_unique<TLexPlan>();
  std::unordered_map<std::string_view, int32_t> TokenByName;  // first declaration
  std::unordered_map<std::string_view, int32_t> RuleByName;   // first rule
  std::vector<TRuleInfo> Rules;
  TNfa Nfa;
  std::vector<TFragment> OutcomeFragments;
  std::vector<uint8_t> TokenRuleOutcome;  // per outcome: a token with a rule
};

void TBuilder::ResolveNames() {
  Rules.resize(Model.Rules.size());
  for (int32_t i = 0; i < I32(Tokens.size()); ++i) TokenByName.try_emplace(Tokens[Ix(i)].Name, i);
  for (int32_t r = 0; r < I32(Model.Rules.size()); ++r) {
    const TLexRule& rule = Model.Rules[Ix(r)];
    TRuleInfo& info = Rules[Ix(r)];
    if (rule.Kind == TLexRule::TKind::Nested || rule.Kind == TLexRule::TKind::Block) {
      info.Role = TRuleRole::Comment;
      if (rule.Open.empty()) {
        Error(rule.OpenRange, "the comment's opening text is empty; the scanner would not move");
        info.Broken = true;
      }
      continue;
    }
    if (rule.Kind == TLexRule::TKind::Skip) {
      info.Role = TRuleRole::Skip;
    } else {
      auto [it, added] = RuleByName.try_emplace(rule.Name, r);
      if (!added) {
        info.Role = TRuleRole::Duplicate;
        info.Broken = true;
        Error(rule.NameRange, "rule " + Quoted(rule.Name) + " is given twice; join the two with '|'");
        continue;
      }
      const auto token = TokenByName.find(rule.Name);
      info.Token = token == TokenByName.end() ? -1 : token->second;
      const bool isEnd = rule.Expression >= 0 && Model.Node(rule.Expression).Kind == TLexNode::TKind::End;
      if (isEnd) {
        info.Role = TRuleRole::End;
        if (info.Token < 0) {
          info.Broken = true;
          Error(rule.NameRange, Quoted(rule.Name) + " is no token, so it cannot be the end token; declare it in the tokens section");
        }
        continue;
      }
      info.Role = info.Token >= 0 ? TRuleRole::Token : TRuleRole::Fragment;
    }
    if (rule.Expression < 0) info.Broken = true;
  }
  // The names and 'end's inside each expression.
  std::vector<int32_t> stack;
  for (int32_t r = 0; r < I32(Model.Rules.size()); ++r) {
    const TLexRule& rule = Model.Rules[Ix(r)];
    TRuleInfo& info = Rules[Ix(r)];
    if (info.Role != TRuleRole::Token && info.Role != TRuleRole::Fragment && info.Role != TRuleRole::Skip) continue;
    if (rule.Expression < 0) continue;
    stack.assign(1, rule.Expression);
    while (!stack.empty()) {
      const TLexNode& n = Model.Node(stack.back());
      stack.pop_back();
      switch (n.Kind) {
        case TLexNode::TKind::End:
          info.Broken = true;
          Error(n.Range, "'end' stands only alone, as the whole rule of the end token: 'NAME = end ;'");
          break;
        case TLexNode::TKind::Name: {
          const auto target = RuleByName.find(n.Name);
          if (target != RuleByName.end()) {
            if (Rules[Ix(target->second)].Role == TRuleRole::End) {
              info.Broken = true;
              Error(n.Range, Quoted(n.Name) + " is the end of the input; it cannot be used inside a rule");
            } else {
              info.Refs.push_back(target->second);
              info.RefNodes.push_back(I32(&n - Model.Nodes.data()));
            }
          } else if (!TokenByName.contains(n.Name)) {
            info.Broken = true;
            Error(n.Range, Quoted(n.Name) + " names no token and no rule; declare the token or give it a rule");
          }
          break;
        }
        case TLexNode::TKind::Choice:
        case TLexNode::TKind::Concat:
          for (int32_t i = n.Count; i-- > 0;) stack.push_back(Model.Child(n, i));
          break;
        case TLexNode::TKind::Repeat: stack.push_back(Model.Children[Ix(n.First)]); break;
        case TLexNode::TKind::Text:
        case TLexNode::TKind::Class: break;
      }
    }
  }
}

void TBuilder::CheckEndTokens() {
  int32_t endRule = -1;
  for (int32_t r = 0; r < I32(Rules.size()); ++r) {
    if (Rules[Ix(r)].Role != TRuleRole::End || Rules[Ix(r)].Broken) continue;
    const TLexRule& rule = Model.Rules[Ix(r)];
    if (endRule < 0) {
      endRule = r;
      Plan->EndToken = Tokens[Ix(Rules[Ix(r)].Token)].Code;
    } else {
      Error(rule.NameRange, Quoted(rule.Name) + " is a second end token after " + Quoted(Model.Rules[Ix(endRule)].Name) +
                                "; keep one 'NAME = end ;'");
    }
  }
  if (endRule < 0)
    Error(Model.Keyword, "the scanner has no end token; give one token the rule 'NAME = end ;'");
}

// The named rules in an order where each comes after the rules it uses
// (Tarjan's strongly connected components, with an explicit stack); rules
// that refer to each other in a circle are reported and marked broken.
std::vector<int32_t> TBuilder::OrderRules() {
  const int32_t n = I32(Rules.size());
  std::vector<int32_t> index(Ix(n), -1), low(Ix(n), 0), order;
  std::vector<uint8_t> onStack(Ix(n), 0);
  std::vector<int32_t> sccStack;
  struct TFrame {
    int32_t Rule;
    size_t Next;
  };
  std::vector<TFrame> frames;
  int32_t counter = 0;
  const auto named = [this](int32_t r) {
    return Rules[Ix(r)].Role == TRuleRole::Token || Rules[Ix(r)].Role == TRuleRole::Fragment;
  };
  std::vector<int32_t> component;
  for (int32_t root = 0; root < n; ++root) {
    if (!named(root) || index[Ix(root)] >= 0) continue;
    frames.push_back({root, 0});
    while (!frames.empty()) {
      TFrame& f = frames.back();
      const int32_t v = f.Rule;
      if (f.Next == 0 && index[Ix(v)] < 0) {
        index[Ix(v)] = low[Ix(v)] = counter++;
        sccStack.push_back(v);
        onStack[Ix(v)] = 1;
      }
      const auto& refs = Rules[Ix(v)].Refs;
      if (f.Next < refs.size()) {
        const int32_t w = refs[f.Next++];
        if (index[Ix(w)] < 0) {
          frames.push_back({w, 0});
        } else if (onStack[Ix(w)]) {
          low[Ix(v)] = std::min(low[Ix(v)], index[Ix(w)]);
        }
        continue;
      }
      frames.pop_back();
      if (!frames.empty()) low[Ix(frames.back().Rule)] = std::min(low[Ix(frames.back().Rule)], low[Ix(v)]);
      if (low[Ix(v)] != index[Ix(v)]) continue;
      component.clear();
      int32_t w = -1;
      do {
        w = sccStack.back();
        sccStack.pop_back();
        onStack[Ix(w)] = 0;
        component.push_back(w);
      } while (w != v);
      const bool selfLoop = std::find(Rules[Ix(v)].Refs.begin(), Rules[Ix(v)].Refs.end(), v) != Rules[Ix(v)].Refs.end();
      if (component.size() == 1 && !selfLoop) {
        order.push_back(v);
        continue;
      }
      // A circle: the shortest one through the component's first rule in
      // the text, found by a search inside the component, reported at the
      // name where it starts.
      for (int32_t r : component) Rules[Ix(r)].Broken = true;
      const int32_t start = *std::min_element(component.begin(), component.end());
      std::unordered_map<int32_t, int32_t> parent;  // rule -> the rule before it on the way
      std::vector<int32_t> queue{start};
      int32_t last = -1;
      for (size_t q = 0; q < queue.size() && last < 0; ++q) {
        for (int32_t t : Rules[Ix(queue[q])].Refs) {
          if (t == start) {
            last = queue[q];
            break;
          }
          if (std::find(component.begin(), component.end(), t) == component.end() || parent.contains(t)) continue;
          parent[t] = queue[q];
          queue.push_back(t);
        }
      }
      std::vector<int32_t> circle{start};
      for (int32_t r = last; r != start; r = parent[r]) circle.push_back(r);
      std::reverse(circle.begin() + 1, circle.end());
      const int32_t second = circle.size() > 1 ? circle[1] : start;
      const TRuleInfo& first = Rules[Ix(start)];
      TRange where = Model.Rules[Ix(start)].NameRange;
      for (size_t i = 0; i < first.Refs.size(); ++i)
        if (first.Refs[i] == second) {
          where = Model.Node(first.RefNodes[i]).Range;
          break;
        }
      const std::string& fix = "; a rule cannot contain itself, use '*' or '+' to repeat";
      if (circle.size() == 1) {
        Error(where, "rule " + Quoted(Model.Rules[Ix(start)].Name) + " refers to itself" + fix);
      } else {
        std::string path;
        for (int32_t r : circle) path += std::string(Model.Rules[Ix(r)].Name) + " -> ";
        path += Model.Rules[Ix(start)].Name;
        Error(where, "rules refer to each other in a circle: " + path + fix);
      }
    }
  }
  return order;
}

// The fragment of an expression, built bottom-up with an explicit stack: a
// node's fragment is made once its children's are, and the states of every
// subtree's fragment are contiguous, so a repetition copies its child by
// copying a range. Nothing when the NFA would grow too large.
std::optional<TFragment> TBuilder::BuildExpression(int32_t root) {
  struct TFrame {
    int32_t Node;
    int32_t FirstState = 0;  // for an inner node: where its states begin
    size_t Results = 0;      // for an inner node: the size of results when it began
    bool Expanded = false;
  };
  std::vector<TFrame> frames{{root}};
  std::vector<TFragment> results;
  std::vector<int32_t> starts;
  while (!frames.empty()) {
    if (Nfa.Full()) return std::nullopt;
    TFrame& f = frames.back();
    const TLexNode& n = Model.Node(f.Node);
    const bool inner = n.Kind == TLexNode::TKind::Choice || n.Kind == TLexNode::TKind::Concat ||
                       n.Kind == TLexNode::TKind::Repeat;
    if (inner && !f.Expanded) {
      f.Expanded = true;
      f.Results = results.size();
      f.FirstState = Nfa.Size();
      if (n.Kind == TLexNode::TKind::Repeat) {
        frames.push_back({Model.Children[Ix(n.First)]});
      } else {
        for (int32_t i = n.Count; i-- > 0;) frames.push_back({Model.Child(n, i)});
      }
      continue;
    }
    const int32_t firstState = f.FirstState;
    const size_t base = inner ? f.Results : results.size();
    frames.pop_back();
    TFragment made;
    switch (n.Kind) {
      case TLexNode::TKind::Text: {
        std::string bytes;
        bool valid = true;
        for (int32_t i = 0; i < n.Count; ++i) {
          const char32_t c = Model.Codes[Ix(n.First + i)];
          if (c > MaxCodePoint || (c >= 0xD800 && c <= 0xDFFF)) valid = false;
          else AppendUtf8(bytes, c);
        }
        made = valid ? Nfa.Bytes(bytes) : Nfa.Nothing();
        break;
      }
      case TLexNode::TKind::Class:
        made = Nfa.Class(std::span(Model.Ranges).subspan(Ix(n.First), Ix(n.Count)));
        break;
      case TLexNode::TKind::Name: {
        const auto rule = RuleByName.find(n.Name);
        if (rule != RuleByName.end()) {
          const TRuleInfo& target = Rules[Ix(rule->second)];
          if (Nfa.Full(Ix(target.Last - target.First))) return std::nullopt;
          made = Nfa.Clone(target.First, target.Last, target.Fragment);
        } else {
          made = Literal(Tokens[Ix(TokenByName.at(n.Name))].Literal, false);
        }
        break;
      }
      case TLexNode::TKind::End: made = Nfa.Nothing(); break;
      case TLexNode::TKind::Concat: {
        if (n.Count == 0) {
          made = Nfa.Empty();
          break;
        }
        for (size_t i = base; i + 1 < results.size(); ++i) Nfa.Join(results[i].End, results[i + 1].Start);
        made = {results[base].Start, results.back().End};
        break;
      }
      case TLexNode::TKind::Choice: {
        if (n.Count == 0) {
          made = Nfa.Nothing();
          break;
        }
        const int32_t end = Nfa.Add();
        starts.clear();
        for (size_t i = base; i < results.size(); ++i) {
          Nfa.Join(results[i].End, end);
          starts.push_back(results[i].Start);
        }
        made = {Nfa.Alternatives(starts), end};
        break;
      }
      case TLexNode::TKind::Repeat: {
        const TFragment child = results[base];
        const int32_t childLast = Nfa.Size();
        const bool unbounded = n.Max == TLexNode::Unbounded;
        if (n.Min < 0 || (!unbounded && n.Max < n.Min)) {
          made = Nfa.Nothing();
          break;
        }
        if (!unbounded && n.Max == 0) {
          made = Nfa.Empty();
          break;
        }
        const int32_t copies = unbounded ? std::max(n.Min, 1) : n.Max;
        std::vector<TFragment> copy{child};
        for (int32_t i = 1; i < copies; ++i) {
          if (Nfa.Full(Ix(childLast - firstState))) return std::nullopt;
          copy.push_back(Nfa.Clone(firstState, childLast, child));
        }
        const int32_t end = Nfa.Add();
        const int32_t mandatory = unbounded ? copies : n.Min;
        // The mandatory copies in a row; then, when unbounded, the last one
        // loops (and the whole may be skipped when Min is 0); else each
        // optional copy may end the repetition before it.
        for (int32_t i = 0; i + 1 < copies; ++i) {
          if (i + 1 < mandatory) {
            Nfa.Join(copy[Ix(i)].End, copy[Ix(i) + 1].Start);
          } else {
            Nfa.Join(copy[Ix(i)].End, Nfa.AddSplit(copy[Ix(i) + 1].Start, end));
          }
        }
        int32_t start = copy[0].Start;
        if (unbounded) {
          Nfa.Join(copy.back().End, Nfa.AddSplit(copy.back().Start, end));
          if (n.Min == 0) start = Nfa.AddSplit(start, end);
        } else {
          Nfa.Join(copy.back().End, end);
          if (n.Min == 0) start = Nfa.AddSplit(start, end);
        }
        made = {start, end};
        break;
      }
    }
    results.resize(base);
    results.push_back(made);
  }
  return results.back();
}

// A literal as its bytes; with ignoreCase each ASCII letter matches in
// either case.
TFragment TBuilder::Literal(std::string_view literal, bool ignoreCase) {
  if (!ignoreCase) return Nfa.Bytes(literal);
  const TFragment whole = Nfa.Empty();
  int32_t end = whole.End;
  for (char c : literal) {
    TFragment piece;
    if (IsAsciiLetter(static_cast<unsigned char>(c))) {
      const char32_t upper = static_cast<unsigned char>(c) & ~0x20u, lower = upper | 0x20u;
      const TCodeRange both[] = {{upper, upper}, {lower, lower}};
      piece = Nfa.Class(both);
    } else {
      piece = Nfa.Bytes(std::string_view(&c, 1));
    }
    Nfa.Join(end, piece.Start);
    end = piece.End;
  }
  return {whole.Start, end};
}

bool TBuilder::BuildRule(int32_t r) {
  TRuleInfo& info = Rules[Ix(r)];
  const int32_t first = Nfa.Size();
  const size_t edges = Nfa.Edges.size();
  const std::optional<TFragment> f = BuildExpression(Model.Rules[Ix(r)].Expression);
  if (!f) {
    Nfa.States.resize(Ix(first));
    Nfa.Edges.resize(edges);
    info.Broken = true;
    const TLexRule& rule = Model.Rules[Ix(r)];
    const std::string what = rule.Kind == TLexRule::TKind::Skip ? "the skip rule" : "rule " + Quoted(rule.Name);
    Error(rule.NameRange, what + " makes the scanner too large; use fewer or smaller repetitions");
    return false;
  }
  info.Fragment = *f;
  info.First = first;
  info.Last = Nfa.Size();
  info.Built = true;
  return true;
}

void TBuilder::MakeOutcomes() {
  Plan->Tokens.resize(Tokens.size());
  int32_t codes = 0;
  for (const TLexTokenInput& t : Tokens) codes = std::max(codes, t.Code + 1);
  Plan->Literals.resize(Ix(codes));
  std::vector<uint8_t> named(Ix(codes), 0);
  for (const TLexTokenInput& t : Tokens)
    if (t.Code >= 0 && !named[Ix(t.Code)]) {
      named[Ix(t.Code)] = 1;
      Plan->Literals[Ix(t.Code)] = std::string(t.Literal);
    }
  const auto add = [this](TLexPlan::TOutcome o, TFragment f, bool tokenRule) {
    Nfa.States[Ix(f.End)].Accept = I32(Plan->Outcomes.size());
    Plan->Outcomes.push_back(o);
    OutcomeFragments.push_back(f);
    TokenRuleOutcome.push_back(tokenRule ? 1 : 0);
    return I32(Plan->Outcomes.size()) - 1;
  };
  // The literal tokens first, in the order of their declarations (note:
  // outcome order).
  for (int32_t i = 0; i < I32(Tokens.size()); ++i) {
    const TLexTokenInput& t = Tokens[Ix(i)];
    if (TokenByName.at(t.Name) != i || RuleByName.contains(t.Name) || t.Literal.empty()) continue;
    TLexPlan::TTokenInfo& info = Plan->Tokens[Ix(i)];
    info.Source = TLexPlan::TTokenInfo::TSource::Literal;
    TLexPlan::TOutcome o;
    o.Token = t.Code;
    info.Outcome = add(o, Literal(t.Literal, Model.IgnoreCase), false);
  }
  // Then the rules, in the order of the text.
  for (int32_t r = 0; r < I32(Rules.size()); ++r) {
    const TRuleInfo& rule = Rules[Ix(r)];
    const TLexRule& def = Model.Rules[Ix(r)];
    const bool nullable = rule.Built && Nullable(rule);
    if ((rule.Role == TRuleRole::Token || rule.Role == TRuleRole::Skip) && nullable) {
      const std::string what = rule.Role == TRuleRole::Skip ? "the skip rule" : "rule " + Quoted(def.Name);
      Error(def.NameRange, what + " matches the empty text; the scanner would not move");
    }
    TLexPlan::TOutcome o;
    o.Rule = r;
    switch (rule.Role) {
      case TRuleRole::Token: {
        TLexPlan::TTokenInfo& info = Plan->Tokens[Ix(rule.Token)];
        info.Source = TLexPlan::TTokenInfo::TSource::Rule;
        info.Rule = r;
        if (!rule.Built || nullable) break;
        o.Token = Tokens[Ix(rule.Token)].Code;
        info.Outcome = add(o, rule.Fragment, true);
        break;
      }
      case TRuleRole::End:
        if (rule.Broken) break;
        Plan->Tokens[Ix(rule.Token)].Source = TLexPlan::TTokenInfo::TSource::End;
        Plan->Tokens[Ix(rule.Token)].Rule = r;
        break;
      case TRuleRole::Skip:
        if (!rule.Built || nullable) break;
        o.Kind = TLexPlan::TOutcome::TKind::Skip;
        add(o, rule.Fragment, false);
        break;
      case TRuleRole::Comment: {
        if (rule.Broken) break;
        TLexPlan::TComment c;
        for (char32_t ch : def.Open) AppendUtf8(c.Open, ch);
        for (char32_t ch : def.Close) AppendUtf8(c.Close, ch);
        c.Nested = def.Kind == TLexRule::TKind::Nested;
        c.Rule = r;
        o.Kind = TLexPlan::TOutcome::TKind::Comment;
        o.Comment = I32(Plan->Comments.size());
        const TFragment f = Nfa.Bytes(c.Open);
        Plan->Comments.push_back(std::move(c));
        add(o, f, false);
        break;
      }
      case TRuleRole::Fragment:
      case TRuleRole::Duplicate: break;
    }
  }
}

// Whether the fragment of a rule matches the empty text: its end is reached
// from its start by empty transitions (which stay inside its states).
bool TBuilder::Nullable(const TRuleInfo& rule) const {
  std::vector<uint8_t> seen(Ix(rule.Last - rule.First), 0);
  std::vector<int32_t> stack{rule.Fragment.Start};
  while (!stack.empty()) {
    const int32_t s = stack.back();
    stack.pop_back();
    if (s == rule.Fragment.End) return true;
    if (seen[Ix(s - rule.First)]) continue;
    seen[Ix(s - rule.First)] = 1;
    const TNfaState& st = Nfa.States[Ix(s)];
    if (st.Eps1 >= 0) stack.push_back(st.Eps1);
    if (st.Eps2 >= 0) stack.push_back(st.Eps2);
  }
  return false;
}

void TBuilder::MakeAutomaton() {
  std::vector<int32_t> starts;
  for (const TFragment& f : OutcomeFragments) starts.push_back(f.Start);
  const int32_t start = starts.empty() ? Nfa.Add() : Nfa.Alternatives(starts);
  TDeterminiser determiniser(Nfa);
  const TRawDfa raw = determiniser.Run(start);
  auto patterns = std::make_shared<TLexPlan::TPatterns>();
  patterns->Of.resize(Plan->Outcomes.size());
  if (raw.TooLarge) {
    Error(Model.Keyword, "the scanner's automaton grows beyond " + std::to_string(MaxDfaStates) +
                             " states; use fewer or smaller repetitions");
    Plan->Table.assign(256, -1);
    Plan->AcceptOf.assign(1, -1);
    Plan->OpenOf.assign(1, -1);
    Plan->Patterns = std::move(patterns);
    return;
  }
  const int32_t nfaSize = Nfa.Size();
  // Owner: the outcome whose pattern an NFA state belongs to (the patterns
  // share no states). Live: the state can reach an accepting state.
  std::vector<int32_t> owner(Ix(nfaSize), -1);
  std::vector<int32_t> stack;
  const auto edges = [this](int32_t s, auto visit) {
    const TNfaState& st = Nfa.States[Ix(s)];
    for (const TByteEdge& e : Nfa.EdgesOf(st)) visit(e.Out);
    if (st.Eps1 >= 0) visit(st.Eps1);
    if (st.Eps2 >= 0) visit(st.Eps2);
  };
  for (int32_t o = 0; o < I32(starts.size()); ++o) {
    owner[Ix(starts[Ix(o)])] = o;
    stack.assign(1, starts[Ix(o)]);
    while (!stack.empty()) {
      const int32_t s = stack.back();
      stack.pop_back();
      edges(s, [&](int32_t t) {
        if (owner[Ix(t)] < 0) {
          owner[Ix(t)] = o;
          stack.push_back(t);
        }
      });
    }
  }
  std::vector<int32_t> reverseStart(Ix(nfaSize) + 1, 0), reverse;
  for (int32_t s = 0; s < nfaSize; ++s)
    if (owner[Ix(s)] >= 0) edges(s, [&](int32_t t) { ++reverseStart[Ix(t) + 1]; });
  for (size_t i = 1; i < reverseStart.size(); ++i) reverseStart[i] += reverseStart[i - 1];
  reverse.resize(Ix(reverseStart.back()));
  {
    std::vector<int32_t> fill(reverseStart.begin(), reverseStart.end() - 1);
    for (int32_t s = 0; s < nfaSize; ++s)
      if (owner[Ix(s)] >= 0) edges(s, [&](int32_t t) { reverse[Ix(fill[Ix(t)]++)] = s; });
  }
  std::vector<uint8_t> live(Ix(nfaSize), 0);
  for (int32_t s = 0; s < nfaSize; ++s)
    if (owner[Ix(s)] >= 0 && Nfa.States[Ix(s)].Accept >= 0) {
      live[Ix(s)] = 1;
      stack.push_back(s);
    }
  while (!stack.empty()) {
    const int32_t t = stack.back();
    stack.pop_back();
    for (int32_t i = reverseStart[Ix(t)]; i < reverseStart[Ix(t) + 1]; ++i) {
      const int32_t s = reverse[Ix(i)];
      if (!live[Ix(s)]) {
        live[Ix(s)] = 1;
        stack.push_back(s);
      }
    }
  }
  // The raw DFA's outcomes (note: outcome order) and open tokens (note: open tokens).
  const int32_t n = raw.Size();
  std::vector<int32_t> accept(Ix(n), -1), open(Ix(n), -1);
  for (int32_t d = 0; d < n; ++d) {
    int32_t a = -1, t = -1;
    for (int32_t s : raw.Sets[Ix(d)]) {
      const int32_t o = Nfa.States[Ix(s)].Accept;
      if (o >= 0 && (a < 0 || o < a)) a = o;
      const int32_t w = owner[Ix(s)];
      if (w >= 0 && live[Ix(s)] && TokenRuleOutcome[Ix(w)] && (t < 0 || w < t)) t = w;
    }
    accept[Ix(d)] = a;
    open[Ix(d)] = d == 0 || t < 0 ? -1 : Plan->Outcomes[Ix(t)].Token;
  }
  // Keywords: literal tokens whose text takes the DFA to a state where a
  // token rule accepts too.
  for (TLexPlan::TTokenInfo& info : Plan->Tokens) {
    if (info.Source != TLexPlan::TTokenInfo::TSource::Literal) continue;
    const std::string_view text = Tokens[static_cast<size_t>(&info - Plan->Tokens.data())].Literal;
    int32_t d = 0;
    for (char c : text) {
      d = raw.Next(d, static_cast<unsigned char>(c));
      if (d < 0) break;
    }
    if (d < 0) continue;
    for (int32_t s : raw.Sets[Ix(d)]) {
      const int32_t o = Nfa.States[Ix(s)].Accept;
      if (o >= 0 && TokenRuleOutcome[Ix(o)]) info.Keyword = true;
    }
  }
  // Minimised: states merge only with equal outcome and open token; the
  // start state stays apart (note: open tokens), and the dead state's block
  // becomes "no transition".
  std::vector<int32_t> initial(Ix(n) + 1);
  {
    std::unordered_map<std::uint64_t, int32_t> classes;
    for (int32_t d = 0; d <= n; ++d) {
      const bool dead = d == n;
      const std::uint64_t key = d == 0 ? ~std::uint64_t{0}
                                       : (std::uint64_t{static_cast<std::uint32_t>(dead ? -1 : accept[Ix(d)])} << 32) |
                                             static_cast<std::uint32_t>(dead ? -1 : open[Ix(d)]);
      initial[Ix(d)] = classes.try_emplace(key, I32(classes.size())).first->second;
    }
  }
  const std::vector<int32_t> block = Minimise(raw, initial);
  const int32_t deadBlock = block[Ix(n)];
  std::unordered_map<int32_t, int32_t> number;  // block -> new state
  std::vector<int32_t> representative;           // new state -> a raw state
  number[block[0]] = 0;
  representative.push_back(0);
  for (size_t q = 0; q < representative.size(); ++q) {
    const int32_t d = representative[q];
    for (int b = 0; b < 256; ++b) {
      const int32_t t = raw.Next(d, b);
      int32_t target = -1;
      if (t >= 0 && block[Ix(t)] != deadBlock) {
        auto [it, added] = number.try_emplace(block[Ix(t)], I32(representative.size()));
        if (added) representative.push_back(t);
        target = it->second;
      }
      Plan->Table.push_back(target);
    }
    Plan->AcceptOf.push_back(accept[Ix(d)]);
    Plan->OpenOf.push_back(open[Ix(d)]);
    if (accept[Ix(d)] >= 0) Plan->Outcomes[Ix(accept[Ix(d)])].Produced = true;
  }
  // Each outcome's pattern alone.
  for (int32_t o = 0; o < I32(starts.size()); ++o) {
    const TRawDfa alone = determiniser.Run(starts[Ix(o)]);
    if (alone.TooLarge) continue;
    std::vector<uint8_t> accepting(Ix(alone.Size()), 0);
    for (int32_t d = 0; d < alone.Size(); ++d)
      for (int32_t s : alone.Sets[Ix(d)])
        if (Nfa.States[Ix(s)].Accept >= 0) accepting[Ix(d)] = 1;
    patterns->Of[Ix(o)] = Trimmed(alone, accepting);
  }
  IndexShortestTexts(*Plan, *patterns);
  Plan->Patterns = std::move(patterns);
}

std::unique_ptr<TLexPlan> TBuilder::Build() {
  Plan->IgnoreCase = Model.IgnoreCase;
  ResolveNames();
  CheckEndTokens();
  // The named rules, each after those it uses; then the skip rules.
  for (int32_t r : OrderRules()) {
    TRuleInfo& rule = Rules[Ix(r)];
    for (int32_t t : rule.Refs)
      if (!Rules[Ix(t)].Built) rule.Broken = true;
    if (!rule.Broken) BuildRule(r);
  }
  for (int32_t r = 0; r < I32(Rules.size()); ++r) {
    TRuleInfo& rule = Rules[Ix(r)];
    if (rule.Role != TRuleRole::Skip) continue;
    for (int32_t t : rule.Refs)
      if (!Rules[Ix(t)].Built) rule.Broken = true;
    if (!rule.Broken) BuildRule(r);
  }
  MakeOutcomes();
  MakeAutomaton();
  std::stable_sort(Plan->Errors.begin(), Plan->Errors.end(),
                   [](const TDiagnostic& a, const TDiagnostic& b) { return a.Range.Begin < b.Range.Begin; });
  return std::move(Plan);
}

}  // namespace

std::unique_ptr<TLexPlan> BuildLexPlan(const TLexModel& model, std::span<const TLexTokenInput> tokens) {
  return TBuilder(model, tokens).Build();
}

std::optional<std::string> TLexPlan::ShortestText(std::int32_t outcome) const {
  if (!Patterns || outcome < 0 || outcome >= I32(Patterns->Of.size())) return std::nullopt;
  const TPatterns::TAutomaton& a = Patterns->Of[Ix(outcome)];
  if (a.Size() == 0) return std::nullopt;
  // Breadth first, each state's edges by their first byte: the first
  // accepting state found is reached by the shortest text, and of those by
  // the smallest in byte order.
  std::vector<int32_t> parent(Ix(a.Size()), -1), queue{0};
  std::vector<uint8_t> byte(Ix(a.Size()), 0);
  parent[0] = 0;
  int32_t found = a.Accepting[0] ? 0 : -1;
  for (size_t q = 0; q < queue.size() && found < 0; ++q) {
    const int32_t s = queue[q];
    for (int32_t i = a.EdgeStart[Ix(s)]; i < a.EdgeStart[Ix(s) + 1] && found < 0; ++i) {
      const TPatterns::TEdge& e = a.Edges[Ix(i)];
      if (parent[Ix(e.Target)] >= 0) continue;
      parent[Ix(e.Target)] = s;
      byte[Ix(e.Target)] = e.Lo;
      queue.push_back(e.Target);
      if (a.Accepting[Ix(e.Target)]) found = e.Target;
    }
  }
  if (found < 0) return std::nullopt;
  std::string text;
  for (int32_t s = found; s != 0; s = parent[Ix(s)]) text.push_back(static_cast<char>(byte[Ix(s)]));
  std::reverse(text.begin(), text.end());
  return text;
}

std::optional<TLexPlan::TTrap> TLexPlan::Trap(std::int32_t first, std::int32_t second) const {
  if (!Patterns || first < 0 || second < 0 || second >= I32(Patterns->Of.size())) return std::nullopt;
  const TPatterns::TAutomaton& p = Patterns->Of[Ix(second)];
  if (p.Size() == 0) return std::nullopt;
  // The texts a: the states that accept first, each reached by its shortest
  // text (TPatterns::Accepting, by length).
  const std::vector<int32_t>& parent = Patterns->Parent;
  const std::vector<uint8_t>& byte = Patterns->Byte;
  const std::vector<int32_t>& depth = Patterns->Depth;
  if (Ix(first) >= Patterns->Accepting.size()) return std::nullopt;
  const std::vector<int32_t>& sources = Patterns->Accepting[Ix(first)];
  const auto textTo = [&](int32_t d) {
    std::string text;
    for (; d != 0; d = parent[Ix(d)]) text.push_back(static_cast<char>(byte[Ix(d)]));
    std::reverse(text.begin(), text.end());
    return text;
  };
  // Then the texts p, layer by layer of |a| + |p|: a pair of a state of the
  // DFA (after a, then p so far) and one of second's pattern (after p so
  // far). The first pair whose DFA state accepts is the trap.
  struct TPair {
    int32_t D, P;
    int32_t Parent;  // the pair before, or -1 after a alone
    uint8_t Byte;
    int32_t Source;  // the DFA state after a
  };
  std::vector<TPair> pairs;
  std::unordered_map<std::uint64_t, int32_t> seen;
  const auto add = [&](TPair pair, std::vector<int32_t>& layer) {
    const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(pair.D)} << 32) | static_cast<std::uint32_t>(pair.P);
    if (!seen.try_emplace(key, I32(pairs.size())).second) return;
    pairs.push_back(pair);
    layer.push_back(I32(pairs.size()) - 1);
  };
  std::vector<int32_t> layer, nextLayer;
  size_t nextSource = 0;
  int32_t length = sources.empty() ? 0 : depth[Ix(sources[0])];
  for (;;) {
    while (nextSource < sources.size() && depth[Ix(sources[nextSource])] == length) {
      add({sources[nextSource], 0, -1, 0, sources[nextSource]}, layer);
      ++nextSource;
    }
    if (layer.empty()) {
      if (nextSource == sources.size()) return std::nullopt;
      length = depth[Ix(sources[nextSource])];
      continue;
    }
    nextLayer.clear();
    for (int32_t at : layer) {
      const TPair pair = pairs[Ix(at)];
      for (int32_t i = p.EdgeStart[Ix(pair.P)]; i < p.EdgeStart[Ix(pair.P) + 1]; ++i) {
        const TPatterns::TEdge& e = p.Edges[Ix(i)];
        for (int b = e.Lo; b <= e.Hi; ++b) {
          const int32_t d = Next(pair.D, static_cast<uint8_t>(b));
          if (d < 0) continue;
          if (Accept(d) >= 0) {
            TTrap trap;
            trap.First = textTo(pair.Source);
            trap.Second.push_back(static_cast<char>(b));
            for (int32_t k = at; pairs[Ix(k)].Parent >= 0; k = pairs[Ix(k)].Parent)
              trap.Second.push_back(static_cast<char>(pairs[Ix(k)].Byte));
            std::reverse(trap.Second.begin(), trap.Second.end());
            trap.Scanned = Accept(d);
            trap.Length = trap.First.size() + trap.Second.size();
            return trap;
          }
          add({d, e.Target, at, static_cast<uint8_t>(b), pair.Source}, nextLayer);
        }
      }
    }
    std::swap(layer, nextLayer);
    ++length;
  }
}
