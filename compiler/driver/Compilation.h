#pragma once
// The objects of one compilation and its stages: the grammar text, its
// model, the plan of the parser, the writer, the analysis and the findings.
// Several compilations may run at once on different threads: each owns all
// of its state, and the stages reach it through the compilation alone.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Analysis.h"
#include "AnalysisBeside.h"
#include "Compile.h"
#include "Diagnostic.h"
#include "Directives.h"
#include "Emitter.h"
#include "Grammar.h"
#include "LexPlan.h"
#include "Plan.h"
#include "Reader.h"
#include "Source.h"
#include "Stack.h"
#include "Writer.h"

// The scanner section has errors: no scanner can be written. Findings holds
// every one, in the order of the text.
class ScannerSectionException : public Exception {
public:
  ScannerSectionException(std::string message, TDiagnostics findings)
      : Exception(std::move(message)), Findings(std::move(findings)) {}
  TDiagnostics Findings;
};

class TCompilation {
public:
  explicit TCompilation(TCompileOptions options = {});
  TCompilation(const TCompilation&) = delete;
  TCompilation& operator=(const TCompilation&) = delete;
  ~TCompilation();

  // The stages, in the order a compilation runs them.

  // Reads the grammar file into Source; raises ScanExcptn when it cannot.
  void ReadFile(const std::string& path);
  // Takes the grammar text from memory.
  void SetText(std::string text);
  // Reads Source into Grammar and makes its plan: with the reader, or, for
  // a text the reader leaves to it, with the tree's parser, whose syntax
  // error records its finding and listing and raises
  // ParseSyntaxErrorException. With analyse, the analysis (StartAnalysis)
  // starts as soon as the plan is made.
  void ReadModel(bool analyse = false);
  // Takes the number of node variables from the grammar's "// korvane:
  // nodes N" line, unless the user gave one (a warning says so when they
  // differ); ReadModel calls it first.
  void ApplyNodesLine();
  // Makes the plan of Grammar, once (nothing when there is no model).
  void MakePlan();
  // Raises the failure of the grammar checks, if they failed, else the
  // first error of the scanner section (all of them are findings).
  void CheckModel();
  // Writes the parser source through Emitter, printing the plan; raises
  // the fault writing meets, if any.
  void Write();
  // Turns a failure of the checks or of Write into the finding that leads the list.
  void RecordFailure(const Exception& failure);
  // The analysis: appends the warnings that Options asks for, unless the
  // grammar allows them where they are.
  void Analyse();
  // Analyse, on a thread of its own, once the plan is made: the analysis
  // only reads the model and the plan, so it runs while Write writes.
  // FinishAnalysis waits for it and appends its findings as Analyse does,
  // or, when keep is false, drops them. An analysis that fails adds nothing.
  void StartAnalysis();
  void FinishAnalysis(bool keep);
  // Called by the thread that wrote the parser: waits for the analysis'
  // facts and computes the second part of its warnings, unless the analysis
  // has taken it already.
  void HelpWithWarnings() noexcept;

  TCompileOptions Options;
  std::shared_ptr<TSourceText> Source;
  // The report of a syntax error: the listing's lines, and where its marks
  // begin (the line number and the 1-based column of the first mark).
  std::vector<std::string> SyntaxListing;
  std::int32_t SyntaxLine = 0;
  std::int32_t SyntaxColumn = 0;
  // The grammar's "// korvane: nodes N" line, if it has one.
  std::optional<TNodesLine> NodesLine;
  // Writes to memory unless the caller gives it a file before Write.
  std::unique_ptr<TEmitter> Emitter;
  std::unique_ptr<TGrammar> Grammar;
  // Every decision of the generated parser (Plan.h), made from Grammar.
  std::unique_ptr<TParserPlan> Plan;
  // The scanner's automaton (LexPlan.h), made with Plan when the grammar has
  // a scanner section.
  std::unique_ptr<TLexPlan> Scanner;
  // The scanner unit: in memory unless the caller gives it a file before Write.
  std::unique_ptr<TEmitter> ScannerEmitter;
  // The Pascal names of the files written (from Options.ParserFile): the
  // program the parser file is when the grammar has a scanner section and
  // no code sections, and the scanner unit.
  std::string ProgramName;
  std::string ScannerUnit;
  std::unique_ptr<TGrammarFacts> Facts;
  // The code sections, for the writer.
  TSectionCode SectionCode;
  // The analysis running beside the writer, between StartAnalysis and
  // FinishAnalysis.
  std::unique_ptr<TAnalysisBeside> Beside;
  TDiagnostics Diagnostics;

private:
  void AnalyseScannerSection();
  std::int32_t TokenIndex(const TTokenDef& t) const;
};

// Analyses a grammar given as text, writing nothing: the model, the plan,
// the checks, the writing into memory (unless options.WriteOutput is false:
// then Emitter stays empty) and the analysis, with every finding in the
// result's Diagnostics. The grammar model and the facts stay available in
// the returned compilation. Runs on the calling thread; deep grammars need a
// large stack (RunWithLargeStack).
std::unique_ptr<TCompilation> AnalyseText(std::string text, const TCompileOptions& options = {});
