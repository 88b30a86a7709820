#pragma once
// The code sections Korvane writes for a grammar with a scanner section and
// none of its own: the parser file becomes a complete program, with a node
// class per production, the parser class around the generated functions,
// and a main program that parses the file named by its argument (or
// standard input) from the start production, prints the tree with --tree,
// and reports an error as "FILE:LINE:COLUMN: error: MESSAGE" with exit
// status 1.
#include <cstdint>
#include <string>

#include "LexPlan.h"
#include "Plan.h"
#include "Writer.h"

class TProgramWriter {
public:
  TProgramWriter(const TParserPlan& plan, const TLexPlan& scanner, const std::string& programName,
                 const std::string& scannerUnit, std::int32_t nodesPerLeaf);

  const TGeneratedSections& Text() const { return Sections; }

private:
  TGeneratedSections Sections;
};
