#pragma once
// The facts about a grammar that the warnings, the editors' hovers and the
// interpreter read: nullable, FIRST and FOLLOW of every production and
// group, reachability, and the case labels the generated parser writes.
// (The note on "+" as "?" in Analysis.h holds here too.)
#include <atomic>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "Grammar.h"
#include "Plan.h"

// A set of token numbers, sorted, each once. The number Tokens.size() stands
// for the end of the input. The facts hand out views of the sets they hold;
// a set of one's own is a list.
using TTokenSet = std::span<const std::int32_t>;
using TTokenList = std::vector<std::int32_t>;

// The facts about one grammar, each computed once; the warnings, and later
// the editors' hovers, read them.
//
// Tokens are counted as the generated code names them (TParserPlan::CodeOf):
// two declarations of one name are one token here. The labels and the
// generated FIRST sets are the plan's, read from it; for a grammar whose
// checks failed (the plan has no labels) they are collected here by the same
// rule, as sets.
class TGrammarFacts {
public:
  TGrammarFacts(const TGrammar& grammar, const TParserPlan& plan);
  // The same facts over two threads. This constructor computes nothing;
  // Compute, on one thread, then computes the facts by the grammar, while
  // HelpWithLabels, on another, collects the generated parser's labels
  // (Label, LabelDuplicate, GroupLabel, GeneratedFirst), which touch nothing
  // of theirs. Compute collects the labels itself when no help has begun by
  // then, and else waits for it; the facts are complete when it returns.
  struct TLabelsApart {};
  TGrammarFacts(const TGrammar& grammar, const TParserPlan& plan, TLabelsApart);
  void Compute();
  void HelpWithLabels() noexcept;
  ~TGrammarFacts();
  TGrammarFacts(const TGrammarFacts&) = delete;
  TGrammarFacts& operator=(const TGrammarFacts&) = delete;

  const TGrammar& Grammar;
  const TParserPlan& Plan;
  std::int32_t EndOfInput;

  // The token of a token element, as the generated code names it.
  std::int32_t TokenOf(const TElement& e) const { return e.Token < 0 ? e.Token : Plan.CodeOf(e.Token); }

  // Can match nothing: per production, sequence and group.
  std::vector<std::uint8_t> ProductionNullable, SequenceNullable, GroupNullable;
  // Can finish: derives some finite input.
  std::vector<std::uint8_t> ProductionTerminates;
  // Reached from the first production through calls.
  std::vector<std::uint8_t> ProductionReachable;

  // The tokens that can start it, by the grammar.
  TTokenSet First(const TProductionDef& p) const;
  TTokenSet SequenceFirst(std::int32_t sequence) const { return Set(SeqFirst[Ix(sequence)]); }
  TTokenSet GroupFirst(std::int32_t group) const { return Set(GrpFirst[Ix(group)]); }
  // The tokens that can follow it, by the grammar (EndOfInput after the first production).
  TTokenSet Follow(std::int32_t production) const { return Set(ProdFollow[Ix(production)]); }
  TTokenSet GroupFollow(std::int32_t group) const { return Set(GrpFollow[Ix(group)]); }
  // The tokens of the case label the generated parser writes for a
  // sequence (an alternative of a group), and the first token the label
  // lists twice, or -1.
  TTokenSet Label(std::int32_t sequence) const { return Generated.Set(SeqLabel[Ix(sequence)]); }
  std::int32_t LabelDuplicate(std::int32_t sequence) const { return SeqLabelDup[Ix(sequence)]; }
  // All the tokens of a group's case labels.
  TTokenSet GroupLabel(std::int32_t group) const { return Generated.Set(GrpLabel[Ix(group)]); }
  // The tokens of a production's FIRST set as the generated parser collects it.
  TTokenSet GeneratedFirst(std::int32_t production) const { return Generated.Set(ProdGenFirst[Ix(production)]); }

  bool Nullable(const TElement& e) const;
  bool ElementFirstHas(const TElement& e, std::int32_t token) const;

  static std::size_t Ix(std::int32_t i) { return static_cast<std::size_t>(i); }

private:
  class TUnion;
  using TPairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

  // Sets one after another: set i is Tokens[Start[i], Start[i + 1]). Set 0
  // is the empty one, and set t + 1 holds token t alone; several items may
  // name one set.
  struct TSetPool {
    std::vector<std::int32_t> Tokens;
    std::vector<std::uint32_t> Start;
    void Init(std::size_t tokens, std::size_t sets, std::size_t room);
    TTokenSet Set(std::int32_t set) const {
      return {Tokens.data() + Start[Ix(set)], Tokens.data() + Start[Ix(set) + 1]};
    }
    std::int32_t Add(const TTokenList& tokens);
    static std::int32_t Single(std::int32_t token) { return token + 1; }
  };

  TTokenSet Set(std::int32_t set) const { return Sets.Set(set); }
  template <class Stop>
  void FirstPositions(const Stop& stop, TPairs& direct, TPairs& edges) const;
  static std::vector<std::int32_t> SolveUnion(std::size_t nodes, const TPairs& direct, const TPairs& edges,
                                              TUnion& unite);
  void ComputeNullableAndTerminating();
  void ComputeFirst();
  void ComputeLabels();
  void ComputeLabelsByUnion();
  void ComputeFollow();
  void ComputeReachable();

  void Init();

  // The sets by the grammar (FIRST, FOLLOW), and those of the generated
  // parser (its labels), each in a pool of its own.
  TSetPool Sets, Generated;
  // Who collects the labels (see Compute).
  enum : int { LabelsOpen, LabelsTaken, LabelsDone, LabelsFailed };
  std::atomic<int> LabelsState{LabelsOpen};
  std::vector<std::int32_t> ProdFirst, SeqFirst, GrpFirst, ProdFollow, GrpFollow, SeqLabel, GrpLabel, ProdGenFirst;
  std::vector<std::int32_t> SeqLabelDup;
};
