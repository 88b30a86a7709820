/*
 * Decides which names a grammar cannot give its tokens and productions when the output is Object
 * Pascal, and finds substitutes for them. Two lookups do the work, both blind to ASCII letter
 * case: a fixed table of words with the reasons they break the output, searched through an index
 * sorted while compiling, and a hash table of one grammar's own names. The constructor fills that
 * hash table, tokens before productions, and notes each name that repeats an earlier one; the
 * later queries only read it. SafeName draws on both lookups, testing candidates until one is
 * free. The grammar is held by reference and its names are read back from it, so it must outlive
 * the table.
 */
#include "PascalNames.h"

#include <algorithm>
#include <array>

#include "Grammar.h"
#include "Memory.h"

namespace {

using TKind = TPascalWord::TKind;

// Only A to Z change; digits, underscores and bytes above 127 pass through as they are. Being
// constexpr and free of the locale, unlike std::tolower, it can order the words while compiling
// and gives the same order at run time.
constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// In the reasons, '@' stands for the name as the grammar writes it and '#'
// for the word as Pascal writes it.
constexpr std::string_view ReservedToken =
    "'@' is a reserved word of Object Pascal, which ignores letter case, so the generated code cannot name a token "
    "'@'; Free Pascal will refuse the output";
constexpr std::string_view ReservedProduction =
    "'@' is a reserved word of Object Pascal, which ignores letter case, so the generated parser cannot have a "
    "function named '@'; Free Pascal will refuse the output";
// The one reason that uses both marks, because the two spellings may differ: for a token FREE the
// text speaks of the method 'Free' and of a token named 'FREE'.
constexpr std::string_view InheritedToken =
    "the generated code names the tokens inside the parser's functions, where '#' is a method that every class "
    "inherits from TObject; a token named '@' cannot be named there, so Free Pascal will refuse the output";

// Note: what the writer writes. Apart from the grammar's names, the node
// variables (node1, node2, ..., which no name of letters can equal) and the
// node classes T<production>Node, the generated code writes the reserved
// words function, var, begin, end, nil, case, of, else, while and do, the
// words of kind Written below, and after a '.' the members of PascalMembers.
// PascalNamesTest's vocabulary test holds the writer to this.
constexpr TPascalWord Words[] = {
    // The reserved words of Free Pascal in -Mdelphi mode that are letters only.
    {"and", TKind::Reserved, ReservedToken, ReservedProduction},
    {"array", TKind::Reserved, ReservedToken, ReservedProduction},
    {"as", TKind::Reserved, ReservedToken, ReservedProduction},
    {"asm", TKind::Reserved, ReservedToken, ReservedProduction},
    {"begin", TKind::Reserved, ReservedToken, ReservedProduction},
    {"bitpacked", TKind::Reserved, ReservedToken, ReservedProduction},
    {"case", TKind::Reserved, ReservedToken, ReservedProduction},
    {"class", TKind::Reserved, ReservedToken, ReservedProduction},
    {"const", TKind::Reserved, ReservedToken, ReservedProduction},
    {"constructor", TKind::Reserved, ReservedToken, ReservedProduction},
    {"destructor", TKind::Reserved, ReservedToken, ReservedProduction},
    {"dispinterface", TKind::Reserved, ReservedToken, ReservedProduction},
    {"div", TKind::Reserved, ReservedToken, ReservedProduction},
    {"do", TKind::Reserved, ReservedToken, ReservedProduction},
    {"downto", TKind::Reserved, ReservedToken, ReservedProduction},
    {"else", TKind::Reserved, ReservedToken, ReservedProduction},
    {"end", TKind::Reserved, ReservedToken, ReservedProduction},
    {"except", TKind::Reserved, ReservedToken, ReservedProduction},
    {"exports", TKind::Reserved, ReservedToken, ReservedProduction},
    {"file", TKind::Reserved, ReservedToken, ReservedProduction},
    {"finalization", TKind::Reserved, ReservedToken, ReservedProduction},
    {"finally", TKind::Reserved, ReservedToken, ReservedProduction},
    {"for", TKind::Reserved, ReservedToken, ReservedProduction},
    {"function", TKind::Reserved, ReservedToken, ReservedProduction},
    {"goto", TKind::Reserved, ReservedToken, ReservedProduction},
    {"if", TKind::Reserved, ReservedToken, ReservedProduction},
    {"implementation", TKind::Reserved, ReservedToken, ReservedProduction},
    {"in", TKind::Reserved, ReservedToken, ReservedProduction},
    {"inherited", TKind::Reserved, ReservedToken, ReservedProduction},
    {"initialization", TKind::Reserved, ReservedToken, ReservedProduction},
    {"interface", TKind::Reserved, ReservedToken, ReservedProduction},
    {"is", TKind::Reserved, ReservedToken, ReservedProduction},
    {"label", TKind::Reserved, ReservedToken, ReservedProduction},
    {"library", TKind::Reserved, ReservedToken, ReservedProduction},
    {"mod", TKind::Reserved, ReservedToken, ReservedProduction},
    {"nil", TKind::Reserved, ReservedToken, ReservedProduction},
    {"not", TKind::Reserved, ReservedToken, ReservedProduction},
    {"object", TKind::Reserved, ReservedToken, ReservedProduction},
    {"of", TKind::Reserved, ReservedToken, ReservedProduction},
    {"or", TKind::Reserved, ReservedToken, ReservedProduction},
    {"otherwise", TKind::Reserved, ReservedToken, ReservedProduction},
    {"packed", TKind::Reserved, ReservedToken, ReservedProduction},
    {"procedure", TKind::Reserved, ReservedToken, ReservedProduction},
    {"program", TKind::Reserved, ReservedToken, ReservedProduction},
    {"property", TKind::Reserved, ReservedToken, ReservedProduction},
    {"raise", TKind::Reserved, ReservedToken, ReservedProduction},
    {"record", TKind::Reserved, ReservedToken, ReservedProduction},
    {"repeat", TKind::Reserved, ReservedToken, ReservedProduction},
    {"resourcestring", TKind::Reserved, ReservedToken, ReservedProduction},
    {"set", TKind::Reserved, ReservedToken, ReservedProduction},
    {"shl", TKind::Reserved, ReservedToken, ReservedProduction},
    {"shr", TKind::Reserved, ReservedToken, ReservedProduction},
    {"string", TKind::Reserved, ReservedToken, ReservedProduction},
    {"then", TKind::Reserved, ReservedToken, ReservedProduction},
    {"threadvar", TKind::Reserved, ReservedToken, ReservedProduction},
    {"to", TKind::Reserved, ReservedToken, ReservedProduction},
    {"try", TKind::Reserved, ReservedToken, ReservedProduction},
    {"type", TKind::Reserved, ReservedToken, ReservedProduction},
    {"unit", TKind::Reserved, ReservedToken, ReservedProduction},
    {"until", TKind::Reserved, ReservedToken, ReservedProduction},
    {"uses", TKind::Reserved, ReservedToken, ReservedProduction},
    {"var", TKind::Reserved, ReservedToken, ReservedProduction},
    {"while", TKind::Reserved, ReservedToken, ReservedProduction},
    {"with", TKind::Reserved, ReservedToken, ReservedProduction},
    {"xor", TKind::Reserved, ReservedToken, ReservedProduction},

    // What the generated code writes itself, and what its functions see.
    {"true", TKind::Written,
     "the generated code writes 'while true do' for every '( ... )*' loop; a token named '@' hides Pascal's 'true', "
     "so Free Pascal will refuse the output",
     "the generated code writes 'while true do' for every '( ... )*' loop; a production named '@' makes 'true' mean "
     "its function inside the parser, so Free Pascal will refuse the output"},
    {"break", TKind::Written,
     "the generated code leaves every '( ... )*' loop with 'break;'; a token named '@' hides Pascal's 'break', so "
     "Free Pascal will refuse the output",
     "the generated code leaves every '( ... )*' loop with 'break;'; a production named '@' turns that statement "
     "into a call of its function, so no loop of the generated parser ends: each calls '@' instead"},
    {"result", TKind::InParser,
     "the generated code names the tokens inside the parser's functions, where 'result' is the function's result; a "
     "token named '@' cannot be named there, so Free Pascal will refuse the output",
     "the generated code calls a production as '@()' inside the parser's other functions, where 'result' is their "
     "own result; Free Pascal will refuse the output"},
    {"Self", TKind::InParser,
     "the generated code names the tokens inside the parser's functions, where 'Self' is the parser itself; a token "
     "named '@' cannot be named there, so Free Pascal will refuse the output",
     "the generated code calls a production as '@()' inside the parser's functions, where 'Self' is the parser "
     "itself; Free Pascal will refuse the output"},
    {"scan", TKind::InParser,
     "the generated code reads the tokens through the parser's field 'scan'; a token named '@' cannot be named inside "
     "the parser's functions, where 'scan' is that field, so Free Pascal will refuse the output",
     "the generated code reads the tokens through the parser's field 'scan'; a production named '@' gives the parser "
     "a function of the same name, so Free Pascal will refuse the output"},
    {"TNode", TKind::Written,
     "the generated code declares its node variables as 'TNode'; a token named '@' clashes with that class, so Free "
     "Pascal will refuse the output",
     "the generated code declares its node variables as 'TNode'; a production named '@' makes 'TNode' mean its "
     "function inside the parser, so Free Pascal will refuse the output"},
    {"TParser", TKind::Written,
     "the generated functions are methods of the class 'TParser'; a token named '@' clashes with that class, so Free "
     "Pascal will refuse the output",
     {}},
    {"false", TKind::Constant,
     "a token named '@' hides Pascal's 'false' in the parser unit: the generated code does not write 'false', but "
     "every 'false' of the code sections then means the token, and Free Pascal refuses it where a Boolean is wanted",
     {}},

    // The methods of TObject, as Free Pascal 3.2 declares them.
    {"AfterConstruction", TKind::Inherited, InheritedToken, {}},
    {"BeforeDestruction", TKind::Inherited, InheritedToken, {}},
    {"ClassInfo", TKind::Inherited, InheritedToken, {}},
    {"ClassName", TKind::Inherited, InheritedToken, {}},
    {"ClassNameIs", TKind::Inherited, InheritedToken, {}},
    {"ClassParent", TKind::Inherited, InheritedToken, {}},
    {"ClassType", TKind::Inherited, InheritedToken, {}},
    {"CleanupInstance", TKind::Inherited, InheritedToken, {}},
    {"Create", TKind::Inherited, InheritedToken,
     "the code sections make the parser with 'TParser.Create', the constructor every class inherits from TObject; a "
     "production named '@' gives the parser a function of that name, which hides the constructor, so Free Pascal "
     "will refuse the output"},
    {"DefaultHandler", TKind::Inherited, InheritedToken, {}},
    {"DefaultHandlerStr", TKind::Inherited, InheritedToken, {}},
    {"Destroy", TKind::Inherited, InheritedToken, {}},
    {"Dispatch", TKind::Inherited, InheritedToken, {}},
    {"DispatchStr", TKind::Inherited, InheritedToken, {}},
    {"Equals", TKind::Inherited, InheritedToken, {}},
    {"FieldAddress", TKind::Inherited, InheritedToken, {}},
    {"Free", TKind::Inherited, InheritedToken, {}},
    {"FreeInstance", TKind::Inherited, InheritedToken, {}},
    {"GetHashCode", TKind::Inherited, InheritedToken, {}},
    {"GetInterface", TKind::Inherited, InheritedToken, {}},
    {"GetInterfaceByStr", TKind::Inherited, InheritedToken, {}},
    {"GetInterfaceEntry", TKind::Inherited, InheritedToken, {}},
    {"GetInterfaceEntryByStr", TKind::Inherited, InheritedToken, {}},
    {"GetInterfaceTable", TKind::Inherited, InheritedToken, {}},
    {"GetInterfaceWeak", TKind::Inherited, InheritedToken, {}},
    {"InheritsFrom", TKind::Inherited, InheritedToken, {}},
    {"InitInstance", TKind::Inherited, InheritedToken, {}},
    {"InstanceSize", TKind::Inherited, InheritedToken, {}},
    {"MethodAddress", TKind::Inherited, InheritedToken, {}},
    {"MethodName", TKind::Inherited, InheritedToken, {}},
    {"NewInstance", TKind::Inherited, InheritedToken, {}},
    {"QualifiedClassName", TKind::Inherited, InheritedToken, {}},
    {"SafeCallException", TKind::Inherited, InheritedToken, {}},
    {"StringMessageTable", TKind::Inherited, InheritedToken, {}},
    {"ToString", TKind::Inherited, InheritedToken, {}},
    {"UnitName", TKind::Inherited, InheritedToken, {}},
};

// Scan and Create stand in Words as well, since a bare name means something else inside the
// parser's functions than a member after a '.'. FindPascalWord and Taken do not read this list, so
// a word that stands only here does not make a name count as taken.
constexpr std::string_view Members[] = {"Token", "Scan", "Match", "MatchScan", "Create"};

// Computed from the table, so a longer word added there raises the limit by itself. FindPascalWord
// uses it to turn away long names before any comparison.
constexpr std::size_t LongestWord = [] {
  std::size_t n = 0;
  for (const TPascalWord& w : Words) n = std::max(n, w.Word.size());
  return n;
}();

constexpr std::size_t WordCount = std::size(Words);

// The order that both the sort of ByWord and the search in FindPascalWord use. The two must agree,
// or the binary search would miss words that are in the table.
constexpr bool LessIgnoringCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

// The words' places in Words, sorted by the words in lower case, for
// FindPascalWord's binary search.
constexpr std::array<std::uint8_t, WordCount> ByWord = [] {
  // The array starts as the places 0, 1, 2, ... and the sort then moves the places, not the
  // entries. Words can so stay grouped by kind, and a new word may go anywhere in it. A word must
  // not be listed twice, in whatever letter case, as the search would find only one of its
  // entries.
  std::array<std::uint8_t, WordCount> order{};
  for (std::size_t i = 0; i < WordCount; ++i) order[i] = static_cast<std::uint8_t>(i);
  std::sort(order.begin(), order.end(),
            [](std::uint8_t a, std::uint8_t b) { return LessIgnoringCase(Words[a].Word, Words[b].Word); });
  return order;
}();
// A place is kept in one byte. In a larger table the cast above would wrap, place 256 becoming 0,
// and searches would land on the wrong entries.
static_assert(WordCount < 256);

// Names that Taken refuses to hand out although they are neither in Words nor necessarily in the
// grammar. They matter only for names proposed by SafeName; FindPascalWord does not know them.
constexpr std::string_view Keywords[] = {"tokens", "grammar", "top", "middle", "bottom"};

// A name's hash with letter case ignored (FNV-1a over the lower-case bytes).
std::uint64_t PascalHash(std::string_view s) {
  // Names that are the same to SamePascalName must get the same hash, or a lookup would start at
  // another slot and miss the entry; hence the call of Lower on each byte. The cast to unsigned
  // char keeps a byte above 127 from being sign-extended into the upper bits where char is signed.
  // The multiplication wraps modulo 2^64, which is well defined for unsigned numbers.
  std::uint64_t h = 14695981039346656037ull;
  for (char c : s) h = (h ^ static_cast<unsigned char>(Lower(c))) * 1099511628211ull;
  return h;
}

// Replaces the marks in a single pass over the reason. The inserted text is not scanned again, so
// the name and the word are copied as they are. The reserved size is only an estimate that spares
// reallocations; the string grows if a reason needs more. An empty reason gives an empty string,
// which callers read as "this name is fine".
std::string Fill(std::string_view reason, std::string_view name, std::string_view word) {
  std::string out;
  out.reserve(reason.size() + 4 * name.size());
  for (char c : reason) {
    if (c == '@')
      out += name;
    else if (c == '#')
      out += word;
    else
      out += c;
  }
  return out;
}

// The middle of "T<middle>Node", letter case ignored, or empty.
std::string_view NodeClassMiddle(std::string_view name) {
  // One letter before and four after make five, so a name needs at least six to have a middle.
  // TNode itself therefore gives an empty result and is left to the word table. The size test
  // comes first because front and the subtraction of 4 need a long enough name.
  if (name.size() <= 5 || Lower(name.front()) != 't' || !SamePascalName(name.substr(name.size() - 4), "node")) return {};
  // For TStmtNode, nine letters, this takes 9 - 5 = 4 letters from place 1: Stmt. The result is a
  // view into name and lives no longer than the letters behind it.
  return name.substr(1, name.size() - 5);
}

}  // namespace

