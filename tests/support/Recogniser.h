#pragma once
// The language of a grammar, as a context-free grammar and nothing more:
// what token sequences its first production derives, whatever parser is
// generated from it. Left recursion, ambiguity and nullable loops are all
// fine here. Two ways to ask: an Earley recogniser for one sequence, and the
// set of every sentence up to a length, computed as the least fixed point of
// the grammar's equations with each set cut at that length (a sentence of
// length at most L is derived only from parts of length at most L, so the
// cut sets are exact). The tests check one against the other.
//
// A grammar whose language is not known from its text (a name or literal
// that nothing declares, a production written by hand) gives a TCfg with
// Unknown set.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Grammar.h"

namespace Recogniser {

// A symbol: a terminal (>= 0) or a nonterminal (~n, < 0).
using TSymbol = std::int32_t;
inline bool IsTerminal(TSymbol s) { return s >= 0; }
inline std::int32_t Nonterminal(TSymbol s) { return ~s; }

struct TCfg {
  // Per nonterminal its alternatives, each a list of symbols.
  std::vector<std::vector<std::vector<TSymbol>>> Rules;
  std::vector<std::string> Names;  // per nonterminal, for messages
  std::int32_t Start = 0;
  std::int32_t Terminals = 0;
  std::string Unknown;  // why the language is not known; empty when it is
};

struct TCfgOptions {
  // Groups to read as one or more ('+' as a user may have meant it).
  std::vector<std::int32_t> OneOrMore;
  // The production whose language it is: the first, as the generated
  // parser starts, unless told.
  std::int32_t Start = 0;
};

// The token names of a grammar, one per distinct name, in declaration order.
inline std::vector<std::string> TokenNames(const TGrammar& g) {
  std::vector<std::string> names;
  for (const TTokenDef& t : g.Tokens)
    if (t.FirstOfName) names.emplace_back(t.Name);
  return names;
}

// The grammar as plain rules, from its first production, with the tokens
// numbered by their place in alphabet (names as this grammar spells them).
// Only what the first production reaches is read. A call goes to the first
// definition of its name; a token to the first declaration of its name.
inline TCfg CfgOf(const TGrammar& g, const std::vector<std::string>& alphabet, const TCfgOptions& options = {}) {
  TCfg cfg;
  cfg.Terminals = static_cast<std::int32_t>(alphabet.size());
  if (g.Productions.empty()) {
    cfg.Unknown = "no production";
    return cfg;
  }
  // Nonterminals: one per production reached, one per group reached, one per
  // loop's repetition.
  std::vector<std::int32_t> ofProduction(g.Productions.size(), -1), ofGroup(g.Groups.size(), -1);
  std::vector<std::int32_t> work;  // productions (>= 0) and groups (~g) to read
  auto fresh = [&](std::string name) {
    cfg.Rules.emplace_back();
    cfg.Names.push_back(std::move(name));
    return static_cast<std::int32_t>(cfg.Rules.size() - 1);
  };
  auto production = [&](std::int32_t p) {
    if (ofProduction[p] < 0) {
      ofProduction[p] = fresh(std::string(g.Productions[p].Name));
      work.push_back(p);
    }
    return ofProduction[p];
  };
  auto group = [&](std::int32_t gi) {
    if (ofGroup[gi] < 0) {
      ofGroup[gi] = fresh("(group " + std::to_string(gi) + ")");
      work.push_back(~gi);
    }
    return ofGroup[gi];
  };
  auto terminal = [&](std::int32_t token) -> TSymbol {
    const std::int32_t first = g.TokenByName(g.Tokens[token].Name);
    const std::string_view name = g.Tokens[first >= 0 ? first : token].Name;
    const auto it = std::find(alphabet.begin(), alphabet.end(), name);
    return it == alphabet.end() ? -1 : static_cast<TSymbol>(it - alphabet.begin());
  };
  auto sequence = [&](const TSequence& s, std::vector<TSymbol>& out) {
    for (std::int32_t i = 0; i < s.ElementCount && cfg.Unknown.empty(); ++i) {
      const TElement& e = g.ElementAt(s, i);
      if (e.IsGroup()) {
        out.push_back(~group(e.Group));
      } else if (e.IsToken()) {
        const TSymbol t = terminal(e.Token);
        if (t < 0) cfg.Unknown = "token '" + std::string(g.TextOf(e)) + "' outside the alphabet";
        out.push_back(t);
      } else if (e.IsCall()) {
        const std::int32_t p = g.ProductionByName(g.Productions[e.Production].Name);
        out.push_back(~production(p >= 0 ? p : e.Production));
      } else {
        cfg.Unknown = "undefined '" + std::string(g.TextOf(e)) + "'";
      }
    }
  };
  cfg.Start = production(options.Start);
  while (!work.empty() && cfg.Unknown.empty()) {
    const std::int32_t item = work.back();
    work.pop_back();
    if (item >= 0) {
      const TProductionDef& p = g.Productions[item];
      if (p.HandWritten) {
        cfg.Unknown = "production '" + std::string(p.Name) + "' is written by hand";
        break;
      }
      std::vector<TSymbol> body;
      sequence(g.BodyOf(p), body);
      cfg.Rules[ofProduction[item]].push_back(std::move(body));
      continue;
    }
    const std::int32_t gi = ~item;
    const TGroup& grp = g.Groups[gi];
    const std::int32_t n = ofGroup[gi];
    // The alternatives as one nonterminal, then the modifier around it.
    const bool plain = grp.Modifier == TGroup::TModifier::None;
    const std::int32_t alts = plain ? n : fresh(cfg.Names[n] + " alternatives");
    for (std::int32_t a = 0; a < grp.AlternativeCount; ++a) {
      std::vector<TSymbol> alt;
      sequence(g.Alternative(grp, a), alt);
      cfg.Rules[alts].push_back(std::move(alt));
    }
    if (plain) continue;
    const bool oneOrMore = std::find(options.OneOrMore.begin(), options.OneOrMore.end(), gi) != options.OneOrMore.end();
    if (oneOrMore || grp.IsLoop()) {
      // n -> alts n | alts (one or more); a loop: n -> alts n | empty.
      cfg.Rules[n].push_back({~alts, ~n});
      cfg.Rules[n].push_back(oneOrMore ? std::vector<TSymbol>{~alts} : std::vector<TSymbol>{});
    } else {
      cfg.Rules[n].push_back({~alts});
      cfg.Rules[n].push_back({});
    }
  }
  return cfg;
}

// Which nonterminals derive the empty sequence.
inline std::vector<std::uint8_t> Nullable(const TCfg& cfg) {
  std::vector<std::uint8_t> nullable(cfg.Rules.size(), 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t n = 0; n < cfg.Rules.size(); ++n) {
      if (nullable[n]) continue;
      for (const auto& rule : cfg.Rules[n])
        if (std::all_of(rule.begin(), rule.end(),
                        [&](TSymbol s) { return !IsTerminal(s) && nullable[Nonterminal(s)]; })) {
          nullable[n] = changed = true;
          break;
        }
    }
  }
  return nullable;
}

