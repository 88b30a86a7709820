// The interpreter runs a grammar as its generated parser does: the same
// alternatives taken, the same node variables, the same point of failure
// and the same tokens named there. (tests/differential compares it with the
// generated parsers themselves, built with Free Pascal.)
#include <gtest/gtest.h>

#include "Compilation.h"
#include "Interpreter.h"
#include "Stack.h"

namespace {

std::unique_ptr<TCompilation> Analysed(const std::string& text) {
  std::unique_ptr<TCompilation> c;
  RunWithLargeStack([&] { c = AnalyseText(text); });
  return c;
}

// The tree as "(S a (A 'b'))": productions with their children, tokens as
// written in the input; a call's node variable after the name ("A@2") when
// withSlots.
std::string Tree(const TGrammar& grammar, const TTryResult& result, const std::vector<TTryToken>& input,
                 bool withSlots = false) {
  if (result.Nodes.empty()) return "";
  std::string out;
  // Iterative: (node, closing) pairs.
  std::vector<std::pair<std::int32_t, bool>> stack{{0, false}};
  while (!stack.empty()) {
    const auto [id, closing] = stack.back();
    stack.pop_back();
    if (closing) {
      out += ')';
      continue;
    }
    const TTryNode& node = result.Nodes[static_cast<std::size_t>(id)];
    if (!out.empty() && out.back() != '(') out += ' ';
    if (node.Kind == TTryNode::TKind::Token) {
      out += input[static_cast<std::size_t>(node.InputToken)].Text;
      continue;
    }
    out += '(';
    out += grammar.Productions[static_cast<std::size_t>(node.Production)].Name;
    if (withSlots && node.Slot > 0) out += "@" + std::to_string(node.Slot);
    stack.emplace_back(id, true);
    const std::size_t mark = stack.size();
    for (std::int32_t c = node.FirstChild; c >= 0; c = result.Nodes[static_cast<std::size_t>(c)].NextSibling) {
      stack.emplace_back(c, false);
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  }
  return out;
}

struct TCase {
  const char* Name;
  const char* Grammar;  // tokens and productions; "tokens" and "grammar" are added
  const char* Input;
  // Accepted: the tree. Rejected: "@INDEX: MESSAGE" (index from 1).
  const char* Expected;
};

const TCase kCases[] = {
    {"sequence and calls", "a 'a' b 'b' | S -> a A ; A -> b ;", "a 'b'", "(S a (A 'b'))"},
    {"choice takes the alternative whose label holds the token", "a 'a' b 'b' | S -> ( a | b A ) ; A -> a ;",
     "b a", "(S b (A a))"},
    {"a choice's else names only the first alternative's tokens", "a 'a' b 'b' c 'c' | S -> ( a | b ) ;", "c",
     "@1: expected a but found c"},
    {"'+' is taken at most once", "a 'a' b 'b' | S -> ( a )+ b ;", "a a b", "@2: expected b but found a"},
    {"'+' may be left out, like '?'", "a 'a' b 'b' | S -> ( a )+ b ;", "b", "(S b)"},
    {"a loop ends at the first token no label holds", "a 'a' b 'b' c 'c' | S -> ( a )* b ;", "a a c",
     "@3: expected b but found c"},
    {"a loop takes what follows it too (first-follow)", "a 'a' | S -> ( a )* a ;", "a",
     "@2: expected a but found the end of the input"},
    {"the token after a nested group is matched, not skipped",
     "x 'x' y 'y' a 'a' z 'z' | S -> ( ( x )? y | a ) ;", "x z", "@2: expected y but found z"},
    {"a label tested the alternative's first token", "x 'x' y 'y' | S -> ( x y | y ) ;", "x y", "(S x y)"},
    {"the input must end with the first production", "a 'a' | S -> a ;", "a a",
     "@2: expected the end of the input but found a"},
    {"a word the grammar does not declare", "a 'a' | S -> a ;", "b",
     "@1: expected a but found b (not a token of the grammar)"},
    {"an empty input", "a 'a' | S -> ( a )* ;", "", "(S)"},
    {"a production entered again before a token is read",
     "x 'x' | S -> N S ; N -> ( x )? ;", "x",
     "@2: 'S' is entered again before a token is read: the generated parser would never return"},
    {"a '$' production runs by its right-hand side", "a 'a' | S -> H ; H -> $ a ;", "a", "(S (H a))"},
    {"literals resolve by literal, names by name", "PLUS '+' EOI 'end of input' | S -> '+' PLUS EOI ;",
     "'+' PLUS 'end of input'", "(S '+' PLUS 'end of input')"},
};

class InterpreterCases : public testing::TestWithParam<TCase> {};

TEST_P(InterpreterCases, RunsAsTheGeneratedParser) {
  const TCase& c = GetParam();
  const std::string parts = c.Grammar;
  const std::size_t bar = parts.find('|');
  const std::string text = "tokens\n" + parts.substr(0, bar) + "\ngrammar\n" + parts.substr(bar + 1) + "\n";
  auto compilation = Analysed(text);
  ASSERT_TRUE(compilation->Grammar && compilation->Facts);
  for (const TDiagnostic& d : compilation->Diagnostics) ASSERT_NE(d.Severity, TSeverity::Error) << d.Message();
  const TInterpreter interpreter(*compilation->Grammar, *compilation->Facts);
  const std::vector<TTryToken> input = LexTryInput(*compilation->Grammar, c.Input);
  const TTryResult result = interpreter.Run(input);
  const std::string got = result.Accepted ? Tree(*compilation->Grammar, result, input)
                                          : "@" + std::to_string(result.Failure.InputToken + 1) + ": " +
                                                result.Failure.Message;
  EXPECT_EQ(got, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(Grammars, InterpreterCases, testing::ValuesIn(kCases), [](const testing::TestParamInfo<TCase>& param) {
  std::string name;
  for (const char* p = param.param.Name; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// The node variables: numbered in each function from 1, each alternative of
// a case statement starting from the same number, the statement taking one
// more; a group written in place numbers on.
TEST(Interpreter, NodeVariablesAreTheGeneratedOnes) {
  auto compilation = Analysed(
      "tokens a 'a' b 'b' c 'c'\n"
      "grammar\n"
      "  S -> A ( B | 'c' C ) ( A ) C ;\n"
      "  A -> a ; B -> b ; C -> c ;\n");
  const TInterpreter interpreter(*compilation->Grammar, *compilation->Facts);
  const auto input = LexTryInput(*compilation->Grammar, "a c c a c");
  const TTryResult result = interpreter.Run(input);
  ASSERT_TRUE(result.Accepted) << result.Failure.Message;
  EXPECT_EQ(Tree(*compilation->Grammar, result, input, true), "(S (A@1 a) c (C@2 c) (A@3 a) (C@4 c))");
}

// Where a choice fails: the tokens its labels hold besides those its else
// branch names, and the place in the grammar.
TEST(Interpreter, FailureSaysWhatTheGrammarAllows) {
  const std::string text = "tokens a 'a' b 'b' c 'c'\ngrammar\n  S -> a ( b | c ) ;\n";
  auto compilation = Analysed(text);
  const TInterpreter interpreter(*compilation->Grammar, *compilation->Facts);
  const auto input = LexTryInput(*compilation->Grammar, "a a");
  const TTryResult result = interpreter.Run(input);
  ASSERT_FALSE(result.Accepted);
  EXPECT_EQ(result.Failure.Kind, TTryFailure::TKind::NoAlternative);
  EXPECT_EQ(result.Failure.Expected, (TTokenList{1}));
  EXPECT_EQ(result.Failure.Allowed, (TTokenList{1, 2}));
  EXPECT_EQ(text.substr(result.Failure.Where.Begin, result.Failure.Where.End - result.Failure.Where.Begin),
            "( b | c )");
  // The partial tree ends where the run stopped.
  EXPECT_EQ(result.Nodes[0].EndToken, 1);
}

TEST(Interpreter, LexesWordsAndLiteralsWithBlanks) {
  auto compilation = Analysed("tokens A 'a b' B 'b'\ngrammar S -> A ;\n");
  const auto words = LexTryInput(*compilation->Grammar, " A\t'a b'\n'b' 'open\nB");
  ASSERT_EQ(words.size(), 5u);
  const std::int32_t expected[] = {0, 0, 1, -1, 1};
  const char* texts[] = {"A", "'a b'", "'b'", "'open", "B"};
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i].Token, expected[i]) << i;
    EXPECT_EQ(words[i].Text, texts[i]) << i;
  }
  EXPECT_EQ(words[1].Range.Begin, 3u);
}

// Nesting and length of the input never grow the thread's stack.
TEST(Interpreter, DeepAndLongInputs) {
  auto compilation = Analysed(
      "tokens n 'n' l '(' r ')' s ';'\n"
      "grammar\n"
      "  S -> ( E s )* ;\n"
      "  E -> ( n | l E r ) ;\n");
  const TInterpreter interpreter(*compilation->Grammar, *compilation->Facts);
  const std::size_t depth = 200000;
  std::string deep;
  for (std::size_t i = 0; i < depth; ++i) deep += "l ";
  deep += "n ";
  for (std::size_t i = 0; i < depth; ++i) deep += "r ";
  deep += "s";
  std::string longer;
  for (std::size_t i = 0; i < depth; ++i) longer += "n s ";
  for (const std::string& text : {deep, longer}) {
    const auto input = LexTryInput(*compilation->Grammar, text);
    const TTryResult result = interpreter.Run(input);
    EXPECT_TRUE(result.Accepted) << result.Failure.Message;
  }
}

}  // namespace
