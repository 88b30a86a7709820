#include "ScannerChecks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Unicode.h"

namespace {

std::size_t Ix(std::int32_t i) { return static_cast<std::size_t>(i); }
std::int32_t Index(std::size_t n) { return static_cast<std::int32_t>(n); }

// The words that, as the whole literal of a token without a rule, describe
// the token's texts rather than spell one.
constexpr std::array<std::string_view, 17> DescriptiveWords = {
    "number", "name",      "identifier", "string",  "integer", "real", "float", "char", "character",
    "literal", "text",     "comment",    "digits",  "word",    "value", "eof", "ident",
};

bool Describes(std::string_view literal) {
  if (literal.find_first_of(" \t") != std::string_view::npos) return true;
  std::string lower(literal);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(DescriptiveWords.begin(), DescriptiveWords.end(), lower) != DescriptiveWords.end();
}

bool InRanges(const std::vector<TCodeRange>& ranges, char32_t c) {
  const auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                                   [](char32_t x, const TCodeRange& r) { return x < r.First; });
  return it != ranges.begin() && c <= std::prev(it)->Last;
}

// The Unicode categories the messages need: letters and digits for words,
// controls, formats and separators for texts that must be escaped.
struct TCharacters {
  std::vector<TCodeRange> Word, Unprintable;
  TCharacters() {
    std::vector<TCodeRange> part;
    for (const char* name : {"L", "N"})
      if (UnicodeCategory(name, part)) Word.insert(Word.end(), part.begin(), part.end());
    for (const char* name : {"C", "Z"})
      if (UnicodeCategory(name, part)) Unprintable.insert(Unprintable.end(), part.begin(), part.end());
    Word.push_back({U'_', U'_'});
    NormaliseRanges(Word);
    NormaliseRanges(Unprintable);
  }
};

// A text as the scanner section writes it: in quotes, with the section's
// escapes for what cannot be shown as it is.
std::string Quoted(std::string_view bytes, const TCharacters& chars) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string out = "'";
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t n = c < 0x80 ? 1 : Utf8Length(bytes.substr(i));
    if (n == 0) {
      out += "\\x";
      out += Hex[c >> 4];
      out += Hex[c & 15];
      ++i;
      continue;
    }
    const char32_t cp = n == 1 ? c : DecodeUtf8(bytes.substr(i), n);
    switch (cp) {
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\\': out += "\\\\"; break;
      case U'\'': out += "\\'"; break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          out += "\\x";
          out += Hex[cp >> 4];
          out += Hex[cp & 15];
        } else if (cp != U' ' && InRanges(chars.Unprintable, cp)) {
          std::string hex;
          for (char32_t v = cp; v != 0; v >>= 4) hex.insert(hex.begin(), Hex[v & 15]);
          out += "\\u{" + hex + "}";
        } else {
          out.append(bytes.substr(i, n));
        }
    }
    i += n;
  }
  return out + "'";
}

// The first and the last character of a text, or 0 (none or not UTF-8).
char32_t FirstCharacter(std::string_view text) {
  if (text.empty()) return 0;
  const std::size_t n = Utf8Length(text);
  return n == 0 ? 0 : DecodeUtf8(text, n);
}

char32_t LastCharacter(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0 && text.size() - start < 4) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  const std::string_view last = text.substr(start);
  const std::size_t n = Utf8Length(last);
  return n == 0 || n != last.size() ? 0 : DecodeUtf8(last, n);
}

class TScannerWarner {
public:
  TScannerWarner(const TGrammarFacts& facts, const TLexPlan& scanner, TDiagnostics& out)
      : F(facts), G(facts.Grammar), Lex(*facts.Grammar.Lex), S(scanner), Out(out) {
    // The tokens the generated code names: the first declaration of each name.
    const std::size_t n = std::min(G.Tokens.size(), S.Tokens.size());
    for (std::size_t t = 0; t < n; ++t)
      if (F.Plan.CodeOf(Index(t)) == Index(t)) Codes.push_back(Index(t));
    // The first use of each token in the productions, and whether they
    // write it as a literal.
    FirstUse.assign(G.Tokens.size(), -1);
    WrittenAsLiteral.assign(G.Tokens.size(), 0);
    for (std::size_t i = 0; i < G.Elements.size(); ++i) {
      const TElement& e = G.Elements[i];
      if (!e.IsToken()) continue;
      const std::int32_t t = F.TokenOf(e);
      std::int32_t& first = FirstUse[Ix(t)];
      if (first < 0 || e.Range.Begin < G.Elements[Ix(first)].Range.Begin) first = Index(i);
      if (e.Kind == TElement::TKind::Literal) WrittenAsLiteral[Ix(t)] = 1;
    }
  }

