// Loading and storing the three compile settings through the hive file.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <limits>

#include "HiveTest.h"
#include "Settings.h"
#include "Utils.h"

namespace {

using namespace std::string_literals;

// The path defaults depend on GetExeDir, so the table leaves them empty and the test fills them
// in. The default for Nodes is the fixed number 2, so it is written out in each case.
struct LoadCase {
  const char* Name;
  std::optional<std::string> Hive;  // nothing: no file at all
  std::optional<std::string> Input;   // nothing: the default beside the program
  std::optional<std::string> Parser;  // nothing: the default beside the program
  std::int32_t Nodes;
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.Name; }

class LoadTest : public HiveTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadTest, FillsTheFields) {
  const LoadCase& c = GetParam();
  // Without a hive there is no file at all, which is a different case from a file of no bytes.
  if (c.Hive) WriteHive(*c.Hive);
  TCompileSettings settings;
  settings.Load();
  EXPECT_EQ(settings.InputFile, c.Input.value_or(GetExeDir() + "/example/calc.grm"));
  EXPECT_EQ(settings.ParserFile, c.Parser.value_or(GetExeDir() + "/example/parser.pas"));
  EXPECT_EQ(settings.NodesPerLeaf, c.Nodes);
  // Load leaves its registry object in place for a later Store; Release is what gives it up.
  ASSERT_NE(settings.Registry, nullptr);
  settings.Release();
  EXPECT_EQ(settings.Registry, nullptr);
  // Loading writes nothing.
  EXPECT_EQ(std::filesystem::exists(HivePath), c.Hive.has_value());
}

// The two path lines that many cases share. Under the settings key they must load; under another
// key, such as one below Software or a subkey, they must leave the defaults alone.
const std::string Both = "\"Input\"=\"/g/in.grm\"\n\"ParseOut\"=\"/g/out.pas\"\n";

