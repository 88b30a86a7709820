// The changes to the text that the editors offer: the rename of a token or
// production, and the quick fixes of the findings. The workbench and the
// language server apply these same edits.
#include <algorithm>

#include "Compilation.h"
#include "LanguageServices.h"
#include "PascalNames.h"
#include "Rewrites.h"
#include "Source.h"

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool LettersOnly(std::string_view word) { return !word.empty() && std::all_of(word.begin(), word.end(), IsLetter); }

bool IsKeyword(std::string_view word) {
  for (std::string_view keyword : {"tokens", "grammar", "top", "middle", "bottom"})
    if (SamePascalName(word, keyword)) return true;
  return false;
}

// A name of the scanner section: a letter or '_', then letters, digits and '_'.
bool IsSectionWord(std::string_view word) {
  const auto wordChar = [](char c) { return IsLetter(c) || c == '_' || (c >= '0' && c <= '9'); };
  return !word.empty() && (IsLetter(word[0]) || word[0] == '_') && std::all_of(word.begin(), word.end(), wordChar);
}
bool IsSectionKeyword(std::string_view word) {
  for (std::string_view keyword : {"skip", "nested", "block", "ignorecase", "any", "end"})
    if (word == keyword) return true;
  return false;
}
// Whether a rule of the scanner section is named name.
bool HasLexRule(const TGrammar& g, std::string_view name) {
  if (!g.Lex) return false;
  return std::any_of(g.Lex->Rules.begin(), g.Lex->Rules.end(), [&](const TLexRule& rule) {
    return rule.Kind == TLexRule::TKind::Named && rule.Name == name;
  });
}

// The line break the text uses: CR LF when it has one, else LF.
std::string LineBreak(const TSourceText& text) {
  return text.Bytes().find("\r\n") != std::string::npos ? "\r\n" : "\n";
}

// The first byte of a 1-based line; the end of the text after the last line.
std::uint32_t LineStart(const TSourceText& text, std::int32_t line) {
  if (line > static_cast<std::int32_t>(text.LineCount())) return static_cast<std::uint32_t>(text.Bytes().size());
  return text.Offset(line, 1);
}

std::string Indentation(const TSourceText& text, std::int32_t line) {
  const std::string_view bytes = text.Line(line);
  return std::string(bytes.substr(0, std::min(bytes.size(), bytes.find_first_not_of(" \t"))));
}

// "Declare token c": a declaration after the last token's, for an undefined
// name or literal.
void DeclareToken(const TCompilation& c, const TDiagnostic& d, std::vector<TFix>& out) {
  const std::optional<TSymbolAt> symbol = SymbolAt(c, d.Range.Begin);
  if (!symbol || symbol->Kind != TSymbolAt::TKind::Undefined || symbol->Name.empty()) return;
  const TGrammar& g = *c.Grammar;
  if (g.Tokens.empty()) return;
  const auto taken = [&](std::string_view name) { return g.TokenByName(name) >= 0 || g.ProductionByName(name) >= 0; };
  std::string name, literal;
  if (symbol->IsLiteral) {
    literal = symbol->Name;
    if (literal.size() >= 2 && literal.front() == '\'') literal = literal.substr(1, literal.size() - 2);
    if (literal.find('\'') != std::string::npos) return;
    if (LettersOnly(literal)) {
      for (char ch : literal) name += ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
      // 'begin' is declared as BEGINTOK: a name the generated Pascal can carry.
      if (taken(name) || FindPascalWord(name) != nullptr) name = PascalSafeName(g, name, true);
      if (name.empty()) return;
    } else {
      name = "TOKENX";
      while (taken(name)) name += 'X';
    }
  } else {
    name = symbol->Name;
    if (!LettersOnly(name)) return;
    for (char ch : name) literal += ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
  }
  const TSourceText& text = *c.Source;
  const TTokenDef& last = g.Tokens.back();
  const std::int32_t after = text.Position(std::max(last.NameRange.End, last.LiteralRange.End)).Line;
  const std::uint32_t at = LineStart(text, after + 1);
  const std::string br = LineBreak(text);
  std::string insert = Indentation(text, after) + name + " '" + literal + "'";
  insert = after >= static_cast<std::int32_t>(text.LineCount()) ? br + insert : insert + br;
  out.push_back({"Declare token " + name, {{{at, at}, insert}}});
}

