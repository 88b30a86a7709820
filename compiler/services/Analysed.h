#pragma once
// A compilation as the programs hold it: a handle they own and read through
// the functions below, without the stages' objects. The services that take
// `const TCompilation&` (language services, fixes) take what the handle
// points to.
#include <memory>
#include <string>

#include "Compile.h"
#include "Diagnostic.h"

class TCompilation;
class TGrammar;
class TGrammarFacts;
class TSourceText;

// Deletes a compilation where its class is known, so that a handle can be
// destroyed (and shared) where it is not.
struct TCompilationDelete {
  void operator()(const TCompilation* compilation) const noexcept;
};
using TAnalysed = std::unique_ptr<TCompilation, TCompilationDelete>;

// A grammar given as text, analysed as an editor analyses it (AnalyseText):
// every finding, the model and its facts, and the parser's text in memory
// unless options.WriteOutput is false. Runs on the calling thread; deep
// grammars need a large stack (RunWithLargeStack).
TAnalysed AnalyseGrammar(std::string text, const TCompileOptions& options = {});

// The grammar text; null only for a compilation that was given none.
const TSourceText* SourceOf(const TCompilation& compilation);
// Every finding, in the order of the report.
const TDiagnostics& FindingsOf(const TCompilation& compilation);
// Whether a finding is an error: there is no parser then.
bool HasErrors(const TCompilation& compilation);
// The grammar model, null when the text has none. The desktop program's
// try pane, the diagrams and the language server's try read it.
const TGrammar* GrammarOf(const TCompilation& compilation);
// The grammar's sets, which trying a parser needs; null when not made.
const TGrammarFacts* FactsOf(const TCompilation& compilation);
// Whether the grammar has a scanner section (its parser reads text).
bool HasScanner(const TCompilation& compilation);
// The generated parser's text: what the compilation wrote, or, when it was
// analysed without writing, the text written now.
std::string ParserText(const TCompilation& compilation);