// Only a well-formed value of the expected type counts, and each field falls back by itself: in
// CutInString the unclosed Input takes its default while Nodes still loads as 3. A dword of nine
// digits is refused, but ffffffff is accepted as -1 without a range check. An empty path takes the
// default, a single space does not. In Escapes the file holds a\b with one backslash, which is no
// known escape and so stays as it is. The Binary text needs the s suffix because it contains zero
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Settings, LoadTest,
    ::testing::Values(
        LoadCase{"FirstRun", std::nullopt, std::nullopt, std::nullopt, 2},
        LoadCase{"EmptyFile", "", std::nullopt, std::nullopt, 2},
        LoadCase{"AllStored", SettingsHive(Both + "\"Nodes\"=dword:00000005\n"), "/g/in.grm", "/g/out.pas", 5},
        LoadCase{"NodesAsString", SettingsHive(Both + "\"Nodes\"=\"12\"\n"), "/g/in.grm", "/g/out.pas", 2},
        LoadCase{"NodesTwelve", SettingsHive("\"Nodes\"=dword:0000000c\n"), std::nullopt, std::nullopt, 12},
        LoadCase{"NodesNegativeUnchecked", SettingsHive("\"Nodes\"=dword:ffffffff\n"), std::nullopt, std::nullopt, -1},
        LoadCase{"NodesNineDigits", SettingsHive("\"Nodes\"=dword:000000005\n"), std::nullopt, std::nullopt, 2},
        LoadCase{"NodesAsBinary", SettingsHive("\"Nodes\"=hex:05,00,00,00\n"), std::nullopt, std::nullopt, 2},
        LoadCase{"SingleSpaceStays", SettingsHive("\"Input\"=\" \"\n\"ParseOut\"=\" \"\n"), " ", " ", 2},
        LoadCase{"EmptyTakesDefault", SettingsHive("\"Input\"=\"\"\n\"ParseOut\"=\"\"\n"), std::nullopt, std::nullopt,
                 2},
        // "%HOME%/g.grm" and "%TMP%\p.pas" in UTF-16LE, the second wrapped as the
        // registry editor wraps long lines.
        LoadCase{"ExpandableUnchanged",
                 SettingsHive("\"Input\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,2f,00,67,00,2e,00,67,00,72,"
                              "00,6d,00,00,00\n"
                              "\"ParseOut\"=hex(2):25,00,54,00,4d,00,50,00,25,00,5c,00,\\\n"
                              "  70,00,2e,00,70,00,61,00,73,00,00,00\n"),
                 "%HOME%/g.grm", "%TMP%\\p.pas", 2},
        LoadCase{"InputOfAnotherType", SettingsHive("\"Input\"=dword:00000001\n\"ParseOut\"=hex:2f,00\n"),
                 std::nullopt, std::nullopt, 2},
        LoadCase{"Escapes", SettingsHive("\"Input\"=\"C:\\\\in \\\"q\\\".grm\"\n\"ParseOut\"=\"a\\b\"\n"),
                 "C:\\in \"q\".grm", "a\\b", 2},
        LoadCase{"Utf8PassesThrough", SettingsHive("\"Input\"=\"/home/\xc3\xa9l\xc3\xa8ve/g.grm\"\n"),
                 "/home/\xc3\xa9l\xc3\xa8ve/g.grm", std::nullopt, 2},
        LoadCase{"CrLfLines",
                 "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\quondale\\korvane]\r\n"
                 "\"Input\"=\"/g/in.grm\"\r\n\"Nodes\"=dword:00000003\r\n",
                 "/g/in.grm", std::nullopt, 3},
        LoadCase{"NamesIgnoreLetterCase",
                 "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Quondale\\KORVANE]\n"
                 "\"input\"=\"/g/in.grm\"\n\"NODES\"=dword:00000004\n",
                 "/g/in.grm", std::nullopt, 4},
        LoadCase{"LastOfTwoWins",
                 SettingsHive("\"Input\"=\"/old.grm\"\n\n[HKEY_CURRENT_USER\\quondale\\korvane]\n"
                              "\"Input\"=\"/new.grm\"\n"),
                 "/new.grm", std::nullopt, 2},
        LoadCase{"UnderSoftwareIsAnotherKey",
                 "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\quondale\\korvane]\n" + Both +
                     "\"Nodes\"=dword:00000005\n",
                 std::nullopt, std::nullopt, 2},
        LoadCase{"SubkeyIsAnotherKey",
                 SettingsHive("\n[HKEY_CURRENT_USER\\quondale\\korvane\\old]\n" + Both + "\"Nodes\"=dword:00000005\n"),
                 std::nullopt, std::nullopt, 2},
        LoadCase{"OtherKeysIgnored",
                 SettingsHive("\"Nodes\"=dword:00000006\n\n[HKEY_CURRENT_USER\\other]\n" + Both +
                              "\"Nodes\"=dword:00000007\n"),
                 std::nullopt, std::nullopt, 6},
        // Garbled and cut-off files: what cannot be read takes its default, the rest is read.
        LoadCase{"Binary", "\x00\xff\xfe[\x01\n\"\"\"=\n=\"\n\x1a\x00\"Nodes\""s, std::nullopt,
                 std::nullopt, 2},
        LoadCase{"CutInString", SettingsHive("\"Nodes\"=dword:00000003\n\"Input\"=\"/home/ad"), std::nullopt,
                 std::nullopt, 3},
        LoadCase{"CutInExpandable", SettingsHive("\"Nodes\"=dword:00000003\n\"Input\"=hex(2):2f,00,61,00,\\"),
                 std::nullopt, std::nullopt, 3},
        LoadCase{"CutInKeyName", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\quond\n" + Both,
                 std::nullopt, std::nullopt, 2},
        LoadCase{"JunkAfterString", SettingsHive("\"Input\"=\"/g/in.grm\" x\n\"ParseOut\"=\"/g/out.pas\"\n"),
                 std::nullopt, "/g/out.pas", 2},
        LoadCase{"BadHexDigits", SettingsHive("\"Input\"=hex(2):2f,0g,00,00\n\"Nodes\"=dword:\n"), std::nullopt,
                 std::nullopt, 2},
        LoadCase{"NoEqualsSign", SettingsHive("\"Input\" \"/g/in.grm\"\n\"Nodes\"dword:00000005\n"), std::nullopt,
                 std::nullopt, 2}),
    CaseName<LoadCase>);

using StoreTest = HiveTest;

TEST_F(StoreTest, FirstStoreWritesTheWholeFile) {
  TCompileSettings settings;
  settings.Load();
  settings.InputFile = "/home/ada/calc.grm";
  settings.ParserFile = "/home/ada/parser.pas";
  settings.Store();
  // Nodes was never changed after Load, yet it is written as well: a store puts all three values
  // in the file, defaults included.
  EXPECT_EQ(ReadHive(),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_CURRENT_USER\\quondale\\korvane]\n"
            "\"Input\"=\"/home/ada/calc.grm\"\n"
            "\"ParseOut\"=\"/home/ada/parser.pas\"\n"
            "\"Nodes\"=dword:00000002\n");
  // Any temporary file left by the write would be listed here next to the hive.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"user.reg"});
}

