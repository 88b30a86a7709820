// The shared routines of Utils.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Utils.h"

namespace {

// Checks the path and string helpers by exact text, the string ones through tables whose failing
// input is printed.
TEST(GetExeDir, IsTheFolderOfTheTestProgram) {
  // canonical resolves symbolic links and throws when the folder does not exist.
  EXPECT_EQ(GetExeDir(), std::filesystem::canonical(KORVANE_TEST_EXE_DIR).string());
}

// Of two final backslashes one stays; a final forward slash is kept.
TEST(StripTrailingBackslash, RemovesOneFinalBackslashOnly) {
  struct {
    const char* In;
    const char* Out;
  } cases[] = {{"C:\\dir\\", "C:\\dir"}, {"C:\\dir\\\\", "C:\\dir\\"}, {"C:\\dir", "C:\\dir"},
               {"/usr/", "/usr/"},       {"\\", ""},                     {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(StripTrailingBackslash(c.In), c.Out) << c.In;
}

// A count past the length, as 7 for abc, gives the whole string; zero or less gives an empty one.
TEST(LeftRightStr, CountFromEachEnd) {
  struct {
    const char* In;
    int N;
    const char* Left;
    const char* Right;
  } cases[] = {{"abcdef", 2, "ab", "ef"}, {"abc", 3, "abc", "abc"}, {"abc", 7, "abc", "abc"},
               {"abc", 0, "", ""},        {"abc", -1, "", ""},       {"", 2, "", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(LeftStr(c.In, c.N), c.Left) << c.In << " " << c.N;
    EXPECT_EQ(RightStr(c.In, c.N), c.Right) << c.In << " " << c.N;
  }
}

}  // namespace
