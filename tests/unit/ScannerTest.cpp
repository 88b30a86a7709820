// The grammar scanner: tokens, their texts, and the line tracking that the
// syntax-error listing relies on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

#include "Scanner.h"
#include "TempDir.h"

namespace {

// Runs the grammar scanner over small files written to a temporary folder and compares what it
// reports with fixed expectations. Token rows go through ScanAll, which turns a whole input into a
// list of Tok values for one comparison. Position rows call Scan a set number of times and then
// read the line state it leaves behind. The single tests at the end cover repeated end of input,
// completing a line, matching, and the messages of a failed Open. Scanning needs an opened file,
// so Open comes before the first Scan throughout.
struct Tok {
  TToken Kind;
  std::string Text;  // checked for identifiers, keywords, literals and code blocks
  bool operator==(const Tok& o) const { return Kind == o.Kind && Text == o.Text; }
};

std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << static_cast<int>(t.Kind) << ", \"" << t.Text << "\"}";
}

// Decides for which kinds the text is compared. ScanAll stores an empty text for the others, so
// the row for "(" is {tkLParen, ""} whatever TokenText holds then. A new kind that carries text
// has to be added here, or a row that expects its text fails.
bool HasText(TToken k) {
  return k == TToken::tkIdent || k == TToken::tkLiteral || k == TToken::tkCode || k == TToken::tkTokens ||
         k == TToken::tkGrammar || k == TToken::tkTop || k == TToken::tkMiddle || k == TToken::tkBottom;
}

// Scans the whole input, up to and including the first tkEof.
std::vector<Tok> ScanAll(const std::string& bytes) {
  // Locals are destroyed in reverse order, so the scanner goes before the folder that holds its
  // input.
  TempDir dir;
  TScanner scanner;
  scanner.Open(dir.Write("g.grm", bytes));
  std::vector<Tok> tokens;
  // The limit turns a scanner that never reaches tkEof into a failed comparison instead of an
  // endless loop. An input of 1000 or more tokens would be cut off here.
  for (int guard = 0; guard < 1000; ++guard) {
    scanner.Scan();
    tokens.push_back({scanner.Token, HasText(scanner.Token) ? scanner.TokenText : ""});
    if (scanner.Token == TToken::tkEof) break;
  }
  return tokens;
}

using T = TToken;

struct ScanCase {
  const char* Name;
  std::string Input;
  // Has to end with tkEof, since ScanAll stores that token before it stops.
  std::vector<Tok> Expected;
};

// Cases show by name in test output.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.Name; }

class ScannerTokens : public testing::TestWithParam<ScanCase> {};

TEST_P(ScannerTokens, GivesTheTokens) { EXPECT_EQ(ScanAll(GetParam().Input), GetParam().Expected); }