// "Remove unused token b": the declaration, with its line when it stands
// alone there, else with the blanks after it.
void RemoveToken(const TCompilation& c, const TDiagnostic& d, std::vector<TFix>& out) {
  const TSourceText& text = *c.Source;
  const std::string& bytes = text.Bytes();
  for (const TTokenDef& t : c.Grammar->Tokens) {
    if (t.NameRange.Begin != d.Range.Begin) continue;
    TRange cut{t.NameRange.Begin, std::max(t.NameRange.End, t.LiteralRange.End)};
    const std::int32_t first = text.Position(cut.Begin).Line, last = text.Position(cut.End).Line;
    const std::uint32_t lineBegin = LineStart(text, first);
    const auto lineEnd = static_cast<std::uint32_t>(LineStart(text, last) + text.Line(last).size());
    const auto blanks = [&](std::uint32_t from, std::uint32_t to) {
      return std::all_of(bytes.begin() + from, bytes.begin() + to, IsBlank);
    };
    if (blanks(lineBegin, cut.Begin) && blanks(cut.End, lineEnd)) {
      cut = {lineBegin, LineStart(text, last + 1)};
    } else {
      while (cut.End < lineEnd && IsBlank(bytes[cut.End])) ++cut.End;
      if (cut.End == lineEnd)
        while (cut.Begin > lineBegin && IsBlank(bytes[cut.Begin - 1])) --cut.Begin;
    }
    out.push_back({"Remove unused token " + std::string(t.Name), {{cut, ""}}});
    return;
  }
}

// "Rename token 'TRUE' to 'TRUETOK'": a name the generated Pascal can carry.
void RenameForPascal(const TCompilation& c, const TDiagnostic& d, std::vector<TFix>& out) {
  const std::optional<TSymbolAt> symbol = RenameTargetAt(c, d.Range.Begin);
  if (!symbol || !symbol->IsDeclaration || symbol->Kind == TSymbolAt::TKind::Fragment) return;
  const bool token = symbol->Kind == TSymbolAt::TKind::Token;
  const std::string name = PascalSafeName(*c.Grammar, symbol->Name, token);
  if (name.empty()) return;
  TRename rename = RenameAt(c, d.Range.Begin, name);
  if (!rename.Refusal.empty() || rename.Edits.empty()) return;
  out.push_back({std::string("Rename ") + (token ? "token" : "production") + " '" + symbol->Name + "' to '" + name + "'",
                 std::move(rename.Edits), true});
}

// A '( ... )+' group: "Write '?'", the same parser, or "Make it one or
// more", the group and then a loop of it.
void PlusFixes(const TCompilation& c, const TDiagnostic& d, std::vector<TFix>& out) {
  const TGrammar& g = *c.Grammar;
  for (std::size_t gi = 0; gi < g.Groups.size(); ++gi) {
    const TGroup& group = g.Groups[gi];
    if (group.Modifier != TGroup::TModifier::Plus || group.ModifierRange != d.Range) continue;
    out.push_back({"Write '?': zero or one, the same parser", {{group.ModifierRange, "?"}}});
    bool copiesCode = false;
    const std::string more = g.OneOrMore(static_cast<std::int32_t>(gi), copiesCode);
    if (more.empty()) return;
    std::string title = more.size() <= 60 && more.find_first_of("\r\n") == std::string::npos
                            ? "Make it one or more: " + more
                            : std::string("Make it one or more: the group, then a loop of it");
    if (copiesCode) title += " (copies the code block)";
    out.push_back({title, {{{group.Range.Begin, group.ModifierRange.End}, more}}});
    return;
  }
}

}  // namespace