// Earley's recogniser, with the nullable symbols stepped over at prediction
// (Aycock and Horspool), so that empty rules need no special completion.
// Prepared once per grammar, then run on any number of inputs.
class TEarley {
public:
  explicit TEarley(const TCfg& cfg) : Start(cfg.Start), RulesOf(cfg.Rules.size()), IsNullable(Nullable(cfg)) {
    for (std::size_t n = 0; n < cfg.Rules.size(); ++n)
      for (const auto& rhs : cfg.Rules[n]) {
        RulesOf[n].push_back(static_cast<std::int32_t>(Rules.size()));
        Rules.push_back({static_cast<std::int32_t>(n), &rhs});
      }
  }

  bool Recognises(const std::vector<TSymbol>& input) const {
    const std::size_t n = input.size();
    std::vector<std::vector<TItem>> sets(n + 1);
    std::vector<std::unordered_set<TItem, THash>> seen(n + 1);
    auto add = [&](std::size_t at, TItem item) {
      if (seen[at].insert(item).second) sets[at].push_back(item);
    };
    for (std::int32_t r : RulesOf[Start]) add(0, {r, 0, 0});
    for (std::size_t i = 0; i <= n; ++i) {
      for (std::size_t k = 0; k < sets[i].size(); ++k) {
        const TItem item = sets[i][k];
        const std::vector<TSymbol>& rhs = *Rules[item.Rule].Rhs;
        if (static_cast<std::size_t>(item.Dot) == rhs.size()) {
          // Complete: advance every item at its origin that waits for it.
          const std::int32_t lhs = Rules[item.Rule].Lhs;
          for (std::size_t m = 0; m < sets[item.Origin].size(); ++m) {
            const TItem waiting = sets[item.Origin][m];
            const std::vector<TSymbol>& w = *Rules[waiting.Rule].Rhs;
            if (static_cast<std::size_t>(waiting.Dot) < w.size() && w[waiting.Dot] == ~lhs)
              add(i, {waiting.Rule, waiting.Dot + 1, waiting.Origin});
          }
          continue;
        }
        const TSymbol next = rhs[item.Dot];
        if (IsTerminal(next)) {
          if (i < n && input[i] == next) add(i + 1, {item.Rule, item.Dot + 1, item.Origin});
          continue;
        }
        for (std::int32_t r : RulesOf[Nonterminal(next)]) add(i, {r, 0, static_cast<std::int32_t>(i)});
        if (IsNullable[Nonterminal(next)]) add(i, {item.Rule, item.Dot + 1, item.Origin});
      }
    }
    for (const TItem& item : sets[n])
      if (Rules[item.Rule].Lhs == Start && item.Origin == 0 &&
          static_cast<std::size_t>(item.Dot) == Rules[item.Rule].Rhs->size())
        return true;
    return false;
  }

private:
  struct TRule {
    std::int32_t Lhs;
    const std::vector<TSymbol>* Rhs;
  };
  struct TItem {
    std::int32_t Rule, Dot, Origin;
    bool operator==(const TItem&) const = default;
  };
  struct THash {
    std::size_t operator()(const TItem& i) const {
      return (static_cast<std::size_t>(i.Rule) * 1000003u + static_cast<std::size_t>(i.Dot)) * 1000003u +
             static_cast<std::size_t>(i.Origin);
    }
  };
  std::int32_t Start;
  std::vector<TRule> Rules;
  std::vector<std::vector<std::int32_t>> RulesOf;
  std::vector<std::uint8_t> IsNullable;
};

