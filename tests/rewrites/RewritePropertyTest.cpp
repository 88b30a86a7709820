// Every rewrite of a grammar keeps its language. On random grammars full of
// conflicts, every quick fix of every finding and every refactoring offered
// anywhere (at each element, name, literal and group, and at each run of
// elements) is applied on its own to the original text, and the text after
// must:
//   (a) have no error that was not there (a fix of an error removes it);
//   (b) for a fix of a warning, have fewer findings of that warning;
//   (c) have no other finding that was not there (by warning and message,
//       numbers and the names the rewrite made up set aside);
//   (d) accept the same token sequences up to a length (Recogniser.h), in
//       both directions; "Make it one or more" the sequences of the grammar
//       with its group read as one or more; and derive the same from each
//       production both define (up to a shorter length).
// What is not held against a rewrite, each counted in the summary: the
// checks report the first error only, so a fix of an error may bring
// another to light, and then the conflicts of the grammar it leaves; text
// copied (a production inlined, a group written twice) brings its findings
// along; an extracted production may have the findings of its kind that the
// production it comes from had; inlining at one call, and removing a left
// recursion that ran through other productions, may leave a production
// unused. Where a name is undefined, the analysis saw part of the
// grammar only, and its findings are not compared.
// KORVANE_REWRITE_GRAMMARS=N and KORVANE_REWRITE_SEED=S set the run,
// KORVANE_REWRITE_SHOW=N how many failures are shown in full (10).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "Compilation.h"
#include "LanguageServices.h"
#include "RandomGrammar.h"
#include "Recogniser.h"
#include "Scale.h"
#include "Source.h"
#include "Stack.h"