// The span views a static table, so it and the entries stay valid for the whole run.
std::span<const TPascalWord> PascalWords() { return Words; }

std::span<const std::string_view> PascalMembers() { return Members; }

bool SamePascalName(std::string_view a, std::string_view b) {
  // The loop below indexes b by the length of a, so unequal lengths must leave here.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Returns a pointer into the static table, which the caller does not own and may keep. The search
// runs over ByWord, whose elements are places in Words, which is why its comparison takes a place
// on the left and a name on the right.
const TPascalWord* FindPascalWord(std::string_view name) {
  if (name.size() > LongestWord) return nullptr;
  const auto it = std::lower_bound(ByWord.begin(), ByWord.end(), name,
                                   [](std::uint8_t w, std::string_view n) { return LessIgnoringCase(Words[w].Word, n); });
  // lower_bound gives the first word that is not less than the name, which need not be equal to
  // it: "art" lands on "as". The equality test rejects such neighbours, and the test against end
  // covers a name that sorts after the last word.
  return it != ByWord.end() && SamePascalName(Words[*it].Word, name) ? &Words[*it] : nullptr;
}

// An empty result has two causes: the name is not in the table, or its entry has no reason for
// this kind. A production named False is of the second sort: the word is listed, but only its
// token reason has text.
std::string PascalWordReason(std::string_view name, bool token) {
  const TPascalWord* w = FindPascalWord(name);
  if (w == nullptr) return {};
  return Fill(token ? w->Token : w->Production, name, w->Word);
}

// The table's size is a power of two, at least 16 and at least twice the number of names, so that
// a mask can replace the division. With 20 tokens and 30 productions the size doubles from 16
// until it is no longer below 100, which gives 128. At least half the slots stay free, and both
// probing loops rely on this: they have no other end than a match or a free slot.
TPascalNames::TPascalNames(const TGrammar& grammar) : Grammar(grammar) {
  std::size_t size = 16;
  while (size < 2 * (grammar.Tokens.size() + grammar.Productions.size())) size *= 2;
  AssignHuge(Slots, size, TSlot{});
  // The tokens, then the productions, each name into its slot. A large
  // grammar's table is far larger than the caches: the slots of a batch of
  // names are fetched from memory together.
  const auto add = [&](bool token, std::size_t count, const auto& nameOf) {
    // The last batch may be shorter: 35 names go in as 16, 16 and 3.
    constexpr std::size_t Batch = 16;
    std::uint64_t hashes[Batch];
    for (std::size_t at = 0; at < count; at += Batch) {
      const std::size_t n = std::min(Batch, count - at);
      for (std::size_t i = 0; i < n; ++i) {
        hashes[i] = PascalHash(nameOf(at + i));
        // Only a hint to the processor, for the slot where probing starts; a collision may lead
        // further on. Leaving it out would change the speed but not the table.
        __builtin_prefetch(&Slots[hashes[i] & (Slots.size() - 1)]);
      }
      for (std::size_t i = 0; i < n; ++i) {
        const auto index = static_cast<std::int32_t>(at + i);
        // SlotOf may hand out a free slot, which becomes occupied only when an index is written
        // into its entry below. The reference stays valid because the table is not resized after
        // its allocation.
        TEntry& e = SlotOf(nameOf(at + i), hashes[i]).Entry;
        std::int32_t& first = token ? e.Token : e.Production;
        // The name already has an earlier one of its own kind. The slot keeps that first index, so
        // a third spelling is also reported against the first, not the second. Skipping the rest
        // means that such a production gets one clash, with the earlier production, even if a
        // token has the name too.
        if (first >= 0) {
          ClashList.push_back({token, index, token, first});
          continue;
        }
        // The first production of a name that a token also has. With token Foo and productions foo
        // and FOO, foo clashes with the token and FOO with foo. The production is still entered
        // beside the token, so one slot can carry both.
        if (!token && e.Token >= 0) ClashList.push_back({false, index, true, e.Token});
        first = index;
      }
    }
  };
  // Tokens must go in first: the test for a production that repeats a token looks at what the slot
  // already holds, and there is no matching test in the other direction.
  add(true, grammar.Tokens.size(), [&](std::size_t t) { return grammar.Tokens[t].Name; });
  add(false, grammar.Productions.size(), [&](std::size_t p) { return grammar.Productions[p].Name; });
}

// Needs an occupied entry, as with both indices at -1 it would read outside the grammar's tables.
// When both are set, either name would do for the callers, since the two differ at most in letter
// case.
std::string_view TPascalNames::NameOf(const TEntry& e) const {
  return e.Token >= 0 ? Grammar.Tokens[static_cast<std::size_t>(e.Token)].Name
                      : Grammar.Productions[static_cast<std::size_t>(e.Production)].Name;
}

// The slot of name: the one that holds it, or the free one where it goes.
TPascalNames::TSlot& TPascalNames::SlotOf(std::string_view name, std::uint64_t hash) {
  // Linear probing: from the slot the hash points to, one step at a time, wrapping at the end. In
  // a table of 128 the mask is 127, so slot 127 is followed by slot 0.
  const std::size_t mask = Slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    TSlot& slot = Slots[i];
    if (slot.Entry.Token < 0 && slot.Entry.Production < 0) {
      // The hash is stored before the slot counts as occupied; the constructor completes it by
      // setting the token or production index.
      slot.Hash = hash;
      return slot;
    }
    // Comparing the full hash first avoids fetching a name from the grammar for most collisions.
    // The names still have to be compared, as different names can share a hash.
    if (slot.Hash == hash && SamePascalName(NameOf(slot.Entry), name)) return slot;
  }
}

