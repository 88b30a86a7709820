#pragma once
// One compilation: grammar file in, parser source out, progress to a log.
#include <cstdint>
#include <functional>
#include <string>

// Appends one line to the log; an empty string appends an empty line.
using LogFn = std::function<void(const std::string& line)>;

// How a compilation ended, for callers that report more than the log.
struct CompileResult {
  enum class TOutcome { Done, SyntaxError, Failed };
  TOutcome Outcome = TOutcome::Failed;
  std::string Message;      // the logged message of any other failure
  std::int32_t Line = 0;    // of a syntax error: the listing's line number
  std::int32_t Column = 0;  // and the 1-based column of its first mark
};

// Compiles the grammar file inputFile into the parser source parserFile, with
// nodesPerLeaf child-node variables per generated function. Appends to the
// log "Parsing...", then either "Generating code..." and "Done." or the report
// of the one failure that stopped the compilation, and last an empty line.
//
// A failure to create the output file is not logged: it is raised as an
// Exception, before anything is appended. So is a failure to close the
// output file at the end, after the log lines.
//
// The compilation runs on a worker thread with a large stack while the caller
// waits; log is called on that worker thread.
CompileResult Compile(const std::string& inputFile, const std::string& parserFile, std::int32_t nodesPerLeaf,
             const LogFn& log);
