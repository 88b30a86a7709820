// The warnings, one pass over the tokens and the productions.
#include "Analysis.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "PascalNames.h"
#include "Places.h"
#include "TokenSets.h"

using namespace analysis;

namespace {

// Turns the facts computed about a grammar into warnings with a place, a text, notes and sometimes
// an example input. Run makes the checks that span the whole grammar first, when asked to, and
// then takes a range of productions, whose groups go on to the checks of the case statements. A
// check appends its finding through Warn and then completes it through the reference it gets back.
// The group checks compare what the grammar allows (FIRST and FOLLOW) with what the generated
// labels list. AnalyseGrammar runs it all and sorts by place, while AnalyseGrammarPart runs one
// half and leaves the findings unsorted.
class TWarner {
public:
  TWarner(const TGrammar& grammar, const TGrammarFacts& facts, const TAnalysisOptions& options, TDiagnostics& out)
      : G(grammar), F(facts), Options(options), Out(out) {}

  // The tokens' warnings and those of the productions [first, end), in the
  // order they are found.
  void Run(bool tokens, std::size_t first, std::size_t end) {
    // The three checks under the tokens flag also look at productions, but over the whole grammar
    // at once. A run over a later range passes false, so that their findings do not appear twice.
    if (tokens && On(TWarning::Duplicate)) Duplicates();
    if (tokens && On(TWarning::UnusedToken)) UnusedTokens();
    if (tokens && On(TWarning::PascalName)) PascalNames();
    for (std::size_t p = first; p < end; ++p) Production(Index(p));
  }

private:
  bool On(TWarning w) const { return Options.Warnings.Has(w); }

  TDiagnostic& Warn(TWarning w, TRange range, std::string message) {
    // This overload takes a text that is already built, for findings whose wording depends on sets
    // of tokens and not just on a few names.
    TDiagnostic& d = Warn(w, range);
    d.SetMessage(std::move(message));
    return d;
  }

  // A finding that says the same thing about different names: its text is
  // made when it is read (see the note on findings' texts in Diagnostic.h).
  TDiagnostic& Warn(TWarning w, TRange range, TWords names, TDiagnostic::TMessageMaker maker) {
    // The makers passed in this class capture nothing, so whatever the text needs, numbers
    // included, has to travel in names.
    TDiagnostic& d = Warn(w, range);
    d.SetMessage(maker, std::move(names));
    return d;
  }

  // The common part of the other two overloads: it appends the finding and leaves the text to
  // them. The reference points into Out, so the callers finish one finding before they start the
  // next.
  TDiagnostic& Warn(TWarning w, TRange range) {
    TDiagnostic& d = Out.emplace_back();
    d.Severity = TSeverity::Warning;
    d.Warning = w;
    d.HasRange = true;
    d.Range = range;
    return d;
  }

  // A token in a message: quoted, as the grammar writes it.
  std::string Spell(std::int32_t t) const {
    // Tested first because the end of the input is no declared token and has no spelling to ask
    // for.
    if (t == F.EndOfInput) return "the end of the input";
    std::string s = G.TokenSpelling(t);
    // A literal already carries its quotes and stays as it is, while a name such as Ident becomes
    // 'Ident'. The spelling must not be empty, because front() is read.
    return s.front() == '\'' ? s : "'" + s + "'";
  }

  // "a", "a or b", "a, b or c"; the end of the input is left out.
  std::string List(TTokenSet tokens, const char* last = " or ") const {
    // The names are gathered before joining, because the last separator depends on how many are
    // left once the end of the input is dropped. A set that holds nothing else gives an empty
    // string.
    std::vector<std::string> names;
    for (std::int32_t t : tokens)
      if (t != F.EndOfInput) names.push_back(Spell(t));
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // With three names, i = 1 gets a comma and i = 2, where i + 1 equals the size, gets last.
      // With two names the only separator is last.
      if (i > 0) s += i + 1 == names.size() ? last : ", ";
      s += names[i];
    }
    return s;
  }

  // An input that reaches the decision at the element and goes on with one
  // of the tokens (see PathTo).
  void Example(TDiagnostic& d, std::int32_t element, TTokenSet tokens) {
    std::vector<std::string> input;
    std::int32_t token = -1;
    // An example is an extra: when no path to the element is found, the finding stands without
    // one.
    if (!Places().PathTo(element, tokens, input, token)) return;
    // The token decided on is still to be appended, so a path of ExampleLimit - 1 tokens just fits
    // and gives an example of ExampleLimit tokens.
    if (input.size() >= ExampleLimit) return;
    input.push_back(G.TokenSpelling(token));
    d.SetExample(std::move(input));
  }

  // Alternatives are counted from 0 in the tables and from 1 in the messages.
  static std::string Ordinal(std::int32_t i) { return std::to_string(i + 1); }

  // Words the range of node variables for NodeCount's message: 0 gives "none" and 5 gives "node1
  // to node5".
  static std::string DeclaredNodes(std::int32_t n) {
    if (n < 1) return "none";
    if (n == 1) return "node1";
    if (n == 2) return "node1 and node2";
    return "node1 to node" + std::to_string(n);
  }