// Must probe in the same sequence as SlotOf, or names that were entered would not be found.
// Entries are not removed, so the first free slot proves that the name is absent. Unlike SlotOf it
// leaves the free slot untouched and returns nullptr.
const TPascalNames::TSlot* TPascalNames::FindSlot(std::string_view name) const {
  const std::uint64_t hash = PascalHash(name);
  const std::size_t mask = Slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const TSlot& slot = Slots[i];
    if (slot.Entry.Token < 0 && slot.Entry.Production < 0) return nullptr;
    if (slot.Hash == hash && SamePascalName(NameOf(slot.Entry), name)) return &slot;
  }
}

// Returns a copy of the entry. An unknown name gives both indices as -1, the same as a default
// entry, so callers need no separate test for absence.
TPascalNames::TEntry TPascalNames::Find(std::string_view name) const {
  const TSlot* slot = FindSlot(name);
  return slot == nullptr ? TEntry{} : slot->Entry;
}

std::int32_t TPascalNames::NodeClassOf(std::string_view name) const {
  const std::string_view middle = NodeClassMiddle(name);
  // A middle that is only a token's name gives -1 too, because just the production index is read.
  // For tEXPRnode and a production Expr, the middle EXPR finds that production.
  return middle.empty() ? -1 : Find(middle).Production;
}

