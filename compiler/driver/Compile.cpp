#include "Compile.h"

#include <exception>
#include <memory>
#include <new>

#include "Compilation.h"
#include "Scanner.h"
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

CompileResult CompileHere(const std::string& inputFile, const std::string& parserFile, const TCompileOptions& options,
                          const LogFn& log) {
  CompileResult result;
  auto c = std::make_unique<TCompilation>(options);

  // The output is written beside the parser file and put in its place at
  // the end; a path that names the grammar file is refused first.
  if (options.WriteOutput) {
    if (SameFile(parserFile, inputFile))
      throw EInOutError("The parser file \"" + parserFile + "\" is the grammar file itself.");
    c->Emitter = std::make_unique<TEmitter>(parserFile);
  }

  std::exception_ptr escaped, closeFailure;
  // The empty line ends the log in every case. Then the output takes the
  // place of the parser file, or is thrown away when the compilation failed;
  // a failure there is raised once all is freed. While the analysis
  // finishes, the file is put in place on a thread of its own (replacing a
  // large file takes a while); it is in place before Compile returns.
  bool ended = false;
  std::unique_ptr<TLargeStackJob> committing;
  const auto end = [&](bool beside) {
    ended = true;
    try {
      log("");
    } catch (...) {
      if (!escaped) escaped = std::current_exception();
    }
    try {
      if (result.Succeeded() && !escaped) {
        if (beside) {
          committing = std::make_unique<TLargeStackJob>([&c] { c->Emitter->Commit(); }, CommitStackBytes);
          return;
        }
        c->Emitter->Commit();
      } else {
        c->Emitter->Discard();
      }
    } catch (...) {
      closeFailure = std::current_exception();
    }
  };
  {
    try {
      try {
        log("Parsing...");
        c->ReadFile(inputFile);
        c->ReadModel(true);
        c->CheckModel();
        log("Generating code...");
        c->Write();
        log("Done.");
        result.Outcome = CompileResult::TOutcome::Done;
      } catch (const ParseSyntaxErrorException&) {
        result.Outcome = CompileResult::TOutcome::SyntaxError;
        result.Line = c->SyntaxLine;
        result.Column = c->SyntaxColumn;
        for (const std::string& line : c->SyntaxListing) log(line);
      } catch (const Exception& e) {
        result.Outcome = CompileResult::TOutcome::Failed;
        result.Message = e.message();
        c->RecordFailure(e);
        log(e.message());
      }
    } catch (...) {
      escaped = std::current_exception();
    }

    // The analysis, whenever the grammar parsed: every finding at once.
    // (On the direct way it ran beside the writer.)
    if (c->AnalysisJob) {
      // When its findings cannot fail the compilation, the log ends and the
      // parser file is put in place while it goes on; then this thread
      // helps it.
      if (!escaped && result.Outcome == CompileResult::TOutcome::Done && !options.WarningsAsErrors) end(true);
      if (!escaped) c->HelpWithWarnings();
      c->FinishAnalysis(!escaped);
      if (committing) {
        try {
          committing->Join();
        } catch (...) {
          closeFailure = std::current_exception();
        }
      }
    } else if (!escaped && c->Grammar) {
      try {
        c->Analyse();
      } catch (const Exception&) {
        // The analysis only advises; a grammar too deep for it still compiles.
      } catch (const std::bad_alloc&) {
      }
    }
  }

  result.FailedOnWarnings =
      result.Outcome == CompileResult::TOutcome::Done && options.WarningsAsErrors && HasWarnings(c->Diagnostics);
  result.Diagnostics = std::move(c->Diagnostics);
  if (options.WarningsAsErrors)
    for (TDiagnostic& d : result.Diagnostics)
      if (d.Severity == TSeverity::Warning) d.Severity = TSeverity::Error;
  result.Source = c->Source;

  if (!ended) end(false);
  c.reset();

  if (escaped) std::rethrow_exception(escaped);
  if (closeFailure) std::rethrow_exception(closeFailure);
  return result;
}

}  // namespace

std::string ReadGrammarFile(const std::string& path) { return TScanner::ReadFile(path); }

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