  void Duplicates() {
    for (const TTokenDef& t : G.Tokens) {
      if (!t.FirstOfName) {
        // The first declaration of the name is looked up only to point at it in the note. The
        // result is used as an index without a test, which relies on the name being found whenever
        // FirstOfName is false.
        const TTokenDef& first = G.Tokens[Ix(G.TokenByName(t.Name))];
        // Its literal, when it is its own, is written as the first declaration's name.
        TDiagnostic& d =
            t.FirstOfLiteral
                ? Warn(TWarning::Duplicate, t.NameRange, {t.Name, t.Literal},
                       [](const TWords& n) {
                         return "token '" + std::string(n[0]) + "' is declared again; the generated code names both "
                                "declarations '" + std::string(n[0]) + "', so they are one token to it: the literal '" +
                                std::string(n[1]) + "' is written as '" + std::string(n[0]) +
                                "' and matches wherever the first declaration does";
                       })
                : Warn(TWarning::Duplicate, t.NameRange, {t.Name}, [](const TWords& n) {
                    return "token '" + std::string(n[0]) + "' is declared again; every use of '" + std::string(n[0]) +
                           "' means the first declaration, so this one is never used by name";
                  });
        d.AddNote({first.NameRange, "first declared here"});
      }
      // Tested apart from the name, not as an else: a declaration that repeats both its name and
      // its literal gets two findings, each pointing at its own first declaration, and these may
      // be different tokens.
      if (!t.FirstOfLiteral) {
        const TTokenDef& first = G.Tokens[Ix(G.TokenByLiteral(t.Literal))];
        TDiagnostic& d = Warn(TWarning::Duplicate, t.LiteralRange, {t.Literal, first.Name}, [](const TWords& n) {
          return "literal '" + std::string(n[0]) + "' is declared again; the literal always means token '" +
                 std::string(n[1]) + "', so this declaration is never used by its literal";
        });
        d.AddNote({first.LiteralRange, "first declared here"});
      }
    }
    for (const TProductionDef& p : G.Productions) {
      const std::int32_t token = G.TokenByName(p.Name);
      // The token comes first because it decides what a use of the name means. A production that
      // shares a token's name and is also a second definition gets this finding alone.
      if (token >= 0) {
        TDiagnostic& d = Warn(TWarning::Duplicate, p.NameRange, {p.Name}, [](const TWords& n) {
          return "production '" + std::string(n[0]) + "' has the name of a token; every use of '" + std::string(n[0]) +
                 "' means the token, so this production is never called";
        });
        d.AddNote({G.Tokens[Ix(token)].NameRange, "the token is declared here"});
      } else if (!p.FirstOfName) {
        const TProductionDef& first = G.Productions[Ix(G.ProductionByName(p.Name))];
        TDiagnostic& d = Warn(TWarning::Duplicate, p.NameRange, {p.Name}, [](const TWords& n) {
          return "production '" + std::string(n[0]) + "' is defined again; every call of '" + std::string(n[0]) +
                 "' means the first definition, and the generated unit has two functions of that name";
        });
        d.AddNote({first.NameRange, "first defined here"});
      }
    }
  }

  void UnusedTokens() {
    // One pass over the elements marks the used tokens and one over the declarations reports the
    // rest, so the cost grows with the grammar's size and not with tokens times elements.
    std::vector<std::uint8_t> used(G.Tokens.size(), 0);
    for (const TElement& e : G.Elements)
      if (e.IsToken()) used[Ix(e.Token)] = 1;
    for (std::size_t t = 0; t < G.Tokens.size(); ++t) {
      const TTokenDef& def = G.Tokens[t];
      // The test does not depend on whether the duplicate warning is switched on: a later
      // declaration of a name is not reported as unused in either case.
      if (used[t] || !def.FirstOfName) continue;  // a name declared again is a duplicate
      Warn(TWarning::UnusedToken, def.NameRange, {def.Name}, [](const TWords& n) {
        return "token '" + std::string(n[0]) +
               "' is used nowhere in the grammar; a hand-written '$' production may still use it: then say so "
               "with the line '// korvane: allow unused-token' before its declaration";
      });
    }
  }

