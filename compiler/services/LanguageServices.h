#pragma once
// What an editor asks of a grammar it shows: what stands at a place, where it
// is defined and used, what to say when the pointer rests on it, what may be
// typed there, the outline, and how to colour the text. The grammar
// workbench and the language server answer with these same functions; each
// takes an analysed compilation (AnalyseText) or the text alone, and byte
// offsets into that text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Diagnostic.h"

class TCompilation;
class TSourceText;

// What a name or literal at a place stands for.
struct TSymbolAt {
  // Fragment: a name of the scanner section that is no token (a rule that
  // other rules use).
  enum class TKind : std::uint8_t { Token, Production, Undefined, Fragment };
  TKind Kind = TKind::Undefined;
  // The token's number, the production's index, or the fragment's first
  // rule (in TLexModel::Rules); -1 when undefined.
  std::int32_t Index = -1;
  TRange Range;             // the name or literal (with its quotes) at the place
  bool IsLiteral = false;   // the place holds a literal
  bool IsDeclaration = false;  // the place is the declaration or definition itself
  bool IsRule = false;         // the place is the name of a rule of the scanner section
  std::string Name;         // the token's or production's name, or the undefined text
};

// The name or literal at offset (in a token declaration, a production's
// name, or a right-hand side), if any. A name holds the offsets of its
// bytes and, failing those, the offset just after it, where a cursor stands
// once the name is typed. At a declaration the symbol is the token or
// production declared there, a later duplicate too; at a use it is what the
// generated parser resolves the use to (by name a token first, else a
// production; by literal a token), the first declaration of its name or
// literal. In the scanner section a name (a rule's, or one an expression
// uses) is a token's when a token has that name, else a fragment's (or
// undefined when no rule has it).
std::optional<TSymbolAt> SymbolAt(const TCompilation& compilation, std::uint32_t offset);

// The declaration of the token or the definition of the production at
// offset: the range of its name (the first declaration, as lookups find it).
// At a later duplicate declaration, the first declaration of its name (or,
// on its literal, of its literal). Nothing for an undefined name.
// With a scanner section, a token that has a rule leads to its rule's name
// (the first rule), and the name of that rule to the token's declaration; a
// fragment leads to its first rule.
std::optional<TRange> DefinitionAt(const TCompilation& compilation, std::uint32_t offset);

// Every use of the symbol at offset, in the order of the text, by name and by
// literal; with its declaration (its name, and for a token also its literal)
// when includeDeclaration. The uses are those that resolve to the symbol at
// offset; for an undefined name or literal, the other places that spell it.
// The scanner section's uses of a name count, and its rules' names count as
// declarations.
std::vector<TRange> ReferencesAt(const TCompilation& compilation, std::uint32_t offset, bool includeDeclaration);

// The text to show where the pointer rests: the findings whose range holds
// offset (message, notes, example), then the symbol: for a production
// whether it can match nothing, its FIRST and FOLLOW sets; for a token its
// number and literal. Empty when there is nothing to say. Plain text, lines
// separated by '\n'. Here offset names the byte under the pointer: a finding
// that marks a point holds only its own offset, and a name only its bytes.
// A finding reads "error: MESSAGE" or "warning: MESSAGE [-WOPTION]", each
// note "note at LINE:COLUMN: MESSAGE", an example "example input: a 'b'",
// each reason why a rewrite that would remove the finding is not offered
// (FixesNotOffered) "no fix offered: REASON";
// an empty line parts the findings from the symbol ("production NAME",
// "can match nothing" or "matches at least one token", "FIRST: a, 'b'",
// "FOLLOW: c, end of input"; "token NAME = number N", "literal 'x'"; with a
// scanner section, how the token is scanned: "rule: TEXT OF ITS RULE",
// "scanned as its literal", "a keyword: ..."; for a fragment
// "fragment NAME: ...", "rule: ...").
std::string HoverAt(const TCompilation& compilation, std::uint32_t offset);

// Tokens, the rules of the scanner section and productions in the order of
// the text.
struct TOutlineItem {
  enum class TKind : std::uint8_t { Token, Production, ScannerRule };
  TKind Kind = TKind::Token;
  // A rule's name; "skip" for text that separates tokens; "skip nested" or
  // "skip block" for comments; "ignorecase".
  std::string Name;
  // A token's literal in quotes; "$" for a hand-written production; for a
  // rule "token" or "fragment".
  std::string Detail;
  TRange Range;        // the whole declaration or definition
  TRange NameRange;
};
std::vector<TOutlineItem> Outline(const TCompilation& compilation);

