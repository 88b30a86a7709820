#pragma once
// The scanner section of a grammar file, as read: its rules, the text that
// separates tokens, and the expressions, each with its place in the grammar
// text. The expressions are flat tables indexed by number, so that reading,
// walking and destroying a deeply nested expression never recurses.
//
// Names are views into the grammar text, which outlives the model. Quoted
// texts and classes are kept decoded: a text as its code points, a class as
// the sorted, disjoint ranges of code points it matches (negation and
// Unicode categories already applied).
#include <cstdint>
#include <string_view>
#include <vector>

#include "Diagnostic.h"
#include "Range.h"

// The last code point; the surrogates D800 to DFFF are no characters.
inline constexpr char32_t MaxCodePoint = 0x10FFFF;

struct TCodeRange {
  char32_t First = 0;
  char32_t Last = 0;  // inclusive
  friend bool operator==(const TCodeRange&, const TCodeRange&) = default;
};

struct TLexNode {
  enum class TKind : std::uint8_t {
    Text,    // Items [First, First + Count) of Codes: the code points in order (Count may be 0)
    Class,   // Items [First, First + Count) of Ranges; 'any' is a class of every character
    Name,    // a fragment or token named by Name
    Choice,  // Items [First, First + Count) of Children: the alternatives
    Concat,  // Items [First, First + Count) of Children: in order
    Repeat,  // Children[First]: from Min to Max times (Max = Unbounded)
    End,     // 'end': the end of the input (only as a whole rule)
  };
  static constexpr std::int32_t Unbounded = -1;

  TKind Kind = TKind::Text;
  TRange Range;
  std::int32_t First = 0;
  std::int32_t Count = 0;
  std::int32_t Min = 0;
  std::int32_t Max = 0;
  std::string_view Name;  // for Name
};

struct TLexRule {
  enum class TKind : std::uint8_t {
    Named,   // NAME = expression ; a token's rule, or a fragment when NAME is no token
    Skip,    // skip = expression ;
    Nested,  // skip nested 'open' 'close' ;  comments that nest
    Block,   // skip block 'open' 'close' ;   comments that do not
  };
  TKind Kind = TKind::Named;
  std::string_view Name;  // for Named
  TRange NameRange;       // the name, or the word 'skip'
  TRange Range;           // the whole rule, up to and with its ';'
  std::int32_t Expression = -1;  // the root node, for Named and Skip
  // For Nested and Block: the delimiters as code points, and their places.
  std::u32string Open, Close;
  TRange OpenRange, CloseRange;
};

struct TLexModel {
  // From the word 'scanner' to the keyword 'grammar' that ends the section
  // (or to the end of the text).
  TRange Section;
  TRange Keyword;  // the word 'scanner'
  // 'ignorecase ;': literal tokens match in any letter case (A-Z, a-z).
  bool IgnoreCase = false;
  TRange IgnoreCaseRange;

  std::vector<TLexRule> Rules;  // in the order of the text
  std::vector<TLexNode> Nodes;
  std::vector<std::int32_t> Children;
  std::vector<char32_t> Codes;
  std::vector<TCodeRange> Ranges;

  // Syntax errors in the section, in the order of the text; a rule with an
  // error is left out of Rules.
  TDiagnostics Errors;

  const TLexNode& Node(std::int32_t i) const { return Nodes[static_cast<std::size_t>(i)]; }
  std::int32_t Child(const TLexNode& n, std::int32_t i) const {
    return Children[static_cast<std::size_t>(n.First + i)];
  }
};