  // The names the generated Pascal cannot carry (PascalNames.h), at the
  // declarations of the tokens and the definitions of the productions: a
  // word of the list, the node class T<name>Node of a production, and two
  // names that differ only in letter case.
  void PascalNames() {
    const TPascalNames names(G);
    // The tokens that the generated functions name, as they name them: what
    // their case labels list and what they match. A production written by
    // hand ($) has no generated function.
    std::vector<std::uint8_t> named(G.Tokens.size(), 0);
    for (std::size_t si = 0; si < G.Sequences.size(); ++si) {
      const TSequence& s = G.Sequences[si];
      // A sequence with a negative production number belongs to none and must be skipped before
      // the number is used as an index.
      if (s.Production < 0 || G.Productions[Ix(s.Production)].HandWritten) continue;
      // named has a slot for declared tokens only, so the end of the input, which a label may
      // list, is kept out of it.
      for (std::int32_t t : F.Label(Index(si)))
        if (t != F.EndOfInput) named[Ix(t)] = 1;
      // Tokens after the start of a sequence are not in its label, yet the function names them
      // when it matches them, so the elements are gone through as well.
      for (std::int32_t i = 0; i < s.ElementCount; ++i)
        if (const TElement& e = G.ElementAt(s, i); e.IsToken()) named[Ix(F.TokenOf(e))] = 1;
    }
    // A later definition, or one that shares a token's name, is a duplicate
    // (-Wduplicate); so is a token declared again.
    const auto duplicate = [&](const TProductionDef& def) { return !def.FirstOfName || G.TokenByName(def.Name) >= 0; };
    // Whether a name breaks the output by itself: a word of the list (one
    // that means something else only inside the generated functions breaks
    // a token only when they name it), or the node class of a production,
    // whose number owner is then.
    const auto listed = [&](std::string_view name, bool token, bool isNamed, std::int32_t& owner) {
      // owner tells the two kinds of trouble apart for warnListed: it stays -1 for a word of the
      // list and becomes the production's index for a node class. It is overwritten by each call,
      // so it must be used before the next one.
      owner = -1;
      // A word has separate texts for tokens and for productions, and an empty one means that the
      // word does no harm in that role. A name that is harmless here can still be a node class, so
      // the search goes on below.
      if (const TPascalWord* w = FindPascalWord(name); w != nullptr && !(token ? w->Token : w->Production).empty()) {
        // Words of these two kinds matter to a token only if the generated functions name it. Any
        // production with such a name is reported, since token is false for it.
        const bool inside = w->Kind == TPascalWord::TKind::InParser || w->Kind == TPascalWord::TKind::Inherited;
        if (!token || !inside || isNamed) return true;
      }
      // For a production Expr the class is TExprNode, so a token of that name returns true here
      // with owner set to the index of Expr.
      owner = names.NodeClassOf(name);
      return owner >= 0;
    };
    const auto suggest = [&](TDiagnostic& d, bool token, std::string_view name) {
      // SafeName may come back empty. The note then only says to rename, without proposing a name.
      const std::string safe = names.SafeName(name, token);
      d.AddNote({d.Range, std::string("to fix it, rename the ") + (token ? "token" : "production") +
                              (safe.empty() ? std::string() : ", for example to '" + safe + "'")});
    };
    const auto warnListed = [&](std::string_view name, bool token, TRange at, std::int32_t owner) {
      if (owner < 0) {
        // The maker cannot capture token, so there are two of them that differ only in the
        // constant they pass to PascalWordReason.
        TDiagnostic& d =
            token ? Warn(TWarning::PascalName, at, {name}, [](const TWords& n) { return PascalWordReason(n[0], true); })
                  : Warn(TWarning::PascalName, at, {name}, [](const TWords& n) { return PascalWordReason(n[0], false); });
        suggest(d, token, name);
        return;
      }
      // Here owner is a valid index: the clash is with the node class of that production, and the
      // note points at its definition, which may be far from the name reported.
      const TProductionDef& def = G.Productions[Ix(owner)];
      TDiagnostic& d =
          token ? Warn(TWarning::PascalName, at, {name, def.Name},
                       [](const TWords& n) {
                         return "the generated function '" + std::string(n[1]) + "' returns a 'T" + std::string(n[1]) +
                                "Node'; a token named '" + std::string(n[0]) +
                                "' clashes with that class, so Free Pascal will refuse the output";
                       })
                : Warn(TWarning::PascalName, at, {name, def.Name}, [](const TWords& n) {
                    return "the generated function '" + std::string(n[1]) + "' returns a 'T" + std::string(n[1]) +
                           "Node'; a production named '" + std::string(n[0]) + "' makes 'T" + std::string(n[1]) +
                           "Node' mean its function inside the parser, so Free Pascal will refuse the output";
                  });
      d.AddNote({def.NameRange, "production '" + std::string(def.Name) + "' is defined here"});
      suggest(d, token, name);
    };

    std::int32_t owner = -1;
    for (std::size_t t = 0; t < G.Tokens.size(); ++t) {
      const TTokenDef& def = G.Tokens[t];
      // listed has to run before warnListed because it sets the owner that is passed on. The &&
      // and the order of the statements guarantee that.
      if (def.FirstOfName && listed(def.Name, true, named[t], owner)) warnListed(def.Name, true, def.NameRange, owner);
    }
    for (const TProductionDef& def : G.Productions)
      if (listed(def.Name, false, false, owner) && !duplicate(def)) warnListed(def.Name, false, def.NameRange, owner);

    // Two names that differ only in letter case, unless the later one is
    // warned about already.
    for (const TPascalNames::TClash& clash : names.Clashes()) {
      // clash.Index is the name that gets the warning and clash.Other the one it is compared with.
      // Each is an index into the tokens or the productions, so the flags Token and OtherToken
      // must be read before either is used.
      if (clash.Token) {
        const TTokenDef& def = G.Tokens[Ix(clash.Index)];
        // A name warned about above needs renaming anyway, so a second finding about its letter
        // case would add nothing. Calling listed again repeats the very test that the loop above
        // made.
        if (!def.FirstOfName || listed(def.Name, true, named[Ix(clash.Index)], owner)) continue;
        const TTokenDef& other = G.Tokens[Ix(clash.Other)];
        TDiagnostic& d = Warn(TWarning::PascalName, def.NameRange, {def.Name, other.Name}, [](const TWords& n) {
          return "Object Pascal ignores letter case, so the generated code cannot tell token '" + std::string(n[0]) +
                 "' from token '" + std::string(n[1]) + "'; Free Pascal will refuse the output";
        });
        d.AddNote({other.NameRange, "token '" + std::string(other.Name) + "' is declared here"});
        suggest(d, true, def.Name);
        continue;
      }
      const TProductionDef& def = G.Productions[Ix(clash.Index)];
      // A production and a token that differ only in case get in each other's way inside the
      // parser, so the pair counts only if a generated function names the token. Two productions
      // clash whatever the functions name.
      if (listed(def.Name, false, false, owner) || (clash.OtherToken && !named[Ix(clash.Other)]) || duplicate(def))
        continue;
      // A pointer, because the finding is made in one of two branches and completed after them.
      // Both branches set it before suggest follows it.
      TDiagnostic* d = nullptr;
      if (!clash.OtherToken) {
        const TProductionDef& other = G.Productions[Ix(clash.Other)];
        d = &Warn(TWarning::PascalName, def.NameRange, {def.Name, other.Name}, [](const TWords& n) {
          return "Object Pascal ignores letter case, so the generated parser would have two functions of one name, '" +
                 std::string(n[1]) + "' and '" + std::string(n[0]) + "'; Free Pascal will refuse the output";
        });
        d->AddNote({other.NameRange, "production '" + std::string(other.Name) + "' is defined here"});
      } else {
        const TTokenDef& other = G.Tokens[Ix(clash.Other)];
        d = &Warn(TWarning::PascalName, def.NameRange, {def.Name, other.Name}, [](const TWords& n) {
          return "Object Pascal ignores letter case, so inside the parser the function '" + std::string(n[0]) +
                 "' hides token '" + std::string(n[1]) + "', which the generated code names there; Free Pascal "
                 "will refuse the output";
        });
        d->AddNote({other.NameRange, "token '" + std::string(other.Name) + "' is declared here"});
      }
      suggest(*d, false, def.Name);
    }
  }

