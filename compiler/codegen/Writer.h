#pragma once
// The writing of the parser source: prints the parser plan (Plan.h) with
// the grammar's code blocks, line for line, deciding nothing of its own.
#include <cstdint>
#include <span>
#include <string>

#include "Emitter.h"
#include "Grammar.h"
#include "Plan.h"
#include "Reader.h"

class TSourceText;

// Code sections that Korvane writes itself, for a grammar that has none:
// top, middle and bottom, each as whole lines ending with CR LF.
struct TGeneratedSections {
  std::string Code[3];
};

class TParserWriter {
public:
  // The plan's checks must have passed.
  TParserWriter(const TSourceText& source, const TParserPlan& plan, const TSectionCode& sections,
                std::int32_t nodesPerLeaf, const TGeneratedSections* generated = nullptr);
  TParserWriter(const TParserWriter&) = delete;
  TParserWriter& operator=(const TParserWriter&) = delete;

  // Writes the whole parser source, or, when the plan has a fault, the text
  // up to it (TParserPlan::StopKind). Raises only what out raises.
  void Write(TEmitter& out);

private:
  void WriteCode(TRange code);
  void WriteSection(int index);
  void WriteDeclarations();
  void WriteProduction(const TProductionDef& p);
  void WriteSequence(std::int32_t sequence);
  void WriteChoice(std::int32_t group);
  void WriteLabel(std::int32_t sequence);
  void WriteNumber(std::int32_t n);

  const TSourceText& Source;
  const TParserPlan& Plan;
  const TGrammar& G;
  const TSectionCode& Sections;
  const std::int32_t NodesPerLeaf;
  const TGeneratedSections* Generated;

  // While writing.
  TEmitter* Out = nullptr;
  std::span<const TGrammar::TElementCode> Codes;  // those of the production being written
  std::string Vars;  // "node1, node2, ..."
};