  void Shadowed();
  void Unproduced();
  void DescriptionLiterals();
  void LongestMatches();
  void UnitNames();

private:
  using TSource = TLexPlan::TTokenInfo::TSource;

  const TGrammarFacts& F;
  const TGrammar& G;
  const TLexModel& Lex;
  const TLexPlan& S;
  TDiagnostics& Out;
  std::vector<std::int32_t> Codes;
  std::vector<std::int32_t> FirstUse;  // per token: its earliest element, or -1
  std::vector<std::uint8_t> WrittenAsLiteral;
  TCharacters Chars;

  TDiagnostic& Warn(TWarning w, TRange range, std::string message) {
    TDiagnostic& d = Out.emplace_back();
    d.Severity = TSeverity::Warning;
    d.Warning = w;
    d.Range = range;
    d.HasRange = true;
    d.SetMessage(std::move(message));
    return d;
  }

  const TLexPlan::TTokenInfo& Info(std::int32_t token) const { return S.Tokens[Ix(token)]; }

  // The outcome a token is scanned as, or -1 (the end token, or nothing).
  std::int32_t OutcomeOf(std::int32_t token) const {
    const TLexPlan::TTokenInfo& info = Info(token);
    return info.Source == TSource::Literal || info.Source == TSource::Rule ? info.Outcome : -1;
  }

  bool Produced(std::int32_t token) const {
    if (Info(token).Source == TSource::End || token == S.EndToken) return true;
    const std::int32_t o = OutcomeOf(token);
    return o >= 0 && S.Outcomes[Ix(o)].Produced;
  }

  // A token as the findings name it: 'NAME', or its literal where the grammar writes only that.
  std::string Spell(std::int32_t token) const {
    std::string s = G.TokenSpelling(token);
    return s.front() == '\'' ? s : "'" + s + "'";
  }

  // Where a token is defined: its rule, or its declaration in the tokens section.
  TRange Definition(std::int32_t token) const {
    const TLexPlan::TTokenInfo& info = Info(token);
    if (info.Source == TSource::Rule && info.Rule >= 0) return Lex.Rules[Ix(info.Rule)].NameRange;
    return G.Tokens[Ix(token)].NameRange;
  }

  // What a text scanned as an outcome is: "token 'X'", "skipped text", ...
  std::string What(std::int32_t outcome) const {
    const TLexPlan::TOutcome& o = S.Outcomes[Ix(outcome)];
    switch (o.Kind) {
      case TLexPlan::TOutcome::TKind::Token: return "token " + Spell(o.Token);
      case TLexPlan::TOutcome::TKind::Skip: return "skipped text";
      case TLexPlan::TOutcome::TKind::Comment: return "the start of a comment";
    }
    return {};
  }

  // A note at the rule or literal that makes a text the outcome.
  TNote Winner(std::int32_t outcome, const std::string& text) const {
    const TLexPlan::TOutcome& o = S.Outcomes[Ix(outcome)];
    if (o.Rule < 0) return {G.Tokens[Ix(o.Token)].NameRange, text + " is the literal of this token"};
    const TRange at = Lex.Rules[Ix(o.Rule)].NameRange;
    switch (o.Kind) {
      case TLexPlan::TOutcome::TKind::Token: return {at, text + " matches this rule, which wins"};
      case TLexPlan::TOutcome::TKind::Skip: return {at, "this rule skips " + text};
      case TLexPlan::TOutcome::TKind::Comment: return {at, text + " opens this comment"};
    }
    return {at, ""};
  }

  // The outcome the whole of text scans as from the start, or -1.
  std::int32_t ScanAs(std::string_view text) const {
    std::int32_t state = 0;
    for (char c : text) {
      state = S.Next(state, static_cast<std::uint8_t>(c));
      if (state < 0) return -1;
    }
    return S.Accept(state);
  }

  // The shortest text (the least in byte order) that takes the DFA from
  // the start to each state, as parents and bytes, and the states where a
  // match makes each outcome; made when first needed.
  std::vector<std::int32_t> Parent;
  std::vector<std::uint8_t> Byte;
  std::vector<std::vector<std::int32_t>> Makes;

