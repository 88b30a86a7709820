// The registry on its text file: value types, keys, and where the file lives.
#include <cstdint>

#include "HiveTest.h"
#include "Registry.h"

namespace {

using RegistryTest = HiveTest;

// What one stored value reads as through each of the two typed reads.
struct TypedReadCase {
  const char* Name;
  std::string Data;                   // the text after "Value"=
  std::optional<std::string> String;  // nothing: ReadString raises
  std::optional<std::int32_t> Integer;  // nothing: ReadInteger raises
};

// GoogleTest finds this overload by argument lookup and prints a failing case by its name, not as
// a dump of the struct's bytes.
void PrintTo(const TypedReadCase& c, std::ostream* out) { *out << c.Name; }

// HiveTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class TypedReadTest : public HiveTest, public ::testing::WithParamInterface<TypedReadCase> {};

TEST_P(TypedReadTest, ReadsOnlyItsOwnType) {
  const TypedReadCase& c = GetParam();
  WriteHive(SettingsHive("\"Value\"=" + c.Data + "\n"));
  TRegistry registry;
  // Opened without leave to create, so this also checks that the key just written is found in the
  // file.
  ASSERT_TRUE(registry.OpenKey("quondale\\korvane", false));
  // Both reads run on the one value. "dword:0000002a" must raise as a string and give 42 as an
  // integer, while "hex:2a,00,00,00" has neither result and must raise twice.
  if (c.String)
    EXPECT_EQ(registry.ReadString("Value"), *c.String);
  else
    EXPECT_THROW(registry.ReadString("Value"), Exception);
  if (c.Integer)
    EXPECT_EQ(registry.ReadInteger("Value"), *c.Integer);
  else
    EXPECT_THROW(registry.ReadInteger("Value"), Exception);
}

// The lowest integer is spelled -2147483647 - 1 because 2147483648 does not fit an int before the
// minus applies. In ExpandableNonAscii, e9,00 is U+00E9, ac,20 is U+20AC, and 3d,d8,00,de is the
// surrogate pair D83D DE00, which must come out as the four UTF-8 bytes of U+1F600.
// ExpandablePlainBytes has no zero bytes and is taken byte by byte; ExpandableBadByte fails
// because 100 is more than two hex digits.
INSTANTIATE_TEST_SUITE_P(
    Registry, TypedReadTest,
    ::testing::Values(
        TypedReadCase{"Dword", "dword:0000002a", std::nullopt, 42},
        TypedReadCase{"DwordUpperCase", "DWORD:7FFFFFFF", std::nullopt, 2147483647},
        TypedReadCase{"DwordLowest", "dword:80000000", std::nullopt, -2147483647 - 1},
        TypedReadCase{"DwordEmpty", "dword:", std::nullopt, std::nullopt},
        TypedReadCase{"DwordNotHex", "dword:0000002x", std::nullopt, std::nullopt},
        TypedReadCase{"String", "\"42\"", "42", std::nullopt},
        TypedReadCase{"EmptyString", "\"\"", "", std::nullopt},
        // Expandable strings: UTF-16LE ending in 00,00, read as they stand.
        TypedReadCase{"Expandable",
                      "hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,49,00,4c,00,45,00,25,00,5c,00,"
                      "78,00,00,00",
                      "%USERPROFILE%\\x", std::nullopt},
        TypedReadCase{"ExpandableUpperCase", "HEX(2):41,00,42,00,00,00", "AB", std::nullopt},
        TypedReadCase{"ExpandableWrapped", "hex(2):41,00,\\\n  42,00,\\\n  00,00", "AB", std::nullopt},
        TypedReadCase{"ExpandableNonAscii", "hex(2):e9,00,ac,20,3d,d8,00,de,00,00",
                      "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", std::nullopt},
        TypedReadCase{"ExpandableEndsAtItsTerminator", "hex(2):41,00,00,00,42,00,00,00", "A", std::nullopt},
        TypedReadCase{"ExpandablePlainBytes", "hex(2):2f,61,62", "/ab", std::nullopt},
        TypedReadCase{"ExpandableEmpty", "hex(2):", "", std::nullopt},
        TypedReadCase{"ExpandableBadByte", "hex(2):41,100,00,00", std::nullopt, std::nullopt},
        TypedReadCase{"Binary", "hex:2a,00,00,00", std::nullopt, std::nullopt},
        TypedReadCase{"DwordAsHex", "hex(4):2a,00,00,00", std::nullopt, std::nullopt},
        TypedReadCase{"MultiString", "hex(7):41,00,00,00,00,00", std::nullopt, std::nullopt},
        TypedReadCase{"Deleted", "-", std::nullopt, std::nullopt}),
    CaseName<TypedReadCase>);

TEST_F(RegistryTest, MissingValueRaises) {
  WriteHive(SettingsHive("\"Other\"=\"x\"\n"));
  TRegistry registry;
  // The key itself is in the file, so what raises below is the missing value and not a missing
  // key.
  ASSERT_TRUE(registry.OpenKey("quondale\\korvane", true));
  EXPECT_THROW(registry.ReadString("Input"), Exception);
  EXPECT_THROW(registry.ReadInteger("Nodes"), Exception);
}

TEST_F(RegistryTest, StringsAreWrittenWithTheirEscapes) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("quondale\\korvane", true));
  registry.WriteString("Path", "C:\\dir\\\"q\"\\");
  registry.WriteInteger("Count", -2);
  // In the file each backslash is doubled and each quote gets a backslash before it, and -2 is
  // stored as its 32-bit pattern fffffffe. The comparison covers the whole file, so the header and
  // key line of a new hive are checked too.
  EXPECT_EQ(ReadHive(), SettingsHive("\"Path\"=\"C:\\\\dir\\\\\\\"q\\\"\\\\\"\n\"Count\"=dword:fffffffe\n"));
  EXPECT_EQ(registry.ReadString("Path"), "C:\\dir\\\"q\"\\");
  EXPECT_EQ(registry.ReadInteger("Count"), -2);
}