inline bool Recognises(const TCfg& cfg, const std::vector<TSymbol>& input) { return TEarley(cfg).Recognises(input); }

// A sentence of at most 15 terminals of at most 16 kinds in one word: its
// length in the low four bits, then four bits per terminal.
using TSentence = std::uint64_t;
inline constexpr std::int32_t MaxLength = 15;
inline std::int32_t LengthOf(TSentence s) { return static_cast<std::int32_t>(s & 15u); }
inline TSentence Concat(TSentence a, TSentence b) {
  const std::int32_t la = LengthOf(a), lb = LengthOf(b);
  return (((a >> 4) | ((b >> 4) << (4 * la))) << 4) | static_cast<TSentence>(la + lb);
}
inline TSentence SentenceOf(const std::vector<TSymbol>& symbols) {
  TSentence s = 0;
  for (std::size_t i = 0; i < symbols.size(); ++i) s |= static_cast<TSentence>(symbols[i]) << (4 + 4 * i);
  return s | symbols.size();
}
inline std::vector<TSymbol> SymbolsOf(TSentence s) {
  std::vector<TSymbol> out;
  for (std::int32_t i = 0; i < LengthOf(s); ++i) out.push_back(static_cast<TSymbol>((s >> (4 + 4 * i)) & 15u));
  return out;
}
// Shorter sentences first, then by their terminals.
inline bool Shorter(TSentence a, TSentence b) {
  return LengthOf(a) != LengthOf(b) ? LengthOf(a) < LengthOf(b) : SymbolsOf(a) < SymbolsOf(b);
}

// Every sentence of the first production of at most maxLength terminals,
// sorted by Shorter.
inline std::vector<TSentence> Sentences(const TCfg& cfg, std::int32_t maxLength) {
  struct TSet {
    std::unordered_set<TSentence> All;
    std::vector<std::vector<TSentence>> ByLength;
    bool Insert(TSentence s) {
      if (!All.insert(s).second) return false;
      ByLength[LengthOf(s)].push_back(s);
      return true;
    }
  };
  const auto empty = [&] {
    TSet s;
    s.ByLength.resize(static_cast<std::size_t>(maxLength) + 1);
    return s;
  };
  std::vector<TSet> sets(cfg.Rules.size(), empty());
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t n = 0; n < cfg.Rules.size(); ++n)
      for (const auto& rule : cfg.Rules[n]) {
        TSet current = empty();
        current.Insert(0);
        for (TSymbol symbol : rule) {
          TSet next = empty();
          for (std::int32_t la = 0; la <= maxLength; ++la)
            for (TSentence a : current.ByLength[la]) {
              if (IsTerminal(symbol)) {
                if (la < maxLength) next.Insert(Concat(a, SentenceOf({symbol})));
                continue;
              }
              const TSet& part = sets[Nonterminal(symbol)];
              for (std::int32_t lb = 0; la + lb <= maxLength; ++lb)
                for (TSentence b : part.ByLength[lb]) next.Insert(Concat(a, b));
            }
          current = std::move(next);
          if (current.All.empty()) break;
        }
        for (std::int32_t l = 0; l <= maxLength; ++l)
          for (TSentence s : current.ByLength[l]) changed |= sets[n].Insert(s);
      }
  }
  std::vector<TSentence> out(sets[cfg.Start].All.begin(), sets[cfg.Start].All.end());
  std::sort(out.begin(), out.end(), Shorter);
  return out;
}

// The shortest sentence of at most maxLength terminals in one language and
// not in the other, if any: which holds it in onlyInFirst.
inline std::optional<TSentence> ShortestDifference(const std::vector<TSentence>& a, const std::vector<TSentence>& b,
                                                   bool& onlyInFirst) {
  std::optional<TSentence> best;
  std::unordered_set<TSentence> inA(a.begin(), a.end()), inB(b.begin(), b.end());
  for (TSentence s : a)
    if (!inB.count(s)) {
      best = s;
      onlyInFirst = true;
      break;
    }
  for (TSentence s : b)
    if (!inA.count(s)) {
      if (!best || Shorter(s, *best)) {
        best = s;
        onlyInFirst = false;
      }
      break;
    }
  return best;
}

inline std::string Spell(const std::vector<std::string>& alphabet, TSentence s) {
  std::string out;
  for (TSymbol t : SymbolsOf(s)) out += (out.empty() ? "" : " ") + alphabet[static_cast<std::size_t>(t)];
  return out.empty() ? "(the empty input)" : out;
}

}  // namespace Recogniser
