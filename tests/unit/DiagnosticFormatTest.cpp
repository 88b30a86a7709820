// The renderers of findings: GCC's text with source excerpts, GCC's JSON
// shape and SARIF, from hand-made findings over one grammar text.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "DiagnosticFormat.h"

namespace {

using nlohmann::json;

const TSourceText kSource(
    "tokens a 'a' b 'b'\n"           // 1
    "grammar\n"                      // 2
    "  S -> ( a )* a ;\n"            // 3
    "\tT -> a\xC3\xA9 b ;\n"         // 4: a tab, and a two-byte letter
    "  U -> a\n"                     // 5
    "     | b\n"                     // 6
    "\n"                             // 7
    "     | a b\n"                   // 8
    "     | b a ;\n"                 // 9
    "  V -> \xFF a ;\n");            // 10: a byte that is not UTF-8

// The end is the first byte past the range: Range(3, 8, 3, 14) covers columns 8 to 13, the six
// characters "( a )*". Equal ends give an empty range, which the text still marks with one caret.
TRange Range(std::int32_t line, std::int32_t column, std::int32_t endLine, std::int32_t endColumn) {
  return {kSource.Offset(line, column), kSource.Offset(endLine, endColumn)};
}

TDiagnostic Finding(TSeverity severity, std::string option, std::string message, TRange range) {
  TDiagnostic d;
  d.Severity = severity;
  d.Warning = WarningByName(option);
  d.SetMessage(std::move(message));
  // HasRange has to be set along with Range; a finding without it is reported against the file as
  // a whole, as those of Unplaced are.
  d.HasRange = true;
  d.Range = range;
  return d;
}

TDiagnostic Error(std::string message, TRange range) {
  return Finding(TSeverity::Error, "", std::move(message), range);
}

TDiagnostic Unplaced(std::string message) {
  // Severity stays at its default, which the reports print as "error".
  TDiagnostic d;
  d.SetMessage(std::move(message));
  return d;
}

// The warning of the house style: a loop that can take what follows it.
TDiagnostic LoopWarning() {
  TDiagnostic d = Finding(TSeverity::Warning, "first-follow", "the loop can also take 'a', which follows it",
                          Range(3, 8, 3, 14));
  d.AddNote({Range(3, 15, 3, 16), "'a' follows the loop here"});
  d.SetExample({"a", "a"});
  return d;
}

TEST(DiagnosticFormat, Text) {
  // The option is kept while the severity becomes Error, which turns the tag from -W into
  // -Werror=. Notes and example are removed so that the expected text holds the header and excerpt
  // alone.
  TDiagnostic promoted = LoopWarning();
  promoted.Severity = TSeverity::Error;
  promoted.SetNotes({});
  promoted.SetExample({});
  struct Case {
    const char* Name;
    TDiagnostics Findings;
    const TSourceText* Source;
    std::string Expected;
  } cases[] = {
      {"error with a range",
       {Error("Syntax error.", Range(3, 8, 3, 14))},
       &kSource,
       "g.grm:3:8: error: Syntax error.\n"
       "    3 |   S -> ( a )* a ;\n"
       "      |        ^~~~~~\n"},
      {"warning with option, note and example",
       {LoopWarning()},
       &kSource,
       "g.grm:3:8: warning: the loop can also take 'a', which follows it [-Wfirst-follow]\n"
       "    3 |   S -> ( a )* a ;\n"
       "      |        ^~~~~~\n"
       "g.grm:3:15: note: 'a' follows the loop here\n"
       "    3 |   S -> ( a )* a ;\n"
       "      |               ^\n"
       "g.grm:3:8: note: an input that reaches the conflict: a a\n"},
      {"warning made an error", {promoted}, &kSource,
       "g.grm:3:8: error: the loop can also take 'a', which follows it [-Werror=first-follow]\n"
       "    3 |   S -> ( a )* a ;\n"
       "      |        ^~~~~~\n"},
      {"empty range after the last token of a line",
       {Error("expected 'b'", Range(3, 18, 3, 18))},
       &kSource,
       "g.grm:3:18: error: expected 'b'\n"
       "    3 |   S -> ( a )* a ;\n"
       "      |                  ^\n"},
      {"no range",
       {Unplaced("Cannot create file \"x.pas\".")},
       &kSource,
       "g.grm: error: Cannot create file \"x.pas\".\n"},
      {"a range but no text", {Error("m", Range(3, 8, 3, 14))}, nullptr, "g.grm: error: m\n"},
      {"range over two lines, ending with the line break",
       {Error("m", Range(5, 3, 7, 1))},
       &kSource,
       "g.grm:5:3: error: m\n"
       "    5 |   U -> a\n"
       "      |   ^~~~~~\n"
       "    6 |      | b\n"
       "      |      ~~~\n"},
      {"range over five lines, with a blank one",
       {Error("m", Range(5, 3, 9, 9))},
       &kSource,
       "g.grm:5:3: error: m\n"
       "    5 |   U -> a\n"
       "      |   ^~~~~~\n"
       "    6 |      | b\n"
       "      |      ~~~\n"
       "  ... |\n"
       "    9 |      | b a ;\n"
       "      |      ~~~\n"},
      {"range over four lines is shown whole",
       {Error("m", Range(5, 3, 8, 9))},
       &kSource,
       "g.grm:5:3: error: m\n"
       "    5 |   U -> a\n"
       "      |   ^~~~~~\n"
       "    6 |      | b\n"
       "      |      ~~~\n"
       "    7 |\n"
       "    8 |      | a b\n"
       "      |      ~~~\n"},
      {"tab in the line", {Error("m", Range(4, 2, 4, 8))}, &kSource,
       "g.grm:4:2: error: m\n"
       "    4 |  T -> a\xC3\xA9 b ;\n"
       "      |  ^~~~~~\n"},
      {"a UTF-8 letter takes one cell", {Error("m", Range(4, 7, 4, 12))}, &kSource,
       "g.grm:4:7: error: m\n"
       "    4 |  T -> a\xC3\xA9 b ;\n"
       "      |       ^~~~\n"},
      {"a stray byte passes through and takes one cell", {Error("m", Range(10, 10, 10, 11))}, &kSource,
       "g.grm:10:10: error: m\n"
       "   10 |   V -> \xFF a ;\n"
       "      |          ^\n"},
      {"no findings", {}, &kSource, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatDiagnosticsText(c.Findings, c.Source, "g.grm", false), c.Expected) << c.Name;

  // A long list (written in two halves at once) reads as its findings one
  // after another.
  TDiagnostics many;
  std::string expected;
  // Eleven cases use kSource and have a finding, one each, so 910 rounds give 10010. The case
  // without a text is left out because one call takes a single source for the whole list.
  while (many.size() < 10000)
    for (const Case& c : cases)
      if (c.Source == &kSource) {
        many.insert(many.end(), c.Findings.begin(), c.Findings.end());
        expected += c.Expected;
      }
  EXPECT_EQ(FormatDiagnosticsText(many, &kSource, "g.grm", false), expected);
}

TEST(DiagnosticFormat, OddRangesStayInsideTheText) {
  // A byte order mark, a CRLF line break, a two-byte letter on line 2.
  const TSourceText text("\xEF\xBB\xBFS -> a ;\r\nT -> b\xC3\xA9 ;");
  // The expected excerpts leave out the byte order mark, and column 1 is the 'S' at offset 3.
  const std::string line1 = "    1 | S -> a ;\n", line2 = "    2 | T -> b\xC3\xA9 ;\n";
  struct Case {
    const char* Name;
    TRange Range;
    std::string Expected;
  } cases[] = {
      {"inside the byte order mark", {0, 1}, "g:1:1: error: m\n" + line1 + "      | ^\n"},
      {"past the end of the text", {1000, 2000}, "g:2:11: error: m\n" + line2 + "      |          ^\n"},
      {"end before begin", {8, 5}, "g:1:6: error: m\n" + line1 + "      |      ^\n"},
      {"inside a letter", {20, 21}, "g:2:8: error: m\n" + line2 + "      |       ^\n"},
      {"over the CRLF", {10, 13}, "g:1:8: error: m\n" + line1 + "      |        ^\n"},
  };
  for (const Case& c : cases) {
    const TDiagnostics findings = {Error("m", c.Range)};
    EXPECT_EQ(FormatDiagnosticsText(findings, &text, "g", false), c.Expected) << c.Name;
    EXPECT_NO_THROW(json::parse(FormatDiagnosticsJson(findings, &text, "g"))) << c.Name;
    EXPECT_NO_THROW(json::parse(FormatDiagnosticsSarif(findings, &text, "g"))) << c.Name;
  }
}

// The characters of a line as the caret line counts them: a UTF-8
// sequence (the lines below hold only well-formed ones) or a byte alone.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The first byte gives the length: 0xC3 starts two bytes, 0xE2 three, 0xF0 four. 0xFF and a
    // continuation byte on its own count as one.
    const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

TEST(DiagnosticFormat, LongLinesShowAWindowAroundTheMarks) {
  // A long line shows 160 characters: those around its marks, "..." where
  // text was left out.
  {
    const std::string line = std::string(200, 'x') + "TOKEN" + std::string(195, 'y');
    const TSourceText text("S -> a ;\n" + line + "\n");
    const std::uint32_t at = text.Offset(2, 201);
    // The window has 160 characters and the mark five, which leaves 77 before it, (160 - 5) / 2,
    // and 78 after it. The caret is indented by three more for the leading "...".
    const std::string expected = "g:2:201: error: m\n"
                                 "    2 | ..." + line.substr(200 - 77, 160) + "...\n"
                                 "      |    " + std::string(77, ' ') + "^~~~~\n";
    EXPECT_EQ(FormatDiagnosticsText({Error("m", {at, at + 5})}, &text, "g", false), expected);
  }

  // Lines of tabs, letters of two, three and four bytes and a stray byte,
  // marked at their start, middle and end and past it, over one character,
  // a few and more than the window: the caret stands under the first
  // character of the range, in the finding and in its note, and the
  // excerpt stays within the window.
  const std::string piece = "ab\tc\xC3\xA9" "d\xE2\x82\xAC" "e\xF0\x9D\x84\x9E" "f\xFF" "gh ";  // 14 characters, 20 bytes
  // A hundred pieces of 20 bytes without the last blank are 1999 bytes: column 1997 begins the
  // last three, and 2000 is just past the end. Column 1005 is the fifth byte of a piece, where its
  // two-byte letter starts, and 1012 the twelfth, where its four-byte letter starts. The line of
  // 14 pieces has 195 characters and is still expected whole, though a cut line shows 160.
  struct Case {
    const char* Name;
    int Pieces;      // the line
    int Column;      // the first byte marked, 1-based
    int Length;      // the bytes marked
    bool Whole;      // the line is shown whole
  } cases[] = {
      {"short line of many bytes", 14, 100, 4, true},
      {"at the start", 100, 1, 1, false},
      {"in the middle, at a letter of two bytes", 100, 1005, 3, false},
      {"over more than the window, from a letter of four bytes", 100, 1012, 900, false},
      {"at the end", 100, 1997, 3, false},
      {"past the end", 100, 2000, 0, false},
  };
  for (const Case& c : cases) {
    std::string line;
    for (int i = 0; i < c.Pieces; ++i) line += piece;
    line.pop_back();  // no blank at the end
    const TSourceText text("S -> a ;\n" + line + "\n");
    const std::uint32_t begin = text.Offset(2, c.Column);
    TDiagnostic finding = Error("m", {begin, begin + static_cast<std::uint32_t>(c.Length)});
    // The note has the range of the finding, so the report holds two excerpts of three lines each,
    // and the loop below puts both through the same checks.
    finding.AddNote({finding.Range, "n"});
    std::istringstream report(FormatDiagnosticsText({finding}, &text, "g", false));
    std::string header, shown, marks;
    for (int excerpt = 0; excerpt < 2; ++excerpt) {
      ASSERT_TRUE(std::getline(report, header) && std::getline(report, shown) && std::getline(report, marks)) << c.Name;
      ASSERT_EQ(shown.substr(0, 8), "    2 | ") << c.Name;
      const std::vector<std::string> cells = Characters(shown.substr(8));
      const std::size_t caret = marks.find('^');
      ASSERT_NE(caret, std::string::npos) << c.Name;
      ASSERT_GE(caret, 8u) << c.Name;
      // The character under the caret, tabs shown as blanks.
      std::string first = c.Column <= static_cast<int>(line.size())
                              ? Characters(line.substr(static_cast<std::size_t>(c.Column) - 1))[0]
                              : "";
      if (first == "\t") first = " ";
      // Past the end of the line both sides are empty: no cell lies under the caret, and no
      // character was taken from the line.
      EXPECT_EQ(caret - 8 < cells.size() ? cells[caret - 8] : "", first) << c.Name;
      if (c.Whole) {
        std::string whole = line;
        std::replace(whole.begin(), whole.end(), '\t', ' ');
        EXPECT_EQ(shown.substr(8), whole) << c.Name;
      } else {
        // The 160 characters and a "..." on either side make 166; the marks line adds the margin
        // of eight.
        EXPECT_LE(cells.size(), 166u) << c.Name;
        EXPECT_LE(marks.size(), 8 + 166u) << c.Name;
        EXPECT_TRUE(shown.substr(8, 3) == "..." || c.Column == 1) << c.Name;
      }
    }
  }
}

TEST(DiagnosticFormat, TextInColour) {
  // Terminal escape sequences: the part ending in "m" sets the style, with 35, 36, 32 and 31 for
  // the colours, and "K" clears to the end of the line. Each coloured run closes with end, so the
  // source lines stay in the terminal's own colour.
  const std::string bold = "\033[01m\033[K", magenta = "\033[01;35m\033[K", cyan = "\033[01;36m\033[K",
                    green = "\033[01;32m\033[K", red = "\033[01;31m\033[K", end = "\033[m\033[K";
  EXPECT_EQ(FormatDiagnosticsText({LoopWarning(), Unplaced("m")}, &kSource, "g.grm", true),
            bold + "g.grm:3:8:" + end + " " + magenta + "warning: " + end +
                "the loop can also take 'a', which follows it [" + magenta + "-Wfirst-follow" + end + "]\n" +
                "    3 |   S -> ( a )* a ;\n"
                "      |        " + green + "^~~~~~" + end + "\n" +
                bold + "g.grm:3:15:" + end + " " + cyan + "note: " + end + "'a' follows the loop here\n" +
                "    3 |   S -> ( a )* a ;\n"
                "      |               " + green + "^" + end + "\n" +
                bold + "g.grm:3:8:" + end + " " + cyan + "note: " + end + "an input that reaches the conflict: a a\n" +
                bold + "g.grm:" + end + " " + red + "error: " + end + "m\n");
}

TEST(DiagnosticFormat, GccJson) {
  const std::string text =
      FormatDiagnosticsJson({LoopWarning(), Error("m", Range(3, 18, 3, 18)), Unplaced("n")}, &kSource, "g.grm");
  ASSERT_EQ(text.find('\n'), text.size() - 1) << "one line";
  const json all = json::parse(text);
  ASSERT_TRUE(all.is_array());
  ASSERT_EQ(all.size(), 3u);

  const json& warning = all[0];
  EXPECT_EQ(warning["kind"], "warning");
  EXPECT_EQ(warning["message"], "the loop can also take 'a', which follows it");
  EXPECT_EQ(warning["option"], "-Wfirst-follow");
  // "finish" names the last byte of the range itself: the range ends before column 14, so it gives
  // 13.
  EXPECT_EQ(warning["locations"], json::parse(R"([{"caret": {"file": "g.grm", "line": 3, "column": 8},
                                                  "finish": {"file": "g.grm", "line": 3, "column": 13}}])"));
  EXPECT_EQ(warning["children"], json::parse(R"([{"kind": "note", "message": "'a' follows the loop here",
      "locations": [{"caret": {"file": "g.grm", "line": 3, "column": 15},
                     "finish": {"file": "g.grm", "line": 3, "column": 15}}]}])"));
  EXPECT_EQ(warning["example"], json::parse(R"(["a", "a"])"));

