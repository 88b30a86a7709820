// The generator state: the flag stack of open case alternatives and the
// record of productions entered during one check.
#include <gtest/gtest.h>

#include "CodeGen.h"
#include "Symbol.h"

namespace {

TEST(FlagStack, EmptyStackIsHarmless) {
  TCodeGenerator g;
  EXPECT_FALSE(g.IsChecked());
  // On an empty stack both calls leave Depth at 0, and IsChecked still answers false.
  g.PopChecked();
  g.ClearChecked();
  EXPECT_EQ(g.Depth, 0);
  EXPECT_FALSE(g.IsChecked());
}

TEST(FlagStack, EntriesFollowTheNesting) {
  TCodeGenerator g;
  g.PushChecked();
  // Clearing changes the top entry but leaves its place on the stack, so the pop below uncovers a
  // false entry under the true one.
  g.ClearChecked();
  g.PushChecked();
  EXPECT_TRUE(g.IsChecked());
  g.PopChecked();
  EXPECT_FALSE(g.IsChecked());  // the lower entry was cleared
  g.PopChecked();
  g.PushChecked();
  EXPECT_TRUE(g.IsChecked());   // a reused entry is set again
}

TEST(FlagStack, Holds257EntriesAndRefusesThe258th) {
  TCodeGenerator g;
  for (int i = 0; i < 257; ++i) {
    g.PushChecked();
    ASSERT_TRUE(g.IsChecked()) << i;
  }
  try {
    g.PushChecked();
    FAIL();
  } catch (const ERangeError& e) {
    EXPECT_EQ(e.message(), "Range check error");
  }
  // The refused push must leave Depth at 257; counting it before the check would show here.
  EXPECT_EQ(g.Depth, 257);
}

TEST(VisitCheck, RecordsOnlyWhileChecking) {
  TCodeGenerator g;
  TProduction a, b;
  EXPECT_TRUE(g.Visit(&a));
  EXPECT_TRUE(g.Visit(&a));
  EXPECT_TRUE(g.Visited.empty());

  g.BeginCheck();
  EXPECT_TRUE(g.Visit(&a));
  EXPECT_TRUE(g.Visit(&b));
  EXPECT_FALSE(g.Visit(&a));
  g.EndCheck();
  // After EndCheck a visit answers true again and adds nothing, but the record of the check stays
  // readable until the next BeginCheck empties it.
  EXPECT_TRUE(g.Visit(&a));
  EXPECT_EQ(g.Visited.size(), 2u);
  EXPECT_TRUE(g.IsVisited(&a));

  g.BeginCheck();
  EXPECT_TRUE(g.Visited.empty());
  EXPECT_FALSE(g.IsVisited(&a));
  EXPECT_TRUE(g.Visit(&a));
}

TEST(VisitCheck, IdentityNotName) {
  TCodeGenerator g;
  TProduction a("P", nullptr), b("P", nullptr);
  g.BeginCheck();
  // The record goes by the address of the production: two that are both named "P" count as two.
  EXPECT_TRUE(g.Visit(&a));
  EXPECT_TRUE(g.Visit(&b));
  EXPECT_FALSE(g.Visit(&b));
  EXPECT_EQ(g.Visited.size(), 2u);
}

TEST(VisitCheck, GeneratorsDoNotSeeEachOthersVisits) {
  TCodeGenerator first, second;
  TProduction a;
  first.BeginCheck();
  EXPECT_TRUE(first.Visit(&a));
  second.BeginCheck();
  EXPECT_FALSE(second.IsVisited(&a));
  EXPECT_TRUE(second.Visit(&a));
}

}  // namespace
