#pragma once
// The report of a run of the interpreter: the parse tree as indented text,
// and the whole run (tree and failure) as JSON. korvanec --try prints them;
// the language server answers korvane/try with the same JSON, to which it
// adds what an editor needs (TTryJsonExtras).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Interpreter.h"

class TSourceText;

// One run and what it ran on.
struct TTryRun {
  const TGrammar& Grammar;
  const TInterpreter& Interpreter;
  const TSourceText& Input;              // the input text
  const std::vector<TTryToken>& Tokens;  // its words or scanned tokens (TryText)
  const TTryResult& Result;
};

// The tree of an accepted run: one line a node (a production's name, a
// token's word; a token the scanner read as its name, its text in JSON
// quotes and its LINE:COLUMN), children indented two blanks under their parent; below 64
// levels the indentation stops growing and the depth is written out.
// Empty when the run built no node.
std::string TryTreeText(const TTryRun& run);

// What an editor adds to the JSON of a run; korvanec adds none of it.
struct TTryJsonExtras {
  // Writes a place in the grammar text as a JSON value. When set, every
  // node gets "range": for a production its name in its definition, for a
  // token the element of the grammar that consumed it; and the failure, where
  // it has a place in the grammar, its "range" too.
  std::function<std::string(TRange)> GrammarRange;
  // The failure of a choice without a matching label also gets "allowed":
  // every token its labels hold (the parser names only the first
  // alternative's in "expected").
  bool Allowed = false;
  // Members added at the end of the top-level object, each written as
  // ',"name":value'.
  std::string More;
};

// The run as one JSON object (no line break after it):
//   {"accepted":BOOL,"handWritten":[NAME...],"tree":NODE|null,"failure":FAILURE|null}
// NODE is {"production":NAME[,"slot":N][,"handWritten":true],"children":[NODE...]}
// or, for a token, {"token":NAME,"text":TEXT,"index":N,"line":L,"column":C}
// (its place in the input; columns count bytes, or code points for a token
// the scanner read, whose place is the scanner's). FAILURE is
// {"kind":KIND,"index":N,"line":L,"column":C,"found":TEXT,"expected":[TOKEN...],"message":TEXT}.
// Written without recursion, for trees of any depth.
std::string TryJson(const TTryRun& run, const TTryJsonExtras* extras = nullptr);

// The words a try input is written in: every token's name and its literal
// in quotes, each once, in byte order; what an editor offers to complete.
std::vector<std::string> TryWords(const TGrammar& grammar);
