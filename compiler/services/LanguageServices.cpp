// Editor services over an analysed grammar or its text alone.
//
// The lexer here follows the rules of TScanner (Scanner.cpp) byte for byte,
// but keeps the comments the scanner skips and reads the text in one pass
// of its own, so that any bytes, however broken, are classified in linear
// time.
#include "LanguageServices.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "Compilation.h"
#include "LexReader.h"
#include "Scanner.h"
#include "Source.h"

namespace {

constexpr char EndMark = 26;  // Ctrl+Z: nothing after it is read
constexpr char CR = '\r';
constexpr char LF = '\n';

std::size_t Ix(std::int32_t i) { return static_cast<std::size_t>(i); }
std::uint32_t Offset32(std::size_t n) { return static_cast<std::uint32_t>(n); }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == CR || c == LF; }
bool IsLineBreak(char c) { return c == CR || c == LF; }
bool IsLetter(char c) { return TScanner::IsLetter(c); }
// The words of the scanner section: a letter or '_', then letters, digits and '_'.
bool IsWordStart(char c) { return IsLetter(c) || c == '_'; }
bool IsWordChar(char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }

// The keywords of the scanner section (case-sensitive, unlike the sections').
constexpr std::array<std::string_view, 6> ScannerKeywords = {"skip", "nested", "block", "ignorecase", "any", "end"};
bool IsScannerKeyword(std::string_view word) {
  return std::find(ScannerKeywords.begin(), ScannerKeywords.end(), word) != ScannerKeywords.end();
}
bool SpellsScanner(std::string_view word) {
  constexpr std::string_view Scanner = "scanner";
  if (word.size() != Scanner.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != Scanner[i]) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The lexer.

// The keywords in the order their sections come.
constexpr std::array<std::string_view, 5> Keywords = {"tokens", "grammar", "top", "middle", "bottom"};
constexpr std::int32_t NoKeyword = -1;
// tokens and grammar must be there; the code sections may be left out.
constexpr std::int32_t LastRequiredSection = 1;

// The keyword a run of letters spells, in any letter case, or NoKeyword.
std::int32_t KeywordOf(std::string_view word) {
  if (word.size() > 7) return NoKeyword;
  char lower[7];
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view w(lower, word.size());
  for (std::size_t k = 0; k < Keywords.size(); ++k)
    if (w == Keywords[k]) return static_cast<std::int32_t>(k);
  return NoKeyword;
}

// One token of the text as the scanner reads it, or a comment.
struct TRaw {
  TLexeme::TKind Kind = TLexeme::TKind::Other;  // names are TokenName until classified
  TToken Token = TToken::tkNone;                // tkNone for comments, stray bytes and unterminated parts
  std::int32_t Keyword = NoKeyword;
  TRange Range;
  // In the scanner section (Token is tkNone there): a name, to be told
  // apart by the names the text declares, and the operator byte ('=' after
  // a rule's name).
  bool SectionName = false;
  char Operator = 0;
  bool IsComment() const { return Kind == TLexeme::TKind::Comment; }
  bool IsName() const { return Token == TToken::tkIdent; }
};

class TLexer {
public:
  explicit TLexer(const TSourceText& text) : Text(text), S(text.Bytes()), Start(text.Start()) {
    if (S.size() >= UINT32_MAX) return;  // the scanner refuses such a text too
    const std::size_t mark = S.find(EndMark, Start);
    End = mark == std::string::npos ? S.size() : mark;
    Valid = true;
  }

  // The scanner section's text, from after the word 'scanner' to its end
  // (empty when there is none); Run sets it.
  TRange Section;

  std::vector<TRaw> Run() {
    std::vector<TRaw> out;
    if (!Valid) return out;
    std::size_t pos = Start;
    std::int32_t keyword = NoKeyword;  // the last section keyword
    while (pos < End) {
      const char c = S[pos];
      if (IsBlank(c)) {
        ++pos;
        continue;
      }
      TRaw t;
      const std::size_t begin = pos;
      std::size_t end = pos + 1;
      switch (c) {
        case '(': t.Token = TToken::tkLParen; break;
        case ')': t.Token = TToken::tkRParen; break;
        case '?': t.Token = TToken::tkQuestion; break;
        case '*': t.Token = TToken::tkStar; break;
        case ';': t.Token = TToken::tkSemicolon; break;
        case '|': t.Token = TToken::tkBar; break;
        case '+': t.Token = TToken::tkPlus; break;
        case '$': t.Token = TToken::tkDollar; break;
        case '-':
          if (pos + 1 < End && S[pos + 1] == '>') {
            t.Token = TToken::tkGoto;
            end = pos + 2;
          }
          break;
        case '/':
          // A comment fills the rest of a line whose first byte above
          // code 32 is this '/'.
          if (pos + 1 < End && S[pos + 1] == '/' && OnlyBlanksBefore(pos)) {
            t.Kind = TLexeme::TKind::Comment;
            end = pos + 2;
            while (end < End && !IsLineBreak(S[end])) ++end;
          }
          break;
        case '\'': {
          // To the closing quote; an unterminated literal ends before the line break.
          end = pos + 1;
          while (end < End && S[end] != '\'' && !IsLineBreak(S[end])) ++end;
          t.Kind = TLexeme::TKind::Literal;
          if (end < End && S[end] == '\'') {
            t.Token = TToken::tkLiteral;
            ++end;
          }
          break;
        }
        case '{':
          if (pos + 1 < End && S[pos + 1] == '*') {
            // To the first "*}" after "{*"; an unterminated block runs to the end.
            t.Kind = TLexeme::TKind::CodeBlock;
            end = End;
            for (std::size_t q = pos + 2; q + 1 < End; ++q) {
              if (S[q] == '*' && S[q + 1] == '}') {
                t.Token = TToken::tkCode;
                end = q + 2;
                break;
              }
            }
          } else {
            // The scanner takes the byte after a lone '{' with it.
            end = std::min(pos + 2, End);
          }
          break;
        default:
          if (IsLetter(c)) {
            while (end < End && IsLetter(S[end])) ++end;
            t.Token = TToken::tkIdent;
            t.Keyword = KeywordOf(std::string_view(S).substr(begin, end - begin));
            if (t.Keyword != NoKeyword) keyword = t.Keyword;
            if (keyword == 0 && Section.End == 0 && OpensSection(out, begin, end)) {
              // The scanner section, read to its end as its reader reads it.
              t.Token = TToken::tkNone;
              t.Kind = TLexeme::TKind::Keyword;
              t.Range = {Offset32(begin), Offset32(end)};
              out.push_back(t);
              const std::uint32_t sectionEnd = ReadLexSection(Text, Offset32(begin))->Section.End;
              Section = {Offset32(end), std::max(Offset32(end), std::min(sectionEnd, Offset32(End)))};
              LexSection(end, Section.End, out);
              pos = Section.End;
              continue;
            }
          }
          break;
      }
      if (t.Kind == TLexeme::TKind::Other) t.Kind = KindOf(t);
      t.Range = {Offset32(begin), Offset32(end)};
      out.push_back(t);
      pos = end;
    }
    return out;
  }

private:
  // Whether the word 'scanner' at [begin, end) opens the scanner section:
  // in the tokens section, after a declaration's literal, and not followed
  // by a literal itself.
  bool OpensSection(const std::vector<TRaw>& before, std::size_t begin, std::size_t end) const {
    if (!SpellsScanner(std::string_view(S).substr(begin, end - begin))) return false;
    for (auto t = before.rbegin(); t != before.rend(); ++t) {
      if (t->IsComment()) continue;
      if (t->Token != TToken::tkLiteral) return false;
      break;
    }
    return OpensScannerSection(Text, Offset32(begin), Offset32(end));
  }

  // The words of the scanner section in [pos, to): whole-line comments,
  // quoted texts and classes with their escapes (each ends with its line
  // when it is not closed), categories \p{...}, words, numbers and
  // operators.
  void LexSection(std::size_t pos, std::size_t to, std::vector<TRaw>& out) const {
    while (pos < to) {
      const char c = S[pos];
      if (IsBlank(c)) {
        ++pos;
        continue;
      }
      TRaw t;
      const std::size_t begin = pos;
      std::size_t end = pos + 1;
      if (c == '/' && end < to && S[end] == '/' && OnlyBlanksBefore(pos)) {
        t.Kind = TLexeme::TKind::Comment;
        while (end < to && !IsLineBreak(S[end])) ++end;
      } else if (c == '\'' || c == '[') {
        const char close = c == '\'' ? '\'' : ']';
        t.Kind = c == '\'' ? TLexeme::TKind::Literal : TLexeme::TKind::Class;
        while (end < to && S[end] != close && !IsLineBreak(S[end])) {
          if (S[end] == '\\' && end + 1 < to && !IsLineBreak(S[end + 1])) ++end;
          ++end;
        }
        if (end < to && S[end] == close) ++end;
      } else if (c == '\\' && end < to && S[end] == 'p') {
        t.Kind = TLexeme::TKind::Class;
        ++end;
        if (end < to && S[end] == '{') {
          while (end < to && S[end] != '}' && !IsLineBreak(S[end])) ++end;
          if (end < to && S[end] == '}') ++end;
        }
      } else if (IsWordStart(c)) {
        while (end < to && IsWordChar(S[end])) ++end;
        if (IsScannerKeyword(std::string_view(S).substr(begin, end - begin))) {
          t.Kind = TLexeme::TKind::Keyword;
        } else {
          t.Kind = TLexeme::TKind::UndefinedName;
          t.SectionName = true;
        }
      } else if (c >= '0' && c <= '9') {
        while (end < to && S[end] >= '0' && S[end] <= '9') ++end;
        t.Kind = TLexeme::TKind::Operator;
      } else if (std::string_view("()|?*+{},=;").find(c) != std::string_view::npos) {
        t.Kind = TLexeme::TKind::Operator;
        t.Operator = c;
      }
      t.Range = {Offset32(begin), Offset32(end)};
      out.push_back(t);
      pos = end;
    }
  }

  static TLexeme::TKind KindOf(const TRaw& t) {
    switch (t.Token) {
      case TToken::tkIdent: return t.Keyword != NoKeyword ? TLexeme::TKind::Keyword : TLexeme::TKind::TokenName;
      case TToken::tkDollar: return TLexeme::TKind::Dollar;
      case TToken::tkNone: return TLexeme::TKind::Other;
      default: return TLexeme::TKind::Operator;
    }
  }

  // Whether every byte of the line before pos is of code 32 or less. Only
  // the run of such bytes just before pos is read, and each run is read at
  // most once: the whole text stays linear.
  bool OnlyBlanksBefore(std::size_t pos) const {
    for (std::size_t q = pos; q > Start; --q) {
      const char b = S[q - 1];
      if (IsLineBreak(b)) return true;
      if (static_cast<unsigned char>(b) > 32) return false;
    }
    return true;
  }

  const TSourceText& Text;
  const std::string& S;
  std::size_t Start;
  std::size_t End = 0;
  bool Valid = false;
};

// ---------------------------------------------------------------------------
// The light scan of the declarations, for texts that need not parse.

using TNameSet = std::unordered_set<std::string_view>;

enum class TSection : std::uint8_t { None, Tokens, Grammar, Code };

TSection SectionOf(std::int32_t keyword) {
  if (keyword == 0) return TSection::Tokens;
  if (keyword == 1) return TSection::Grammar;
  return TSection::Code;
}

struct TDeclarations {
  std::vector<TRaw> Raw;
  // Per raw token: it declares a token or defines a production.
  std::vector<std::uint8_t> Declares;
  TNameSet TokenNames, Literals, ProductionNames, FragmentNames;
  std::vector<std::string_view> TokenOrder, LiteralOrder, ProductionOrder, FragmentOrder;
  TRange ScannerSection;  // after the word 'scanner' to the section's end; empty when there is none
};

// A name in the tokens section declares a token, and a literal there gives a
// token its literal; a name followed by "->" defines a production.
TDeclarations ScanDeclarations(const TSourceText& text) {
  TDeclarations d;
  TLexer lexer(text);
  d.Raw = lexer.Run();
  d.ScannerSection = lexer.Section;
  d.Declares.assign(d.Raw.size(), 0);
  const std::string_view bytes = text.Bytes();
  auto slice = [&](TRange r) { return bytes.substr(r.Begin, r.End - r.Begin); };
  TSection section = TSection::None;
  std::size_t pendingName = SIZE_MAX;  // a name whose next token decides what it is
  auto settle = [&](bool beforeArrow) {
    if (pendingName == SIZE_MAX) return;
    const TRaw& n = d.Raw[pendingName];
    if (beforeArrow) {
      d.Declares[pendingName] = 1;
      d.Raw[pendingName].Kind = TLexeme::TKind::ProductionName;
      if (d.ProductionNames.insert(slice(n.Range)).second) d.ProductionOrder.push_back(slice(n.Range));
    } else if (section == TSection::Tokens) {
      d.Declares[pendingName] = 1;
      if (d.TokenNames.insert(slice(n.Range)).second) d.TokenOrder.push_back(slice(n.Range));
    }
    pendingName = SIZE_MAX;
  };
  std::size_t sectionName = SIZE_MAX;  // a name of the scanner section, defined when '=' follows
  for (std::size_t i = 0; i < d.Raw.size(); ++i) {
    const TRaw& t = d.Raw[i];
    if (t.IsComment()) continue;
    if (t.Operator == '=' && sectionName != SIZE_MAX) {
      const std::string_view name = slice(d.Raw[sectionName].Range);
      if (d.FragmentNames.insert(name).second) d.FragmentOrder.push_back(name);
    }
    sectionName = t.SectionName ? i : SIZE_MAX;
    settle(t.Token == TToken::tkGoto);
    if (t.Keyword != NoKeyword) {
      section = SectionOf(t.Keyword);
    } else if (t.IsName()) {
      pendingName = i;
    } else if (t.Token == TToken::tkLiteral && section == TSection::Tokens) {
      const std::string_view literal = slice(t.Range);
      if (d.Literals.insert(literal).second) d.LiteralOrder.push_back(literal);
    }
  }
  settle(false);
  // Names that declare nothing are uses: a token's name first, as the
  // parser resolves it, else a production's, else undefined.
  for (std::size_t i = 0; i < d.Raw.size(); ++i) {
    TRaw& t = d.Raw[i];
    if (t.SectionName) {
      const std::string_view name = slice(t.Range);
      t.Kind = d.TokenNames.count(name) != 0       ? TLexeme::TKind::TokenName
               : d.FragmentNames.count(name) != 0 ? TLexeme::TKind::FragmentName
                                                  : TLexeme::TKind::UndefinedName;
      continue;
    }
    if (!t.IsName() || t.Keyword != NoKeyword || d.Declares[i]) continue;
    const std::string_view name = slice(t.Range);
    if (d.TokenNames.count(name) != 0) {
      t.Kind = TLexeme::TKind::TokenName;
    } else if (d.ProductionNames.count(name) != 0) {
      t.Kind = TLexeme::TKind::ProductionName;
    } else {
      t.Kind = TLexeme::TKind::UndefinedName;
    }
  }
  return d;
}

// ---------------------------------------------------------------------------
// Places in the grammar model.

bool Holds(TRange r, std::uint32_t offset) { return r.Begin <= offset && offset < r.End; }

// What stands at a place of the model, before it is turned into a TSymbolAt.
struct TPlace {
  // RuleName: a rule's name in the scanner section (Index: the rule);
  // LexName: a name an expression of the section uses (Index: the node).
  enum class TWhat : std::uint8_t { None, TokenName, TokenLiteral, Production, Element, RuleName, LexName };
  TWhat What = TWhat::None;
  std::int32_t Index = -1;
  TRange Range;
};

// The name or literal that holds offset; failing that, when orJustAfter, the
// one that ends at it (a cursor just after a name still stands on it).
TPlace PlaceAt(const TGrammar& g, std::uint32_t offset, bool orJustAfter) {
  TPlace inside, after;
  auto consider = [&](TPlace::TWhat what, std::size_t index, TRange r) {
    if (r.End <= r.Begin) return false;
    if (Holds(r, offset)) {
      inside = {what, static_cast<std::int32_t>(index), r};
      return true;
    }
    if (orJustAfter && r.End == offset && after.What == TPlace::TWhat::None)
      after = {what, static_cast<std::int32_t>(index), r};
    return false;
  };
  for (std::size_t i = 0; i < g.Tokens.size(); ++i) {
    if (consider(TPlace::TWhat::TokenName, i, g.Tokens[i].NameRange)) return inside;
    if (consider(TPlace::TWhat::TokenLiteral, i, g.Tokens[i].LiteralRange)) return inside;
  }
  for (std::size_t i = 0; i < g.Productions.size(); ++i)
    if (consider(TPlace::TWhat::Production, i, g.Productions[i].NameRange)) return inside;
  for (std::size_t i = 0; i < g.Elements.size(); ++i)
    if (!g.Elements[i].IsGroup() && consider(TPlace::TWhat::Element, i, g.Elements[i].Range)) return inside;
  if (g.Lex) {
    const TLexModel& m = *g.Lex;
    for (std::size_t i = 0; i < m.Rules.size(); ++i)
      if (m.Rules[i].Kind == TLexRule::TKind::Named && consider(TPlace::TWhat::RuleName, i, m.Rules[i].NameRange))
        return inside;
    for (std::size_t i = 0; i < m.Nodes.size(); ++i)
      if (m.Nodes[i].Kind == TLexNode::TKind::Name && consider(TPlace::TWhat::LexName, i, m.Nodes[i].Range))
        return inside;
  }
  return after;
}

// The first rule of the scanner section named name, or -1.
std::int32_t LexRuleOf(const TGrammar& g, std::string_view name) {
  if (!g.Lex) return -1;
  const std::vector<TLexRule>& rules = g.Lex->Rules;
  for (std::size_t i = 0; i < rules.size(); ++i)
    if (rules[i].Kind == TLexRule::TKind::Named && rules[i].Name == name) return static_cast<std::int32_t>(i);
  return -1;
}

// A name of the scanner section: a token's, a fragment's, or undefined.
TSymbolAt LexSymbol(const TGrammar& g, std::string_view name, TRange range, bool isRule) {
  TSymbolAt s;
  s.Range = range;
  s.IsRule = isRule;
  s.Name = name;
  const std::int32_t token = g.TokenByName(name);
  if (token >= 0) {
    s.Kind = TSymbolAt::TKind::Token;
    s.Index = token;
  } else if (const std::int32_t rule = LexRuleOf(g, name); rule >= 0) {
    s.Kind = TSymbolAt::TKind::Fragment;
    s.Index = rule;
    s.IsDeclaration = isRule;
  }
  return s;
}

std::optional<TSymbolAt> SymbolOf(const TGrammar& g, const TSourceText& text, const TPlace& place) {
  TSymbolAt s;
  s.Range = place.Range;
  switch (place.What) {
    case TPlace::TWhat::None: return std::nullopt;
    case TPlace::TWhat::RuleName: {
      const TLexRule& rule = g.Lex->Rules[Ix(place.Index)];
      return LexSymbol(g, rule.Name, place.Range, true);
    }
    case TPlace::TWhat::LexName: return LexSymbol(g, g.Lex->Nodes[Ix(place.Index)].Name, place.Range, false);
    case TPlace::TWhat::TokenName:
    case TPlace::TWhat::TokenLiteral:
      s.Kind = TSymbolAt::TKind::Token;
      s.Index = place.Index;
      s.IsLiteral = place.What == TPlace::TWhat::TokenLiteral;
      s.IsDeclaration = true;
      s.Name = g.Tokens[Ix(place.Index)].Name;
      return s;
    case TPlace::TWhat::Production:
      s.Kind = TSymbolAt::TKind::Production;
      s.Index = place.Index;
      s.IsDeclaration = true;
      s.Name = g.Productions[Ix(place.Index)].Name;
      return s;
    case TPlace::TWhat::Element: {
      const TElement& e = g.Elements[Ix(place.Index)];
      s.IsLiteral = e.Kind == TElement::TKind::Literal;
      if (e.IsToken() && Ix(e.Token) < g.Tokens.size()) {
        s.Kind = TSymbolAt::TKind::Token;
        s.Index = e.Token;
        s.Name = g.Tokens[Ix(e.Token)].Name;
      } else if (e.IsCall() && Ix(e.Production) < g.Productions.size()) {
        s.Kind = TSymbolAt::TKind::Production;
        s.Index = e.Production;
        s.Name = g.Productions[Ix(e.Production)].Name;
      } else {
        s.Kind = TSymbolAt::TKind::Undefined;
        s.Name = text.Slice(e.Range);
      }
      return s;
    }
  }
  return std::nullopt;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string SetText(const TGrammar& g, const TGrammarFacts& facts, TTokenSet set) {
  if (set.empty()) return "none";
  std::vector<std::string> parts;
  parts.reserve(set.size());
  for (const std::int32_t token : set)
    parts.push_back(token == facts.EndOfInput ? std::string("end of input") : g.TokenSpelling(token));
  return Join(parts, ", ");
}

const char* SeverityWord(TSeverity s) {
  switch (s) {
    case TSeverity::Error: return "error";
    case TSeverity::Warning: return "warning";
    case TSeverity::Note: return "note";
  }
  return "note";
}

// Case-insensitive order, then bytes: the same list however the text is arranged.
bool CompletionBefore(const TCompletion& a, const TCompletion& b) {
  if (a.Kind != b.Kind) return a.Kind < b.Kind;
  const std::size_t n = std::min(a.Text.size(), b.Text.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto x = static_cast<unsigned char>(lower(a.Text[i]));
    const auto y = static_cast<unsigned char>(lower(b.Text[i]));
    if (x != y) return x < y;
  }
  if (a.Text.size() != b.Text.size()) return a.Text.size() < b.Text.size();
  return a.Text < b.Text;
}

// How the scanner section makes a token, for the text where the pointer
// rests: its rule, or its literal (a keyword when a rule matches it too),
// or the end of the input.
void ScannedAs(const TCompilation& c, std::int32_t token, std::vector<std::string>& lines) {
  const TGrammar& g = *c.Grammar;
  const std::int32_t rule = LexRuleOf(g, g.Tokens[Ix(token)].Name);
  if (rule >= 0) {
    lines.push_back("rule: " + std::string(c.Source->Slice(g.Lex->Rules[Ix(rule)].Range)));
    return;
  }
  const TLexPlan* plan = c.Scanner.get();
  const std::int32_t first = g.TokenByName(g.Tokens[Ix(token)].Name);
  if (plan == nullptr || first < 0 || Ix(first) >= plan->Tokens.size()) return;
  const TLexPlan::TTokenInfo& info = plan->Tokens[Ix(first)];
  if (info.Source != TLexPlan::TTokenInfo::TSource::Literal) return;
  lines.emplace_back(g.Lex->IgnoreCase ? "scanned as its literal, in any letter case (ignorecase)"
                                       : "scanned as its literal");
  if (info.Keyword) lines.emplace_back("a keyword: a rule matches its literal too, and the literal wins");
}

}  // namespace

std::optional<TSymbolAt> SymbolAt(const TCompilation& compilation, std::uint32_t offset) {
  if (!compilation.Grammar) return std::nullopt;
  const TGrammar& g = *compilation.Grammar;
  return SymbolOf(g, *compilation.Source, PlaceAt(g, offset, true));
}

std::optional<TRange> DefinitionAt(const TCompilation& compilation, std::uint32_t offset) {
  const std::optional<TSymbolAt> s = SymbolAt(compilation, offset);
  if (!s || s->Index < 0) return std::nullopt;
  const TGrammar& g = *compilation.Grammar;
  std::int32_t found = s->Index;
  if (s->Kind == TSymbolAt::TKind::Fragment) return g.Lex->Rules[Ix(s->Index)].NameRange;
  if (s->Kind == TSymbolAt::TKind::Token && !s->IsRule) {
    // A token with a rule: the rule says what it is.
    if (const std::int32_t rule = LexRuleOf(g, g.Tokens[Ix(s->Index)].Name); rule >= 0)
      return g.Lex->Rules[Ix(rule)].NameRange;
  }
  if (s->Kind == TSymbolAt::TKind::Token) {
    // A declaration leads where a lookup of its name or literal leads: a
    // later duplicate to the first.
    if (s->IsDeclaration || s->IsRule) {
      const TTokenDef& t = g.Tokens[Ix(s->Index)];
      found = s->IsLiteral ? g.TokenByLiteral(t.Literal) : g.TokenByName(t.Name);
    }
    if (found < 0 || Ix(found) >= g.Tokens.size()) return std::nullopt;
    return g.Tokens[Ix(found)].NameRange;
  }
  if (s->IsDeclaration) found = g.ProductionByName(g.Productions[Ix(s->Index)].Name);
  if (found < 0 || Ix(found) >= g.Productions.size()) return std::nullopt;
  return g.Productions[Ix(found)].NameRange;
}

std::vector<TRange> ReferencesAt(const TCompilation& compilation, std::uint32_t offset, bool includeDeclaration) {
  std::vector<TRange> out;
  const std::optional<TSymbolAt> s = SymbolAt(compilation, offset);
  if (!s) return out;
  const TGrammar& g = *compilation.Grammar;
  const TSourceText& text = *compilation.Source;
  for (const TElement& e : g.Elements) {
    if (e.IsGroup() || e.Range.End <= e.Range.Begin) continue;
    bool uses = false;
    switch (s->Kind) {
      case TSymbolAt::TKind::Token: uses = e.Token == s->Index; break;
      case TSymbolAt::TKind::Production: uses = e.Production == s->Index; break;
      case TSymbolAt::TKind::Undefined:
        uses = e.IsUndefined() && (e.Kind == TElement::TKind::Literal) == s->IsLiteral &&
               text.Slice(e.Range) == s->Name;
        break;
      case TSymbolAt::TKind::Fragment: break;
    }
    if (uses) out.push_back(e.Range);
  }
  // The scanner section names a token or a fragment by its name.
  if (g.Lex && !s->IsLiteral && s->Kind != TSymbolAt::TKind::Production) {
    const std::string_view name =
        s->Kind == TSymbolAt::TKind::Token ? g.Tokens[Ix(s->Index)].Name : std::string_view(s->Name);
    for (const TLexNode& node : g.Lex->Nodes)
      if (node.Kind == TLexNode::TKind::Name && node.Name == name) out.push_back(node.Range);
    if (includeDeclaration && s->Kind != TSymbolAt::TKind::Undefined)
      for (const TLexRule& rule : g.Lex->Rules)
        if (rule.Kind == TLexRule::TKind::Named && rule.Name == name) out.push_back(rule.NameRange);
  }
  if (includeDeclaration && s->Kind == TSymbolAt::TKind::Token) {
    out.push_back(g.Tokens[Ix(s->Index)].NameRange);
    out.push_back(g.Tokens[Ix(s->Index)].LiteralRange);
  } else if (includeDeclaration && s->Kind == TSymbolAt::TKind::Production) {
    out.push_back(g.Productions[Ix(s->Index)].NameRange);
  }
  std::sort(out.begin(), out.end(), [](TRange a, TRange b) { return a.Begin < b.Begin; });
  return out;
}

std::string HoverAt(const TCompilation& compilation, std::uint32_t offset) {
  std::vector<std::string> lines;
  const TSourceText& text = *compilation.Source;
  for (const TDiagnostic& d : compilation.Diagnostics) {
    if (!d.HasRange) continue;
    const bool point = d.Range.Begin == d.Range.End;
    if (!(point ? offset == d.Range.Begin : Holds(d.Range, offset))) continue;
    std::string line = std::string(SeverityWord(d.Severity)) + ": " + d.Message();
    if (d.Warning) line += " [-W" + std::string(d.Option()) + "]";
    lines.push_back(std::move(line));
    for (const TNote& note : d.Notes()) {
      const TLineColumn at = text.Position(note.Range.Begin);
      lines.push_back("note at " + std::to_string(at.Line) + ":" + std::to_string(at.Column) + ": " + note.Message);
    }
    if (!d.Example().empty()) lines.push_back("example input: " + Join(d.Example(), " "));
    if (compilation.Grammar)
      for (std::string& why : FixesNotOffered(compilation, d)) lines.push_back("no fix offered: " + std::move(why));
  }

  // The pointer rests on a byte: only a name that holds it counts.
  const std::optional<TSymbolAt> s =
      compilation.Grammar ? SymbolOf(*compilation.Grammar, text, PlaceAt(*compilation.Grammar, offset, false))
                          : std::nullopt;
  if (s) {
    if (!lines.empty()) lines.emplace_back();
    const TGrammar& g = *compilation.Grammar;
    const TGrammarFacts* facts = compilation.Facts.get();
    switch (s->Kind) {
      case TSymbolAt::TKind::Token: {
        const TTokenDef& t = g.Tokens[Ix(s->Index)];
        lines.push_back("token " + std::string(t.Name) + " = number " + std::to_string(s->Index));
        lines.push_back("literal '" + std::string(t.Literal) + "'");
        if (g.Lex) ScannedAs(compilation, s->Index, lines);
        break;
      }
      case TSymbolAt::TKind::Fragment: {
        const TLexRule& rule = g.Lex->Rules[Ix(s->Index)];
        lines.push_back("fragment " + s->Name + ": a part of other rules; it makes no token itself");
        lines.push_back("rule: " + std::string(text.Slice(rule.Range)));
        break;
      }
      case TSymbolAt::TKind::Production: {
        const TProductionDef& p = g.Productions[Ix(s->Index)];
        lines.push_back("production " + std::string(p.Name));
        if (p.HandWritten) lines.emplace_back("written by hand ($): the code sections supply its function");
        if (!p.FirstOfName) lines.push_back("a later definition of " + std::string(p.Name) + ": calls reach the first");
        if (facts != nullptr && &facts->Grammar == &g && Ix(s->Index) < facts->ProductionNullable.size()) {
          lines.emplace_back(facts->ProductionNullable[Ix(s->Index)] ? "can match nothing"
                                                                      : "matches at least one token");
          lines.push_back("FIRST: " + SetText(g, *facts, facts->First(p)));
          lines.push_back("FOLLOW: " + SetText(g, *facts, facts->Follow(s->Index)));
        }
        break;
      }
      case TSymbolAt::TKind::Undefined:
        lines.push_back(s->IsLiteral ? "undefined: no token is declared with the literal " + s->Name
                                     : "undefined: " + s->Name + " is neither a token nor a production" +
                                           (g.Lex ? " nor a rule of the scanner section" : ""));
        break;
    }
  }
  return Join(lines, "\n");
}

std::vector<TOutlineItem> Outline(const TCompilation& compilation) {
  std::vector<TOutlineItem> out;
  if (!compilation.Grammar) return out;
  const TGrammar& g = *compilation.Grammar;
  out.reserve(g.Tokens.size() + g.Productions.size());
  for (const TTokenDef& t : g.Tokens) {
    TOutlineItem item;
    item.Kind = TOutlineItem::TKind::Token;
    item.Name = t.Name;
    item.Detail = "'" + std::string(t.Literal) + "'";
    item.Range = {t.NameRange.Begin, std::max(t.NameRange.End, t.LiteralRange.End)};
    item.NameRange = t.NameRange;
    out.push_back(std::move(item));
  }
  for (const TProductionDef& p : g.Productions) {
    TOutlineItem item;
    item.Kind = TOutlineItem::TKind::Production;
    item.Name = p.Name;
    if (p.HandWritten) item.Detail = "$";
    item.Range = p.Range;
    item.NameRange = p.NameRange;
    out.push_back(std::move(item));
  }
  if (g.Lex) {
    const TLexModel& m = *g.Lex;
    if (m.IgnoreCase) out.push_back({TOutlineItem::TKind::ScannerRule, "ignorecase", "", m.IgnoreCaseRange, m.IgnoreCaseRange});
    for (const TLexRule& rule : m.Rules) {
      TOutlineItem item;
      item.Kind = TOutlineItem::TKind::ScannerRule;
      switch (rule.Kind) {
        case TLexRule::TKind::Named:
          item.Name = rule.Name;
          item.Detail = g.TokenByName(rule.Name) >= 0 ? "token" : "fragment";
          break;
        case TLexRule::TKind::Skip: item.Name = "skip"; break;
        case TLexRule::TKind::Nested: item.Name = "skip nested"; break;
        case TLexRule::TKind::Block: item.Name = "skip block"; break;
      }
      item.Range = rule.Range;
      item.NameRange = rule.NameRange;
      out.push_back(std::move(item));
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const TOutlineItem& a, const TOutlineItem& b) { return a.Range.Begin < b.Range.Begin; });
  return out;
}

std::vector<TCompletion> CompletionsAt(const TCompilation& compilation, std::uint32_t offset) {
  std::vector<TCompletion> out;
  const TSourceText& text = *compilation.Source;
  const std::string& bytes = text.Bytes();
  if (bytes.size() >= UINT32_MAX) return out;
  offset = std::min(offset, Offset32(bytes.size()));
  const TDeclarations d = ScanDeclarations(text);

  // The token the cursor is in or just after: a word being typed, or a
  // comment, code block or literal that the cursor stands inside.
  const TRaw* current = nullptr;
  for (const TRaw& t : d.Raw) {
    if (t.Range.Begin >= offset) break;
    const bool open = t.Token == TToken::tkNone || t.IsName();  // unterminated, or a word that may go on
    if (offset < t.Range.End || (open && offset == t.Range.End)) current = &t;
  }
  const bool inScanner = offset > d.ScannerSection.Begin && offset <= d.ScannerSection.End &&
                         (offset < d.ScannerSection.End || d.ScannerSection.End == bytes.size());
  if (inScanner) {
    // The scanner section: token and fragment names, but not inside a
    // quoted text, a class or a comment.
    if (current != nullptr && current->IsComment()) return out;
    if (current != nullptr &&
        (current->Kind == TLexeme::TKind::Literal || current->Kind == TLexeme::TKind::Class)) {
      // Inside, or just after one that its line ended without its closing character.
      const char close = current->Kind == TLexeme::TKind::Literal ? '\'' : ']';
      const TRange r = current->Range;
      if (offset < r.End || r.End - r.Begin < 2 || bytes[r.End - 1] != close) return out;
    }
    for (const std::string_view name : d.TokenOrder) out.push_back({TCompletion::TKind::Token, std::string(name)});
    for (const std::string_view name : d.FragmentOrder)
      if (d.TokenNames.count(name) == 0) out.push_back({TCompletion::TKind::Fragment, std::string(name)});
    std::sort(out.begin(), out.end(), CompletionBefore);
    return out;
  }
  if (current != nullptr && current->Kind != TLexeme::TKind::Literal && !current->IsName()) {
    if (current->IsComment() || current->Kind == TLexeme::TKind::CodeBlock) return out;
    current = nullptr;  // inside an operator: judge by what came before
  }
  const std::uint32_t boundary = current != nullptr ? current->Range.Begin : offset;

  // Where the tokens before the place leave it.
  std::int32_t lastKeyword = NoKeyword, nextKeyword = static_cast<std::int32_t>(Keywords.size());
  TSection section = TSection::None;
  bool inRightSide = false;
  for (const TRaw& t : d.Raw) {
    if (t.IsComment() || &t == current) continue;
    if (t.Range.Begin >= boundary) {
      if (t.Keyword != NoKeyword) {
        nextKeyword = t.Keyword;
        break;
      }
      continue;
    }
    if (t.Keyword != NoKeyword) {
      lastKeyword = t.Keyword;
      section = SectionOf(t.Keyword);
      inRightSide = false;
    } else if (t.Token == TToken::tkGoto) {
      inRightSide = section == TSection::Grammar;
    } else if (t.Token == TToken::tkSemicolon) {
      inRightSide = false;
    }
  }

  if (inRightSide) {
    if (compilation.Grammar) {
      const TGrammar& g = *compilation.Grammar;
      TNameSet tokenNames, literals, productionNames;
      for (const TTokenDef& t : g.Tokens) {
        if (tokenNames.insert(t.Name).second) out.push_back({TCompletion::TKind::Token, std::string(t.Name)});
        if (literals.insert(t.Literal).second)
          out.push_back({TCompletion::TKind::Literal, "'" + std::string(t.Literal) + "'"});
      }
      for (const TProductionDef& p : g.Productions)
        if (tokenNames.count(p.Name) == 0 && productionNames.insert(p.Name).second)
          out.push_back({TCompletion::TKind::Production, std::string(p.Name)});
    } else {
      for (const std::string_view name : d.TokenOrder) out.push_back({TCompletion::TKind::Token, std::string(name)});
      for (const std::string_view literal : d.LiteralOrder)
        out.push_back({TCompletion::TKind::Literal, std::string(literal)});
      for (const std::string_view name : d.ProductionOrder)
        if (d.TokenNames.count(name) == 0) out.push_back({TCompletion::TKind::Production, std::string(name)});
    }
    std::sort(out.begin(), out.end(), CompletionBefore);
    return out;
  }

  // A section begins at the start of a line, after the sections before it
  // (skipping none of the two that must be there) and before those that
  // follow.
  if (current != nullptr && current->Kind == TLexeme::TKind::Literal) return out;
  for (std::uint32_t q = boundary; q > text.Start(); --q) {
    const char b = bytes[q - 1];
    if (IsLineBreak(b)) break;
    if (b != ' ' && b != '\t') return out;
  }
  for (std::int32_t k = lastKeyword + 1; k < nextKeyword; ++k) {
    out.push_back({TCompletion::TKind::Keyword, std::string(Keywords[Ix(k)])});
    if (k <= LastRequiredSection) break;
  }
  return out;
}

std::vector<TLexeme> Lex(const TSourceText& text) {
  const TDeclarations d = ScanDeclarations(text);
  std::vector<TLexeme> out;
  out.reserve(d.Raw.size());
  for (const TRaw& t : d.Raw) {
    // Stray bytes next to each other make one range, so that no range
    // splits a character of several bytes.
    if (t.Kind == TLexeme::TKind::Other && !out.empty() && out.back().Kind == TLexeme::TKind::Other &&
        out.back().Range.End == t.Range.Begin) {
      out.back().Range.End = t.Range.End;
      continue;
    }
    out.push_back({t.Kind, t.Range});
  }
  return out;
}

std::vector<TRange> FoldingRanges(const TSourceText& text) {
  std::vector<TRange> out;
  const std::string& bytes = text.Bytes();
  for (const TRaw& t : TLexer(text).Run()) {
    if (t.Kind != TLexeme::TKind::CodeBlock) continue;
    const auto first = bytes.begin() + t.Range.Begin, last = bytes.begin() + (t.Range.End - 1);
    if (std::find_if(first, last, IsLineBreak) != last) out.push_back(t.Range);
  }
  return out;
}
