#pragma once
// The analysis of a grammar model: the warnings about every way the
// generated parser departs from the grammar (Analysis.cpp), read from the
// facts (GrammarFacts.h: nullable, FIRST, FOLLOW, the case labels) and,
// for a finding that needs them, the places and example inputs (Places.h);
// and where the ambiguity check's duplicate comes from (Ambiguity.cpp).
//
// Note: "+" as "?". The generated parser takes a "( ... )+" group at most
// once, like "?"; the analysis reasons about that parser, so it treats "+"
// as "?" throughout.
#include <cstdint>
#include <vector>

#include "Diagnostic.h"
#include "Grammar.h"
#include "GrammarFacts.h"
#include "Plan.h"
#include "Warnings.h"

struct TAnalysisOptions {
  std::int32_t NodesPerLeaf = 2;
  TWarningSet Warnings = TWarningSet::All();
};

// Appends the warnings that options asks for, in the order of the text.
void AnalyseGrammar(const TGrammar& grammar, const TGrammarFacts& facts, const TAnalysisOptions& options,
                    TDiagnostics& out);

// The same warnings in two parts, for two threads: the first part holds the
// tokens' warnings and those of the first half of the productions, the
// second part those of the rest. The first part's findings followed by the
// second's, put in order with SortFindings, are AnalyseGrammar's.
enum class TWarningsPart { First, Second };
void AnalyseGrammarPart(const TGrammar& grammar, const TGrammarFacts& facts, const TAnalysisOptions& options,
                        TWarningsPart part, TDiagnostics& out);
// Puts out[from, end) in the order of the text; findings at one place keep
// their order.
void SortFindings(TDiagnostics& out, std::size_t from);

// Where the existing ambiguity check's duplicate comes from: the group (or
// element) where two ways to start with the token meet, found by following
// the check's own walk over the production's FIRST positions. Returns false
// when it cannot tell.
bool LocateAmbiguity(const TGrammar& grammar, std::int32_t production, std::int32_t token, TRange& where,
                     std::int32_t& whereProduction);