TEST_F(StoreTest, KeepsEveryOtherLine) {
  // The settings key holds each kind of line that a store has to handle: Nodes with the wrong
  // type, Input wrapped over two lines, a line that cannot be parsed, a value the settings do not
  // use, and no ParseOut. The keys around it hold values with the same names.
  WriteHive(
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "; kept by hand\n"
      "[HKEY_CURRENT_USER\\other]\n"
      "\"Input\"=\"/other.grm\"\n"
      "\n"
      "[HKEY_CURRENT_USER\\quondale\\korvane]\n"
      "\"Nodes\"=\"3\"\n"
      "something odd\n"
      "\"Input\"=hex(2):2f,00,61,00,\\\n"
      "  62,00,00,00\n"
      "\"Extra\"=hex(7):61,00,00,00,00,00\n"
      "\n"
      "[HKEY_CURRENT_USER\\quondale\\korvane\\sub]\n"
      "\"ParseOut\"=\"/sub.pas\"\n");
  TCompileSettings settings;
  settings.Load();
  // Shows that the wrapped lines were joined: 2f,00,61,00 and 62,00,00,00 together make "/ab".
  EXPECT_EQ(settings.InputFile, "/ab");
  settings.InputFile = "/new.grm";
  settings.ParserFile = "/new.pas";
  settings.NodesPerLeaf = 8;
  settings.Store();
  // Existing values are replaced where they stand, so Nodes stays before Input, and both lines of
  // the wrapped value give way to one. The missing ParseOut goes after the last value of its own
  // key, before the blank line, and not into the subkey, whose ParseOut is untouched.
  EXPECT_EQ(ReadHive(),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "; kept by hand\n"
            "[HKEY_CURRENT_USER\\other]\n"
            "\"Input\"=\"/other.grm\"\n"
            "\n"
            "[HKEY_CURRENT_USER\\quondale\\korvane]\n"
            "\"Nodes\"=dword:00000008\n"
            "something odd\n"
            "\"Input\"=\"/new.grm\"\n"
            "\"Extra\"=hex(7):61,00,00,00,00,00\n"
            "\"ParseOut\"=\"/new.pas\"\n"
            "\n"
            "[HKEY_CURRENT_USER\\quondale\\korvane\\sub]\n"
            "\"ParseOut\"=\"/sub.pas\"\n");
}

TEST_F(StoreTest, GarbledFileKeepsItsLinesAndBecomesReadable) {
  // Starts with a zero byte, hence the s suffix, and ends inside a string without a line break.
  // Its key line has no closing bracket, so it opens no key.
  const std::string junk = "\x00\xff junk\n[HKEY_CURRENT_USER\\quond\n\"Input\"=\"cut"s;
  WriteHive(junk);
  TCompileSettings settings;
  settings.Load();
  settings.InputFile = "/g.grm";
  settings.Store();
  // The header goes in front of the junk, and the cut last line is ended before the new key is
  // added, so the junk itself survives byte for byte. ParserFile still holds its default, which
  // depends on the program's folder, so it is taken from the object.
  EXPECT_EQ(ReadHive(), "Windows Registry Editor Version 5.00\n\n" + junk +
                            "\n\n[HKEY_CURRENT_USER\\quondale\\korvane]\n"
                            "\"Input\"=\"/g.grm\"\n\"ParseOut\"=\"" +
                            settings.ParserFile + "\"\n\"Nodes\"=dword:00000002\n");
  // A second object has to find the new key behind the junk.
  TCompileSettings again;
  again.Load();
  EXPECT_EQ(again.InputFile, "/g.grm");
}

TEST_F(StoreTest, CrLfFileGetsCrLfLines) {
  WriteHive("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\quondale\\korvane]\r\n"
            "\"Input\"=\"/a\"\r\n");
  TCompileSettings settings;
  settings.Load();
  settings.ParserFile = "/b";
  settings.Store();
  // The added lines must end in CR LF like the lines already there. ReadHive opens the file in
  // binary mode, so a bare LF would show as a difference.
  EXPECT_EQ(ReadHive(),
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\quondale\\korvane]\r\n"
            "\"Input\"=\"/a\"\r\n\"ParseOut\"=\"/b\"\r\n\"Nodes\"=dword:00000002\r\n");
}