namespace {

using namespace Recogniser;

// Every grammar is checked on a large stack of its own (the test's body
// runs there), so the compilations need no thread each.
std::unique_ptr<TCompilation> Analysed(const std::string& text) { return AnalyseText(text); }

int EnvOr(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// An action offered on a grammar: a quick fix of a finding, or a refactoring.
struct TAction {
  TFix Fix;
  const TDiagnostic* Finding = nullptr;  // for a quick fix
  std::string Where;                     // where it was asked for
};

std::string KindName(TFixKind kind) {
  switch (kind) {
    case TFixKind::QuickFix: return "quick fix";
    case TFixKind::Inline: return "inline";
    case TFixKind::Extract: return "extract";
    case TFixKind::Rewrite: return "rewrite";
  }
  return "?";
}

// The title without the names in it: "Allow first-first here", "Rename
// token", "Remove unused token", ...
std::string TitlePrefix(const std::string& title) {
  for (const char* known : {"Remove unused token", "Declare token", "Set nodes"})
    if (title.rfind(known, 0) == 0) return known;
  std::string s = title.substr(0, title.find_first_of("':"));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool IsError(const TDiagnostic& d) { return d.Severity == TSeverity::Error; }
bool HasError(const TDiagnostics& ds) { return std::any_of(ds.begin(), ds.end(), IsError); }
bool HasUndefined(const TGrammar& g) {
  return std::any_of(g.Elements.begin(), g.Elements.end(), [](const TElement& e) { return e.IsUndefined(); });
}

// A finding, with the numbers in its text set aside and the names a rewrite
// renamed or made up put back: what is compared before and after.
std::string Key(const TDiagnostic& d, const std::map<std::string, std::string>& names) {
  std::string message = d.Message();
  // "?" and "+" groups are the same group to the parser.
  const std::string_view aside = " (the generated parser takes a '+' group at most once, like '?')";
  if (const std::size_t at = message.find(aside); at != std::string::npos) message.erase(at, aside.size());
  for (const char* plus : {"this '+' group", "the '+' group"})
    for (std::size_t at; (at = message.find(plus)) != std::string::npos;)
      message.replace(at, std::string_view(plus).size(), std::string(plus).replace(std::string(plus).find("'+'"), 3, "optional"));
  for (const auto& [from, to] : names) {
    const std::string quoted = "'" + from + "'";
    for (std::size_t at = 0; (at = message.find(quoted, at)) != std::string::npos; at += to.size() + 2)
      message.replace(at, quoted.size(), "'" + to + "'");
  }
  // Why a production never finishes is one reason of several: the fact is
  // that it does not.
  if (const std::size_t at = message.find(" can never finish"); at != std::string::npos)
    message.erase(at + std::string_view(" can never finish").size());
  static const std::regex digits("[0-9]+");
  return (IsError(d) ? std::string("error") : std::string(d.Option())) + ": " +
         std::regex_replace(message, digits, "#");
}

// The production an "Inline 'X' ..." action inlines, or empty.
std::string InlinedName(const std::string& title) {
  if (title.rfind("Inline '", 0) != 0) return "";
  const std::size_t end = title.find('\'', 8);
  return end == std::string::npos ? "" : title.substr(8, end - 8);
}

// A finding's key with every quoted name set aside: what findings of one
// kind have in common.
std::string Template(const std::string& key) {
  static const std::regex quoted("'[^']*'");
  return std::regex_replace(key, quoted, "'.'");
}

std::multiset<std::string> Keys(const TDiagnostics& diagnostics, const std::map<std::string, std::string>& names) {
  std::multiset<std::string> out;
  for (const TDiagnostic& d : diagnostics)
    if (d.Severity != TSeverity::Note) out.insert(Key(d, names));
  return out;
}

// The names a grammar declares or defines.
std::set<std::string> NamesOf(const TGrammar& g) {
  std::set<std::string> out;
  for (const TTokenDef& t : g.Tokens) out.emplace(t.Name);
  for (const TProductionDef& p : g.Productions) out.emplace(p.Name);
  return out;
}

// The productions a left-recursion error may name, and the names and
// literals no declaration has: the causes of errors that a grammar may hide
// behind the one error reported, which a fix of it may bring to light.
std::set<std::string> ErrorCauses(const TGrammar& g) {
  std::set<std::string> out;
  for (const TElement& e : g.Elements)
    if (!e.IsGroup() && e.IsUndefined()) out.emplace(g.TextOf(e));
  // Productions on a cycle of calls: a superset of the left-recursive ones.
  const std::size_t n = g.Productions.size();
  std::vector<std::vector<std::uint8_t>> reach(n, std::vector<std::uint8_t>(n, 0));
  for (std::size_t p = 0; p < n; ++p)
    for (std::int32_t e = g.Sequences[static_cast<std::size_t>(g.Productions[p].Body)].FirstElement;
         e < g.ElementsEndOf(static_cast<std::int32_t>(p)); ++e) {
      const TElement& el = g.Elements[static_cast<std::size_t>(e)];
      if (el.IsCall()) reach[p][static_cast<std::size_t>(el.Production)] = 1;
    }
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t i = 0; i < n; ++i)
      if (reach[i][k])
        for (std::size_t j = 0; j < n; ++j) reach[i][j] |= reach[k][j];
  for (std::size_t p = 0; p < n; ++p)
    if (reach[p][p]) out.emplace(g.Productions[p].Name);
  return out;
}

std::string Applied(const std::string& text, const std::vector<TTextEdit>& edits, std::string& fault) {
  const std::optional<std::string> edited = Edited(text, edits);
  if (!edited) fault = "edits out of order, overlapping or outside the text";
  return edited.value_or(text);
}

struct TStats {
  int Grammars = 0, NoModel = 0, Actions = 0, Failures = 0;
  int LanguageChecked = 0, LanguageUnknown = 0, NoChange = 0, FindingsNotCompared = 0, OneOrMoreErrors = 0;
  int InlineLeavesUnused = 0, RecursionLeavesUnused = 0, ConflictsAfterErrorFix = 0;
  int EmptyLanguage = 0, ProductionLanguageChanged = 0;
  std::map<std::string, int> ByTitle;
  std::map<std::string, int> ByKind;
  std::map<std::string, int> ByFailure;  // by title and what went wrong
};

// Every action offered on the grammar, each once.
std::vector<TAction> Offered(const TCompilation& c) {
  std::vector<TAction> out;
  auto add = [&](std::vector<TFix> fixes, const TDiagnostic* finding, const std::string& where) {
    for (TFix& f : fixes) {
      const bool seen = std::any_of(out.begin(), out.end(), [&](const TAction& a) {
        return a.Fix.Title == f.Title && a.Fix.Edits == f.Edits && (a.Finding == nullptr) == (finding == nullptr);
      });
      if (!seen) out.push_back({std::move(f), finding, where});
    }
  };
  for (const TDiagnostic& d : c.Diagnostics)
    if (d.HasRange && d.Severity != TSeverity::Note)
      add(FixesFor(c, d), &d, "the finding at " + std::to_string(d.Range.Begin) + ": " + d.Message());
  const TGrammar& g = *c.Grammar;
  std::vector<TRange> selections;
  for (const TElement& e : g.Elements) {
    selections.push_back({e.Range.Begin, e.Range.Begin});
    selections.push_back(e.Range);
  }
  for (const TProductionDef& p : g.Productions) {
    selections.push_back({p.NameRange.Begin, p.NameRange.Begin});
    selections.push_back(p.NameRange);
  }
  for (const TTokenDef& t : g.Tokens) {
    selections.push_back(t.NameRange);
    selections.push_back(t.LiteralRange);
  }
  for (const TSequence& s : g.Sequences) {
    selections.push_back(s.Range);
    for (std::int32_t i = 0; i < s.ElementCount; ++i)
      for (std::int32_t j = i + 1; j < s.ElementCount; ++j)
        selections.push_back({g.ElementAt(s, i).Range.Begin, g.ElementAt(s, j).Range.End});
  }
  for (TRange r : selections)
    add(RewritesAt(c, r), nullptr, "the selection " + std::to_string(r.Begin) + "-" + std::to_string(r.End));
  return out;
}

// The token names of before as after spells them: by name when both
// declare the same names; by place when a rename changed some (as many
// tokens); else by name over both, a token only one declares being a
// terminal the other never uses.
void Alphabets(const TGrammar& before, const TGrammar& after, std::vector<std::string>& a, std::vector<std::string>& b) {
  a = TokenNames(before);
  b = TokenNames(after);
  const std::set<std::string> sa(a.begin(), a.end()), sb(b.begin(), b.end());
  if (sa == sb) {
    b = a;
    return;
  }
  if (a.size() == b.size()) return;
  for (const std::string& name : b)
    if (!sa.count(name)) a.push_back(name);
  b = a;
}

class TChecker {
public:
  TChecker(std::string text, TStats& stats) : Text(std::move(text)), Stats(stats), Before(Analysed(Text)) {}

  // Checks every action; a failure's report for each that fails.
  std::vector<std::string> Run() {
    std::vector<std::string> failures;
    if (!Before->Grammar) {
      ++Stats.NoModel;
      return failures;
    }
    for (const TAction& action : Offered(*Before)) {
      ++Stats.Actions;
      ++Stats.ByTitle[TitlePrefix(action.Fix.Title)];
      ++Stats.ByKind[KindName(action.Fix.Kind)];
      const std::string why = Check(action);
      if (why.empty()) continue;
      ++Stats.Failures;
      static const std::regex quoted("'[^']*'");
      ++Stats.ByFailure[TitlePrefix(action.Fix.Title) + " -> " + std::regex_replace(why.substr(0, 60), quoted, "'.'")];
      failures.push_back(Report(action, why));
    }
    return failures;
  }

private:
  std::string Check(const TAction& action) {
    std::string fault;
    After = Applied(Text, action.Fix.Edits, fault);
    Difference.clear();
    if (!fault.empty()) return fault;
    if (After == Text) {
      ++Stats.NoChange;
      if (action.Fix.Title.rfind("Allow", 0) != 0) return "the action changes nothing";
    }
    auto after = Analysed(After);
    if (!after->Grammar) return "the text after does not parse";
    const TGrammar &gb = *Before->Grammar, &ga = *after->Grammar;

    // The names the action made up or renamed, put back for the comparison.
    std::map<std::string, std::string> names;
    const std::set<std::string> nb = NamesOf(gb), na = NamesOf(ga);
    std::vector<std::string> gone, made;
    std::set_difference(nb.begin(), nb.end(), na.begin(), na.end(), std::back_inserter(gone));
    std::set_difference(na.begin(), na.end(), nb.begin(), nb.end(), std::back_inserter(made));
    for (const std::string& name : made) names[name] = gone.size() == 1 && made.size() == 1 ? gone[0] : "<new>";
    // A token is spelt by its name or its literal, as the grammar writes it:
    // by its name here. (The generator's literals are no names.)
    std::map<std::string, std::string> spellingsBefore;
    for (const TTokenDef& t : gb.Tokens) spellingsBefore[std::string(t.Literal)] = std::string(t.Name);
    for (const TTokenDef& t : ga.Tokens)
      if (!names.count(std::string(t.Literal))) names[std::string(t.Literal)] = std::string(t.Name);
    for (auto& [from, to] : names)
      if (const auto it = names.find(to); it != names.end() && to != it->second) to = it->second;
    const std::multiset<std::string> kb = Keys(Before->Diagnostics, spellingsBefore), ka = Keys(after->Diagnostics, names);

    // (a) errors. The checks report the first error only: behind the one a
    // fix removes, others may come to light.
    const TDiagnostic* finding = action.Finding;
    const bool fixesError = finding != nullptr && IsError(*finding);
    const bool oneOrMore = finding != nullptr && finding->Warning == TWarning::PlusMeansOptional &&
                           action.Fix.Title.rfind("Make it one or more", 0) == 0;
    const std::set<std::string> causes = ErrorCauses(gb);
    for (const std::string& key : ka) {
      if (key.rfind("error:", 0) != 0 || ka.count(key) <= kb.count(key)) continue;
      bool hidden = fixesError;
      if (HasError(Before->Diagnostics)) {
        for (const std::string& cause : causes) hidden |= key.find("'" + cause + "'") != std::string::npos;
        // The first error, found in another production now (a new one
        // checked first, say).
        hidden |= std::any_of(kb.begin(), kb.end(), [&](const std::string& k) { return Template(k) == Template(key); });
      }
      if (hidden) continue;
      // One or more is another language, with conflicts of its own.
      if (oneOrMore) {
        ++Stats.OneOrMoreErrors;
        continue;
      }
      return "a new error: " + key;
    }
    if (fixesError) {
      const std::string key = Key(*finding, spellingsBefore);
      if (ka.count(key) >= kb.count(key)) return "the error it fixes is still there: " + key;
    }
    // (d) the language, first: its difference says the most.
    std::vector<std::string> alphabetBefore, alphabetAfter;
    Alphabets(gb, ga, alphabetBefore, alphabetAfter);
    TCfgOptions options;
    if (oneOrMore)
      for (std::size_t gi = 0; gi < gb.Groups.size(); ++gi)
        if (gb.Groups[gi].ModifierRange == finding->Range) options.OneOrMore.push_back(static_cast<std::int32_t>(gi));
    const TCfg cb = CfgOf(gb, alphabetBefore, options), ca = CfgOf(ga, alphabetAfter);
    if (!cb.Unknown.empty() || !ca.Unknown.empty() || alphabetBefore.size() > 16) {
      if (!cb.Unknown.empty() && ca.Unknown.empty() && finding == nullptr) return "the language was unknown and is known: " + cb.Unknown;
      if (cb.Unknown.empty() && !ca.Unknown.empty()) return "the language is unknown after: " + ca.Unknown;
      ++Stats.LanguageUnknown;
    } else if (std::string why = SameLanguage(cb, ca, alphabetBefore, options); !why.empty()) {
      return why;
    } else if (std::string production =
                   ProductionLanguages(gb, ga, alphabetBefore, alphabetAfter, options, LabelCallee(action.Fix.Title));
               !production.empty()) {
      ++Stats.ProductionLanguageChanged;
      return production;
    }
    // (b) the warning it fixes: fewer findings of it, but for those one or
    // more copies with the group.
    const std::string target = finding != nullptr && !IsError(*finding) ? std::string(finding->Option()) : "";
    if (!target.empty()) {
      auto ofTarget = [&](const TDiagnostic& d) { return !IsError(d) && d.Option() == target; };
      long allowed = std::count_if(Before->Diagnostics.begin(), Before->Diagnostics.end(), ofTarget) - 1;
      if (oneOrMore)
        for (const TTextEdit& edit : action.Fix.Edits)
          allowed += std::count_if(Before->Diagnostics.begin(), Before->Diagnostics.end(), [&](const TDiagnostic& d) {
            return ofTarget(d) && &d != finding && edit.Range.Begin <= d.Range.Begin && d.Range.End <= edit.Range.End;
          });
      if (std::count_if(after->Diagnostics.begin(), after->Diagnostics.end(), ofTarget) > allowed)
        return "the " + target + " finding it fixes is still there";
    }
    // (c) no other finding that was not there; where a name was undefined
    // the analysis saw only part of the grammar, and one or more is
    // another grammar.
    if (oneOrMore || HasUndefined(gb)) {
      ++Stats.FindingsNotCompared;
      return "";
    }
    // Text the action copies (the body of a production inlined, the group
    // written twice) brings its findings along: once per edit.
    std::vector<TRange> copied;
    const std::string inlined = InlinedName(action.Fix.Title);
    if (const std::int32_t p = inlined.empty() ? -1 : gb.ProductionByName(inlined); p >= 0)
      copied.push_back(gb.Productions[static_cast<std::size_t>(p)].Range);
    // The productions the action edits, which an extracted production comes from.
    std::set<std::string> hosts;
    for (const TTextEdit& edit : action.Fix.Edits)
      for (const TProductionDef& def : gb.Productions)
        if (def.Range.Begin <= edit.Range.Begin && edit.Range.Begin <= def.Range.End) hosts.emplace(def.Name);
    for (const std::string& key : ka) {
      if (key.rfind("error:", 0) == 0) continue;
      if (!target.empty() && key.rfind(target + ":", 0) == 0) continue;
      long allowed = static_cast<long>(kb.count(key));
      for (const TDiagnostic& d : Before->Diagnostics)
        for (TRange r : copied)
          if (r.Begin <= d.Range.Begin && d.Range.End <= r.End && Key(d, spellingsBefore) == key)
            allowed += static_cast<long>(action.Fix.Edits.size());
      if (static_cast<long>(ka.count(key)) <= allowed) continue;
      const std::string option = key.substr(0, key.find(':'));
      // A finding about a production the rewrite made (extracted from
      // another): as long as the other had one of its kind, or one of
      // the warning about a production it was taken from.
      if (key.find("'<new>'") != std::string::npos &&
          std::any_of(Before->Diagnostics.begin(), Before->Diagnostics.end(), [&](const TDiagnostic& d) {
            const std::string k = Key(d, spellingsBefore);
            if (Template(k) == Template(key)) return true;
            if (IsError(d) || d.Option() != option) return false;
            return std::any_of(hosts.begin(), hosts.end(), [&](const std::string& h) { return k.find("'" + h + "'") != std::string::npos; });
          }))
        continue;
      // Inlining at the one call leaves the production unused: the user's
      // to remove ("Inline ... everywhere and remove it" does).
      if (!inlined.empty() && option == "unreachable" && key.find("'" + inlined + "'") != std::string::npos) {
        ++Stats.InlineLeavesUnused;
        continue;
      }
      // An indirect left recursion is removed by putting the productions it
      // ran through into the one that was left-recursive: they may be left
      // unused, for the user to remove.
      if (fixesError && option == "unreachable" && action.Fix.Title.rfind("Remove the left recursion", 0) == 0) {
        ++Stats.RecursionLeavesUnused;
        continue;
      }
      // Behind an error the analysis saw a grammar with no parser; once it
      // is fixed, the conflicts of the grammar it leaves show, and what the
      // text it copied says ('+').
      if (fixesError && (option == "first-first" || option == "first-follow" || option == "empty-loop" ||
                         option == "missing-label" || option == "plus-means-optional")) {
        ++Stats.ConflictsAfterErrorFix;
        continue;
      }
      return "a new finding: " + key;
    }
    return "";
  }

  // The language of each production that both grammars define, with that
  // production as the start: a rewrite keeps each (a production the first
  // does not reach has a language all the same, and a later call to it
  // would see the change). Up to a shorter length.
  // The production that "Add the tokens 'P' can start with to the label"
  // rewrites in place: called at that one alternative only, it loses its
  // optional part there, so its own language is that call's business (whose
  // language is checked), not the grammar's.
  static std::string LabelCallee(const std::string& title) {
    static const std::regex label("^Add the tokens '([A-Za-z]+)' can start with to the label$");
    std::smatch m;
    return std::regex_match(title, m, label) ? std::string(m[1]) : std::string();
  }

  std::string ProductionLanguages(const TGrammar& gb, const TGrammar& ga, const std::vector<std::string>& alphabetBefore,
                                  const std::vector<std::string>& alphabetAfter, TCfgOptions options,
                                  const std::string& exempt) {
    const std::int32_t length = alphabetBefore.size() <= 3 ? 5 : 4;
    for (std::size_t p = 1; p < gb.Productions.size(); ++p) {
      const TProductionDef& def = gb.Productions[p];
      const std::int32_t other = ga.ProductionByName(def.Name);
      if (!def.FirstOfName || other < 0 || def.Name == exempt) continue;
      options.Start = static_cast<std::int32_t>(p);
      const TCfg cb = CfgOf(gb, alphabetBefore, options), ca = CfgOf(ga, alphabetAfter, {{}, other});
      if (!cb.Unknown.empty() || !ca.Unknown.empty()) continue;
      bool onlyBefore = false;
      if (const std::optional<TSentence> d =
              ShortestDifference(SentencesBefore(cb, options, length), Sentences(ca, length), onlyBefore)) {
        Difference = "production '" + std::string(def.Name) + "': " + Spell(alphabetBefore, *d) +
                     (onlyBefore ? ": derived before, not after" : ": derived after, not before");
        return "the language of production '" + std::string(def.Name) + "' changed";
      }
    }
    return "";
  }

  // (d) the same sentences up to a length, in both directions.
  std::string SameLanguage(const TCfg& cb, const TCfg& ca, const std::vector<std::string>& alphabetBefore,
                           const TCfgOptions& options) {
    ++Stats.LanguageChecked;
    const std::int32_t length = alphabetBefore.size() <= 3 ? 7 : 6;
    const std::vector<TSentence> sb = SentencesBefore(cb, options, length), sa = Sentences(ca, length);
    if (sb.empty()) ++Stats.EmptyLanguage;
    bool onlyBefore = false;
    if (const std::optional<TSentence> d = ShortestDifference(sb, sa, onlyBefore)) {
      // The other way agrees: Earley on both grammars.
      const bool earleyBefore = Recognises(cb, SymbolsOf(*d)), earleyAfter = Recognises(ca, SymbolsOf(*d));
      Difference = Spell(alphabetBefore, *d) + (onlyBefore ? ": accepted before, rejected after" : ": rejected before, accepted after") +
                   " (Earley: " + (earleyBefore ? "accepted" : "rejected") + " before, " +
                   (earleyAfter ? "accepted" : "rejected") + " after)";
      return "the language changed";
    }
    return "";
  }

  // The sentences of the grammar before, computed once per production and
  // alphabet (one or more reads the grammar otherwise: not kept).
  const std::vector<TSentence>& SentencesBefore(const TCfg& cfg, const TCfgOptions& options, std::int32_t length) {
    if (!options.OneOrMore.empty()) return Scratch = Sentences(cfg, length);
    const auto key = std::make_tuple(options.Start, cfg.Terminals, length);
    const auto it = Cache.find(key);
    return it != Cache.end() ? it->second : Cache.emplace(key, Sentences(cfg, length)).first->second;
  }

  std::string Report(const TAction& action, const std::string& why) const {
    std::ostringstream s;
    s << "=== " << why << "\n";
    s << "action: \"" << action.Fix.Title << "\" (" << KindName(action.Fix.Kind) << "), offered at " << action.Where << "\n";
    if (!Difference.empty()) s << "shortest difference: " << Difference << "\n";
    s << "--- grammar before:\n" << Text << "--- text after:\n" << After << "---\n";
    return s.str();
  }

  std::string Text;
  TStats& Stats;
  std::unique_ptr<TCompilation> Before;
  std::string After, Difference;
  std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::vector<TSentence>> Cache;
  std::vector<TSentence> Scratch;
};

TEST(RewriteProperty, EveryRewriteKeepsTheLanguage) {
  const int grammars = EnvOr("KORVANE_REWRITE_GRAMMARS", std::max(Scaled(300), 30));
  const int seed = EnvOr("KORVANE_REWRITE_SEED", 1);
  TRandomGrammar random(static_cast<std::uint32_t>(seed));
  TStats stats;
  std::vector<std::string> failures;
  for (int i = 0; i < grammars; ++i) {
    ++stats.Grammars;
    const std::string text = random.Make();
    RunWithLargeStack([&] {
      for (std::string& f : TChecker(text, stats).Run()) failures.push_back(std::move(f));
    });
  }
  std::ostringstream summary;
  summary << stats.Grammars << " grammars (seed " << seed << "), " << stats.NoModel << " without a model; "
          << stats.Actions << " actions applied, " << stats.LanguageChecked << " with the language compared, "
          << stats.LanguageUnknown << " with a language unknown before or after, " << stats.EmptyLanguage
          << " on a grammar with no sentence up to the length, " << stats.ProductionLanguageChanged
          << " that change the language of a production (the grammar's kept), " << stats.NoChange
          << " that change nothing; findings not compared after " << stats.FindingsNotCompared
          << " (a name undefined before, or one or more), new errors after one or more " << stats.OneOrMoreErrors
          << ", productions left unused by inlining " << stats.InlineLeavesUnused
          << ", by removing a left recursion " << stats.RecursionLeavesUnused << ", conflicts shown by an error's fix "
          << stats.ConflictsAfterErrorFix << "; "
          << stats.Failures << " failures\n";
  for (const auto& [kind, n] : stats.ByKind) summary << "  kind " << kind << ": " << n << "\n";
  for (const auto& [title, n] : stats.ByTitle) summary << "  " << title << ": " << n << "\n";
  for (const auto& [failure, n] : stats.ByFailure) summary << "  FAILED " << failure << ": " << n << "\n";
  std::printf("%s", summary.str().c_str());
  // The first few in full; every failure counts.
  const std::size_t shown = std::min<std::size_t>(failures.size(), static_cast<std::size_t>(EnvOr("KORVANE_REWRITE_SHOW", 10)));
  for (std::size_t i = 0; i < shown; ++i) ADD_FAILURE() << failures[i];
  EXPECT_EQ(failures.size(), 0u) << summary.str();
}

}  // namespace