  void MapStates() {
    if (!Parent.empty()) return;
    Parent.assign(Ix(S.StateCount()), -1);
    Byte.assign(Ix(S.StateCount()), 0);
    Makes.assign(S.Outcomes.size(), {});
    std::vector<std::int32_t> order{0};
    Parent[0] = 0;
    for (std::size_t q = 0; q < order.size(); ++q) {
      const std::int32_t state = order[q];
      if (S.Accept(state) >= 0) Makes[Ix(S.Accept(state))].push_back(state);
      for (int b = 0; b < 256; ++b) {
        const std::int32_t next = S.Next(state, static_cast<std::uint8_t>(b));
        if (next < 0 || Parent[Ix(next)] >= 0) continue;
        Parent[Ix(next)] = state;
        Byte[Ix(next)] = static_cast<std::uint8_t>(b);
        order.push_back(next);
      }
    }
  }

  std::string TextTo(std::int32_t state) const {
    std::string text;
    for (; state != 0; state = Parent[Ix(state)]) text.push_back(static_cast<char>(Byte[Ix(state)]));
    std::reverse(text.begin(), text.end());
    return text;
  }

  // The longest-match trap of an outcome followed by a literal token, as
  // TLexPlan::Trap finds it, by running the DFA on the literal from each
  // state where a match makes the outcome: the shortest of those that are
  // not a word followed by a word, else the shortest.
  std::optional<TLexPlan::TTrap> LiteralTrap(std::int32_t first, std::string_view literal) {
    MapStates();
    std::optional<TLexPlan::TTrap> best;
    bool bestApart = false;
    struct TAt {
      std::int32_t State;
      std::string Text;
    };
    std::vector<TAt> at, next;
    for (std::int32_t source : Makes[Ix(first)]) {
      const std::string text = TextTo(source);
      const bool wordEnd = WordCharacter(LastCharacter(text));
      at.assign(1, {source, {}});
      for (std::size_t k = 0; k < literal.size() && !at.empty(); ++k) {
        const auto c = static_cast<unsigned char>(literal[k]);
        std::array<unsigned char, 2> bytes = {c, c};
        if (S.IgnoreCase && std::isalpha(c)) {
          bytes[0] = static_cast<unsigned char>(std::tolower(c));
          bytes[1] = static_cast<unsigned char>(std::toupper(c));
        }
        next.clear();
        std::optional<TLexPlan::TTrap> found;
        for (const TAt& a : at)
          for (std::size_t v = 0; v < (bytes[0] == bytes[1] ? 1u : 2u); ++v) {
            const std::int32_t state = S.Next(a.State, bytes[v]);
            if (state < 0) continue;
            if (std::any_of(next.begin(), next.end(), [&](const TAt& n) { return n.State == state; })) continue;
            next.push_back({state, a.Text + static_cast<char>(bytes[v])});
            if (!found && S.Accept(state) >= 0)
              found = TLexPlan::TTrap{text, next.back().Text, S.Accept(state), text.size() + k + 1};
          }
        if (found) {
          const bool apart = !(wordEnd && WordCharacter(FirstCharacter(found->Second)));
          if (!best || (apart && !bestApart) || (apart == bestApart && found->Length < best->Length)) {
            best = std::move(found);
            bestApart = apart;
          }
          break;
        }
        std::swap(at, next);
      }
    }
    return best;
  }

  bool WordCharacter(char32_t c) const {
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0 || c == U'_';
    return InRanges(Chars.Word, c);
  }
};

// Shadowed tokens: a token with a rule or a literal of its own that no text
// scans as, since at each of its texts another token, skipped text or a
// comment wins. Reported at its rule, or at its declaration.
void TScannerWarner::Shadowed() {
  for (std::int32_t t : Codes) {
    const std::int32_t o = OutcomeOf(t);
    if (o < 0 || S.Outcomes[Ix(o)].Produced) continue;
    const bool literal = Info(t).Source == TSource::Literal;
    const std::optional<std::string> text = S.ShortestText(o);
    const std::int32_t winner = text ? ScanAs(*text) : -1;
    if (!text || winner < 0 || winner == o) {
      Warn(TWarning::ShadowedToken, Definition(t),
           "token " + Spell(t) + " can never be produced: its " + (literal ? "literal" : "rule") +
               " matches no text that the scanner gives as this token");
      continue;
    }
    const std::string shown = Quoted(*text, Chars);
    TDiagnostic& d = Warn(TWarning::ShadowedToken, Definition(t),
                          literal ? "token " + Spell(t) + " can never be produced: its literal " + shown +
                                        " scans as " + What(winner)
                                  : "token " + Spell(t) +
                                        " can never be produced: every text its rule matches scans as something "
                                        "else; the shortest, " + shown + ", scans as " + What(winner));
    d.AddNote(Winner(winner, shown));
  }
}