TEST_F(RegistryTest, AWriteChangesTheTypeOfAValue) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("quondale\\korvane", true));
  registry.WriteString("Nodes", "3");
  registry.WriteInteger("Nodes", 3);
  // The second write replaces the line of the same name; a leftover string line would show up
  // here.
  EXPECT_EQ(ReadHive(), SettingsHive("\"Nodes\"=dword:00000003\n"));
  EXPECT_THROW(registry.ReadString("Nodes"), Exception);
}

TEST_F(RegistryTest, OpeningCreatesNothingUntilTheFirstWrite) {
  TRegistry registry;
  EXPECT_TRUE(registry.OpenKey("quondale\\korvane", true));
  // Even the folder must still be missing, although the open reported success.
  EXPECT_FALSE(std::filesystem::exists(ConfigHome));
  EXPECT_THROW(registry.ReadString("Input"), Exception);
}

TEST_F(RegistryTest, KeyThatIsNotThereOpensOnlyWhenCreating) {
  WriteHive(SettingsHive("\"Input\"=\"/a\"\n"));
  TRegistry registry;
  EXPECT_FALSE(registry.OpenKey("quondale\\other", false));
  // A failed open leaves no key selected, so both reading and writing raise, and the file stays as
  // it was.
  EXPECT_THROW(registry.ReadString("Input"), Exception);
  EXPECT_THROW(registry.WriteString("Input", "/b"), Exception);
  EXPECT_EQ(ReadHive(), SettingsHive("\"Input\"=\"/a\"\n"));

  // The same object can open another key after a failed open.
  EXPECT_TRUE(registry.OpenKey("quondale\\korvane", false));
  EXPECT_EQ(registry.ReadString("Input"), "/a");
  registry.CloseKey();
  EXPECT_THROW(registry.ReadString("Input"), Exception);
  EXPECT_THROW(registry.WriteString("Input", "/b"), Exception);
  EXPECT_EQ(ReadHive(), SettingsHive("\"Input\"=\"/a\"\n"));
}

