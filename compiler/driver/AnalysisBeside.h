#pragma once
// The analysis of a compilation on a thread of its own, beside the writer:
// it only reads the model and the plan, so it runs while the parser source
// is written, and the writing thread helps it when it is done.
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

#include "Analysis.h"
#include "Diagnostic.h"
#include "Stack.h"

// Note: the second part. The warnings come in two parts
// (AnalyseGrammarPart). Once the facts are computed, the second part is open
// to whichever thread takes it first: the analysis' own, after the first
// part, or the writer's, in HelpWithWarnings. The states go Waiting → Open
// → Taken → Done (or Failed); a failure of the facts goes Waiting → Failed,
// which lets a waiting helper go.
class TAnalysisBeside {
public:
  // Starts the analysis of grammar and plan; a finding that allowed answers
  // true for is dropped.
  TAnalysisBeside(const TGrammar& grammar, const TParserPlan& plan, TAnalysisOptions options,
                  std::function<bool(const TDiagnostic&)> allowed);
  TAnalysisBeside(const TAnalysisBeside&) = delete;
  TAnalysisBeside& operator=(const TAnalysisBeside&) = delete;
  ~TAnalysisBeside();  // waits for the thread

  // For the thread that wrote the parser: helps with the facts' labels, then
  // with the second part of the warnings, unless the analysis has taken it.
  void HelpWithLabels();
  void HelpWithWarnings() noexcept;
  // Waits for the analysis. Its findings, in the order of the text, go to
  // the end of into (nothing when keep is false, or when it failed); its
  // facts, when it finished, to facts.
  void Finish(bool keep, TDiagnostics& into, std::unique_ptr<TGrammarFacts>& facts);

private:
  enum : int { Waiting, Open, Taken, Done, Failed };

  void Run();

  const TGrammar& Grammar;
  const TAnalysisOptions Options;
  const std::function<bool(const TDiagnostic&)> Allowed;
  std::unique_ptr<TGrammarFacts> Facts;
  TDiagnostics Found;
  bool Finished = false;
  std::atomic<int> SecondPart{Waiting};
  // The helper's findings and failure in the second part.
  TDiagnostics HelperFound;
  std::exception_ptr HelperFailure;
  std::unique_ptr<TWorkerThread> Thread;  // last: it goes first
};