  const json& point = all[1];
  EXPECT_FALSE(point.contains("option"));
  EXPECT_FALSE(point.contains("example"));
  // An empty range has no last byte, so it has a caret but no "finish".
  EXPECT_EQ(point["locations"], json::parse(R"([{"caret": {"file": "g.grm", "line": 3, "column": 18}}])"));
  EXPECT_EQ(point["children"], json::array());

  EXPECT_EQ(all[2]["locations"], json::array());
  EXPECT_EQ(FormatDiagnosticsJson({}, &kSource, "g.grm"), "[]\n");
}

TEST(DiagnosticFormat, JsonReplacesBytesThatAreNotUtf8) {
  // Text that is not UTF-8 is not valid JSON, and json::parse rejects it. Bad bytes therefore
  // stand in the message, the example and the file name, and the message is checked for U+FFFD, EF
  // BF BD in UTF-8, in place of the stray 0xFF.
  TDiagnostic d = Unplaced("bad \xFF byte");
  d.SetExample({"'\xC3'"});
  for (const std::string& text :
       {FormatDiagnosticsJson({d}, nullptr, "g\xFE.grm"), FormatDiagnosticsSarif({d}, nullptr, "g\xFE.grm")}) {
    const json parsed = json::parse(text);
    EXPECT_NE(parsed.dump().find("bad \xEF\xBF\xBD byte"), std::string::npos) << text;
  }
}

