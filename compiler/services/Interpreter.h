#pragma once
// The interpreter: runs a grammar on a list of tokens exactly as the parser
// that the compiler generates from it runs on them. It runs the parser plan
// (Plan.h) that the code writer prints: the case label of every alternative (an alternative
// is taken when the current token is in its label, the first such one in
// the order of the grammar), the else branches (a loop's "break", a choice's
// match of its first alternative's tokens, nothing for "?" and "+"), "+" taken
// at most once like "?", and, for every token, whether the generated code
// matches it or only moves past it because a label has already tested it.
// So it accepts what that parser accepts, builds the nodes it builds, and
// fails where it fails, naming what it names.
//
// Productions marked "$" have a function written by hand; the interpreter
// runs them by their right-hand side and says so (TTryResult::HandWritten).
//
// It runs with a stack of its own: no input, however long or deeply nested,
// grows the thread's stack.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Analysis.h"
#include "Diagnostic.h"
#include "Grammar.h"

// One word of the input: a token name (NUMBER) or a literal in quotes ('+').
struct TTryToken {
  std::string_view Text;    // as written, quotes included; a view into the input
  std::int32_t Token = -1;  // the grammar's token, or -1 for a word the grammar does not declare
  TRange Range;             // its bytes in the input
  // For a token the scanner section read (TryText.h): its line and column
  // (from 1, columns in code points); 0 for a word.
  std::int32_t Line = 0;
  std::int32_t Column = 0;
};

// Splits an input into its words, separated by white space; a literal runs
// from its quote to the next quote, blanks included (an unclosed one to the
// end of its line). Each word is resolved as the grammar resolves names and
// literals. Linear in the input's length.
std::vector<TTryToken> LexTryInput(const TGrammar& grammar, std::string_view input);

// A node of the parse tree: a production that was entered, or a token that
// was consumed.
struct TTryNode {
  enum class TKind : std::uint8_t { Production, Token };
  TKind Kind = TKind::Production;
  std::int32_t Production = -1;  // for a production node: which one
  // The element of the grammar that made the node: the call or the token in
  // its caller's right-hand side; -1 for the root.
  std::int32_t Element = -1;
  // For a production node other than the root: the node variable (from 1)
  // that the generated function of its caller assigns it to.
  std::int32_t Slot = 0;
  std::int32_t InputToken = -1;  // for a token node: its index in the input
  std::int32_t Parent = -1;
  std::int32_t FirstChild = -1;
  std::int32_t NextSibling = -1;
  // The input tokens [FirstToken, EndToken) that the node covers.
  std::int32_t FirstToken = 0;
  std::int32_t EndToken = 0;
};

struct TTryFailure {
  enum class TKind : std::uint8_t {
    None,
    Mismatch,     // a token was matched and the current one is another (scan.MatchScan)
    NoAlternative,// no label of a choice holds the current token (the choice's else: scan.Match)
    NotAtEnd,     // the first production returned before the end of the input
    EndlessLoop,  // a loop's alternative was taken and consumed nothing: the generated parser would never stop
    Lexical,      // the scanner found no token at the input's place (TryText.h)
  };
  TKind Kind = TKind::None;
  // The offending token's index in the input; the input's length stands for
  // its end.
  std::int32_t InputToken = 0;
  // The tokens the generated parser names there, as scan.Match names them;
  // empty for NotAtEnd and EndlessLoop.
  TTokenList Expected;
  // For NoAlternative: every token that one of the choice's labels holds,
  // which the grammar allows there though the parser names only the first
  // alternative's.
  TTokenList Allowed;
  std::int32_t Production = -1;  // the production that was running
  TRange Where;                  // the element or group of the grammar where it failed
  std::string Message;           // "expected NUMBER but found ';'"
};

struct TTryResult {
  bool Accepted = false;
  // Nodes[0] is the first production's; nodes are in the order they were
  // made (a parent before its children). After a failure the tree holds
  // what was built until then.
  std::vector<TTryNode> Nodes;
  TTryFailure Failure;
  // The productions marked "$" that the run entered, each once, in order.
  std::vector<std::int32_t> HandWritten;
};

class TInterpreter {
public:
  // The grammar must have compiled without errors: the generated parser of a
  // grammar with errors does not exist. Preparing is linear in the grammar's size.
  TInterpreter(const TGrammar& grammar, const TGrammarFacts& facts);

  // Runs the first production on the tokens, then expects the end of the input.
  // With endRepeats, the last token is the end token of a scanner: read
  // again and again like the generated scanner gives it, and the run
  // accepts when the first production returns with it as the current token
  // (where the generated program matches it).
  TTryResult Run(std::span<const TTryToken> input, bool endRepeats = false) const;

  // For a token element: true when the generated code only moves past the
  // token (scan.Scan) because the label of the alternative it starts has
  // tested it, false when it matches it (scan.MatchScan).
  bool ScansOnly(std::int32_t element) const { return Plan.ScansOnly(element); }
  // For a call element: its node variable, from 1.
  std::int32_t SlotOf(std::int32_t element) const { return Plan.NodeVariable(element); }

  // The spelling of a token for messages: as the grammar writes it ("NUMBER",
  // "'+'"), or "the end of the input".
  std::string Spell(std::int32_t token) const;
  // Tokens as a message lists them: "NUMBER, '-' or '('".
  std::string SpellList(TTokenSet tokens) const;

private:
  class TRun;  // one run over one input

  const TGrammar& Grammar;
  const TGrammarFacts& Facts;
  const TParserPlan& Plan;
};