// A character that starts no token gives one tkNone and scanning goes on: "abc12" is the
// identifier "abc" and then two tkNone. Some failures take more with them: "{ab" loses the "a"
// along with the brace, and an unterminated literal swallows the rest of its line, so "'ab\r\nc"
// gives tkNone and then "c". In "{*a**}" the last star closes the block, which leaves the text
// "a*".
const ScanCase kScanCases[] = {
    {"Symbols", "()?*;|+$->", {{T::tkLParen, ""}, {T::tkRParen, ""}, {T::tkQuestion, ""}, {T::tkStar, ""},
                                {T::tkSemicolon, ""}, {T::tkBar, ""}, {T::tkPlus, ""}, {T::tkDollar, ""},
                                {T::tkGoto, ""}, {T::tkEof, ""}}},
    {"DashLetter", "-a", {{T::tkNone, ""}, {T::tkIdent, "a"}, {T::tkEof, ""}}},
    {"DashSpaceArrow", "- >", {{T::tkNone, ""}, {T::tkNone, ""}, {T::tkEof, ""}}},
    {"LettersThenDigits", "abc12", {{T::tkIdent, "abc"}, {T::tkNone, ""}, {T::tkNone, ""}, {T::tkEof, ""}}},
    {"Underscore", "a_b", {{T::tkIdent, "a"}, {T::tkNone, ""}, {T::tkIdent, "b"}, {T::tkEof, ""}}},
    {"KeywordsAnyCase", "ToKeNs GRAMMAR top Middle bottoM",
     {{T::tkTokens, "ToKeNs"}, {T::tkGrammar, "GRAMMAR"}, {T::tkTop, "top"}, {T::tkMiddle, "Middle"},
      {T::tkBottom, "bottoM"}, {T::tkEof, ""}}},
    {"KeywordPlusLetter", "tokensx", {{T::tkIdent, "tokensx"}, {T::tkEof, ""}}},
    {"CommentLine", "  // a comment ( ;\r\nx", {{T::tkIdent, "x"}, {T::tkEof, ""}}},
    {"SlashesAfterIdent", "a // b", {{T::tkIdent, "a"}, {T::tkNone, ""}, {T::tkNone, ""}, {T::tkIdent, "b"},
                                     {T::tkEof, ""}}},
    {"LoneSlashAtLineStart", "/x", {{T::tkNone, ""}, {T::tkIdent, "x"}, {T::tkEof, ""}}},
    {"CommentOnLastLine", "a\r\n// end", {{T::tkIdent, "a"}, {T::tkEof, ""}}},
    {"CommentLfLines", "a\n// one\n// two\nb", {{T::tkIdent, "a"}, {T::tkIdent, "b"}, {T::tkEof, ""}}},
    {"LiteralWithSpace", "'a b'", {{T::tkLiteral, "a b"}, {T::tkEof, ""}}},
    {"EmptyLiteral", "''", {{T::tkLiteral, ""}, {T::tkEof, ""}}},
    {"UnterminatedLiteral", "'ab\r\nc", {{T::tkNone, ""}, {T::tkIdent, "c"}, {T::tkEof, ""}}},
    {"LiteralAtEnd", "'ab", {{T::tkNone, ""}, {T::tkEof, ""}}},
    {"CodeWithSpaces", "{* x *}", {{T::tkCode, " x "}, {T::tkEof, ""}}},
    {"CodeDoubledStar", "{*a**}", {{T::tkCode, "a*"}, {T::tkEof, ""}}},
    {"CodeThreeLines", "{*a\r\nb\r\nc*}", {{T::tkCode, "a\r\nb\r\nc"}, {T::tkEof, ""}}},
    {"CodeKeepsLf", "{*a\nb*}", {{T::tkCode, "a\nb"}, {T::tkEof, ""}}},
    {"BraceLetter", "{ab", {{T::tkNone, ""}, {T::tkIdent, "b"}, {T::tkEof, ""}}},
    {"UnterminatedCode", "{* abc", {{T::tkNone, ""}, {T::tkEof, ""}}},
    {"EndsInSemicolon", "a;", {{T::tkIdent, "a"}, {T::tkSemicolon, ""}, {T::tkEof, ""}}},
    {"EndsInOneLetter", "; b", {{T::tkSemicolon, ""}, {T::tkIdent, "b"}, {T::tkEof, ""}}},
    {"Empty", "", {{T::tkEof, ""}}},
    {"Ctrl26EndsInput", std::string("a\x1a b", 4), {{T::tkIdent, "a"}, {T::tkEof, ""}}},
    {"Utf8PassesThrough", "'\xc3\xa9t\xc3\xa9' {*\xe2\x82\xac*}",
     {{T::tkLiteral, "\xc3\xa9t\xc3\xa9"}, {T::tkCode, "\xe2\x82\xac"}, {T::tkEof, ""}}},
    {"EofRepeats", "", {{T::tkEof, ""}}},
};

// The row name becomes part of the test name, so GoogleTest needs it to be unique in the table and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ScannerTokens, testing::ValuesIn(kScanCases),
                         [](const testing::TestParamInfo<ScanCase>& p) { return p.param.Name; });

// ScanAll stops at the first tkEof, so it can't show what later calls give. Here the first Scan
// takes "a" and the next three must all report the end.
TEST(Scanner, EndOfInputRepeats) {
  TempDir dir;
  TScanner s;
  s.Open(dir.Write("g.grm", "a"));
  s.Scan();
  for (int i = 0; i < 3; ++i) {
    s.Scan();
    EXPECT_EQ(s.Token, TToken::tkEof);
  }
}

// Where the scanner stands while a token is current: line, line text so far, token column.
struct PositionCase {
  const char* Name;
  std::string Input;
  // Number of Scan calls made before the state is compared; the last of them yields the current
  // token.
  int Scans;
  std::int32_t LineNo;
  // Holds only what has been read of the line, without its line break.
  std::string CurLine;
  std::int32_t TokenCol;
};

// Cases show by name in test output.
void PrintTo(const PositionCase& c, std::ostream* os) { *os << c.Name; }

class ScannerPosition : public testing::TestWithParam<PositionCase> {};

