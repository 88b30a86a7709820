// The symbol table: numbering, lookups by name, literal and number with their
// messages, FIRST-set merging and the declarations block.
#include <gtest/gtest.h>

#include "Stages.h"

namespace {

// Fills symbol tables by hand or from a small grammar, then checks ids, lookups, merging and the
// emitted text. FailureOf lets failures be compared as plain strings: it runs a callable and
// returns the message of the exception type asked for, or a fixed text when nothing was thrown. An
// exception of an unrelated type passes through it and fails the test. The merge rows run through
// one parameterised test that compares the resulting set whether or not the merge throws.
template <class E, class F>
std::string FailureOf(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.message();
  }
  return "(no failure)";
}

TEST(Symbols, NumbersTokensInDeclarationOrder) {
  TSymbols s;
  s.AddTerminator("PLUS", "+");
  s.AddTerminator("MINUS", "-");
  EXPECT_EQ(s.TerminatorIdByName("PLUS"), 0);
  EXPECT_EQ(s.TerminatorIdByLiteral("-"), 1);
  EXPECT_EQ(s.TerminatorById(1)->Name, "MINUS");
  // With two tokens the valid ids are 0 and 1, so 2 and -1 test the first number past each end.
  EXPECT_EQ(FailureOf<SymbolTerminatorNotFound>([&] { s.TerminatorById(2); }), "Unable to find terminator 2.");
  EXPECT_EQ(FailureOf<SymbolTerminatorNotFound>([&] { s.TerminatorById(-1); }), "Unable to find terminator -1.");
}

TEST(Symbols, LookupsAreExactAndNameTheArgument) {
  TSymbols s;
  s.AddProduction("Expr", nullptr);
  s.AddTerminator("NUM", "n");
  EXPECT_FALSE(s.IsProductionName("expr"));
  EXPECT_FALSE(s.IsProductionName("Expr "));
  EXPECT_EQ(FailureOf<SymbolProductionNotFound>([&] { s.FindProduction("expr"); }),
            "Unable to find production name 'expr'.");
  EXPECT_EQ(FailureOf<SymbolTerminatorNotFound>([&] { s.TerminatorIdByName("num"); }),
            "Unable to find terminator name 'num'.");
  EXPECT_EQ(FailureOf<SymbolTerminatorNotFound>([&] { s.TerminatorIdByLiteral("N"); }),
            "Unable to find terminator 'N'.");
  EXPECT_EQ(FailureOf<SymbolTerminatorNotFound>([&] { s.TerminatorIdByLiteral(""); }),
            "Unable to find terminator ''.");
}

// Adding never rejects a repeat. The ids are 0 for A "x", 1 for A "y" and 2 for B "x", so the name
// "A" and the literal "x" both lead to 0. The later records stay reachable by id or by a literal
// of their own.
TEST(Symbols, FirstMatchWinsForDuplicates) {
  TSymbols s;
  s.AddProduction("P", nullptr);
  s.AddProduction("P", nullptr);
  s.AddTerminator("A", "x");
  s.AddTerminator("A", "y");
  s.AddTerminator("B", "x");
  EXPECT_EQ(s.Productions.size(), 2u);
  // Compares addresses, because the two records have the same name and only identity tells which
  // one was found.
  EXPECT_EQ(s.FindProduction("P"), s.Productions[0].get());
  EXPECT_EQ(s.TerminatorIdByName("A"), 0);
  EXPECT_EQ(s.TerminatorIdByLiteral("x"), 0);
  EXPECT_EQ(s.TerminatorIdByLiteral("y"), 1);
  EXPECT_EQ(s.TerminatorById(2)->Name, "B");
}

TEST(Symbols, ANameCanBeBothTokenAndProduction) {
  TSymbols s;
  s.AddProduction("X", nullptr);
  s.AddTerminator("X", "x");
  EXPECT_TRUE(s.IsProductionName("X"));
  EXPECT_TRUE(s.IsTerminatorName("X"));
}

struct MergeCase {
  const char* Name;
  std::vector<std::int32_t> Start;  // appended without comparison
  std::vector<std::int32_t> Incoming;
  // Whether the merge must throw SymbolDuplicateToken.
  bool Fails;
  // The set expected afterwards, also when the merge throws.
  std::vector<std::int32_t> After;
};

