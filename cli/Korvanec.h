#pragma once
// The command-line compiler: argument parsing and one compilation, with the
// streams passed in so that tests can run it in-process.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

enum ExitStatus : int {
  ExitSuccess = 0,  // the compilation reached "Done."
  ExitFailure = 1,  // the compilation failed, or the output file could not be made
  ExitUsage = 2,    // the command line was wrong; nothing was touched
};

struct KorvanecOptions {
  std::string Grammar;
  std::string Output;  // empty: the grammar's name with the extension ".pas"
  std::int32_t NodesPerLeaf = 2;
  bool Help = false;
  bool Version = false;
};

// Fills options from the arguments (without the program name); on a usage
// error returns false with a one-line message in error.
bool ParseArguments(const std::vector<std::string>& args, KorvanecOptions& options, std::string& error);

// The grammar path with its extension replaced by ".pas", or ".pas" appended.
std::string DefaultOutputPath(const std::string& grammar);

int RealMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