std::optional<std::string> Edited(std::string_view text, const std::vector<TTextEdit>& edits) {
  std::uint32_t end = 0;
  for (const TTextEdit& edit : edits) {
    if (edit.Range.Begin < end || edit.Range.End < edit.Range.Begin || edit.Range.End > text.size()) return std::nullopt;
    end = edit.Range.End;
  }
  std::string out;
  out.reserve(text.size());
  std::uint32_t at = 0;
  for (const TTextEdit& edit : edits) {
    out.append(text.substr(at, edit.Range.Begin - at));
    out += edit.Text;
    at = edit.Range.End;
  }
  out.append(text.substr(at));
  return out;
}

std::optional<TSymbolAt> RenameTargetAt(const TCompilation& compilation, std::uint32_t offset) {
  std::optional<TSymbolAt> symbol = SymbolAt(compilation, offset);
  if (!symbol || symbol->Kind == TSymbolAt::TKind::Undefined || symbol->IsLiteral) return std::nullopt;
  return symbol;
}

TRename RenameAt(const TCompilation& compilation, std::uint32_t offset, std::string_view newName) {
  TRename out;
  const std::optional<TSymbolAt> symbol = RenameTargetAt(compilation, offset);
  if (symbol && symbol->Kind == TSymbolAt::TKind::Fragment) {
    // A fragment lives in the scanner section alone: its names are the section's words.
    const TGrammar& g = *compilation.Grammar;
    if (!IsSectionWord(newName)) {
      out.Refusal = "a fragment's name is a letter or '_', then letters, digits and '_'";
    } else if (IsSectionKeyword(newName)) {
      out.Refusal = "'" + std::string(newName) + "' is a keyword of the scanner section";
    } else if (newName != symbol->Name && (g.TokenByName(newName) >= 0 || HasLexRule(g, newName))) {
      out.Refusal = "'" + std::string(newName) + "' is already declared";
    }
    if (!out.Refusal.empty() || newName == symbol->Name) return out;
    for (TRange range : ReferencesAt(compilation, offset, true)) out.Edits.push_back({range, std::string(newName)});
    std::sort(out.Edits.begin(), out.Edits.end(),
              [](const TTextEdit& a, const TTextEdit& b) { return a.Range.Begin < b.Range.Begin; });
    return out;
  }
  if (!symbol) {
    out.Refusal = "only the name of a token or a production can be renamed";
  } else if (!LettersOnly(newName)) {
    out.Refusal = "a name holds letters only";
  } else if (IsKeyword(newName)) {
    out.Refusal = "'" + std::string(newName) + "' is a keyword";
  } else if (symbol->Kind == TSymbolAt::TKind::Token && compilation.Grammar->Lex && IsSectionKeyword(newName)) {
    out.Refusal = "'" + std::string(newName) + "' is a keyword of the scanner section";
  }
  if (!out.Refusal.empty() || newName == symbol->Name) return out;
  const TGrammar& g = *compilation.Grammar;
  if (g.TokenByName(newName) >= 0 || g.ProductionByName(newName) >= 0 ||
      (symbol->Kind == TSymbolAt::TKind::Token && HasLexRule(g, newName))) {
    out.Refusal = "'" + std::string(newName) + "' is already declared";
    return out;
  }
  const TSourceText& text = *compilation.Source;
  for (TRange range : ReferencesAt(compilation, offset, true))
    if (range.End > range.Begin && LettersOnly(text.Slice(range))) out.Edits.push_back({range, std::string(newName)});
  return out;
}