// Tokens that the productions use and no text scans as: at the first use,
// with a note at the token's rule or declaration. The end token is given
// at the end of the input.
void TScannerWarner::Unproduced() {
  for (std::int32_t t : Codes) {
    if (FirstUse[Ix(t)] < 0 || Produced(t)) continue;
    const TLexPlan::TTokenInfo& info = Info(t);
    std::string why;
    if (info.Source == TSource::None)
      why = "it has no rule and its literal is empty; give it a rule '" + std::string(G.Tokens[Ix(t)].Name) +
            " = ... ;' in the scanner section";
    else
      why = "every text its " + std::string(info.Source == TSource::Literal ? "literal" : "rule") +
            " matches scans as something else, so the generated parser cannot get past this place";
    TDiagnostic& d = Warn(TWarning::UnproducedToken, G.Elements[Ix(FirstUse[Ix(t)])].Range,
                          "token " + Spell(t) + " is used here, but the scanner never produces it: " + why);
    d.AddNote({Definition(t), info.Source == TSource::Rule ? "its rule is here" : "the token is declared here"});
  }
}

// Tokens without a rule whose literal reads as a description of their texts
// ('number', 'end of input'): the scanner matches the literal itself. Only
// where the productions never write that literal in quotes.
// The tokens whose names the scanner unit cannot carry: the unit declares
// the tokens as the constants of TTokenKind, beside names of its own, and
// a constant hides the routines and types of Free Pascal's units that it
// uses (Pascal ignores letter case).
void TScannerWarner::UnitNames() {
  static constexpr std::string_view Declared[] = {
      "TTokenKind", "EScanError", "TScanPlace", "TScanner", "TokenNames", "TokenIsLiteral", "ReadStandardInput",
      "StateOpen",  "Bytes",      "Utf8Length", "DescribeChar", "Describe", "Shown"};
  static constexpr std::string_view Used[] = {
      "SysUtils", "Classes", "Windows", "System", "Exception", "IntToStr", "IntToHex", "THandleStream",
      "TFileStream", "StdInputHandle", "GetStdHandle", "fmOpenRead", "fmShareDenyWrite", "SetLength", "SetString",
      "Length", "Move", "Ord", "Inc", "Dec", "Exit", "High", "CompareMem", "SizeOf", "Byte", "Integer", "Boolean",
      "AnsiChar", "PAnsiChar", "AnsiString", "RawByteString", "UTF8String", "StringOfChar", "WriteLn", "ErrOutput",
      "ParamCount", "ParamStr", "ExitCode"};
  const auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
  };
  for (std::int32_t t : Codes) {
    const TTokenDef& def = G.Tokens[Ix(t)];
    std::string_view clash;
    bool declared = false;
    for (std::string_view w : Declared)
      if (same(def.Name, w)) clash = w, declared = true;
    for (std::string_view w : Used)
      if (same(def.Name, w)) clash = w;
    if (clash.empty()) continue;
    const std::string name(def.Name);
    TDiagnostic& d = Warn(TWarning::PascalName, def.NameRange,
                          declared ? "the scanner unit declares '" + std::string(clash) + "' itself; a token named '" +
                                         name + "' clashes with it, so Free Pascal will refuse the unit"
                                   : "the scanner unit uses Pascal's '" + std::string(clash) + "'; a token named '" +
                                         name + "' hides it there, so Free Pascal will refuse the unit");
    d.AddNote({def.NameRange, "to fix it, rename the token, for example to '" + name + "TOK'"});
  }
}

void TScannerWarner::DescriptionLiterals() {
  for (std::int32_t t : Codes) {
    if (Info(t).Source != TSource::Literal || WrittenAsLiteral[Ix(t)]) continue;
    const TTokenDef& def = G.Tokens[Ix(t)];
    if (!Describes(def.Literal)) continue;
    Warn(TWarning::DescriptionLiteral, def.LiteralRange,
         "token '" + std::string(def.Name) + "' has no rule, so the scanner matches its literal " +
             Quoted(def.Literal, Chars) + " as written, as a keyword; if the literal describes the token's texts, "
             "give it a rule '" + std::string(def.Name) + " = ... ;' in the scanner section");
  }
}

