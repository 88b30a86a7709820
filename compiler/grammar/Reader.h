#pragma once
// Reading a grammar text straight into the grammar model, with no syntax
// tree: the fast way in for korvanec. It takes the texts that parse, and
// fills the model exactly as TGrammar's constructor fills it from the tree
// of the same text. At anything the tree's parser would report, or would
// read in a way of its own (a byte 0 or 26, nesting deeper than
// MaxNesting), it gives up, and the caller parses the text with TParser.
#include <cstdint>

#include "Diagnostic.h"
#include "Grammar.h"

class TSourceText;

// The code blocks of the sections top, middle and bottom, each with its
// "{*" and "*}"; empty ranges where a section is absent.
struct TSectionCode {
  TRange Code[3];
  bool Present[3] = {false, false, false};
};

class TGrammarReader {
public:
  // Groups nested deeper than this are left to the tree's parser.
  static constexpr std::int32_t MaxNesting = 1000;

  // A text of this many bytes or more has its second half read on a thread
  // of its own.
  static constexpr std::uint32_t SplitFrom = 1 << 22;

  // Fills grammar, an empty model over text; false when the text needs the
  // tree's parser, and then the model holds nothing worth keeping. The
  // productions of a text of splitFrom bytes or more are read in two halves
  // at once, and their calls resolved so; the model is the same.
  static bool Read(const TSourceText& text, TGrammar& grammar, TSectionCode& sections,
                   std::uint32_t splitFrom = SplitFrom);
};
