#pragma once
// The grammar model: what the analysis, the diagrams, the interpreter and
// the editors read. Productions, their groups, the alternatives (sequences)
// of every group and the elements of every sequence, each with its range in
// the grammar text, in flat tables indexed by number: the model can be walked
// with loops, and destroying it never recurses.
//
// Names and literals are views into the grammar text, which outlives the
// model (both belong to one compilation).
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "Diagnostic.h"
#include "FirstIndex.h"
#include "LexModel.h"

class TSourceText;
class TStartNode;

struct TTokenDef {
  std::string_view Name;
  std::string_view Literal;  // without its quotes
  TRange NameRange;
  TRange LiteralRange;  // with its quotes
  // The first declaration of its name and of its literal: lookups find only those.
  bool FirstOfName = true;
  bool FirstOfLiteral = true;
};

struct TElement {
  enum class TKind : std::uint8_t { Name, Literal, Group };
  TKind Kind = TKind::Name;
  bool HasCode = false;  // a code block follows it: TGrammar::CodeOf
  TRange Range;          // the name, the literal with its quotes, or the group from '(' to its modifier
  // What a name or literal stands for, as the generated parser resolves it:
  // a token (by name first, as the symbol table does), else a production.
  std::int32_t Token = -1;
  std::int32_t Production = -1;
  std::int32_t Group = -1;  // for a group
  bool IsToken() const { return Token >= 0; }
  bool IsCall() const { return Production >= 0; }
  bool IsGroup() const { return Kind == TKind::Group; }
  bool IsUndefined() const { return Kind != TKind::Group && Token < 0 && Production < 0; }
};
// A large grammar has tens of millions of elements: each byte here is tens
// of megabytes of fresh memory.
static_assert(sizeof(TElement) == 24);

// One alternative of a group, or the body of a production.
struct TSequence {
  std::int32_t FirstElement = 0;
  std::int32_t ElementCount = 0;
  TRange Range;
  std::int32_t Group = -1;       // the group it is an alternative of, or -1 for a body
  std::int32_t Production = -1;  // the production it belongs to
};

struct TGroup {
  enum class TModifier : std::uint8_t { None, Optional, Star, Plus };
  TModifier Modifier = TModifier::None;
  TRange Range;          // from '(' to the modifier
  TRange ModifierRange;  // the modifier, or empty after ')'
  std::int32_t FirstAlternative = 0;
  std::int32_t AlternativeCount = 0;
  std::int32_t Element = -1;     // the element that is this group
  std::int32_t Sequence = -1;    // the sequence that holds that element
  std::int32_t Production = -1;
  // The generated parser writes a case statement for the group (a loop's
  // inside a while loop); a plain group of one alternative is written in place.
  bool WritesCase() const { return Modifier != TModifier::None || AlternativeCount > 1; }
  // "?" and "+" alike: the generated parser takes the group at most once.
  bool IsOptional() const { return Modifier == TModifier::Optional || Modifier == TModifier::Plus; }
  bool IsLoop() const { return Modifier == TModifier::Star; }
};

struct TProductionDef {
  std::string_view Name;
  TRange NameRange;
  TRange Range;  // from the name to ';'
  bool HandWritten = false;  // marked "$"
  TRange DollarRange;
  std::int32_t Body = -1;  // its sequence
  // Its groups are [FirstGroup, EndGroup), each before the groups inside it.
  std::int32_t FirstGroup = 0;
  std::int32_t EndGroup = 0;
  bool FirstOfName = true;  // calls reach only the first definition of a name
};

struct TGrammarSizes {
  std::size_t Elements = 0, Groups = 0, Alternatives = 0;
};

class TGrammar {
public:
  // Builds the model from a parsed tree over its text; the sizes, when
  // known, let the tables take their room at once.
  TGrammar(const TStartNode& root, const TSourceText& text, TGrammarSizes sizes = {});
  // An empty model over text, for TGrammarReader (Reader.h) to fill.
  explicit TGrammar(const TSourceText& text) : Text(&text) {}

  std::vector<TTokenDef> Tokens;
  std::vector<TProductionDef> Productions;
  std::vector<TGroup> Groups;
  std::vector<TSequence> Sequences;
  std::vector<TElement> Elements;
  // The code blocks after elements, by element number (few elements have
  // one, so they are kept apart from the elements).
  struct TElementCode {
    std::int32_t Element;
    TRange Range;
  };
  std::vector<TElementCode> ElementCodes;
  // The code block after an element that has one (HasCode), looked up
  // among all, or among codes, the codes of the elements [from, to) that
  // hold it (the elements of one production, for a walk over it).
  TRange CodeOf(std::int32_t element) const { return CodeOf(element, ElementCodes); }
  static TRange CodeOf(std::int32_t element, std::span<const TElementCode> codes);
  std::span<const TElementCode> CodesOf(std::int32_t from, std::int32_t to) const;
  // The elements of a production: [first, end).
  std::int32_t ElementsEndOf(std::int32_t production) const;
  // The code sections top, middle and bottom; empty ranges where absent.
  TRange CodeSections[3];
  // The scanner section, when the grammar has one.
  std::unique_ptr<TLexModel> Lex;

  // The first token or production of a name or literal, or -1.
  std::int32_t TokenByName(std::string_view name) const;
  std::int32_t TokenByLiteral(std::string_view literal) const;
  std::int32_t ProductionByName(std::string_view name) const;

  const TElement& ElementAt(const TSequence& s, std::int32_t i) const {
    return Elements[static_cast<std::size_t>(s.FirstElement + i)];
  }
  const TSequence& Alternative(const TGroup& g, std::int32_t i) const {
    return Sequences[static_cast<std::size_t>(g.FirstAlternative + i)];
  }
  const TSequence& BodyOf(const TProductionDef& p) const { return Sequences[static_cast<std::size_t>(p.Body)]; }
  // The name of a name element, or the literal (without quotes) of a literal.
  std::string_view TextOf(const TElement& e) const;
  // How the grammar writes the token of an element: its name or its literal in quotes.
  std::string Spelling(const TElement& e) const;
  // How the grammar writes a token when it is not written at a given place:
  // the literal where the grammar uses only the literal, else the name.
  std::string TokenSpelling(std::int32_t token) const;
  // The text of a group of one or more for the '( ... )+' group: "x ( x )*"
  // for a group of one alternative, whose text is x, and "( A | B ) ( A |
  // B )*" for several, spaced as the grammar spaces the group; empty when
  // the group's text is not plain enough to tell (a comment before the
  // '+'). copiesCode says whether the text written twice holds a code block.
  std::string OneOrMore(std::int32_t group, bool& copiesCode) const;

private:
  friend class TGrammarReaderImpl;

  // Builds a sequence into the slot given, or into a new one at the end.
  std::int32_t BuildSequence(const void* chain, std::int32_t group, std::int32_t production, std::int32_t slot = -1);
  std::int32_t BuildGroup(const void* bracket, std::int32_t element, std::int32_t sequence, std::int32_t production);

  const TSourceText* Text;
  // Name and literal to the first record that holds it (FirstIndex.h).
  TFirstIndex TokenNames, TokenLiterals, ProductionNames;
  std::vector<std::uint8_t> UsedByLiteral;  // per token: written as a literal somewhere
};