// The longest-match trap: two tokens the generated parser can take one
// after the other, where a text of the first followed by the start of a
// text of the second scans as one longer match. Reported at the first
// token's earliest element that the second can follow, with a note at what
// wins. Pairs of a word followed by a word are left out: every language
// needs a blank between those.
//
// The tokens that can follow an element are the FIRST sets of the elements
// after it up to one that cannot match nothing, and, when all of those can,
// what follows its sequence: the production's FOLLOW, or the group's (and
// the group's FIRST for a loop's next round). These are sets of the facts,
// so each token keeps the distinct sets that follow it, with the earliest
// element each follows; each pair of tokens is then tried once.
void TScannerWarner::LongestMatches() {
  std::vector<std::int32_t> single(G.Tokens.size());
  for (std::size_t t = 0; t < single.size(); ++t) single[t] = Index(t);
  // The distinct sets, and per token the sets that follow it.
  std::vector<TTokenSet> sets;
  std::unordered_map<const std::int32_t*, std::int32_t> setIndex;
  struct TFollower {
    std::int32_t Set;
    std::int32_t Element;  // the earliest element of the token it follows
  };
  std::vector<std::vector<TFollower>> followers(G.Tokens.size());
  std::unordered_map<std::uint64_t, std::size_t> known;  // (token, set) -> its place in followers[token]
  const auto note = [&](std::int32_t token, std::int32_t element, TTokenSet set) {
    if (set.empty()) return;
    const std::int32_t id = setIndex.try_emplace(set.data(), Index(sets.size())).first->second;
    if (Ix(id) == sets.size()) sets.push_back(set);
    const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(token)} << 32) | static_cast<std::uint32_t>(id);
    auto [it, added] = known.try_emplace(key, followers[Ix(token)].size());
    if (added) {
      followers[Ix(token)].push_back({id, element});
    } else {
      std::int32_t& earliest = followers[Ix(token)][it->second].Element;
      if (G.Elements[Ix(element)].Range.Begin < G.Elements[Ix(earliest)].Range.Begin) earliest = element;
    }
  };
  const auto firstOf = [&](const TElement& e) -> TTokenSet {
    if (e.IsToken()) return {&single[Ix(F.TokenOf(e))], 1};
    if (e.IsGroup()) return F.GroupFirst(e.Group);
    if (e.IsCall()) return F.First(G.Productions[Ix(e.Production)]);
    return {};
  };
  std::vector<TTokenSet> rest;  // what can follow the element at hand
  for (std::size_t si = 0; si < G.Sequences.size(); ++si) {
    const TSequence& s = G.Sequences[si];
    rest.clear();
    if (s.Group >= 0) {
      rest.push_back(F.GroupFollow(s.Group));
      if (G.Groups[Ix(s.Group)].IsLoop()) rest.push_back(F.GroupFirst(s.Group));
    } else if (s.Production >= 0) {
      rest.push_back(F.Follow(s.Production));
    }
    for (std::int32_t i = s.ElementCount - 1; i >= 0; --i) {
      const TElement& e = G.ElementAt(s, i);
      const std::int32_t element = s.FirstElement + i;
      if (e.IsToken() && OutcomeOf(F.TokenOf(e)) >= 0)
        for (TTokenSet set : rest) note(F.TokenOf(e), element, set);
      if (!F.Nullable(e)) rest.clear();
      rest.push_back(firstOf(e));
    }
  }
  // Per outcome, the bytes on which a match that has just made it can go on:
  // a trap's second text must start with one of them.
  std::vector<std::array<std::uint64_t, 4>> goesOn(S.Outcomes.size(), std::array<std::uint64_t, 4>{});
  for (std::int32_t state = 0; state < S.StateCount(); ++state) {
    const std::int32_t o = S.Accept(state);
    if (o < 0) continue;
    for (int b = 0; b < 256; ++b)
      if (S.Next(state, static_cast<std::uint8_t>(b)) >= 0) goesOn[Ix(o)][Ix(b >> 6)] |= std::uint64_t{1} << (b & 63);
  }
  // Whether a pair may have a trap worth reporting: a literal token followed
  // by one can only be a word followed by a word when the first literal ends
  // with a word character and the second starts with one.
  const auto mayGoOn = [&](std::int32_t first, std::int32_t second) {
    const auto& bytes = goesOn[Ix(OutcomeOf(first))];
    if (bytes == std::array<std::uint64_t, 4>{}) return false;
    if (Info(second).Source != TSource::Literal) return true;
    const std::string_view literal = G.Tokens[Ix(second)].Literal;
    if (literal.empty()) return false;
    if (Info(first).Source == TSource::Literal && WordCharacter(LastCharacter(G.Tokens[Ix(first)].Literal)) &&
        WordCharacter(FirstCharacter(literal)))
      return false;
    const auto has = [&](unsigned char b) { return ((bytes[b >> 6] >> (b & 63)) & 1) != 0; };
    const auto c = static_cast<unsigned char>(literal[0]);
    return has(c) || (S.IgnoreCase && std::isalpha(c) && (has(static_cast<unsigned char>(std::tolower(c))) ||
                                                          has(static_cast<unsigned char>(std::toupper(c)))));
  };
  // Each pair once.
  std::vector<std::int32_t> stamp(G.Tokens.size() + 1, -1), seconds;
  for (std::int32_t first : Codes) {
    if (followers[Ix(first)].empty() || !Produced(first)) continue;
    seconds.clear();
    for (const TFollower& f : followers[Ix(first)])
      for (std::int32_t t : sets[Ix(f.Set)])
        if (t != F.EndOfInput && stamp[Ix(t)] != first) {
          stamp[Ix(t)] = first;
          seconds.push_back(t);
        }
    std::sort(seconds.begin(), seconds.end());
    for (std::int32_t second : seconds) {
      if (OutcomeOf(second) < 0 || !Produced(second) || !mayGoOn(first, second)) continue;
      const std::optional<TLexPlan::TTrap> trap =
          Info(second).Source == TSource::Literal ? LiteralTrap(OutcomeOf(first), G.Tokens[Ix(second)].Literal)
                                                  : S.Trap(OutcomeOf(first), OutcomeOf(second));
      if (!trap || trap->Scanned < 0) continue;
      if (WordCharacter(LastCharacter(trap->First)) && WordCharacter(FirstCharacter(trap->Second))) continue;
      std::int32_t at = -1;
      for (const TFollower& f : followers[Ix(first)])
        if (std::binary_search(sets[Ix(f.Set)].begin(), sets[Ix(f.Set)].end(), second) &&
            (at < 0 || G.Elements[Ix(f.Element)].Range.Begin < G.Elements[Ix(at)].Range.Begin))
          at = f.Element;
      if (at < 0) continue;
      const std::string text = Quoted(trap->First + trap->Second, Chars);
      TDiagnostic& d = Warn(TWarning::LongestMatch, G.Elements[Ix(at)].Range,
                            "token " + Spell(first) + " followed by token " + Spell(second) +
                                " does not scan as the two: the scanner takes the longest match, so the text " +
                                text + " (" + Quoted(trap->First, Chars) + " then " + Quoted(trap->Second, Chars) +
                                ") scans as " + What(trap->Scanned) +
                                "; an input needs skipped text between them, or the rules must change");
      d.AddNote(Winner(trap->Scanned, text));
    }
  }
}

}  // namespace

void AnalyseScanner(const TGrammarFacts& facts, const TLexPlan& scanner, TWarningSet warnings, TDiagnostics& found) {
  if (!facts.Grammar.Lex || !scanner.Errors.empty()) return;
  if (!warnings.Has(TWarning::ShadowedToken) && !warnings.Has(TWarning::UnproducedToken) &&
      !warnings.Has(TWarning::DescriptionLiteral) && !warnings.Has(TWarning::LongestMatch) &&
      !warnings.Has(TWarning::PascalName))
    return;
  const std::size_t before = found.size();
  TScannerWarner warner(facts, scanner, found);
  if (warnings.Has(TWarning::ShadowedToken)) warner.Shadowed();
  if (warnings.Has(TWarning::UnproducedToken)) warner.Unproduced();
  if (warnings.Has(TWarning::DescriptionLiteral)) warner.DescriptionLiterals();
  if (warnings.Has(TWarning::PascalName)) warner.UnitNames();
  if (warnings.Has(TWarning::LongestMatch)) warner.LongestMatches();
  SortFindings(found, before);
}
