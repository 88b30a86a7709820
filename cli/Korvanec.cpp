#include "Korvanec.h"

#include <charconv>
#include <ostream>

#include "Compile.h"
#include "Exception.h"

namespace {

const char* const UsageText =
    "Usage: korvanec [-o FILE] [-n N] GRAMMAR\n"
    "\n"
    "Compiles the LL(1) grammar file GRAMMAR into an Object Pascal\n"
    "recursive-descent parser.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE  write the parser source to FILE; by default GRAMMAR\n"
    "                     with its extension replaced by .pas\n"
    "  -n, --nodes N      child-node variables per generated function,\n"
    "                     an integer from 1 to 8 (default 2)\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Standard output receives the compilation's log: \"Parsing...\", then\n"
    "\"Generating code...\" and \"Done.\", or the report of the failure that\n"
    "stopped it, and an empty line. A failure is also reported on standard\n"
    "error as GRAMMAR:LINE:COLUMN: error: ... or GRAMMAR: error: ...\n"
    "\n"
    "Exit status: 0 when the compilation is done, 1 when it failed,\n"
    "2 for a wrong command line.\n"
    "\n"
    "No stored settings are read: the same command gives the same output\n"
    "on every machine.\n";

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

}  // namespace

bool ParseArguments(const std::vector<std::string>& args, KorvanecOptions& options, std::string& error) {
  bool onlyOperands = false;
  bool haveGrammar = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The value of an option: after "=" in the long form, else the next argument.
    auto optionValue = [&](const std::string& longName, std::string& value) {
      if (arg.size() > longName.size() && arg.compare(0, longName.size() + 1, longName + "=") == 0) {
        value = arg.substr(longName.size() + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        error = "option '" + arg + "' needs a value";
        return false;
      }
      return true;
    };
    auto isOption = [&](const char* shortName, const std::string& longName) {
      return arg == shortName || arg == longName || arg.compare(0, longName.size() + 1, longName + "=") == 0;
    };

    if (onlyOperands || arg.size() < 2 || arg[0] != '-') {
      if (haveGrammar) {
        error = "more than one grammar file given ('" + options.Grammar + "', '" + arg + "')";
        return false;
      }
      options.Grammar = arg;
      haveGrammar = true;
    } else if (arg == "--") {
      onlyOperands = true;
    } else if (arg == "-h" || arg == "--help") {
      options.Help = true;
    } else if (arg == "--version") {
      options.Version = true;
    } else if (isOption("-o", "--output")) {
      if (!optionValue("--output", options.Output)) return false;
      if (options.Output.empty()) {
        error = "option '" + arg + "' needs a file name";
        return false;
      }
    } else if (isOption("-n", "--nodes")) {
      std::string value;
      if (!optionValue("--nodes", value)) return false;
      if (!ParseNodes(value, options.NodesPerLeaf)) {
        error = "invalid number of nodes per leaf '" + value + "' (an integer from 1 to 8)";
        return false;
      }
    } else {
      error = "unknown option '" + arg + "'";
      return false;
    }
  }
  if (!options.Help && !options.Version && !haveGrammar) {
    error = "no grammar file given";
    return false;
  }
  return true;
}

std::string DefaultOutputPath(const std::string& grammar) {
  const std::size_t slash = grammar.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = grammar.rfind('.');
  // A dot that starts the file name (a hidden file) begins no extension.
  if (dot != std::string::npos && dot > nameStart) return grammar.substr(0, dot) + ".pas";
  return grammar + ".pas";
}

int RealMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  KorvanecOptions options;
  std::string error;
  if (!ParseArguments(args, options, error)) {
    err << "korvanec: " << error << " (see 'korvanec --help')\n";
    return ExitUsage;
  }
  if (options.Help) {
    out << UsageText;
    return ExitSuccess;
  }
  if (options.Version) {
    out << "korvanec (Korvane) 1.0\n";
    return ExitSuccess;
  }

  const std::string output = options.Output.empty() ? DefaultOutputPath(options.Grammar) : options.Output;
  try {
    CompileResult result =
        Compile(options.Grammar, output, options.NodesPerLeaf, [&out](const std::string& line) { out << line << '\n'; });
    out.flush();
    switch (result.Outcome) {
      case CompileResult::TOutcome::Done: return ExitSuccess;
      case CompileResult::TOutcome::SyntaxError:
        err << options.Grammar << ':' << result.Line << ':' << result.Column << ": error: Syntax error.\n";
        return ExitFailure;
      case CompileResult::TOutcome::Failed:
        err << options.Grammar << ": error: " << result.Message << '\n';
        return ExitFailure;
    }
  } catch (const std::exception& e) {
    out.flush();
    err << options.Grammar << ": error: " << e.what() << '\n';
  }
  return ExitFailure;
}
