/*
 * Lets programs own and read a compilation without knowing its class. AnalyseGrammar moves the
 * result into a handle with its own deleter; SourceOf, FindingsOf, GrammarOf and FactsOf then lend
 * pointers or references into it, which end with the handle.
 */
#include "Analysed.h"

#include <algorithm>
#include <utility>

#include "Compilation.h"

void TCompilationDelete::operator()(const TCompilation* compilation) const noexcept { delete compilation; }

TAnalysed AnalyseGrammar(std::string text, const TCompileOptions& options) {
  return TAnalysed(AnalyseText(std::move(text), options).release());
}

const TSourceText* SourceOf(const TCompilation& compilation) { return compilation.Source.get(); }

const TDiagnostics& FindingsOf(const TCompilation& compilation) { return compilation.Diagnostics; }

bool HasErrors(const TCompilation& compilation) {
  return std::any_of(compilation.Diagnostics.begin(), compilation.Diagnostics.end(),
                     [](const TDiagnostic& d) { return d.Severity == TSeverity::Error; });
}

const TGrammar* GrammarOf(const TCompilation& compilation) { return compilation.Grammar.get(); }

const TGrammarFacts* FactsOf(const TCompilation& compilation) { return compilation.Facts.get(); }

bool HasScanner(const TCompilation& compilation) { return compilation.Scanner != nullptr; }

std::string ParserText(const TCompilation& compilation) {
  if (compilation.Options.WriteOutput) return compilation.Emitter->Text();
  // The compilation is const, so a copy of its options gets WriteOutput and the same bytes are
  // analysed again; the text is not kept, so each such call repeats the work.
  TCompileOptions options = compilation.Options;
  options.WriteOutput = true;
  return AnalyseText(compilation.Source ? compilation.Source->Bytes() : std::string(), options)->Emitter->Text();
}