  void Production(std::int32_t p) {
    const TProductionDef& def = G.Productions[Ix(p)];
    // Production 0 is where parsing starts, so it needs no caller. A second definition and a
    // production hidden by a token are left out too, since no call can mean them and Duplicates
    // explains that better.
    if (On(TWarning::Unreachable) && p != 0 && def.FirstOfName && !F.ProductionReachable[Ix(p)] &&
        G.TokenByName(def.Name) < 0)
      Warn(TWarning::Unreachable, def.NameRange, {def.Name, G.Productions[0].Name}, [](const TWords& n) {
        return "production '" + std::string(n[0]) + "' is never used: the first production, '" + std::string(n[1]) +
               "', does not reach it";
      });
    if (On(TWarning::Nonterminating) && !F.ProductionTerminates[Ix(p)]) Nonterminating(p);
    // A hand-written production has no generated function whose variables could run out.
    if (On(TWarning::NodeCount) && !def.HandWritten) NodeCount(p);
    // The groups of a production are numbered in one run, from FirstGroup up to but not including
    // EndGroup, so nested groups need no recursion here.
    for (std::int32_t gi = def.FirstGroup; gi < def.EndGroup; ++gi) Group(gi);
    // Made after the checks of the groups. When findings are sorted later, those that begin at the
    // same place keep this order.
    if (On(TWarning::PlusMeansOptional)) PlusGroups(p);
  }

  // Every '( ... )+': in this notation zero or one, not one or more.
  void PlusGroups(std::int32_t p) {
    const TProductionDef& def = G.Productions[Ix(p)];
    for (std::int32_t gi = def.FirstGroup; gi < def.EndGroup; ++gi) {
      const TGroup& group = G.Groups[Ix(gi)];
      // The finding is about the notation itself, so it is made whatever the group contains and
      // whether or not it writes a case statement.
      if (group.Modifier != TGroup::TModifier::Plus) continue;
      TDiagnostic& d = Warn(TWarning::PlusMeansOptional, group.ModifierRange, {}, [](const TWords&) {
        return std::string("'( ... )+' means zero or one here, as '( ... )?' does: the generated parser takes this "
                           "group at most once");
      });
      d.AddNote({group.ModifierRange, "for zero or one, write '?': the generated parser is the same"});
      bool copiesCode = false;
      // The rewritten group is shown only if it fits a one-line note. An empty text, one of more
      // than 60 characters or one with a line break is replaced by the general pattern x ( x )*.
      const std::string more = G.OneOrMore(gi, copiesCode);
      d.AddNote({group.Range, more.empty() || more.size() > 60 || more.find_first_of("\r\n") != std::string::npos
                                  ? "for one or more, write the group once and then as a loop: x ( x )*"
                                  : "for one or more, write the group once and then as a loop: " + more});
    }
  }

  void Nonterminating(std::int32_t p) {
    const TProductionDef& def = G.Productions[Ix(p)];
    const TSequence& body = G.BodyOf(def);
    // The first call of a production that never finishes, the production itself first.
    const TElement* blocking = nullptr;
    // The elements of a production end where the body of the next one begins, and those of the
    // last production at the end of the table. This relies on elements being stored production by
    // production, with the first element of the body in front.
    const std::int32_t end = p + 1 < Index(G.Productions.size()) ? G.BodyOf(G.Productions[Ix(p + 1)]).FirstElement
                                                                  : Index(G.Elements.size());
    // The flat range covers the elements inside nested groups as well, so a call is found at
    // whatever depth it stands.
    for (std::int32_t e = body.FirstElement; e < end; ++e) {
      const TElement& el = G.Elements[Ix(e)];
      if (!el.IsCall() || F.ProductionTerminates[Ix(el.Production)]) continue;
      // A call of itself is the clearest reason, so it replaces an earlier candidate and ends the
      // search. In A = B A, where B never finishes either, B is noted first and then gives way to
      // A.
      if (el.Production == p) {
        blocking = &el;
        break;
      }
      if (blocking == nullptr) blocking = &el;
    }
    // The names: the production's, then the call that never finishes.
    TWords names{def.Name, blocking != nullptr ? G.TextOf(*blocking) : std::string_view()};
    // The default text reads only n[0], so it also serves when no blocking call was found. The two
    // others replace it when there is a call to name.
    TDiagnostic::TMessageMaker says = [](const TWords& n) {
      return "production '" + std::string(n[0]) + "' can never finish";
    };
    if (blocking != nullptr && blocking->Production == p) {
      says = [](const TWords& n) {
        return "production '" + std::string(n[0]) + "' can never finish: every way through it needs '" +
               std::string(n[0]) + "' again";
      };
    } else if (blocking != nullptr) {
      says = [](const TWords& n) {
        return "production '" + std::string(n[0]) + "' can never finish: every way through it needs '" +
               std::string(n[1]) + "', which never finishes";
      };
    }
    // names is given away here, but blocking stays usable because it points into the grammar's
    // elements.
    TDiagnostic& d = Warn(TWarning::Nonterminating, def.NameRange, std::move(names), says);
    if (blocking != nullptr) d.AddNote({blocking->Range, "needed here"});
  }

