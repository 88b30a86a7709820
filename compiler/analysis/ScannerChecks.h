#pragma once
// The warnings about the scanner section: what the scanner's plan
// (LexPlan.h) does to the tokens that the parser's plan takes.
#include "Analysis.h"
#include "Diagnostic.h"
#include "Grammar.h"
#include "LexPlan.h"
#include "Plan.h"

// Appends, in the order of the text, the scanner's warnings that warnings
// holds.
void AnalyseScanner(const TGrammarFacts& facts, const TLexPlan& scanner, TWarningSet warnings, TDiagnostics& found);
