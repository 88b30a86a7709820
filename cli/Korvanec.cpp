/*
 * Turns a command line into one run of korvanec and its exit status. RealMain has ParseArguments
 * fill a KorvanecOptions, answers help and version at once, and then hands over to RunDiagrams,
 * RunTry or Compile. The log goes to out and findings go to err through ReportDiagnostics, which
 * chooses the writer for the requested format. What depends on the process, such as the terminal,
 * NO_COLOR and the manual, is gathered beforehand by CurrentEnvironment and passed in, so RealMain
 * itself works only on its arguments and streams.
 */
#include "Korvanec.h"

#include <charconv>
#include <exception>
#include <filesystem>
#include <ostream>
#include <utility>

#include "Korvane.h"

namespace {

// RealMain prints this as it stands. The option names, the range 1 to 8 and the warning names are
// typed here by hand, so a change in ParseArguments, ParseNodes or the choice tables needs the
// same change here.
const char* const UsageText =
    "Usage: korvanec [OPTION]... GRAMMAR\n"
    "  or:  korvanec --diagrams FILE [OPTION]... GRAMMAR\n"
    "  or:  korvanec --try [OPTION]... GRAMMAR [INPUT]\n"
    "\n"
    "Compiles the LL(1) grammar file GRAMMAR into an Object Pascal\n"
    "recursive-descent parser.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  write the parser source to FILE; by default GRAMMAR\n"
    "                     with its extension replaced by .pas\n"
    "      --scanner-output FILE\n"
    "                     for a grammar with a scanner section: write the\n"
    "                     scanner unit to FILE; by default the output's name\n"
    "                     with _scanner before its extension .pas\n"
    "  -n, --nodes N      child-node variables per generated function,\n"
    "                     an integer from 1 to 8 (default 2)\n"
    "      --check        analyse the grammar and report, but write no parser\n"
    "                     file (an existing one stays as it is)\n"
    "  -q, --quiet        write no log to standard output\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Seeing and trying a grammar (no parser file is written):\n"
    "      --diagrams FILE\n"
    "                     draw the railroad diagram of every production: one\n"
    "                     HTML page at FILE; written also when the grammar has\n"
    "                     errors, but not after a syntax error\n"
    "      --diagrams-format=FORMAT\n"
    "                     html (default), or svg: FILE is a folder, made when\n"
    "                     missing, that receives NAME.svg for each production\n"
    "      --try          run GRAMMAR on the tokens of INPUT (standard input\n"
    "                     when absent), exactly as its generated parser would:\n"
    "                     words separated by blanks, each a token name (NUMBER)\n"
    "                     or a literal in quotes ('+'); prints the parse tree,\n"
    "                     or the failure at its token (exit status 1)\n"
    "      --tree=FORMAT  the tree as indented text (default) or json\n"
    "\n"
    "Warnings (all are reported by default; options apply in order, so a\n"
    "later one overrides an earlier one):\n"
    "  -WNAME             report the warning NAME\n"
    "  -Wno-NAME          do not report the warning NAME\n"
    "  -w                 report no warnings\n"
    "  -Werror            a reported warning fails the compilation: exit\n"
    "                     status 1, and the parser file is not replaced\n"
    "  -Wno-error         warnings do not fail the compilation (default)\n"
    "NAME is one of: first-first, first-follow, empty-loop, unreachable,\n"
    "unused-token, duplicate, nonterminating, missing-label, node-count,\n"
    "pascal-name, plus-means-optional, shadowed-token, unproduced-token,\n"
    "description-literal, longest-match (the last four about the scanner\n"
    "section).\n"
    "\n"
    "Diagnostics:\n"
    "  --diagnostics-format=FORMAT\n"
    "                     text (default): as GCC prints them, with the source\n"
    "                     line and a caret; json: one JSON array in GCC's\n"
    "                     JSON shape; sarif: one SARIF 2.1.0 log\n"
    "  -fdiagnostics-color=WHEN\n"
    "                     colour the text: always, never, or auto (default):\n"
    "                     when standard error is a terminal and the variable\n"
    "                     NO_COLOR is unset or empty\n"
    "\n"
    "Standard output receives the compilation's log: \"Parsing...\", then\n"
    "\"Generating code...\" and \"Done.\", or the report of the failure that\n"
    "stopped it, and an empty line. Standard error receives the findings:\n"
    "errors and warnings with their notes, such as\n"
    "GRAMMAR:LINE:COLUMN: warning: MESSAGE [-Wfirst-follow], or\n"
    "GRAMMAR: error: MESSAGE for a failure that has no place in the grammar.\n"
    "In json and sarif form it holds exactly one JSON document.\n"
    "\n"
    "Exit status: 0 when the compilation is done, 1 when it failed or a\n"
    "warning was reported under -Werror, 2 for a wrong command line.\n"
    "\n"
    "No stored settings are read: the same command gives the same output\n"
    "on every machine.\n";

// Accepts a whole decimal integer from 1 to 8 and leaves value alone on failure. from_chars does
// not take a leading "+", so one is skipped first: "+4" gives 4. "8x" fails because ptr stops
// before end, "99999999999" because ec reports overflow, and "-3" or "9" because of the range.
bool ParseNodes(const std::string& text, std::int32_t& value) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  std::int32_t n = 0;
  auto [ptr, ec] = std::from_chars(begin, end, n);
  if (ec != std::errc() || ptr != end || begin == end || n < 1 || n > 8) return false;
  value = n;
  return true;
}