TEST_P(ScannerPosition, TracksLines) {
  const PositionCase& c = GetParam();
  TempDir dir;
  TScanner s;
  s.Open(dir.Write("g.grm", c.Input));
  for (int i = 0; i < c.Scans; ++i) s.Scan();
  EXPECT_EQ(s.LineNo, c.LineNo);
  EXPECT_EQ(s.CurLine, c.CurLine);
  EXPECT_EQ(s.TokenCol, c.TokenCol);
}

const PositionCase kPositionCases[] = {
    // The Scan that found "b" began before the line break.
    {"CrLf", "a\r\nb", 2, 2, "b", 1},
    {"LfAlone", "a\nb", 2, 2, "b", 1},
    {"CrAlone", "a\rb", 2, 2, "b", 1},
    {"BlankLinesLf", "a\n\n\n  b", 2, 4, "  b", 1},
    {"MixedBreaks", "a\r\n\nb", 2, 3, "b", 1},
    {"CodeBlockSpansLines", "{*x\r\ny\r\nz*} q", 2, 3, "z*} q", 3},
    {"IdentPushBackKeepsLine", "abc\r\n", 1, 1, "abc", 0},
};

INSTANTIATE_TEST_SUITE_P(Table, ScannerPosition, testing::ValuesIn(kPositionCases),
                         [](const testing::TestParamInfo<PositionCase>& p) { return p.param.Name; });

// The result is the whole line, including the part already scanned and any leading blanks. After
// two scans of "ab cd ef" the token is "cd", and the call still returns "ab cd ef" without the
// line break.
TEST(Scanner, ReadRestOfLineCompletesTheCurrentLine) {
  struct Case {
    std::string Input;
    int Scans;
    std::string Rest;
  } cases[] = {
      {"ab cd ef\r\nnext", 2, "ab cd ef"},
      {"ab cd ef\nnext", 2, "ab cd ef"},
      {"x\r\n  ab ) ;\r\ny", 3, "  ab ) ;"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // A new scanner for each case keeps line state from passing between cases, and the old one is
    // gone before g.grm is written again.
    TScanner s;
    s.Open(dir.Write("g.grm", c.Input));
    for (int i = 0; i < c.Scans; ++i) s.Scan();
    EXPECT_EQ(s.ReadRestOfLine(), c.Rest) << c.Input;
  }
}

// Match only compares the current token; MatchScan compares it and then scans the next one.
TEST(Scanner, MatchRaisesSyntaxErrorWithoutAdvancing) {
  TempDir dir;
  TScanner s;
  s.Open(dir.Write("g.grm", "a ;"));
  s.Scan();
  EXPECT_NO_THROW(s.Match(TToken::tkIdent));
  EXPECT_EQ(s.Token, TToken::tkIdent);
  try {
    // The current token is the identifier "a", so this has to throw before anything is scanned.
    s.MatchScan(TToken::tkSemicolon);
    FAIL() << "no exception";
  } catch (const ScanSyntaxErrorExcptn& e) {
    EXPECT_EQ(e.message(), "Syntax error.");
  }
  EXPECT_EQ(s.Token, TToken::tkIdent);
  // Works only because the failed call above left "a" current; the scan that follows the match
  // then reaches ";".
  s.MatchScan(TToken::tkIdent);
  EXPECT_EQ(s.Token, TToken::tkSemicolon);
}

TEST(Scanner, OpenFailuresNameThePath) {
  TempDir dir;
  const std::string missing = dir.File("missing.grm");
  const std::string folder = dir.Path.string();
  // A folder exists but is no input file, and Open must report it with the same words as a missing
  // path.
  for (const std::string& path : {missing, folder}) {
    TScanner s;
    try {
      s.Open(path);
      FAIL() << path;
    } catch (const ScanExcptn& e) {
      EXPECT_EQ(e.message(), "Unable to open input file \"" + path + "\" for scanning.  File \"" + path +
                                 "\" does not exist.");
    }
    EXPECT_FALSE(s.FileOpen);
  }
}

TEST(Scanner, UnreadableFileGivesTheSystemReason) {
  // Permission bits don't stop root from reading, so Open would succeed and the test would fail
  // for no reason.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  std::string path = dir.Write("locked.grm", "tokens");
  // Takes away all permission bits. The file still exists, so the failure must carry the system's
  // reason and not "does not exist".
  std::filesystem::permissions(path, std::filesystem::perms::none);
  TScanner s;
  try {
    s.Open(path);
    FAIL();
  } catch (const ScanExcptn& e) {
    EXPECT_EQ(e.message(), "Unable to open input file \"" + path + "\" for scanning.  Cannot open file \"" + path +
                               "\": Permission denied.");
  }
}

}  // namespace
