#pragma once
// The names a grammar cannot give a token or a production because the
// generated parser, Object Pascal built with Free Pascal in -Mdelphi mode,
// cannot carry them.
//
// The generated code names every token it uses in the parser's functions
// (case labels, scan.MatchScan(...)), and makes every production one of
// those functions, a method of TParser. Pascal ignores letter case. So a
// name breaks the build when it is a reserved word, when it hides a word
// the generated code writes itself (true, break, result, TNode, ...), or
// when, inside the parser's methods, the same name already means something
// else (Self, the field scan, the methods every class inherits from
// TObject). The table in PascalNames.cpp is the one list of these words;
// the warning -Wpascal-name (Analysis.cpp) reads it, and the tests build a
// parser with each of them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class TGrammar;

struct TPascalWord {
  enum class TKind : std::uint8_t {
    Reserved,   // a reserved word of -Mdelphi mode
    Written,    // a word the generated code writes, or a class it needs
    InParser,   // what a word means inside the parser's functions
    Inherited,  // a method of TObject, which the parser's functions see
    Constant,   // Pascal's false, which the code sections rely on
  };
  std::string_view Word;  // as Pascal writes it
  TKind Kind;
  // Why a token or a production of this name breaks the output, with '@'
  // for the name as the grammar writes it; empty when such a name is fine.
  std::string_view Token;
  std::string_view Production;
};

// Every word of the list, in no particular order.
std::span<const TPascalWord> PascalWords();
// The entry for a name, letter case ignored, or nullptr.
const TPascalWord* FindPascalWord(std::string_view name);
// The words the generated code writes only after a '.' (the members of the
// scanner and the node classes' constructor): any grammar name may equal them.
std::span<const std::string_view> PascalMembers();
// The same name to Pascal: equal but for letter case (ASCII).
bool SamePascalName(std::string_view a, std::string_view b);

// Why a token (token true) or a production named name, a word of the list
// in any letter case, breaks the output, as -Wpascal-name says it; empty
// when such a name is fine or is not on the list.
std::string PascalWordReason(std::string_view name, bool token);

// The names of a grammar by their Pascal spelling, letter case ignored: an
// open-addressed table of the first token and the first production of each,
// and the names that are another's to Pascal, found as the table is made.
class TPascalNames {
public:
  explicit TPascalNames(const TGrammar& grammar);

  struct TEntry {
    std::int32_t Token = -1;
    std::int32_t Production = -1;
  };
  // The first token and the first production that are name to Pascal.
  TEntry Find(std::string_view name) const;
  // The production whose node class T<production>Node name is to Pascal, or -1.
  std::int32_t NodeClassOf(std::string_view name) const;
  // A name that a token (token true) or production may take instead of
  // name: letters only, off the list, no keyword, and the same to Pascal as
  // no other name of the grammar ("TRUE" becomes "TRUETOK", "Case"
  // "CaseRule"); empty when the few names tried are all taken.
  std::string SafeName(std::string_view name, bool token) const;

  // A name that an earlier one of the grammar is to Pascal: a token and the
  // first token of its name; a production and the first production of its
  // name, or, when there is none, the first token of its name. In the order
  // of the grammar's tables, tokens first.
  struct TClash {
    bool Token;  // Index is a token, else a production
    std::int32_t Index;
    bool OtherToken;  // Other is a token, else a production
    std::int32_t Other;
  };
  std::span<const TClash> Clashes() const { return ClashList; }

private:
  struct TSlot {
    std::uint64_t Hash = 0;
    TEntry Entry;  // both -1: a free slot
  };
  TSlot& SlotOf(std::string_view name, std::uint64_t hash);
  const TSlot* FindSlot(std::string_view name) const;
  std::string_view NameOf(const TEntry& e) const;
  bool Taken(std::string_view name) const;

  const TGrammar& Grammar;
  std::vector<TSlot> Slots;
  std::vector<TClash> ClashList;
};

// TPascalNames(grammar).SafeName(name, token).
std::string PascalSafeName(const TGrammar& grammar, std::string_view name, bool token);