// Stricter than the reasons: a listed word counts as taken even where it would be harmless. Free
// is fine as a production's name, yet it is not offered as a substitute.
bool TPascalNames::Taken(std::string_view name) const {
  if (FindSlot(name) != nullptr || FindPascalWord(name) != nullptr || NodeClassOf(name) >= 0) return true;
  return std::any_of(std::begin(Keywords), std::end(Keywords),
                     [&](std::string_view keyword) { return SamePascalName(name, keyword); });
}

// The result is not entered in the table, so asking again with the same name gives the same
// answer.
std::string TPascalNames::SafeName(std::string_view name, bool token) const {
  // A name without any small letter counts as upper case, and then suffixes are written in
  // capitals: TRUE becomes TRUETOK, while True becomes TrueTok. The letter case affects only the
  // looks, since Taken ignores it.
  const bool upper = std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  const auto styled = [&](std::string_view suffix) {
    std::string s(name);
    for (char c : suffix) s += upper ? Upper(c) : c;
    return s;
  };
  const std::array<std::string_view, 2> suffixes =
      token ? std::array<std::string_view, 2>{"Tok", "Token"} : std::array<std::string_view, 2>{"Rule", "Part"};
  for (std::string_view suffix : suffixes)
    if (std::string s = styled(suffix); !Taken(s)) return s;
  // A grammar that takes these too takes a few more tries; the tries are
  // bounded, so that a grammar made of such names stays linear.
  std::string s = styled(suffixes[0]);
  // The letters pile up on the first suffix: CaseRulex, CaseRulexx and so on, up to eight. With
  // the two suffixes before, at most ten candidates are tested, and an empty string tells the
  // caller that none was free.
  for (int tries = 0; tries < 8; ++tries) {
    s += upper ? 'X' : 'x';
    if (!Taken(s)) return s;
  }
  return {};
}

// Builds the whole table for a single question. A caller with several names of one grammar does
// better to make one TPascalNames and ask it repeatedly.
std::string PascalSafeName(const TGrammar& grammar, std::string_view name, bool token) {
  return TPascalNames(grammar).SafeName(name, token);
}