// Each read looks at the file afresh, and each write keeps what others wrote
// in the meantime.
TEST_F(RegistryTest, SeesChangesMadeMeanwhile) {
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("quondale\\korvane", true));
  registry.WriteString("Input", "/a");
  WriteHive(SettingsHive("\"Input\"=\"/by hand\"\n"));
  EXPECT_EQ(registry.ReadString("Input"), "/by hand");
  // The registry wrote "/a" itself before the file was replaced. Writing back a remembered copy
  // would undo "/by hand", so the write has to start from the file as it is now.
  registry.WriteInteger("Nodes", 4);
  EXPECT_EQ(ReadHive(), SettingsHive("\"Input\"=\"/by hand\"\n\"Nodes\"=dword:00000004\n"));
}

TEST_F(RegistryTest, FileWithoutAFinalLineBreak) {
  WriteHive(SettingsHive("\"Input\"=\"/a\""));
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("quondale\\korvane", true));
  EXPECT_EQ(registry.ReadString("Input"), "/a");
  // The write has to end the open last line first, or the Nodes entry would run on behind "/a" on
  // the same line.
  registry.WriteInteger("Nodes", 1);
  EXPECT_EQ(ReadHive(), SettingsHive("\"Input\"=\"/a\"\n\"Nodes\"=dword:00000001\n"));
}

TEST_F(RegistryTest, ExplicitHivePath) {
  // The folder does not exist yet, so the first write has to create it here as well.
  const std::string path = Root + "/elsewhere/my.reg";
  TRegistry registry(path);
  EXPECT_EQ(registry.HivePath(), path);
  ASSERT_TRUE(registry.OpenKey("quondale\\korvane", true));
  registry.WriteInteger("Nodes", 5);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(HivePath));
}

struct HivePathCase {
  const char* Name;
  const char* ConfigHome;  // nullptr: not set
  const char* Home;        // nullptr: not set
  const char* Expected;    // nullptr: in the home folder from the password database
};

void PrintTo(const HivePathCase& c, std::ostream* out) { *out << c.Name; }

// Needs no hive folder, since only path names are compared. GoogleTest builds a new fixture for
// each case, so both variables are saved before the body changes them and restored when the
// fixture goes.
class HivePathTest : public ::testing::TestWithParam<HivePathCase> {
protected:
  SavedEnv SavedConfigHome{"XDG_CONFIG_HOME"};
  SavedEnv SavedHome{"HOME"};
};

TEST_P(HivePathTest, FollowsTheEnvironment) {
  const HivePathCase& c = GetParam();
  // Keeps "not set" apart from "set but empty", which are separate cases in the table.
  auto set = [](const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  };
  set("XDG_CONFIG_HOME", c.ConfigHome);
  set("HOME", c.Home);
  if (c.Expected) {
    EXPECT_EQ(DefaultUserHivePath(), c.Expected);
  } else {
    // The home folder in the password database depends on the account running the test, so only
    // the end of the path can be compared.
    std::string path = DefaultUserHivePath();
    EXPECT_FALSE(path.empty());
    EXPECT_NE(path.front(), '.');
    EXPECT_TRUE(path.ends_with("/.config/korvane/user.reg")) << path;
  }
}

// An empty or relative XDG_CONFIG_HOME counts as not set and HOME is used instead. A trailing
// slash, or a home of "/", must not lead to a double slash in the result.
INSTANTIATE_TEST_SUITE_P(
    Registry, HivePathTest,
    ::testing::Values(HivePathCase{"ConfigHome", "/x/cfg", "/home/ada", "/x/cfg/korvane/user.reg"},
                      HivePathCase{"ConfigHomeWithSlash", "/x/cfg/", "/home/ada", "/x/cfg/korvane/user.reg"},
                      HivePathCase{"Home", nullptr, "/home/ada", "/home/ada/.config/korvane/user.reg"},
                      HivePathCase{"EmptyConfigHome", "", "/home/ada", "/home/ada/.config/korvane/user.reg"},
                      HivePathCase{"RelativeConfigHome", "cfg", "/home/ada", "/home/ada/.config/korvane/user.reg"},
                      HivePathCase{"HomeIsRoot", nullptr, "/", "/.config/korvane/user.reg"},
                      HivePathCase{"NoHome", nullptr, nullptr, nullptr}),
    CaseName<HivePathCase>);

}  // namespace