// The settings survive a restart of the program, whatever bytes the paths hold.
TEST_F(StoreTest, StoredSettingsComeBackAfterARestart) {
  // Chosen to strain the quoting: a backslash at the end would swallow the closing quote if it
  // were not doubled, outer spaces must not be trimmed, and \xff is not valid UTF-8.
  const std::string paths[] = {" ", "C:\\dir\\", "/q\"uo\"te\\", "  lead and trail  ", "/\xc3\xa9\xff\x01", "\\\\\""};
  // Zero, negative numbers and the lowest integer must come back too, as neither storing nor
  // loading checks the range.
  const std::int32_t nodes[] = {1, 8, 0, -7, std::numeric_limits<std::int32_t>::min()};
  for (std::size_t i = 0; i < std::size(paths); ++i) {
    SCOPED_TRACE(i);
    {
      // The inner block destroys the first object before the second one loads, so the values can
      // only have come through the file. From the second round on, the store also overwrites what
      // the round before left.
      TCompileSettings settings;
      settings.Load();
      settings.InputFile = paths[i];
      // The parser path is taken from the other end of the list. With six paths the two indexes
      // never meet, so mixing up the two fields would be noticed.
      settings.ParserFile = paths[std::size(paths) - 1 - i];
      // There are five numbers for six paths; the last round, i = 5, wraps round to nodes[0].
      settings.NodesPerLeaf = nodes[i % std::size(nodes)];
      settings.Store();
      settings.Release();
    }
    TCompileSettings restarted;
    restarted.Load();
    EXPECT_EQ(restarted.InputFile, paths[i]);
    EXPECT_EQ(restarted.ParserFile, paths[std::size(paths) - 1 - i]);
    EXPECT_EQ(restarted.NodesPerLeaf, nodes[i % std::size(nodes)]);
  }
}

TEST_F(StoreTest, PathWithALineBreakIsRefusedAndNothingChanges) {
  const std::string before = SettingsHive("\"Input\"=\"/a\"\n");
  WriteHive(before);
  TCompileSettings settings;
  settings.Load();
  // The hive keeps a string on one line, so this path would be split in two when read back.
  settings.InputFile = "/a\nb";
  EXPECT_THROW(settings.Store(), Exception);
  // The store must refuse before it writes anything: the file has not even gained the ParseOut and
  // Nodes lines that a successful store would add.
  EXPECT_EQ(ReadHive(), before);
}

TEST_F(StoreTest, StoreBeforeLoadRaises) {
  TCompileSettings settings;
  // Store depends on a Load having been called on the same object; on a fresh one it raises.
  EXPECT_THROW(settings.Store(), Exception);
}

// Ways to make a store fail. Prepare leaves an old file (or folder) in the
// hive's place, which the failed store must leave as it was; Break then takes
// away what the store needs.
class WriteFailureTest;

struct WriteFailureCase {
  const char* Name;
  bool NeedsNonRoot;  // works through permission bits, which do not stop root
  // The system's text for the error, which the message carries after the file name and before the
  // final full stop.
  const char* Reason;
  // Both steps get the fixture, because the paths they work on differ from test to test and are
  // known only after SetUp.
  std::function<void(WriteFailureTest&)> Prepare;
  std::function<void(WriteFailureTest&)> Break;
};

void PrintTo(const WriteFailureCase& c, std::ostream* out) { *out << c.Name; }

class WriteFailureTest : public HiveTest, public ::testing::WithParamInterface<WriteFailureCase> {
public:
  // Makes any write past size bytes fail for this process, until Mend lifts the limit.
  void LimitFileSize(rlim_t size) {
    // By default SIGXFSZ ends the process. When it is ignored, the write itself fails with "File
    // too large", which is the error the test wants to see. This must come before the limit is
    // lowered.
    OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Set at once, so that Mend restores the handler even if an assertion below leaves the
    // function early.
    HandlerChanged = true;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &OldLimit), 0);
    rlimit limit = OldLimit;
    // Only the soft limit is lowered. The hard limit stays, so a process without privileges can
    // raise the soft one again.
    limit.rlim_cur = size;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    LimitChanged = true;
  }

  // Undoes whatever Break did. It runs in the test body and again in TearDown, so the flags are
  // cleared to keep the second call from restoring twice. The limit is lifted before the signal
  // handler comes back, since the default handler would end the process on a write that is too
  // long.
  void Mend() {
    if (LimitChanged) setrlimit(RLIMIT_FSIZE, &OldLimit);
    if (HandlerChanged) std::signal(SIGXFSZ, OldHandler);
    LimitChanged = HandlerChanged = false;
    std::error_code ignored;
    // The folder comes first, because the hive inside can be reached only when its folder can be
    // searched. Errors are ignored, as in some cases one of the paths does not exist.
    std::filesystem::permissions(Folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::permissions(HivePath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  }

  // Every file and folder under the config folder, with the bytes of the files.
  std::string Snapshot() const {
    std::string result;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ConfigHome)) {
      // The slash marks a folder, so a file that took the place of a folder, or the reverse,
      // changes the snapshot.
      result += entry.path().string() + (entry.is_directory() ? "/\n" : "\n");
      if (entry.is_regular_file()) {
        std::ifstream in(entry.path(), std::ios::binary);
        result += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
      }
    }
    return result;
  }

  void TearDown() override {
    // A test that returned early has not mended anything yet, and the size limit holds for the
    // whole process, so it would reach the tests that follow.
    Mend();
    HiveTest::TearDown();
  }

