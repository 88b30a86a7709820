#include "Compile.h"

#include <exception>
#include <memory>
#include <new>

#include "Compilation.h"
#include "Scanner.h"
#include "ScannerWriter.h"
#include "Stack.h"
#include "TextFile.h"

namespace {

// The thread that puts the parser file in place needs little stack.
constexpr std::size_t CommitStackBytes = std::size_t{1} << 20;

bool HasWarnings(const TDiagnostics& diagnostics) {
  for (const TDiagnostic& d : diagnostics)
    if (d.Severity == TSeverity::Warning) return true;
  return false;
}

TCompileOptions WithParserFile(TCompileOptions options, const std::string& parserFile) {
  options.ParserFile = parserFile;
  return options;
}

// One run of Compile: its compilation, the result it builds, and the
// failures to raise once everything is freed.
class TCompileRun {
public:
  TCompileRun(const std::string& inputFile, const std::string& parserFile, const TCompileOptions& options,
              const LogFn& log)
      : InputFile(inputFile), ParserFile(parserFile), Options(options), Log(log),
        C(std::make_unique<TCompilation>(WithParserFile(options, parserFile))) {}

  // The output is written beside the parser file and put in its place at
  // the end; a path that names the grammar file is refused first.
  void OpenOutput() {
    if (!Options.WriteOutput) return;
    if (SameFile(ParserFile, InputFile))
      throw EInOutError("The parser file \"" + ParserFile + "\" is the grammar file itself.");
    C->Emitter = std::make_unique<TEmitter>(ParserFile);
  }

  // With a scanner section, the scanner unit is written beside the parser
  // file, and both take their places together.
  void OpenScannerOutput() {
    const std::string file = ScannerFileOf(ParserFile, Options.ScannerFile);
    if (!Options.WriteOutput || !C->Grammar || !C->Grammar->Lex) return;
    if (SameFile(file, InputFile) || SameFile(file, ParserFile))
      throw EInOutError("The scanner file \"" + file + "\" is the grammar file or the parser file.");
    C->ScannerEmitter = std::make_unique<TEmitter>(file);
  }

  // The stages the log reports: the parser source, or the one failure that
  // stopped it. (The analysis starts beside them once the plan is made.)
  void Stages() {
    try {
      try {
        Log("Parsing...");
        C->ReadFile(InputFile);
        C->ReadModel(true);
        OpenScannerOutput();
        C->CheckModel();
        Log("Generating code...");
        C->Write();
        Log("Done.");
        Result.Outcome = CompileResult::TOutcome::Done;
      } catch (const ParseSyntaxErrorException&) {
        Result.Outcome = CompileResult::TOutcome::SyntaxError;
        Result.Line = C->SyntaxLine;
        Result.Column = C->SyntaxColumn;
        for (const std::string& line : C->SyntaxListing) Log(line);
      } catch (const Exception& e) {
        Result.Outcome = CompileResult::TOutcome::Failed;
        Result.Message = e.message();
        C->RecordFailure(e);
        Log(e.message());
      }
    } catch (...) {
      Escaped = std::current_exception();
    }
  }

  // The analysis, whenever the grammar was read: every finding at once.
  void Analysis() {
    if (C->Beside) {
      // When its findings cannot fail the compilation, the log ends and the
      // parser file is put in place while it goes on; then this thread
      // helps it.
      if (!Escaped && Result.Outcome == CompileResult::TOutcome::Done && !Options.WarningsAsErrors) End(true);
      if (!Escaped) C->HelpWithWarnings();
      C->FinishAnalysis(!Escaped);
      if (Committing) {
        try {
          Committing->Join();
        } catch (...) {
          CloseFailure = std::current_exception();
        }
      }
    } else if (!Escaped && C->Grammar) {
      try {
        C->Analyse();
      } catch (const Exception&) {
        // The analysis only advises; a grammar too deep for it still compiles.
      } catch (const std::bad_alloc&) {
      }
    }
  }

  // The findings into the result, the end of the log and of the output; then
  // what escaped, or what putting the output in place raised.
  CompileResult Finish() {
    Result.FailedOnWarnings =
        Result.Outcome == CompileResult::TOutcome::Done && Options.WarningsAsErrors && HasWarnings(C->Diagnostics);
    Result.Diagnostics = std::move(C->Diagnostics);
    if (Options.WarningsAsErrors)
      for (TDiagnostic& d : Result.Diagnostics)
        if (d.Severity == TSeverity::Warning) d.Severity = TSeverity::Error;
    Result.Source = C->Source;
    if (!Ended) End(false);
    C.reset();
    if (Escaped) std::rethrow_exception(Escaped);
    if (CloseFailure) std::rethrow_exception(CloseFailure);
    return std::move(Result);
  }

private:
  // The empty line ends the log in every case. Then the output takes the
  // place of the parser file, or is thrown away when the compilation
  // failed; a failure there is raised once all is freed. With beside, the
  // file is put in place on a thread of its own (replacing a large file
  // takes a while) while the analysis finishes; it is in place before
  // Compile returns.
  void End(bool beside) {
    Ended = true;
    try {
      Log("");
    } catch (...) {
      if (!Escaped) Escaped = std::current_exception();
    }
    try {
      if (Result.Succeeded() && !Escaped) {
        if (beside) {
          Committing = std::make_unique<TWorkerThread>(
              [this] {
                if (C->ScannerEmitter) C->ScannerEmitter->Commit();
                C->Emitter->Commit();
              },
              CommitStackBytes);
          return;
        }
        if (C->ScannerEmitter) C->ScannerEmitter->Commit();
        C->Emitter->Commit();
      } else {
        if (C->ScannerEmitter) C->ScannerEmitter->Discard();
        C->Emitter->Discard();
      }
    } catch (...) {
      CloseFailure = std::current_exception();
    }
  }

  const std::string& InputFile;
  const std::string& ParserFile;
  const TCompileOptions& Options;
  const LogFn& Log;
  std::unique_ptr<TCompilation> C;
  CompileResult Result;
  std::exception_ptr Escaped, CloseFailure;
  bool Ended = false;
  std::unique_ptr<TWorkerThread> Committing;
};

CompileResult CompileHere(const std::string& inputFile, const std::string& parserFile, const TCompileOptions& options,
                          const LogFn& log) {
  TCompileRun run(inputFile, parserFile, options, log);
  run.OpenOutput();
  run.Stages();
  run.Analysis();
  return run.Finish();
}

}  // namespace

std::string ReadGrammarFile(const std::string& path) { return TScanner::ReadFile(path); }

std::string ScannerFileOf(const std::string& parserFile, const std::string& given) {
  if (!given.empty()) return given;
  const std::size_t slash = parserFile.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : parserFile.substr(0, slash + 1);
  return folder + PascalNameOfPath(parserFile) + "_scanner.pas";
}

CompileResult Compile(const std::string& inputFile, const std::string& parserFile, const TCompileOptions& options,
                      const LogFn& log) {
  CompileResult result;
  RunWithLargeStack([&] { result = CompileHere(inputFile, parserFile, options, log); });
  return result;
}

CompileResult Compile(const std::string& inputFile, const std::string& parserFile, std::int32_t nodesPerLeaf,
                      const LogFn& log) {
  TCompileOptions options;
  options.NodesPerLeaf = nodesPerLeaf;
  return Compile(inputFile, parserFile, options, log);
}