// What may be typed at offset: declared token names, literals in quotes and
// production names in a right-hand side; keywords where a section may begin;
// token and fragment names in an expression of the scanner section.
struct TCompletion {
  enum class TKind : std::uint8_t { Token, Literal, Production, Keyword, Fragment };
  TKind Kind = TKind::Token;
  std::string Text;
};
// Works on any text: without a grammar model (a text that does not parse)
// the names come from the declarations Lex finds. Inside a comment or a
// code block there is nothing to offer. The list is grouped by kind, in the
// order of TKind, each group in alphabetical order (letter case ignored),
// each text once; a name that is both a token and a production is offered as
// the token, as a use of it resolves.
std::vector<TCompletion> CompletionsAt(const TCompilation& compilation, std::uint32_t offset);

// The classes of text for colouring, from the text alone (it need not
// parse): each range in the order of the text. Names are told apart with the
// names the text declares: token names, production names, and names that are
// neither (undefined). A name before "->" is a production's, a name in the
// tokens section a token's. The classes follow the rules of the scanner: a
// literal without its closing quote runs to the end of its line, a code
// block without its "*}" to the end of the text, a comment is a line whose
// first byte above code 32 starts "//", and nothing after a byte 26 (Ctrl+Z)
// is read. Stray bytes next to each other make one Other range. The scanner
// section follows its own reader (LexReader.h): its quoted texts (with
// escapes) are Literal, its classes Class, its words skip, nested, block,
// ignorecase, any and end Keyword, its names TokenName, FragmentName (names
// that some rule of the section defines) or UndefinedName. Linear in the
// size of the text, for any bytes.
struct TLexeme {
  enum class TKind : std::uint8_t {
    Keyword, TokenName, ProductionName, UndefinedName, Literal, CodeBlock, Comment, Dollar, Operator,
    FragmentName,  // in the scanner section: a name that is no token's
    Class,         // in the scanner section: a class [...] or a category \p{...}
    Other
  };
  TKind Kind = TKind::Other;
  TRange Range;
};
std::vector<TLexeme> Lex(const TSourceText& text);

// The ranges of code blocks that span more than one line, for folding.
std::vector<TRange> FoldingRanges(const TSourceText& text);

// ---------------------------------------------------------------------------
// Changes to the text (QuickFixes.cpp): the rename and the quick fixes.

// The bytes of Range replaced by Text.
struct TTextEdit {
  TRange Range;
  std::string Text;
  friend bool operator==(const TTextEdit&, const TTextEdit&) = default;
};

// The text with the edits made; nothing when they are not in the order of
// the text, overlap, or fall outside it.
std::optional<std::string> Edited(std::string_view text, const std::vector<TTextEdit>& edits);

// What a rename at offset renames: the name of a token or production there
// (as SymbolAt finds it), or nothing for a literal, an undefined name or no
// name at all.
std::optional<TSymbolAt> RenameTargetAt(const TCompilation& compilation, std::uint32_t offset);

// Renaming the token, production or fragment at offset to newName: the
// edits, in the order of the text, that rename its declaration and every use
// by name (a use by literal stays), the scanner section's rules and uses
// too, none when the name stays; or, when it cannot be done, Refusal says
// why: no name there, a new name that is not letters only (for a fragment:
// a letter or '_', then letters, digits and '_'), a keyword, or a name
// already declared.
struct TRename {
  std::vector<TTextEdit> Edits;
  std::string Refusal;
};
TRename RenameAt(const TCompilation& compilation, std::uint32_t offset, std::string_view newName);

// What a change is, for an editor's menus: the fix of a finding, or a
// refactoring offered wherever it applies (inline a production, extract
// one, or rewrite a part of the grammar in another form).
enum class TFixKind : std::uint8_t { QuickFix, Inline, Extract, Rewrite };

// A quick fix or a refactoring: a title for a menu, and the edits that make
// it, in the order of the text and apart from each other.
struct TFix {
  std::string Title;
  std::vector<TTextEdit> Edits;
  bool Preferred = false;  // the fix to apply when the user asks for the one fix
  TFixKind Kind = TFixKind::QuickFix;
};
// The fixes for one finding of the compilation (one of its Diagnostics):
// declare an undefined token; remove an unused token; rename a name that
// the generated Pascal cannot carry; write a '( ... )+' group as '?' (the
// same parser) or as one or more, 'x ( x )*'; remove a left recursion,
// left-factor, make the end of a loop explicit, complete a case label
// (ConflictFixes, Rewrites.h); set the grammar's nodes line
// to what its productions use; and, for a warning whose output still
// compiles, allow it on its line with "// korvane: allow NAME".
std::vector<TFix> FixesFor(const TCompilation& compilation, const TDiagnostic& finding);

// Why a rewrite that would remove finding is not offered, a sentence each
// ("removing the left recursion of 'E' would copy the code block {*Add*}
// into two places"), for the text shown where the pointer rests.
std::vector<std::string> FixesNotOffered(const TCompilation& compilation, const TDiagnostic& finding);

// The refactorings at a selection (an empty range is the caret), each
// keeping the language of the grammar: inline a production at one call or
// at all its calls, extract the selected elements or group into a new
// production, write a literal as its token's name or a name as its literal.
std::vector<TFix> RewritesAt(const TCompilation& compilation, TRange selection);