// One of the named values of an option: sets value and answers true when
// text is one of the names.
template <typename T, std::size_t N>
bool ParseChoice(const std::string& text, const std::pair<const char*, T> (&choices)[N], T& value) {
  // The match is exact and case-sensitive, so "HTML" is refused where "html" is listed. Without a
  // match value keeps what it had, which is how a default survives.
  for (const auto& [name, choice] : choices) {
    if (text == name) {
      value = choice;
      return true;
    }
  }
  return false;
}

// These tables decide which names ParseChoice accepts. The error messages in ParseArguments repeat
// the names as plain text, so a new entry has to be added there too.
constexpr std::pair<const char*, TDiagramsFormat> DiagramsFormats[] = {{"html", TDiagramsFormat::Html},
                                                                       {"svg", TDiagramsFormat::Svg}};
constexpr std::pair<const char*, TTreeFormat> TreeFormats[] = {{"text", TTreeFormat::Text}, {"json", TTreeFormat::Json}};
constexpr std::pair<const char*, TDiagnosticsFormat> DiagnosticsFormats[] = {
    {"text", TDiagnosticsFormat::Text}, {"json", TDiagnosticsFormat::Json}, {"sarif", TDiagnosticsFormat::Sarif}};
constexpr std::pair<const char*, TColorMode> ColorModes[] = {
    {"auto", TColorMode::Auto}, {"always", TColorMode::Always}, {"never", TColorMode::Never}};

}  // namespace

