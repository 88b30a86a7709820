#pragma once
// The grammar checks and the writing of the parser from the grammar model,
// for a grammar TGrammarReader read: the same findings of FIRST sets, the
// same case labels and the same text as the checks and writers of the syntax
// tree (CheckGrammar and the Generate of the nodes, Nodes.cpp), in one pass
// over flat tables. Every production's FIRST set is collected once, in the
// order CollectFirst collects it, and each case label once, before anything
// is written.
//
// It takes only grammars that check and write without a failure: where the
// tree's checks or writers would raise anything (left recursion, ambiguity,
// an undefined name, a duplicate case label token, case statements nested
// past the flag stack), or nest calls at first positions deeper than
// MaxDepth, Prepare answers false and the compilation goes the tree's way,
// which reports it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Emitter.h"
#include "Grammar.h"
#include "Reader.h"

class TSourceText;

class TParserWriter {
public:
  static constexpr std::int32_t MaxDepth = 1000;

  TParserWriter(const TSourceText& source, const TGrammar& grammar, const TSectionCode& sections,
                std::int32_t nodesPerLeaf);
  TParserWriter(const TParserWriter&) = delete;
  TParserWriter& operator=(const TParserWriter&) = delete;

  // Whether every name and literal of the model names a token or a
  // production; else the tree's way takes over, and Prepare is not called.
  bool NamesAllDefined() const;
  // The checks of CheckGrammar, the case labels and the nesting of the case
  // statements; false when the tree's way must take over.
  bool Prepare();
  // Writes the whole parser source (as TCompilation::Generate). Raises only
  // what out raises.
  void Write(TEmitter& out);

private:
  struct TSpan {
    std::uint32_t Begin = 0;
    std::uint32_t Size = 0;
  };
  // The tokens being collected for one set, and the marks that tell which
  // it holds (see the note on marks in Writer.cpp).
  struct TCollector {
    std::vector<std::int32_t>* List = nullptr;
    std::uint64_t Stamp = 0;
    std::size_t Marked = 0;
  };

  void Check();
  void ComputeFirst(std::int32_t production, std::int32_t depth);
  void Collect(std::int32_t sequence, TCollector& into, std::int32_t depth, bool checking);
  void Merge(TCollector& into, std::int32_t production);
  void CheckCaseNesting();
  void ComputeLabels();

  void WriteCode(TRange code);
  void WriteDeclarations();
  void WriteProduction(const TProductionDef& p);
  void WriteSequence(std::int32_t sequence);
  void WriteChoice(const TGroup& group, bool optional, bool loop);
  void WriteLabel(std::int32_t sequence);
  void WriteNumber(std::int32_t n);

  bool IsChecked() const { return Depth >= 1 && Checked[Depth - 1]; }
  void ClearChecked() {
    if (Depth >= 1) Checked[Depth - 1] = false;
  }

  const TSourceText& Source;
  const TGrammar& G;
  const TSectionCode& Sections;
  const std::int32_t NodesPerLeaf;

  // FIRST sets: the tokens of production p are FirstPool[First[p].Begin, + Size).
  // (The pools hold at most 2^32 - 1 tokens; a grammar that needs more goes
  // the tree's way.)
  std::vector<std::int32_t> FirstPool;
  std::vector<TSpan> First;
  std::vector<std::uint32_t> Visited;  // the check that last entered each production
  std::uint32_t CheckStamp = 0;
  std::vector<std::vector<std::int32_t>> Scratch;  // one list per depth of ComputeFirst
  std::vector<std::uint64_t> Marks;                 // per token: the stamp of the collector that holds it
  std::uint64_t MarkOwner = 0, NextStamp = 0;

  // Case labels: sequence s's tokens are LabelPool[LabelStart[s], LabelStart[s + 1]).
  std::vector<std::int32_t> LabelPool;
  std::vector<std::uint32_t> LabelStart;

  // While writing.
  TEmitter* Out = nullptr;
  std::int32_t NodeCounter = 0;
  std::span<const TGrammar::TElementCode> Codes;  // those of the production being written
  std::int32_t Depth = 0;
  bool Checked[257] = {};
  std::string Vars;  // "node1, node2, ..."
};