  // The node variables the generated function uses, as the plan numbers
  // them for the writer.
  void NodeCount(std::int32_t p) {
    const TProductionDef& def = G.Productions[Ix(p)];
    const std::int64_t n = F.Plan.NodesUsed(p);
    // With 3 variables declared, a function that uses 3 passes. One that uses 5 is reported as
    // using them up to node5 while only node1 to node3 are declared, and the advice is -n 5.
    if (n <= Options.NodesPerLeaf) return;
    Warn(TWarning::NodeCount, def.NameRange,
         {def.Name, std::to_string(n), std::to_string(Options.NodesPerLeaf), DeclaredNodes(Options.NodesPerLeaf)},
         [](const TWords& w) {
           const std::string needed(w[1]);
           return "the generated function '" + std::string(w[0]) + "' uses the node variables up to node" + needed +
                  ", but -n " + std::string(w[2]) + " declares only " + std::string(w[3]) +
                  ", so Free Pascal will not compile it; it needs -n " + needed + " or more";
         });
  }

  void Group(std::int32_t gi) {
    const TGroup& group = G.Groups[Ix(gi)];
    // Without a case statement there are no labels to collide or to lack a token, so the four
    // checks below have nothing to look at.
    if (!group.WritesCase()) return;
    if (On(TWarning::FirstFirst)) FirstFirst(gi);
    if (On(TWarning::FirstFollow)) FirstFollow(gi);
    if (On(TWarning::EmptyLoop) && (group.IsLoop() || group.IsOptional())) EmptyLoop(gi);
    if (On(TWarning::MissingLabel)) MissingLabel(gi);
  }

  // Two alternatives of one case statement that can start with the same token.
  void FirstFirst(std::int32_t gi) {
    const TGroup& group = G.Groups[Ix(gi)];
    const std::string kind = GroupKind(group);
    // Each token's first alternative, for this group (Stamp tells).
    ++Stamp;
    std::vector<std::pair<std::int32_t, std::int32_t>> clashes;  // (earlier alternative, token)
    for (std::int32_t j = 0; j < group.AlternativeCount; ++j) {
      const std::int32_t sj = group.FirstAlternative + j;
      // A negative result means that the label lists no token twice. This is trouble within one
      // alternative, apart from the clashes between alternatives below.
      const std::int32_t dup = F.LabelDuplicate(sj);
      if (dup >= 0) {
        // Every token the label lists twice.
        TTokenList twice{dup};
        // Without the plan's labels only the one token found first is known, and the message then
        // names that one alone.
        if (F.Plan.HasLabels()) twice = F.Plan.LabelDuplicates(sj);
        const std::string them = List(twice, " and ");
        TDiagnostic& d = Warn(TWarning::FirstFirst, G.Sequences[Ix(sj)].Range,
                              "the generated case label of this alternative lists " + them +
                                  " twice, which Free Pascal refuses (\"duplicate case label\"): two parts at its "
                                  "start can both begin with " + them);
        // The token found first, then the others.
        TTokenList tokens{dup};
        // The order matters only for the example: dup goes to the front and is not added a second
        // time.
        for (std::int32_t t : twice)
          if (t != dup) tokens.push_back(t);
        Example(d, group.Element, tokens);
      }
      // Clashes are collected per alternative j, so each j is compared with the earlier ones and
      // gets at most one finding of this kind.
      clashes.clear();
      // Both sets are needed because they can differ: the grammar's FIRST set shows what is
      // ambiguous, and the label shows what the case statement will list.
      for (const TTokenSet starts : {F.SequenceFirst(sj), F.Label(sj)})
        for (std::int32_t t : starts) {
          // Owner and OwnerStamp have one slot more than there are tokens. Numbers past that are
          // left out of the comparison, not written outside the tables.
          if (t >= Index(OwnerStamp.size())) continue;
          // A slot with an older stamp belongs to an earlier group and counts as empty, so nothing
          // has to be cleared between groups. The first alternative to show a token keeps it: with
          // {a}, {a, b}, {b} the third one clashes with the second, on b.
          if (OwnerStamp[Ix(t)] != Stamp) {
            OwnerStamp[Ix(t)] = Stamp;
            Owner[Ix(t)] = j;
          } else if (Owner[Ix(t)] != j) {
            clashes.emplace_back(Owner[Ix(t)], t);
          }
        }
      if (clashes.empty()) continue;
      // The earliest alternative it meets, with the tokens they share.
      std::sort(clashes.begin(), clashes.end());
      // A token that is both in the FIRST set and in the label was added twice. Sorting puts the
      // earliest alternative in front and brings the copies together for unique to drop.
      clashes.erase(std::unique(clashes.begin(), clashes.end()), clashes.end());
      {
        // Only the earliest alternative is reported. From the pairs (0, a) and (2, b) the finding
        // names alternative 1 and token a, and b is not mentioned.
        const std::int32_t i = clashes.front().first;
        TTokenList common;
        for (const auto& [alt, token] : clashes)
          if (alt == i) common.push_back(token);
        const std::int32_t si = group.FirstAlternative + i;
        // What the generated parser does on each of them: the tokens that
        // both labels list, that one of them lists, and that neither lists.
        TTokenList inBoth, onlyI, onlyJ, inNeither;
        for (std::int32_t t : common) {
          // The grammar's conflict is the same for all the tokens in common, but its effect is
          // not. A token in one label selects that alternative, one in both makes the label a
          // duplicate, and one in neither selects nothing.
          const bool inI = Has(F.Label(si), t), inJ = Has(F.Label(sj), t);
          (inI ? (inJ ? inBoth : onlyI) : (inJ ? onlyJ : inNeither)).push_back(t);
        }
        // The message starts with the conflict in the grammar and then gets one clause for each of
        // the four lists that is not empty, so one finding can describe several outcomes.
        std::string message = "alternatives " + Ordinal(i) + " and " + Ordinal(j) + " of this " + kind +
                              " can both start with " + List(common, " and ");
        if (!inBoth.empty())
          message += "; the generated case statement lists " + List(inBoth, " and ") +
                     " in both labels, which Free Pascal refuses (\"duplicate case label\")";
        if (!onlyI.empty())
          message += "; on " + List(onlyI, " and ") + " the generated parser always takes alternative " + Ordinal(i) +
                     ", never alternative " + Ordinal(j);
        if (!onlyJ.empty())
          message += "; on " + List(onlyJ, " and ") + " the generated parser always takes alternative " + Ordinal(j) +
                     ", never alternative " + Ordinal(i);
        if (!inNeither.empty()) message += "; on " + List(inNeither, " and ") + " the generated parser takes neither";
        TDiagnostic& d = Warn(TWarning::FirstFirst, G.Sequences[Ix(sj)].Range, message);
        d.AddNote({G.Sequences[Ix(si)].Range,
                   "alternative " + Ordinal(i) + " can also start with " + List(common, " and ")});
        // The note stands on the whole group, because the common beginning has to move out in
        // front of it and not just out of one alternative.
        d.AddNote({group.Range, "to fix it, left-factor: move what the alternatives begin with in common "
                                "in front of the group, so that they differ in their first token"});
        Example(d, group.Element, common);
      }
    }
  }