// Reads the arguments from left to right, so a repeated option overrides its earlier value. On the
// first mistake it returns false with a message in error; options may then be partly filled and
// should not be used.
bool ParseArguments(const std::vector<std::string>& args, KorvanecOptions& options, std::string& error) {
  bool onlyOperands = false;
  bool haveGrammar = false;
  bool haveInput = false;
  // "--try" makes a second operand the input; it may come after them.
  for (const std::string& arg : args) {
    // Behind "--" everything is an operand, so a "--try" found there is a file name and must not
    // switch the mode.
    if (arg == "--") break;
    if (arg == "--try") options.Try = true;
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The value of an option: after "=" in the long form, else the next argument.
    auto optionValue = [&](const std::string& longName, std::string& value) {
      // "--nodes=4" is longer than "--nodes" and starts with "--nodes=", so the value is "4".
      // "--nodes=" passes as well and gives an empty value, which the callers refuse.
      if (arg.size() > longName.size() && arg.compare(0, longName.size() + 1, longName + "=") == 0) {
        value = arg.substr(longName.size() + 1);
      } else if (i + 1 < args.size()) {
        // Advancing i makes the main loop skip the value. The next argument is taken even when it
        // starts with "-": "-o -q" writes to a file named "-q". Since arg is a reference to the
        // option's own element, later messages still quote the option and not its value.
        value = args[++i];
      } else {
        error = "option '" + arg + "' needs a value";
        return false;
      }
      return true;
    };
    // Matches the short name, the long name, or the long name followed by "=". A value glued to a
    // short name is not matched, so "-n4" ends as an unknown option.
    auto isOption = [&](const char* shortName, const std::string& longName) {
      return arg == shortName || arg == longName || arg.compare(0, longName.size() + 1, longName + "=") == 0;
    };

    // A lone "-" and an empty argument count as operands. The size test also has to come before
    // arg[0] is looked at.
    if (onlyOperands || arg.size() < 2 || arg[0] != '-') {
      // The first operand is the grammar and, with --try, the second is the input. A third one, or
      // a second without --try, falls through to the error below.
      if (haveGrammar && options.Try && !haveInput) {
        options.TryInput = arg;
        haveInput = true;
        continue;
      }
      if (haveGrammar) {
        error = "more than one grammar file given ('" + options.Grammar + "', '" + arg + "')";
        return false;
      }
      options.Grammar = arg;
      haveGrammar = true;
    } else if (arg == "--") {
      // A second "--" no longer gets here, because the test for operands above takes it first.
      onlyOperands = true;
    } else if (arg == "-h" || arg == "--help") {
      // Parsing goes on after --help and --version, so a wrong option later in the line is still
      // reported instead of the help.
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else if (isOption("-o", "--output")) {
      if (!optionValue("--output", options.Output)) return false;
      if (options.Output.empty()) {
        error = "option '" + arg + "' needs a file name";
        return false;
      }
    } else if (isOption("", "--scanner-output")) {
      // This option has no short form. The empty short name given to isOption cannot match, since
      // an empty argument was already taken as an operand.
      if (!optionValue("--scanner-output", options.ScannerOutput)) return false;
      if (options.ScannerOutput.empty()) {
        error = "option '" + arg + "' needs a file name";
        return false;
      }
    } else if (isOption("-n", "--nodes")) {
      std::string value;
      if (!optionValue("--nodes", value)) return false;
      // Records that the number came from the command line, so that it can be told apart from the
      // default even when both are equal.
      options.NodesGiven = true;
      if (!ParseNodes(value, options.NodesPerLeaf)) {
        error = "invalid number of nodes per leaf '" + value + "' (an integer from 1 to 8)";
        return false;
      }
    } else if (isOption("--diagrams", "--diagrams")) {
      // "--diagrams-format=svg" does not land here: isOption wants "=" or the end right after
      // "--diagrams", and finds "-".
      if (!optionValue("--diagrams", options.Diagrams)) return false;
      if (options.Diagrams.empty()) {
        error = "option '" + arg + "' needs a file name";
        return false;
      }
    } else if (isOption("--diagrams-format", "--diagrams-format")) {
      std::string value;
      if (!optionValue("--diagrams-format", value)) return false;
      if (!ParseChoice(value, DiagramsFormats, options.DiagramsFormat)) {
        error = "invalid diagrams format '" + value + "' (html or svg)";
        return false;
      }
    } else if (arg == "--try") {
      options.Try = true;
    } else if (isOption("--tree", "--tree")) {
      std::string value;
      if (!optionValue("--tree", value)) return false;
      if (!ParseChoice(value, TreeFormats, options.Tree)) {
        error = "invalid tree format '" + value + "' (text or json)";
        return false;
      }
    } else if (arg == "--check") {
      options.Check = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.Quiet = true;
    } else if (arg == "-w") {
      // Clears the whole set at this point of the line, so "-w -Wduplicate" leaves just that
      // warning on, while "-Wduplicate -w" leaves none.
      options.Warnings = TWarningSet::None();
    } else if (arg == "-Werror") {
      // This test and the one for -Wno-error must stay ahead of the general "-W" branch, which
      // would look up "error" as the name of a warning.
      options.WarningsAsErrors = true;
    } else if (arg == "-Wno-error") {
      options.WarningsAsErrors = false;
    } else if (arg.compare(0, 2, "-W") == 0) {
      // "-Wno-" is five characters and "-W" two: "-Wno-duplicate" gives the name "duplicate" with
      // on false, "-Wduplicate" the same name with on true.
      const bool on = arg.compare(0, 5, "-Wno-") != 0;
      const std::string name = arg.substr(on ? 2 : 5);
      const std::optional<TWarning> warning = WarningByName(name);
      if (!warning) {
        error = "unknown warning option '" + arg + "'";
        return false;
      }
      options.Warnings.Set(*warning, on);
    } else if (isOption("--diagnostics-format", "--diagnostics-format")) {
      std::string value;
      if (!optionValue("--diagnostics-format", value)) return false;
      if (!ParseChoice(value, DiagnosticsFormats, options.Format)) {
        error = "invalid diagnostics format '" + value + "' (text, json or sarif)";
        return false;
      }
    } else if (arg == "-fdiagnostics-color" || arg == "-fno-diagnostics-color") {
      options.Color = arg == "-fdiagnostics-color" ? TColorMode::Always : TColorMode::Never;
    } else if (arg.compare(0, 20, "-fdiagnostics-color=") == 0) {
      // The prefix "-fdiagnostics-color=" is 20 characters long. Unlike the options that go
      // through optionValue, this one takes no value from the next argument; without "=" it means
      // always.
      const std::string value = arg.substr(20);
      if (!ParseChoice(value, ColorModes, options.Color)) {
        error = "invalid colour setting '" + value + "' (auto, always or never)";
        return false;
      }
    } else {
      error = "unknown option '" + arg + "'";
      return false;
    }
  }
  // Help and version need no grammar, so only the other runs insist on one.
  if (!options.Help && !options.Version && !haveGrammar) {
    error = "no grammar file given";
    return false;
  }
  // RealMain tests for diagrams before it tests for --try, so without this check the combination
  // would silently drop the trial run.
  if (options.Try && !options.Diagrams.empty()) {
    error = "options '--try' and '--diagrams' cannot be combined";
    return false;
  }
  return true;
}

// Serves when -o is absent: "calc.grm" is compiled to "calc.pas" beside it.
std::string DefaultOutputPath(const std::string& grammar) { return ReplaceExtension(grammar, ".pas"); }

bool UseColor(TColorMode mode, const KorvanecEnvironment& environment) {
  switch (mode) {
    case TColorMode::Always: return true;
    case TColorMode::Never: return false;
    case TColorMode::Auto: break;
  }
  // Reached in auto mode only. An explicit "always" therefore colours the text even when it goes
  // to a file or NO_COLOR is set.
  return environment.StderrIsTerminal && environment.NoColor.empty();
}

// Collects what RealMain may know about the process. Input is not set here, although RealMain
// passes it on to RunTry.
KorvanecEnvironment CurrentEnvironment(TStandardStreams& streams) {
  KorvanecEnvironment environment;
  environment.StderrIsTerminal = streams.StderrTakesColor();
  environment.NoColor = EnvironmentVariable("NO_COLOR");
  environment.Manual = FindManual({ProgramFolder(), KORVANE_SOURCE_DIR});
  return environment;
}

namespace {

// The grammar's path for a SARIF log: relative to the working folder when it
// lies inside it, as code-scanning services match paths from the root of the
// checkout; else as given.
std::string SarifPath(const std::string& grammar) {
  const std::filesystem::path path = FsPath(grammar);
  if (!path.is_absolute()) return grammar;
  std::error_code ec;
  // The overload with an error code does not throw when the working folder cannot be determined;
  // the path is then reported as given.
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) return grammar;
  // Works on the text of the paths and follows no symbolic links. From /work/repo,
  // /work/repo/src/g.grm becomes src/g.grm, whereas /work/other/g.grm becomes ../other/g.grm,
  // whose leading ".." shows that it lies outside, so the absolute path is kept.
  const std::filesystem::path relative = path.lexically_relative(here);
  if (relative.empty() || *relative.begin() == "..") return grammar;
  return Utf8Path(relative);
}

}  // namespace