private:
  bool LimitChanged = false;
  bool HandlerChanged = false;
  // Holds the earlier limit only while LimitChanged is set, just as OldHandler goes with
  // HandlerChanged; Mend reads neither of them otherwise.
  rlimit OldLimit{};
  void (*OldHandler)(int) = SIG_DFL;
};

// Its length also serves as the size limit in FileTooLarge.
const std::string OldHive =
    SettingsHive("\"Input\"=\"/old.grm\"\n\"ParseOut\"=\"/old.pas\"\n\"Nodes\"=dword:00000003\n");

TEST_P(WriteFailureTest, RaisesNamingFileAndReasonAndKeepsTheOldFile) {
  const WriteFailureCase& c = GetParam();
  // The skip leaves the test before Prepare has touched anything.
  if (c.NeedsNonRoot && geteuid() == 0)
    GTEST_SKIP() << "permission bits do not stop root; FileTooLarge fails a write for root too";
  c.Prepare(*this);
  // Taken before Break, while the files can still be read; an unreadable hive would add no bytes
  // to it.
  const std::string before = Snapshot();
  TCompileSettings settings;
  // Has to come before Break, since a store needs a loaded object. Where Prepare has already put a
  // file or folder in the way, Load must cope with that without raising.
  settings.Load();
  c.Break(*this);
  // An assertion that fails inside LimitFileSize leaves only that function, so the test has to
  // check for it here.
  if (HasFatalFailure()) return;

  // Longer than before, so that the new file cannot fit where the old one did.
  settings.InputFile = "/a/new/and/longer/path.grm";
  try {
    settings.Store();
    // Records the failure without leaving the test, so that the mending and the last comparison
    // still run.
    ADD_FAILURE() << "the store did not fail";
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), "Cannot write \"" + HivePath + "\": " + c.Reason + ".");
  }
  // Comes before the second snapshot, which could not read the hive while its permissions are
  // gone.
  Mend();
  // No temporary file stays behind either.
  EXPECT_EQ(Snapshot(), before);
}

void WriteOldHive(WriteFailureTest& fixture) { fixture.WriteHive(OldHive); }
// For the cases where Prepare alone already makes the store fail. An empty std::function would
// throw when called, so it has to be a real function.
void Nothing(WriteFailureTest&) {}

// In FileTooLarge the limit equals the length of the old hive. The new input path has 26
// characters against 8 for "/old.grm", so the new text is 18 bytes over the limit.
INSTANTIATE_TEST_SUITE_P(
    Settings, WriteFailureTest,
    ::testing::Values(
        WriteFailureCase{"ReadOnlyFolder", true, "Permission denied", WriteOldHive,
                         [](WriteFailureTest& fixture) {
                           // The hive can still be found and read, but no file can be created next
                           // to it.
                           std::filesystem::permissions(fixture.Folder, std::filesystem::perms::owner_read |
                                                                      std::filesystem::perms::owner_exec);
                         }},
        WriteFailureCase{"UnreadableFileIsNotWrittenOver", true, "Permission denied", WriteOldHive,
                         [](WriteFailureTest& fixture) {
                           // The folder stays writable, so replacing the hive by a rename would
                           // still be possible. The store must refuse all the same, because lines
                           // it cannot read would be lost.
                           std::filesystem::permissions(fixture.HivePath, std::filesystem::perms::none);
                         }},
        WriteFailureCase{"FileTooLarge", false, "File too large", WriteOldHive,
                         [](WriteFailureTest& fixture) { fixture.LimitFileSize(OldHive.size()); }},
        WriteFailureCase{"FolderIsAFile", false, "Not a directory",
                         [](WriteFailureTest& fixture) {
                           // Only the parent is made as a folder; the next line puts a plain file
                           // where the hive's own folder belongs.
                           std::filesystem::create_directories(fixture.ConfigHome);
                           std::ofstream(fixture.Folder) << "not a folder\n";
                         },
                         Nothing},
        WriteFailureCase{"HiveIsAFolder", false, "Is a directory",
                         [](WriteFailureTest& fixture) { std::filesystem::create_directories(fixture.HivePath); }, Nothing}),
    CaseName<WriteFailureCase>);

}  // namespace