// "Set nodes to N for this grammar": the grammar's "// korvane: nodes" line
// says as many node variables as its productions use, written anew or
// added at the top.
void SetNodes(const TCompilation& c, std::vector<TFix>& out) {
  if (!c.Plan) return;
  std::int32_t nodes = MinNodes;
  for (std::size_t p = 0; p < c.Grammar->Productions.size(); ++p)
    nodes = std::max(nodes, c.Plan->NodesUsed(static_cast<std::int32_t>(p)));
  if (nodes > MaxNodes) return;
  const std::string line = "// korvane: nodes " + std::to_string(nodes);
  TFix fix{"Set nodes to " + std::to_string(nodes) + " for this grammar", {}, true};
  if (c.NodesLine) {
    fix.Edits.push_back({c.NodesLine->Line, line});
  } else {
    const std::uint32_t at = c.Source->Start();
    fix.Edits.push_back({{at, at}, line + LineBreak(*c.Source)});
  }
  out.push_back(std::move(fix));
}

// A case label of the generated parser that lists a token twice, in the
// alternative where the finding is: Free Pascal refuses the output.
bool DuplicateLabelAt(const TCompilation& c, const TDiagnostic& d) {
  if (!c.Plan || !c.Plan->HasLabels()) return false;
  const auto& sequences = c.Grammar->Sequences;
  for (std::size_t s = 0; s < sequences.size(); ++s)
    if (sequences[s].Range.Begin <= d.Range.Begin && d.Range.Begin < sequences[s].Range.End &&
        !c.Plan->LabelDuplicates(static_cast<std::int32_t>(s)).empty())
      return true;
  return false;
}

namespace {

// The rewrites that remove the finding, each checked on the text it leaves.
void VerifiedConflictFixes(const TCompilation& c, const TDiagnostic& d, std::vector<TFix>& out,
                           std::vector<std::string>* whyNot) {
  std::vector<TFix> fixes;
  ConflictFixes(c, d, fixes, whyNot);
  KeepVerified(c, &d, fixes, whyNot);
  for (TFix& fix : fixes) out.push_back(std::move(fix));
}

}  // namespace

std::vector<std::string> FixesNotOffered(const TCompilation& compilation, const TDiagnostic& finding) {
  std::vector<TFix> fixes;
  std::vector<std::string> whyNot;
  if (compilation.Grammar && compilation.Source && finding.HasRange)
    VerifiedConflictFixes(compilation, finding, fixes, &whyNot);
  return whyNot;
}

std::vector<TFix> FixesFor(const TCompilation& compilation, const TDiagnostic& finding) {
  std::vector<TFix> out;
  if (!finding.HasRange || !compilation.Grammar || !compilation.Source) return out;
  if (finding.Severity == TSeverity::Error) {
    DeclareToken(compilation, finding, out);
    VerifiedConflictFixes(compilation, finding, out, nullptr);
    return out;
  }
  if (finding.Severity != TSeverity::Warning || !finding.Warning) return out;
  if (finding.Warning == TWarning::UnusedToken) RemoveToken(compilation, finding, out);
  if (finding.Warning == TWarning::PlusMeansOptional) PlusFixes(compilation, finding, out);
  VerifiedConflictFixes(compilation, finding, out, nullptr);
  // Where the output cannot compile, no fix allows the finding.
  if (finding.Warning == TWarning::PascalName) {
    RenameForPascal(compilation, finding, out);
    return out;
  }
  if (finding.Warning == TWarning::NodeCount) {
    SetNodes(compilation, out);
    return out;
  }
  if (finding.Warning == TWarning::FirstFirst && DuplicateLabelAt(compilation, finding)) return out;
  const TSourceText& text = *compilation.Source;
  const std::int32_t line = text.Position(finding.Range.Begin).Line;
  const std::uint32_t at = LineStart(text, line);
  const std::string option(finding.Option());
  out.push_back({"Allow " + option + " here",
                 {{{at, at}, Indentation(text, line) + "// korvane: allow " + option + LineBreak(text)}}});
  return out;
}
