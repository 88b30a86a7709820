#pragma once
// One compilation: grammar file in, parser source out, progress to a log,
// findings as values.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Diagnostic.h"
#include "Source.h"
#include "Warnings.h"

// Appends one line to the log; an empty string appends an empty line.
using LogFn = std::function<void(const std::string& line)>;

struct TCompileOptions {
  // The number of child-node variables of every generated function, unless
  // the grammar's "// korvane: nodes N" line says otherwise.
  std::int32_t NodesPerLeaf = 2;
  // NodesPerLeaf was given by the user for this compilation (korvanec's
  // -n): it wins over the grammar's line, with a warning when they differ.
  bool NodesGiven = false;
  // Which warnings are reported; all of them unless the caller says otherwise.
  TWarningSet Warnings = TWarningSet::All();
  // A reported warning fails the compilation like an error.
  bool WarningsAsErrors = false;
  // False: analyse and report, write no parser file (the previous one stays).
  bool WriteOutput = true;
  // With a scanner section: the file of the scanner unit; empty for the
  // default, "<parser's stem>_scanner.pas" beside the parser file.
  std::string ScannerFile = {};
  // The parser file the Pascal names of a grammar with a scanner section
  // derive from (the program's, and the scanner unit's when ScannerFile is
  // empty); "parser.pas" when empty.
  std::string ParserFile = {};
};

// How a compilation ended, for callers that report more than the log.
struct CompileResult {
  enum class TOutcome { Done, SyntaxError, Failed };
  TOutcome Outcome = TOutcome::Failed;
  std::string Message;      // the logged message of any other failure
  std::int32_t Line = 0;    // of a syntax error: the listing's line number
  std::int32_t Column = 0;  // and the 1-based column of its first mark
  // Every finding: the error that stopped the compilation (if any) first,
  // then the warnings in the order of the text. Reported warnings only.
  TDiagnostics Diagnostics;
  // The grammar text the offsets of Diagnostics refer to (empty when the
  // file could not be read).
  std::shared_ptr<const TSourceText> Source;
  // True when the compilation failed only because warnings are errors.
  bool FailedOnWarnings = false;

  bool Succeeded() const { return Outcome == TOutcome::Done && !FailedOnWarnings; }
};

// The bytes of a grammar file; raises an Exception naming the path when it
// cannot be read.
std::string ReadGrammarFile(const std::string& path);

// The file of the scanner unit for a parser file: given, when it is not
// empty, else "<parser's stem>_scanner.pas" beside the parser file.
std::string ScannerFileOf(const std::string& parserFile, const std::string& given);

// Compiles the grammar file inputFile into the parser source parserFile.
// Appends to the log "Parsing...", then either "Generating code..." and
// "Done." or the report of the one failure that stopped the compilation,
// and last an empty line.
//
// The parser source is written beside parserFile and takes its place only
// when the compilation succeeds; a failed compilation leaves parserFile as it
// was. A failure to create the output file is not logged: it is raised as an
// Exception, before anything is appended. So is a failure to close or put in
// place the output file at the end, after the log lines.
//
// The compilation runs on a worker thread with a large stack while the caller
// waits; log is called on that worker thread.
CompileResult Compile(const std::string& inputFile, const std::string& parserFile, const TCompileOptions& options,
                      const LogFn& log);
CompileResult Compile(const std::string& inputFile, const std::string& parserFile, std::int32_t nodesPerLeaf,
                      const LogFn& log);