// In json and sarif form the findings are exactly one document, even for no findings.
void ReportDiagnostics(const KorvanecOptions& options, bool color, const TDiagnostics& diagnostics,
                       const TSourceText* source, std::ostream& err) {
  // Colour matters to the text form alone, and only SARIF receives the manual and the shortened
  // path. source may be null when there is no grammar text to quote from.
  switch (options.Format) {
    case TDiagnosticsFormat::Text: WriteDiagnosticsText(err, diagnostics, source, options.Grammar, color); break;
    case TDiagnosticsFormat::Json: WriteDiagnosticsJson(err, diagnostics, source, options.Grammar); break;
    case TDiagnosticsFormat::Sarif:
      WriteDiagnosticsSarif(err, diagnostics, source, SarifPath(options.Grammar), options.Manual);
      break;
  }
  err.flush();
}

int RealMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const KorvanecEnvironment& environment) {
  KorvanecOptions options;
  std::string error;
  // A wrong command line is reported as plain text whatever --diagnostics-format says, because
  // options are not usable after a failed parse.
  if (!ParseArguments(args, options, error)) {
    err << "korvanec: " << error << " (see 'korvanec --help')\n";
    return ExitUsage;
  }
  // Copied into the options because ReportDiagnostics sees those and not the environment.
  options.Manual = environment.Manual;
  if (options.Help) {
    out << UsageText;
    return ExitSuccess;
  }
  if (options.Version) {
    out << "korvanec (Korvane) 1.0\n";
    return ExitSuccess;
  }

  const bool color = UseColor(options.Color, environment);
  // Both modes return before an output path is worked out, so Compile is never called for them.
  if (!options.Diagrams.empty()) return RunDiagrams(options, color, err);
  if (options.Try) return RunTry(options, color, environment.Input, out, err);
  const std::string output = options.Output.empty() ? DefaultOutputPath(options.Grammar) : options.Output;
  TCompileOptions compileOptions;
  compileOptions.NodesPerLeaf = options.NodesPerLeaf;
  compileOptions.NodesGiven = options.NodesGiven;
  compileOptions.Warnings = options.Warnings;
  compileOptions.WarningsAsErrors = options.WarningsAsErrors;
  // With --check, Compile still receives the output path but is told not to write.
  compileOptions.WriteOutput = !options.Check;
  compileOptions.ScannerFile = options.ScannerOutput;
  const bool quiet = options.Quiet;
  try {
    // Quiet drops the log lines one by one as they arrive; the findings below are not affected, as
    // they go to err.
    CompileResult result = Compile(options.Grammar, output, compileOptions, [&out, quiet](const std::string& line) {
      if (!quiet) out << line << '\n';
    });
    // Flushed before the findings are written, so that the log comes first when both streams end
    // at the same place.
    out.flush();
    ReportDiagnostics(options, color, result.Diagnostics, result.Source.get(), err);
    return result.Succeeded() ? ExitSuccess : ExitFailure;
  } catch (const std::exception& e) {
    // The output file could not be created or put in place: a failure that
    // belongs to no place in the grammar.
    out.flush();
    // The message becomes a finding without a position and goes through the same reporting, with a
    // null source, so json and sarif readers still receive a document instead of loose text.
    TDiagnostic failure;
    failure.SetMessage(e.what());
    ReportDiagnostics(options, color, {failure}, nullptr, err);
  }
  return ExitFailure;
}