  // The word is put into running sentences after "the" or "this", so it carries no article. Groups
  // without a modifier take the default.
  static std::string GroupKind(const TGroup& group) {
    switch (group.Modifier) {
      case TGroup::TModifier::Star: return "loop";
      case TGroup::TModifier::Optional: return "optional group";
      case TGroup::TModifier::Plus: return "'+' group";
      default: return "group";
    }
  }

  // A decision on a token that can also follow what is decided on.
  void FirstFollow(std::int32_t gi) {
    const TGroup& group = G.Groups[Ix(gi)];
    const TTokenSet follow = F.GroupFollow(gi);
    // With a modifier the choice is between entering the group and going past it, so the labels of
    // the group as a whole are compared with what follows. A plain group has no such choice and is
    // looked at alternative by alternative further down.
    if (group.Modifier != TGroup::TModifier::None) {
      const TTokenList common = Intersection(F.GroupLabel(gi), follow);
      if (common.empty()) return;
      // Only the first common token is traced to the place it follows from. The text and the
      // example are given all of them.
      const std::int32_t t = common[0];
      // Every token of the finding, in both halves of its text and in the note.
      const std::string them = List(common, " and ");
      // Counts as List does, without the end of the input, so that the verb fits the tokens shown:
      // for ';' and the end of the input only ';' is written, and the verb is "is".
      const bool several =
          std::count_if(common.begin(), common.end(), [&](std::int32_t c) { return c != F.EndOfInput; }) > 1;
      std::string message = "the " + GroupKind(group) + " always takes " + them + "; the " + them + " after it " +
                            (several ? "are" : "is") + " never reached";
      if (group.Modifier == TGroup::TModifier::Plus) message += " (the generated parser takes a '+' group at most once, like '?')";
      TDiagnostic& d = Warn(TWarning::FirstFollow, group.Range, message);
      TNote source;
      // The place a following token comes from is not found in all cases. The note is then left
      // out and the finding stays.
      if (Places().FollowSource(gi, t, source)) d.AddNote(source);
      // A loop and an optional group make the same choice on the token, but the losing way
      // differs: leaving the loop in the one case, skipping the group in the other.
      d.AddNote({group.Range, group.IsLoop() ? "on " + them +
                                                   " the generated parser goes round the loop again; the "
                                                   "grammar also allows leaving the loop there"
                                             : "on " + them + " the generated parser enters the " +
                                                   GroupKind(group) + "; the grammar also allows skipping it there"});
      d.AddNote({group.Range, "to fix it, make the end explicit: let what follows the " + GroupKind(group) +
                                  " begin with a token that cannot start it"});
      Example(d, group.Element, common);
      return;
    }
    // A plain group: its alternatives that can match nothing.
    for (std::int32_t a = 0; a < group.AlternativeCount; ++a) {
      const std::int32_t sa = group.FirstAlternative + a;
      // Only an alternative that can match nothing competes with what follows the group. For the
      // others a shared token is no conflict, since they have to consume something first.
      if (!F.SequenceNullable[Ix(sa)]) continue;
      // Compares the label of this alternative alone, since it decides whether the parser enters
      // here on a token that was meant for what follows.
      const TTokenList common = Intersection(F.Label(sa), follow);
      if (common.empty()) continue;
      const std::int32_t t = common[0];
      TDiagnostic& d = Warn(TWarning::FirstFollow, G.Sequences[Ix(sa)].Range,
                            "this alternative can match nothing, and the generated parser enters it on " +
                                List(common, " and ") + ", which can also follow the group");
      TNote source;
      if (Places().FollowSource(gi, t, source)) d.AddNote(source);
      Example(d, group.Element, common);
    }
  }