// The reports are written as text, not through the JSON library: they must
// be its compact dump byte for byte (the golden reports and the Windows
// build are compared as bytes), for every kind of string.
TEST(DiagnosticFormat, JsonIsTheLibrarysCompactDump) {
  // The length 12 is needed for the string with a NUL, which would otherwise end at that byte. ED
  // A0 80 follows the pattern of a three-byte letter but encodes a surrogate, which UTF-8 does not
  // allow.
  const std::string odd[] = {"plain", "quote \" backslash \\ slash /", "\b\f\n\r\t", std::string("nul \0 unit \x1F", 12),
                             "del \x7F", "letters \xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", "bad \xFF\xC3 bytes \xED\xA0\x80",
                             ""};
  TDiagnostics findings;
  for (const std::string& text : odd) {
    TDiagnostic d = Finding(TSeverity::Warning, "first-first", text, Range(4, 1, 4, 12));
    d.AddNote({Range(10, 8, 10, 9), text});
    d.SetExample({text, "b"});
    findings.push_back(std::move(d));
  }
  findings.push_back(Unplaced("m"));
  // Each report is parsed and dumped again, and the dump with a line break added must equal it.
  // ordered_json keeps the keys in the order they were written, where plain json would sort them.
  // The second file name brings quotes and a bad byte into the paths.
  for (const std::string& file : {std::string("g.grm"), std::string("dir/\"g\"\xFE.grm")})
    for (const std::string& report :
         {FormatDiagnosticsJson(findings, &kSource, file), FormatDiagnosticsSarif(findings, &kSource, file)})
      EXPECT_EQ(report, nlohmann::ordered_json::parse(report).dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
}

// SARIF counts columns in code points; on a long line they are counted
// from steps along it, which must give what counting from its start gives.
TEST(DiagnosticFormat, SarifColumnsOnALongLine) {
  std::string line;
  // Three steps make 13 bytes and 7 characters, and 700 steps make 3035 bytes, enough for the
  // furthest offset, 2200. Since 13 divides neither 1024 nor 2048, the offsets near them fall at
  // different places within the pattern.
  for (int i = 0; i < 700; ++i) line += i % 3 == 0 ? "a\xE2\x82\xAC\xC3\xA9" : i % 3 == 1 ? "\xF0\x9D\x84\x9E\xFF" : "bc";
  const TSourceText text("S -> a ;\n" + line + "\nT -> a ;\n");
  for (const std::size_t byte : {0u, 1u, 1023u, 1024u, 1025u, 1026u, 2047u, 2048u, 2049u, 2050u, 2051u, 2200u}) {
    ASSERT_LE(byte, line.size());
    const std::uint32_t at = text.Offset(2, 1) + static_cast<std::uint32_t>(byte);
    const json log = json::parse(FormatDiagnosticsSarif({Error("m", {at, at})}, &text, "g"));
    const json& region = log["runs"][0]["results"][0]["locations"][0]["physicalLocation"]["region"];
    // Counted from the start: the characters that begin before the byte.
    std::size_t before = 0, i = 0;
    // An offset inside a letter counts that letter as passed. Offset 1014 starts a new round after
    // 78 of them, 546 characters; four more begin before 1023 and the same four before 1024, so
    // both expect column 551.
    for (const std::string& c : Characters(line)) {
      if (i >= byte) break;
      i += c.size();
      ++before;
    }
    EXPECT_EQ(region["startColumn"], before + 1) << byte;
  }
}

TEST(DiagnosticFormat, Sarif) {
  TDiagnostic duplicate = Finding(TSeverity::Warning, "duplicate", "token 'a' is declared twice", Range(1, 14, 1, 15));
  TDiagnostic second = LoopWarning();
  second.AddNote({Range(5, 3, 7, 1), "and here"});
  const json log = json::parse(FormatDiagnosticsSarif(
      {LoopWarning(), duplicate, second, Error("m", Range(4, 11, 4, 12)), Error("p", Range(3, 18, 3, 18)),
       Unplaced("Cannot create file.")},
      &kSource, "./dir/my g.grm"));

  EXPECT_EQ(log["version"], "2.1.0");
  EXPECT_EQ(log["$schema"], "https://json.schemastore.org/sarif-2.1.0.json");
  ASSERT_EQ(log["runs"].size(), 1u);
  const json& run = log["runs"][0];
  EXPECT_EQ(run["tool"]["driver"]["name"], "korvanec");
  EXPECT_EQ(run["tool"]["driver"]["version"], "1.0");
  const json& rules = run["tool"]["driver"]["rules"];
  ASSERT_EQ(rules.size(), 2u) << "one rule per option, in the order of first use";
  EXPECT_EQ(rules[0]["id"], "first-follow");
  EXPECT_EQ(rules[1]["id"], "duplicate");
  for (const json& rule : rules)
    for (const char* text : {"shortDescription", "fullDescription", "help"})
      EXPECT_FALSE(rule[text]["text"].get<std::string>().empty()) << text;

  const json& results = run["results"];
  ASSERT_EQ(results.size(), 6u);
  const json& loop = results[0];
  EXPECT_EQ(loop["ruleId"], "first-follow");
  EXPECT_EQ(loop["ruleIndex"], 0);
  EXPECT_EQ(loop["level"], "warning");
  EXPECT_EQ(loop["message"]["text"], "the loop can also take 'a', which follows it");
  // Here the end column is the first one past the range, 14, where the GCC shape gives 13. The
  // path loses its "./", and its blank becomes %20.
  EXPECT_EQ(loop["locations"], json::parse(R"([{"physicalLocation": {"artifactLocation": {"uri": "dir/my%20g.grm"},
      "region": {"startLine": 3, "startColumn": 8, "endLine": 3, "endColumn": 14}}}])"));
  EXPECT_EQ(loop["relatedLocations"], json::parse(R"([{"id": 1,
      "physicalLocation": {"artifactLocation": {"uri": "dir/my%20g.grm"},
                           "region": {"startLine": 3, "startColumn": 15, "endLine": 3, "endColumn": 16}},
      "message": {"text": "'a' follows the loop here"}}])"));
  EXPECT_EQ(loop["properties"]["example"], json::parse(R"(["a", "a"])"));

  EXPECT_EQ(results[1]["ruleIndex"], 1);
  EXPECT_EQ(results[2]["ruleIndex"], 0);
  EXPECT_EQ(results[2]["relatedLocations"][1]["id"], 2);
  EXPECT_EQ(results[2]["relatedLocations"][1]["physicalLocation"]["region"],
            json::parse(R"({"startLine": 5, "startColumn": 3, "endLine": 6, "endColumn": 10})"))
      << "the range's last byte is the line break after column 8 of line 6";

  // An error without an option has no rule to refer to, and keys with nothing to hold are left out
  // rather than written empty.
  const json& letter = results[3];
  EXPECT_FALSE(letter.contains("ruleId"));
  EXPECT_FALSE(letter.contains("relatedLocations"));
  EXPECT_FALSE(letter.contains("properties"));
  EXPECT_EQ(letter["level"], "error");
  EXPECT_EQ(letter["locations"][0]["physicalLocation"]["region"],
            json::parse(R"({"startLine": 4, "startColumn": 10, "endLine": 4, "endColumn": 11})"))
      << "columns count code points: the two-byte letter before 'b' is one";
  EXPECT_EQ(results[4]["locations"][0]["physicalLocation"]["region"],
            json::parse(R"({"startLine": 3, "startColumn": 18, "endLine": 3, "endColumn": 18})"));
  // Without a range the location still names the file but has no region.
  EXPECT_EQ(results[5]["locations"], json::parse(R"([{"physicalLocation":
      {"artifactLocation": {"uri": "dir/my%20g.grm"}}}])"));

  // A run with nothing to report still carries both lists, empty, and needs no source text.
  const json empty = json::parse(FormatDiagnosticsSarif({}, nullptr, "g.grm"));
  EXPECT_EQ(empty["runs"][0]["results"], json::array());
  EXPECT_EQ(empty["runs"][0]["tool"]["driver"]["rules"], json::array());
}

TEST(DiagnosticFormat, SarifArtifactUri) {
  const std::pair<std::string, std::string> cases[] = {
      {"g.grm", "g.grm"},
      {"./dir/g g.grm", "dir/g%20g.grm"},
      {".//./g.grm", "g.grm"},
      {"../up/g.grm", "../up/g.grm"},
      {"/tmp/a b/g.grm", "file:///tmp/a%20b/g.grm"},
      {"//tmp/g.grm", "file:///tmp/g.grm"},
      {"d\xC3\xA9/g#1?.grm", "d%C3%A9/g%231%3F.grm"},
      {"c:g.grm", "c%3Ag.grm"},
      {"a\\b%.grm", "a%5Cb%25.grm"},
  };
  for (const auto& [path, uri] : cases) EXPECT_EQ(SarifArtifactUri(path), uri) << path;
}

}  // namespace
