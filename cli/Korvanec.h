#pragma once
// The command-line compiler: argument parsing and one compilation, with the
// streams passed in so that tests can run it in-process.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "Korvane.h"

enum ExitStatus : int {
  ExitSuccess = 0,  // the compilation reached "Done." (and no warning was made an error)
  ExitFailure = 1,  // the compilation failed, or the output file could not be made
  ExitUsage = 2,    // the command line was wrong; nothing was touched
};

enum class TDiagnosticsFormat { Text, Json, Sarif };
enum class TColorMode { Auto, Always, Never };
enum class TDiagramsFormat { Html, Svg };
enum class TTreeFormat { Text, Json };

struct KorvanecOptions {
  std::string Grammar;
  std::string Output;  // empty: the grammar's name with the extension ".pas"
  std::string ScannerOutput;  // empty: "<output's stem>_scanner.pas" beside the output
  std::int32_t NodesPerLeaf = 2;
  bool NodesGiven = false;  // -n was given
  TWarningSet Warnings = TWarningSet::All();
  bool WarningsAsErrors = false;
  bool Check = false;  // analyse and report only; write no parser file
  bool Quiet = false;  // no log on standard output
  TDiagnosticsFormat Format = TDiagnosticsFormat::Text;
  TColorMode Color = TColorMode::Auto;
  bool Help = false;
  bool Version = false;
  // --diagrams: write railroad diagrams instead of a parser.
  std::string Diagrams;  // the HTML page, or the folder of SVG files
  TDiagramsFormat DiagramsFormat = TDiagramsFormat::Html;
  // --try: run the grammar on the tokens of TryInput (standard input when empty).
  bool Try = false;
  std::string TryInput;
  TTreeFormat Tree = TTreeFormat::Text;
  // Not an argument: the manual's URI from the environment, for the links of
  // SARIF logs.
  std::string Manual;
};

// What the program finds around it that decides on colour.
struct KorvanecEnvironment {
  bool StderrIsTerminal = false;
  std::string NoColor;  // the value of NO_COLOR; empty when unset
  std::istream* Input = nullptr;  // standard input, for --try; none when null
  std::string Manual = {};  // the URI of the manual that links lead to (Manual.h); none when empty
};

// Fills options from the arguments (without the program name), in order, so
// that a later option overrides an earlier one; on a usage error returns
// false with a one-line message in error.
bool ParseArguments(const std::vector<std::string>& args, KorvanecOptions& options, std::string& error);

// The grammar path with its extension replaced by ".pas", or ".pas" appended.
std::string DefaultOutputPath(const std::string& grammar);

// Whether diagnostics in text are coloured: always, never, or (auto) when
// standard error is a terminal and NO_COLOR is unset or empty.
bool UseColor(TColorMode mode, const KorvanecEnvironment& environment);

// The environment of this process: whether standard error takes colour,
// NO_COLOR, and the manual beside the program or else in the source tree it
// was built from.
KorvanecEnvironment CurrentEnvironment(TStandardStreams& streams);

// korvanec --diagrams (Diagrams.cpp): analyses the grammar, reports its
// findings to err and writes its diagrams.
int RunDiagrams(const KorvanecOptions& options, bool color, std::ostream& err);
// korvanec --try (Try.cpp): runs the grammar on the input's tokens; the tree
// goes to out, findings and the failure to err.
int RunTry(const KorvanecOptions& options, bool color, std::istream* in, std::ostream& out, std::ostream& err);

// Writes the findings to err in the form that options asks for.
class TSourceText;
void ReportDiagnostics(const KorvanecOptions& options, bool color, const std::vector<struct TDiagnostic>& diagnostics,
                       const TSourceText* source, std::ostream& err);

int RealMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const KorvanecEnvironment& environment = {});