  void EmptyLoop(std::int32_t gi) {
    const TGroup& group = G.Groups[Ix(gi)];
    for (std::int32_t a = 0; a < group.AlternativeCount; ++a) {
      const std::int32_t sa = group.FirstAlternative + a;
      // The first alternative that can match nothing is enough: the finding is about the group,
      // and the return below keeps it to one per group.
      if (!F.SequenceNullable[Ix(sa)]) continue;
      // An optional group that can match nothing inside is the same slip:
      // the group's "?" adds nothing.
      TDiagnostic& d = Warn(TWarning::EmptyLoop, group.Range,
                            group.IsLoop()
                                ? "the body of this loop can match nothing, so the grammar allows any number of empty "
                                  "rounds; the generated parser goes round only on its label's tokens"
                                : "the contents of this optional group can match nothing already, so the group "
                                  "matches nothing in two ways; the generated parser enters it only on its label's "
                                  "tokens");
      d.AddNote({G.Sequences[Ix(sa)].Range, "this alternative can match nothing"});
      return;
    }
  }

  // Tokens the grammar lets an alternative start with that no label of the
  // case statement lists.
  void MissingLabel(std::int32_t gi) {
    const TGroup& group = G.Groups[Ix(gi)];
    // The tokens on which the case statement does anything at all. A token that this alternative
    // lacks but another one lists is not missing here, because the parser does take it, if into
    // the other alternative.
    const TTokenSet all = F.GroupLabel(gi);
    for (std::int32_t a = 0; a < group.AlternativeCount; ++a) {
      const std::int32_t sa = group.FirstAlternative + a;
      const TSequence& seq = G.Sequences[Ix(sa)];
      TTokenList missing;
      // The test spares the two differences in the usual case: if the group's labels cover the
      // whole FIRST set, the result would be empty anyway.
      if (!Within(F.SequenceFirst(sa), all)) missing = Difference(Difference(F.SequenceFirst(sa), F.Label(sa)), all);
      bool skipped = false;
      // A plain group that can match nothing must also be entered on what follows it, or the
      // parser rejects that input. With a modifier such a token just skips the group or leaves the
      // loop, which is right, so FOLLOW is not considered.
      if (group.Modifier == TGroup::TModifier::None && F.SequenceNullable[Ix(sa)]) {
        TTokenList after = Difference(F.GroupFollow(gi), all);
        // The end of the input is removed before skipped is set, because List leaves it out and
        // the message would otherwise have no token to name.
        after.erase(std::remove(after.begin(), after.end(), F.EndOfInput), after.end());
        if (!after.empty()) skipped = true;
        UnionInto(missing, after);
      }
      // Removed here too, for the FIRST tokens: a set with nothing but the end of the input must
      // not lead to a finding.
      missing.erase(std::remove(missing.begin(), missing.end(), F.EndOfInput), missing.end());
      if (missing.empty()) continue;
      const std::int32_t t = missing[0];
      std::string consequence;
      const std::string them = missing.size() > 1 ? "them" : "it";
      // What happens on an unlisted token depends on the kind of case statement: with a modifier
      // the parser goes on behind the group, and without one it has no branch for the token and
      // rejects it.
      switch (group.Modifier) {
        case TGroup::TModifier::Star: consequence = "the parser leaves the loop on " + them; break;
        case TGroup::TModifier::Optional:
        case TGroup::TModifier::Plus: consequence = "the parser skips the group on " + them; break;
        default: consequence = "the parser rejects " + them; break;
      }
      std::string message;
      // Chosen when the alternative's own label covers its FIRST set, so that the missing tokens
      // come from FOLLOW alone. With FIRST {A}, label {A} and B after the group, the message says
      // that B is rejected, not that the alternative may start with B.
      if (skipped && Difference(F.SequenceFirst(sa), F.Label(sa)).empty()) {
        message = "this alternative can match nothing, but the generated parser enters it only on its label's "
                  "tokens, so " + List(missing) + ", which may follow the group here, " +
                  (missing.size() > 1 ? "are" : "is") + " rejected";
      } else {
        message = "the generated case label of this alternative does not list " + List(missing) +
                  ", which the grammar lets it start with; " + consequence;
      }
      TDiagnostic& d = Warn(TWarning::MissingLabel, seq.Range, message);
      // Why: the part that can match nothing where the label stops, followed
      // down through the calls and groups at the label's end.
      if (const TElement* stop = LabelStop(sa, t))
        d.AddNote({stop->Range, "this can match nothing, but the case label stops at it, so it lacks " + Spell(t) +
                                    "; to fix it, write what can be left out as an optional group '( ... )?' in its "
                                    "place"});
      Example(d, group.Element, missing);
    }
  }

