// The recogniser the rewrite property test trusts (Recogniser.h): its two
// ways agree with each other, give the known answers on grammars no LL(1)
// parser takes, and agree with the generated parser (the interpreter) on the
// grammars it parses without a conflict.
#include <gtest/gtest.h>

#include "Compilation.h"
#include "Interpreter.h"
#include "RandomGrammar.h"
#include "Recogniser.h"
#include "Scale.h"
#include "Stack.h"

namespace {

using namespace Recogniser;

// The analysis runs inside RunWithLargeStack, and the capture by reference carries its result out
// of the lambda to the caller.
std::unique_ptr<TCompilation> Analysed(const std::string& text) {
  std::unique_ptr<TCompilation> c;
  RunWithLargeStack([&] { c = AnalyseText(text); });
  return c;
}

// Every sequence over terminals of at most maxLength.
std::vector<std::vector<TSymbol>> AllInputs(std::int32_t terminals, std::int32_t maxLength) {
  // The list is its own work queue and starts with one entry, the empty sequence, so the empty
  // input is tested too. Two terminals and a maxLength of 2 give 1 + 2 + 4 = 7 sequences, shorter
  // ones first.
  std::vector<std::vector<TSymbol>> out{{}};
  for (std::size_t from = 0; from < out.size(); ++from) {
    if (static_cast<std::int32_t>(out[from].size()) == maxLength) continue;
    for (TSymbol t = 0; t < terminals; ++t) {
      // A copy, not a reference: push_back may move the storage of out while out[from] is still
      // needed for the next terminal.
      std::vector<TSymbol> longer = out[from];
      longer.push_back(t);
      out.push_back(std::move(longer));
    }
  }
  return out;
}

// Turns names separated by spaces into symbols, a symbol being the index of the name in alphabet:
// with {a, b}, "b a" gives 1, 0. An empty string gives the empty sequence, and a name that is not
// in alphabet gives alphabet.size().
std::vector<TSymbol> Words(const std::vector<std::string>& alphabet, const std::string& input) {
  std::vector<TSymbol> out;
  std::size_t at = 0;
  while ((at = input.find_first_not_of(' ', at)) != std::string::npos) {
    // After the last word find returns npos, which the minimum cuts to the end of the input.
    const std::size_t end = std::min(input.find(' ', at), input.size());
    const auto it = std::find(alphabet.begin(), alphabet.end(), input.substr(at, end - at));
    out.push_back(static_cast<TSymbol>(it - alphabet.begin()));
    at = end;
  }
  return out;
}

// Earley and the sentences up to a length say the same of every input up to it.
void ExpectWaysAgree(const TCfg& cfg, std::int32_t maxLength) {
  // Every input is tried, not just the listed sentences, so a sentence that only one way knows
  // shows up whichever way that is. A failed ASSERT leaves this helper only; the calling test goes
  // on.
  const std::vector<TSentence> sentences = Sentences(cfg, maxLength);
  const std::unordered_set<TSentence> in(sentences.begin(), sentences.end());
  const TEarley earley(cfg);
  for (const std::vector<TSymbol>& input : AllInputs(cfg.Terminals, maxLength))
    ASSERT_EQ(earley.Recognises(input), in.count(SentenceOf(input)) == 1) << "on " << SentenceOf(input);
}

// Inputs are token names separated by spaces, "" being the empty input. Accepted ones must have at
// most six tokens, because the test also looks them up among the sentences up to that length.
struct TKnown {
  const char* What;
  const char* Grammar;
  std::vector<const char*> Accepted, Rejected;
};

TEST(Recogniser, KnownAnswers) {
  const TKnown cases[] = {
      {"direct left recursion", "tokens a 'x' b 'y' grammar S -> ( S a | b ) ;", {"b", "b a", "b a a a"}, {"", "a", "a b", "b b"}},
      {"indirect left recursion", "tokens a 'x' b 'y' grammar S -> T b ; T -> ( S )? a ;",
       {"a b", "a b a b", "a b a b a b"}, {"", "a", "b", "a b a", "a a b"}},
      {"ambiguous", "tokens a 'x' b 'y' grammar S -> ( S S | a | S b S ) ;",
       {"a", "a a", "a b a", "a a b a a", "a a a a a a"}, {"", "b", "a b", "b a", "a b b a"}},
      {"nullable loops", "tokens a 'x' b 'y' grammar S -> ( ( a )* )* ( A )* b ; A -> ( a )? ;",
       {"b", "a b", "a a a a b"}, {"", "a", "b b", "b a"}},
      {"'+' is zero or one", "tokens a 'x' b 'y' grammar S -> ( a )+ b ;", {"b", "a b"}, {"a a b", "a"}},
      {"literals and names of one token", "tokens a 'x' b 'y' grammar S -> 'x' a ( b | 'y' 'x' ) ;",
       {"a a b", "a a b a"}, {"a a", "a a b b"}},
      {"no finite sentence", "tokens a 'x' grammar S -> A ; A -> a A ;", {}, {"", "a", "a a", "a a a"}},
      {"only a cycle", "tokens a 'x' grammar S -> ( S a )* S ;", {}, {"", "a"}},
      {"a name both a token and a production is the token", "tokens a 'x' b 'y' grammar S -> a b ; a -> b ;",
       {"a b"}, {"b b"}},
      {"the first definition of a name", "tokens a 'x' b 'y' grammar S -> T T ; T -> a ; T -> b ;", {"a a"},
       {"b b", "a b"}},
      {"what the first production does not reach", "tokens a 'x' b 'y' grammar S -> a ; T -> $ b ; U -> q ;",
       {"a"}, {"b"}},
  };
  for (const TKnown& c : cases) {
    SCOPED_TRACE(c.What);
    auto compilation = Analysed(c.Grammar);
    ASSERT_TRUE(compilation->Grammar);
    const std::vector<std::string> alphabet = TokenNames(*compilation->Grammar);
    const TCfg cfg = CfgOf(*compilation->Grammar, alphabet);
    // Both ways need a known language. The last case has '$' and the undefined q, but only in
    // productions that S does not reach, so Unknown stays empty there.
    ASSERT_EQ(cfg.Unknown, "");
    const std::vector<TSentence> sentences = Sentences(cfg, 6);
    // Both ways are held to the known answer here, since their agreement alone would not show a
    // mistake they share.
    for (const char* input : c.Accepted) {
      EXPECT_TRUE(Recognises(cfg, Words(alphabet, input))) << input;
      EXPECT_TRUE(std::count(sentences.begin(), sentences.end(), SentenceOf(Words(alphabet, input)))) << input;
    }
    // Asking Earley is enough: the comparison below carries the answer over to the sentences.
    for (const char* input : c.Rejected) EXPECT_FALSE(Recognises(cfg, Words(alphabet, input))) << input;
    ExpectWaysAgree(cfg, 6);
  }
}

TEST(Recogniser, OneOrMoreReadsTheGroupAsOneOrMore) {
  auto compilation = Analysed("tokens a 'x' b 'y' grammar S -> ( a | b b )+ b ;");
  const TGrammar& g = *compilation->Grammar;
  const std::vector<std::string> alphabet = TokenNames(g);
  // The option lists group 0, the only group, to be read as one or more. So "a b b a a b" is a, b
  // b, a, a and the closing b, while "b b" fails: taken as the group it leaves no closing b.
  const TCfg cfg = CfgOf(g, alphabet, {{0}});
  for (const char* input : {"a b", "b b b", "a b b a a b"}) EXPECT_TRUE(Recognises(cfg, Words(alphabet, input))) << input;
  for (const char* input : {"b", "a", "b b"}) EXPECT_FALSE(Recognises(cfg, Words(alphabet, input))) << input;
  ExpectWaysAgree(cfg, 6);
}

// The counterpart of the last known answer: here S does reach the undefined name, the undeclared
// literal or the '$', directly or through T, and Unknown must say so.
TEST(Recogniser, UnknownLanguages) {
  const char* const cases[] = {
      "tokens a 'x' grammar S -> a T ;",
      "tokens a 'x' grammar S -> a 'q' ;",
      "tokens a 'x' grammar S -> T ; T -> $ a ;",
      "tokens a 'x' grammar S -> $ a ;",
  };
  for (const char* c : cases) {
    auto compilation = Analysed(c);
    ASSERT_TRUE(compilation->Grammar) << c;
    EXPECT_NE(CfgOf(*compilation->Grammar, TokenNames(*compilation->Grammar)).Unknown, "") << c;
  }
}

// On random grammars, conflicts and all, the two ways agree; on those the
// generated parser takes without a conflict, the interpreter agrees too.
TEST(Recogniser, AgreesWithTheGeneratedParser) {
  TRandomGrammar random(20261218);
  // At least 60 rounds, so that the minimum checked at the end, a twentieth of them, is never
  // below 3.
  const int rounds = std::max(Scaled(600), 60);
  int withoutConflict = 0;
  // A failed ASSERT in ExpectWaysAgree does not end this test, so the loop condition stops it
  // after the first grammar that fails.
  for (int round = 0; round < rounds && !HasFailure(); ++round) {
    const std::string text = random.Make(false);
    SCOPED_TRACE(text);
    auto compilation = Analysed(text);
    ASSERT_TRUE(compilation->Grammar);
    const TGrammar& g = *compilation->Grammar;
    const std::vector<std::string> alphabet = TokenNames(g);
    const TCfg cfg = CfgOf(g, alphabet);
    ASSERT_EQ(cfg.Unknown, "");
    ExpectWaysAgree(cfg, 5);
    // Any error counts, but only these warnings do; a grammar with other warnings still goes to
    // the interpreter.
    const bool conflict = std::any_of(compilation->Diagnostics.begin(), compilation->Diagnostics.end(), [](const TDiagnostic& d) {
      return d.Severity == TSeverity::Error ||
             (d.Warning && (*d.Warning == TWarning::FirstFirst || *d.Warning == TWarning::FirstFollow ||
                            *d.Warning == TWarning::EmptyLoop || *d.Warning == TWarning::MissingLabel ||
                            *d.Warning == TWarning::Nonterminating));
    });
    // Facts is dereferenced just below, so a grammar without them is skipped as well; its two ways
    // have been compared by now.
    if (conflict || !compilation->Facts) continue;
    ++withoutConflict;
    const TInterpreter interpreter(g, *compilation->Facts);
    const TEarley earley(cfg);
    for (const std::vector<TSymbol>& input : AllInputs(cfg.Terminals, 6)) {
      std::vector<TTryToken> tokens;
      for (TSymbol t : input) {
        // The symbol is an index into alphabet, while the interpreter takes the grammar's own
        // token number, so the name links the two.
        const std::string& name = alphabet[static_cast<std::size_t>(t)];
        tokens.push_back({name, g.TokenByName(name), {}});
      }
      ASSERT_EQ(interpreter.Run(tokens).Accepted, earley.Recognises(input))
          << "on " << Spell(alphabet, SentenceOf(input));
    }
  }
  // Enough of them are free of conflicts for the comparison to mean something.
  EXPECT_GE(withoutConflict, rounds / 20);
  // The first number is the rounds planned, even when a failure stopped the loop early.
  std::printf("%d random grammars, %d of them without a conflict run on the interpreter\n", rounds, withoutConflict);
}

}  // namespace
