#pragma once
// The scanner's plan: the one automaton the scanner section describes,
// built once. The writer prints it as Pascal, the interpreter (LexRun.h)
// runs it, and the analysis, the diagrams and the language services read it;
// none of them decides again what a text scans as.
//
// Note: matching. At each place the longest match wins; at equal length a
// literal token wins over a rule, a literal token declared earlier over one
// declared later, and a rule written earlier over one written later. The
// automaton is a DFA over the bytes of UTF-8: a class of code points is
// compiled into byte sequences, so the scanner never decodes. Only valid
// UTF-8 (no surrogates, no overlong forms) is matched; any other byte starts
// no token.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Diagnostic.h"
#include "LexModel.h"

// A token of the tokens section, as the scanner sees it.
struct TLexTokenInput {
  std::string_view Name;
  std::string_view Literal;  // without its quotes
  TRange NameRange;
  TRange LiteralRange;
  // The token the generated code names for it: the first declaration of its
  // name (a later declaration of the same name is the same token).
  std::int32_t Code = 0;
};

class TLexPlan {
public:
  // What a match yields. Outcomes are numbered in priority order: the
  // literal tokens in the order of their declarations, then the rules.
  struct TOutcome {
    enum class TKind : std::uint8_t { Token, Skip, Comment };
    TKind Kind = TKind::Token;
    std::int32_t Token = -1;    // for Token: the token's code
    std::int32_t Comment = -1;  // for Comment: its index in Comments
    // The rule of the model it comes from, or -1 for a literal token.
    std::int32_t Rule = -1;
    // Whether some text scans as this outcome (a token may be shadowed by
    // others wholly).
    bool Produced = false;
  };
  // 'skip nested' and 'skip block': once the automaton has matched Open,
  // the scanner looks for Close (counting further Opens when Nested).
  struct TComment {
    std::string Open, Close;  // UTF-8
    bool Nested = false;
    std::int32_t Rule = -1;
  };
  // How each token is produced.
  struct TTokenInfo {
    enum class TSource : std::uint8_t {
      None,     // not the first declaration of its name, or a literal that matches nothing ('')
      Literal,  // no rule: its literal
      Rule,     // its rule
      End,      // 'NAME = end ;'
    };
    TSource Source = TSource::None;
    std::int32_t Rule = -1;     // for Rule and End
    // For Literal and Rule; -1 for a rule left out of the automaton (it
    // has an error, uses a rule that has one, or matches the empty text).
    std::int32_t Outcome = -1;
    // A literal whose text, as declared, some token rule matches too.
    bool Keyword = false;
  };
  // A longest-match trap: the text First, which scans as the first token on
  // its own, followed by Second, a start of a text of the second token,
  // scans as one longer match instead (Scanned, Length bytes of First + Second).
  struct TTrap {
    std::string First;
    std::string Second;
    std::int32_t Scanned = -1;  // the outcome of the longer match
    std::size_t Length = 0;
  };

  std::vector<TOutcome> Outcomes;
  std::vector<TComment> Comments;
  std::vector<TTokenInfo> Tokens;  // per declared token
  std::int32_t EndToken = -1;      // the token given at the end of the input
  // Per token code: the literal of its first declaration, for messages.
  std::vector<std::string> Literals;
  bool IgnoreCase = false;

  // The DFA. State 0 is the start state; there is no dead state: a byte
  // without a transition ends the match.
  std::int32_t StateCount() const { return static_cast<std::int32_t>(AcceptOf.size()); }
  // The state after byte b, or -1.
  std::int32_t Next(std::int32_t state, std::uint8_t b) const {
    return Table[static_cast<std::size_t>(state) * 256 + b];
  }
  // The outcome of a match that ends in state, or -1.
  std::int32_t Accept(std::int32_t state) const { return AcceptOf[static_cast<std::size_t>(state)]; }
  // For messages about a text that starts a token but never completes it
  // ("the string opened at 3:5 is not closed"): the token of the first
  // token rule, in priority order, that a match still in state could
  // complete, or -1. Literal tokens, skip rules and comments do not count,
  // and the start state's is -1 (LexPlan.cpp: note open tokens).
  std::int32_t Open(std::int32_t state) const { return OpenOf[static_cast<std::size_t>(state)]; }

  // The shortest text the pattern of an outcome matches on its own
  // (whatever the scanner makes of it), or nothing when it matches none.
  std::optional<std::string> ShortestText(std::int32_t outcome) const;
  // A shortest longest-match trap for two outcomes, if there is one.
  std::optional<TTrap> Trap(std::int32_t first, std::int32_t second) const;

  // What no working scanner can be written with, in the order of the text:
  // a rule that matches the empty text, a name that names nothing, rules that
  // refer to each other in a circle, no end token or more than one. The
  // automaton holds the rules that have none of these.
  TDiagnostics Errors;

  // The tables, for the builder.
  std::vector<std::int32_t> Table;  // StateCount() * 256
  std::vector<std::int32_t> AcceptOf;
  std::vector<std::int32_t> OpenOf;
  // Per outcome, its pattern alone as a small automaton, for ShortestText
  // and Trap (owned by the builder's representation).
  struct TPatterns;
  std::shared_ptr<const TPatterns> Patterns;
};

// Builds the plan of a scanner section over the tokens of the grammar.
// Never raises for any model; the errors it finds are in Errors.
std::unique_ptr<TLexPlan> BuildLexPlan(const TLexModel& model, std::span<const TLexTokenInput> tokens);