  // The element that can match nothing at which the label of sequence si
  // stops collecting, on the way to the token t that it therefore lacks.
  const TElement* LabelStop(std::int32_t si, std::int32_t t) const {
    // Marks the productions already gone into, so that a recursive grammar does not lead round in
    // circles.
    std::vector<std::uint8_t> entered(G.Productions.size(), 0);
    // Groups carry no mark, so the number of steps is bounded as well, by the number of groups and
    // productions together.
    for (std::size_t steps = 0; steps <= G.Groups.size() + G.Productions.size(); ++steps) {
      const TSequence& seq = G.Sequences[Ix(si)];
      const TElement* stop = nullptr;
      for (std::int32_t i = 0; i < seq.ElementCount && stop == nullptr; ++i)
        if (StopsLabel(G, G.ElementAt(seq, i))) stop = &G.ElementAt(seq, i);
      // The label ran to the end of the sequence without being stopped, so there is no element to
      // blame.
      if (stop == nullptr) return nullptr;
      // The wanted element: the grammar can pass over it, but the label does not look behind it.
      if (F.Nullable(*stop)) return stop;
      // The stop itself cannot be empty, so the gap may lie inside it. A call is followed only if
      // its production can start with t and its generated set lacks t, which means the token was
      // lost further down.
      if (stop->IsCall() && !entered[Ix(stop->Production)] && Has(F.First(G.Productions[Ix(stop->Production)]), t) &&
          !Has(F.GeneratedFirst(stop->Production), t)) {
        entered[Ix(stop->Production)] = 1;
        si = G.Productions[Ix(stop->Production)].Body;
        continue;
      }
      if (stop->IsGroup()) {
        const TGroup& group = G.Groups[Ix(stop->Group)];
        std::int32_t next = -1;
        // The same test for a group: the walk continues in the first alternative that can start
        // with t but does not list it.
        for (std::int32_t a = 0; a < group.AlternativeCount && next < 0; ++a)
          if (Has(F.SequenceFirst(group.FirstAlternative + a), t) && !Has(F.Label(group.FirstAlternative + a), t))
            next = group.FirstAlternative + a;
        if (next >= 0) {
          si = next;
          continue;
        }
      }
      // The token was not lost at this element or below it in a way the walk can follow, so the
      // finding goes without this note.
      return nullptr;
    }
    return nullptr;
  }

  // Kept as a reference, like the three members below, so the grammar must outlive the object. It
  // has to stay declared before Owner and OwnerStamp, whose initial sizes are read from it.
  const TGrammar& G;
  const TGrammarFacts& F;
  const TAnalysisOptions& Options;
  TDiagnostics& Out;
  // Made when a finding first needs a place or an example: most grammars
  // need neither.
  std::unique_ptr<TPlaces> PlacesMade;
  // Made at most once per TWarner and then shared by the checks that ask for a path or a source.
  // It reads the same grammar and facts.
  TPlaces& Places() {
    if (!PlacesMade) PlacesMade = std::make_unique<TPlaces>(G, F);
    return *PlacesMade;
  }
  // The first alternative of each token in the group at hand, valid where
  // OwnerStamp holds the group's Stamp.
  std::vector<std::int32_t> Owner = std::vector<std::int32_t>(G.Tokens.size() + 1, -1);
  // Starts at 0, and FirstFirst raises Stamp before its first use, so no slot looks filled to the
  // first group.
  std::vector<std::uint64_t> OwnerStamp = std::vector<std::uint64_t>(G.Tokens.size() + 1, 0);
  std::uint64_t Stamp = 0;
};

}  // namespace

void AnalyseGrammar(const TGrammar& grammar, const TGrammarFacts& facts, const TAnalysisOptions& options,
                    TDiagnostics& out) {
  if (options.Warnings.Empty()) return;
  // Findings that were in out before the call keep their places: only those added from here on are
  // sorted.
  const std::size_t before = out.size();
  TWarner(grammar, facts, options, out).Run(true, 0, grammar.Productions.size());
  SortFindings(out, before);
}

void AnalyseGrammarPart(const TGrammar& grammar, const TGrammarFacts& facts, const TAnalysisOptions& options,
                        TWarningsPart part, TDiagnostics& out) {
  if (options.Warnings.Empty()) return;
  // With 5 productions half is 2: the first part takes the checks of the whole grammar and
  // productions 0 and 1, the second part takes 2 to 4. The findings of the first part followed by
  // those of the second are in the order of a single run, so SortFindings over both gives the
  // result of AnalyseGrammar.
  const std::size_t half = grammar.Productions.size() / 2;
  if (part == TWarningsPart::First)
    TWarner(grammar, facts, options, out).Run(true, 0, half);
  else
    TWarner(grammar, facts, options, out).Run(false, half, grammar.Productions.size());
}

void SortFindings(TDiagnostics& out, std::size_t from) {
  // Compares only where findings begin. Those that begin at the same place count as equal and keep
  // the order in which they were found.
  const auto byPlace = [](const TDiagnostic& a, const TDiagnostic& b) { return a.Range.Begin < b.Range.Begin; };
  const auto begin = out.begin() + static_cast<std::ptrdiff_t>(from);
  // The sort must be stable, or findings at one place could change their order. The test before it
  // spares the work when the findings are already in order. from must not exceed the size of out,
  // and when it equals the size nothing happens.
  if (!std::is_sorted(begin, out.end(), byPlace)) std::stable_sort(begin, out.end(), byPlace);
}
