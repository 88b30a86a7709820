// The manual that findings link to: finding it, naming it, and that every
// link a SARIF log can hold, and every link of the manual to itself, leads to
// a place in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "DiagnosticFormat.h"
#include "Manual.h"
#include "ManualAnchors.h"
#include "TempDir.h"

namespace {

using nlohmann::json;

TEST(Manual, UriOfWhatTheUserNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://example.org/korvane/readme.htm", "https://example.org/korvane/readme.htm"},
      {"https://example.org/readme.htm#w-duplicate", "https://example.org/readme.htm"},
      {"file:///usr/lib/korvane/readme.htm", "file:///usr/lib/korvane/readme.htm"},
      {"/opt/my korvane/readme.htm", "file:///opt/my%20korvane/readme.htm"},
      {"/a:b/readme.htm", "file:///a%3Ab/readme.htm"},
      {"readme.htm", ""},
      {"doc/readme.htm", ""},
      {":readme.htm", ""},
      {"", ""},
  };
  for (const auto& [given, uri] : cases) EXPECT_EQ(ManualUri(given), uri) << given;
}

TEST(Manual, LinkToAWarningsPart) {
  EXPECT_EQ(ManualLink("file:///m/readme.htm", "first-follow"), "file:///m/readme.htm#w-first-follow");
  EXPECT_EQ(ManualLink("", "first-follow"), "");
  EXPECT_EQ(ManualLink("file:///m/readme.htm", ""), "");
}

// The first folder that holds a readme.htm: the program's before the source tree's.
TEST(Manual, FoundInTheFirstFolderThatHasIt) {
  TempDir dir;
  for (const char* folder : {"empty", "program", "source"}) std::filesystem::create_directory(dir.File(folder));
  dir.Write("program/readme.htm", "<html></html>");
  dir.Write("source/readme.htm", "<html></html>");
  std::filesystem::create_directories(dir.File("folder/readme.htm"));  // a folder of that name is no manual
  const auto uri = [&](const std::string& file) {
    return ManualUri(std::filesystem::path(dir.File(file)).lexically_normal().string());
  };
  const std::string program = uri("program/readme.htm");
  EXPECT_EQ(FindManual({"", dir.File("empty"), dir.File("folder"), dir.File("program"), dir.File("source")}), program);
  EXPECT_EQ(FindManual({dir.File("empty"), dir.File("source")}), uri("source/readme.htm"));
  EXPECT_EQ(FindManual({dir.File("empty"), dir.File("missing")}), "");
  EXPECT_EQ(FindManual({}), "");
}

TEST(Manual, ProgramFolderHoldsThisProgram) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "korvane_unit_tests")) << folder;
}

// A SARIF log with every warning and an error: each rule's helpUri is a
// place in the manual, and only the warnings have one.
TEST(Manual, EverySarifLinkLeadsToAPlaceInTheManual) {
  const std::string manual = ManualUri(KORVANE_MANUAL);
  ASSERT_FALSE(manual.empty());
  const std::set<std::string> anchors = ManualAnchors(KORVANE_MANUAL);
  TDiagnostics findings;
  for (std::string_view option : WarningNames) {
    TDiagnostic& d = findings.emplace_back();
    d.Severity = TSeverity::Warning;
    d.Warning = WarningByName(option);
    d.SetMessage("m");
  }
  findings.emplace_back().SetMessage("an error");
  const json log = json::parse(FormatDiagnosticsSarif(findings, nullptr, "g.grm", manual));
  const json& rules = log["runs"][0]["tool"]["driver"]["rules"];
  ASSERT_EQ(rules.size(), WarningNames.size());
  for (const json& rule : rules) {
    const std::string link = rule.value("helpUri", "");
    EXPECT_EQ(link, manual + "#w-" + rule["id"].get<std::string>());
    EXPECT_TRUE(anchors.count(Fragment(link))) << link << " leads nowhere in " << KORVANE_MANUAL;
  }
  for (const json& result : log["runs"][0]["results"]) EXPECT_FALSE(result.contains("helpUri"));

  // Without a manual, no links.
  const json bare = json::parse(FormatDiagnosticsSarif(findings, nullptr, "g.grm"));
  for (const json& rule : bare["runs"][0]["tool"]["driver"]["rules"]) EXPECT_FALSE(rule.contains("helpUri")) << rule.dump();
}

// Every link of the manual to a place in itself ("#name") leads to one: links
// point at sections and warnings by name, and renaming one breaks them.
TEST(Manual, EveryLinkWithinItLeadsToAPlaceInIt) {
  std::ifstream in(KORVANE_MANUAL, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string html = text.str();
  const std::set<std::string> anchors = ManualAnchors(KORVANE_MANUAL);
  static const std::regex Link(R"re(\shref\s*=\s*["']#([^"']*)["'])re");
  std::size_t links = 0;
  for (std::sregex_iterator it(html.begin(), html.end(), Link), end; it != end; ++it, ++links)
    EXPECT_TRUE(anchors.count((*it)[1])) << "#" << (*it)[1] << " leads nowhere in " << KORVANE_MANUAL;
  EXPECT_GT(links, 0u);
}

}  // namespace
