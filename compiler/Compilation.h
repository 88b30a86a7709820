#pragma once
// The objects of one compilation and its stages. Several compilations may
// run at once on different threads: each owns its scanner, parser, symbol
// table, writer, generator state and node pool, and the stage code reaches
// them through the names gSymbols, gEmitter and gCodeGenerator, which point
// at the compilation that is active on the calling thread (TScope).
#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include "Analysis.h"
#include "CodeGen.h"
#include "Compile.h"
#include "Diagnostic.h"
#include "Emitter.h"
#include "Grammar.h"
#include "Node.h"
#include "Parser.h"
#include "Plan.h"
#include "Reader.h"
#include "Source.h"
#include "Stack.h"
#include "Symbol.h"
#include "Writer.h"

class TCompilation {
public:
  // Makes a compilation active on the calling thread for the scope's life,
  // and the one that was active before active again afterwards.
  class TScope {
  public:
    explicit TScope(TCompilation& compilation);
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;
    ~TScope();

  private:
    TSymbols* SavedSymbols;
    TEmitter* SavedEmitter;
    TCodeGenerator* SavedGenerator;
    TNodePool* SavedPool;
  };

  explicit TCompilation(TCompileOptions options = {});
  TCompilation(const TCompilation&) = delete;
  TCompilation& operator=(const TCompilation&) = delete;
  ~TCompilation();

  // The stages, in the order a compilation runs them; each runs with this
  // compilation active (callers open a TScope).

  // Reads the grammar file into Source; raises ScanExcptn when it cannot.
  void ReadFile(const std::string& path);
  // Takes the grammar text from memory.
  void SetText(std::string text);
  // SetText, Parse and Collect.
  void Load(std::string text);
  // Parses Source into the tree; a syntax error records its finding and
  // raises ParseSyntaxErrorException (the listing is in Parser.Errors).
  void Parse();
  // Registers the productions and the tokens.
  void Collect();
  // Builds the grammar model of the parsed tree, once; Grammar stays empty
  // when it cannot be built (the compilation goes on without it).
  void BuildModel();
  // The checks that stop a compilation: left recursion and ambiguity.
  void Check();
  // Makes the plan of Grammar, once (nothing when there is no model).
  void MakePlan();
  // Writes the parser source through Emitter.
  void Generate();
  // Once the code is written: builds the model and frees the tree, which
  // nothing needs any more, before the analysis takes its memory.
  void ReleaseTree();
  // Reads Source into Grammar and makes its plan: with the reader, or, for
  // a text the reader leaves to it, with the tree's parser, whose syntax
  // error raises ParseSyntaxErrorException (the listing is in
  // Parser.Errors). With analyse, the analysis (StartAnalysis) starts as
  // soon as the plan is made.
  void ReadModel(bool analyse = false);
  // Raises the failure of the grammar checks, if they failed.
  void CheckModel();
  // Writes the parser source through Emitter, printing the plan; raises
  // the fault writing meets, if any.
  void Write();
  // Turns a failure of Check or Generate into the finding that leads the list.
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
  // Declared before the tree's owner, so that it outlives every node.
  TNodePool Pool;
  TSymbols Symbols;
  TParser Parser;
  // Writes to memory unless the caller gives it a file before the first TScope.
  std::unique_ptr<TEmitter> Emitter;
  TCodeGenerator Generator;
  std::unique_ptr<TGrammar> Grammar;
  // Every decision of the generated parser (Plan.h), made from Grammar.
  std::unique_ptr<TParserPlan> Plan;
  std::unique_ptr<TGrammarFacts> Facts;
  // The code sections, for the writer.
  TSectionCode SectionCode;
  // The analysis running beside the writer: its facts, its findings, and
  // whether it finished.
  std::unique_ptr<TGrammarFacts> AnalysisFacts;
  TDiagnostics AnalysisFound;
  bool AnalysisDone = false;
  std::unique_ptr<TLargeStackJob> AnalysisJob;
  // Its warnings come in two parts (AnalyseGrammarPart); once the facts are
  // computed, the second part is open to whichever thread takes it first:
  // the analysis' own, after the first part, or the writer's, in
  // HelpWithWarnings. The helper's findings and failure are kept here.
  enum : int { SecondPartWaiting, SecondPartOpen, SecondPartTaken, SecondPartDone, SecondPartFailed };
  std::atomic<int> SecondPartState{SecondPartWaiting};
  TDiagnostics SecondPartFound;
  std::exception_ptr SecondPartFailure;
  TDiagnostics Diagnostics;
};

// Analyses a grammar given as text, writing nothing: parse, checks, the
// generation into memory and the analysis, with every finding in the
// result's Diagnostics. The grammar model and the facts stay available in
// the returned compilation. Runs on the calling thread; deep grammars need a
// large stack (RunWithLargeStack).
std::unique_ptr<TCompilation> AnalyseText(std::string text, const TCompileOptions& options = {});