// Cases show by name in test output.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.Name; }

class MergeFirstSet : public testing::TestWithParam<MergeCase> {};

// A failed merge is not rolled back. Merging {3, 5} into {5} appends 3, then meets 5 and throws,
// which leaves {5, 3}.
TEST_P(MergeFirstSet, AppendsUntilTheFirstDuplicate) {
  const MergeCase& c = GetParam();
  TProduction p;
  // AddFirst accepts repeats, which is how the row that starts with {1, 1} can be set up.
  for (auto id : c.Start) p.AddFirst(id);
  if (c.Fails) {
    EXPECT_EQ(FailureOf<SymbolDuplicateToken>([&] { p.MergeFirstSet(c.Incoming); }), "Duplicate token.");
  } else {
    EXPECT_NO_THROW(p.MergeFirstSet(c.Incoming));
  }
  EXPECT_EQ(p.FirstSet(), c.After);
}

// The upper end is left out: Range(0, 3) gives 0, 1, 2, and equal ends give an empty list.
std::vector<std::int32_t> Range(std::int32_t from, std::int32_t to) {
  std::vector<std::int32_t> v;
  for (auto i = from; i < to; ++i) v.push_back(i);
  return v;
}

std::vector<std::int32_t> Join(std::vector<std::int32_t> a, const std::vector<std::int32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Incoming ids are also checked against those added earlier in the same merge, so {4, 4} fails
// even on an empty set. Repeats already in the set raise nothing by themselves. In
// LargeDuplicateAtEnd the ids 100 to 149 are appended before 99 is found, so the set ends as 0 to
// 149.
const MergeCase kMergeCases[] = {
    {"DuplicateAfterNew", {5}, {3, 5}, true, {5, 3}},
    {"DuplicateWithinIncoming", {}, {4, 4}, true, {4}},
    {"EmptyIncoming", {1, 1}, {}, false, {1, 1}},
    {"Disjoint", {1}, {2, 3}, false, {1, 2, 3}},
    // Large sets are searched through an index; the outcome is the same.
    {"LargeDisjoint", Range(0, 100), Range(100, 200), false, Range(0, 200)},
    {"LargeDuplicateAtEnd", Range(0, 100), Join(Range(100, 150), {99}), true, Range(0, 150)},
    {"LargeDuplicateWithinIncoming", {}, Join(Range(0, 40), {7}), true, Range(0, 40)},
};

INSTANTIATE_TEST_SUITE_P(Table, MergeFirstSet, testing::ValuesIn(kMergeCases),
                         [](const testing::TestParamInfo<MergeCase>& p) { return p.param.Name; });

TEST(Symbols, WriteDeclarationsListsEveryRecord) {
  TCompilation c;
  TCompilation::TScope scope(c);
  c.Load("tokens PLUS '+' PLUS 'p' MINUS '-' grammar Goal -> $ Sum ; Sum -> PLUS ; Sum -> MINUS ;");
  c.Symbols.WriteDeclarations();
  // There is one line for each record, not for each name: the two Sum rules and the two PLUS
  // tokens all appear, in grammar order. Literals are not listed, and lines end in CR LF on every
  // platform.
  EXPECT_EQ(c.Emitter->Text(),
            "// productions:\r\n"
            "      function Goal: TGoalNode;\r\n"
            "      function Sum: TSumNode;\r\n"
            "      function Sum: TSumNode;\r\n"
            "\r\n"
            "// terminators:\r\n"
            "//   PLUS\r\n"
            "//   PLUS\r\n"
            "//   MINUS\r\n"
            "\r\n");
}

TEST(Symbols, WriteDeclarationsOfAnEmptyTable) {
  TCompilation c;
  TCompilation::TScope scope(c);
  c.Symbols.WriteDeclarations();
  // Both headings and the blank line after each block are written even when there is nothing to
  // list.
  EXPECT_EQ(c.Emitter->Text(), "// productions:\r\n\r\n// terminators:\r\n\r\n");
}

}  // namespace
