// The parser plan against the parser source written from it: on every
// grammar of the repository and on many random ones, the case labels, the
// scans, the matches and the node variables of each generated function are
// those the plan holds, read back from the text without Free Pascal. And
// every case label that the text lists a token twice in carries the warning
// that Free Pascal will refuse it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "Compilation.h"
#include "Stack.h"

namespace fs = std::filesystem;

namespace {

// The statements of the generated functions that the plan decides, one per
// line, in the order of the text: "label a, b", "match a", "scan", "call 2 P",
// "else a, b".
std::vector<std::string> StatementsOfText(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  bool inFunction = false;
  std::string before;  // the line before the one before: the writer's rule over each function
  std::string last;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("function TParser.", 0) == 0 && before.rfind("// -----", 0) == 0) inFunction = true;
    before = last;
    last = line;
    if (!inFunction) continue;
    if (line == "end;") inFunction = false;
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    std::string s = line.substr(start);
    auto between = [&](std::string_view open, std::string_view close) {
      return s.substr(open.size(), s.size() - open.size() - close.size());
    };
    if (s == "scan.Scan;") {
      out.emplace_back("scan");
    } else if (s.rfind("scan.MatchScan(", 0) == 0) {
      out.push_back("match " + between("scan.MatchScan(", ");"));
    } else if (s.rfind("scan.Match(", 0) == 0) {
      out.push_back("else " + between("scan.Match(", ");"));
    } else if (s.rfind("node", 0) == 0 && s.find(" := ") != std::string::npos && s.find("();") != std::string::npos) {
      const std::size_t assign = s.find(" := ");
      out.push_back("call " + s.substr(4, assign - 4) + " " + s.substr(assign + 4, s.size() - assign - 7));
    } else if (s.back() == ':' && s != "case scan.Token of") {
      out.push_back("label " + s.substr(0, s.size() - 1));
    }
  }
  return out;
}

std::string LabelText(const TParserPlan& plan, std::int32_t sequence) {
  std::string s;
  for (std::int32_t t : plan.Label(sequence)) {
    if (!s.empty()) s += ", ";
    s += plan.NameOf(t);
  }
  return s;
}

// The same statements from the plan, by a walk of its own over the model.
std::vector<std::string> StatementsOfPlan(const TParserPlan& plan) {
  const TGrammar& g = plan.Grammar;
  std::vector<std::string> out;
  struct TWalk {
    const TParserPlan& Plan;
    const TGrammar& G;
    std::vector<std::string>& Out;
    void Sequence(std::int32_t si) {
      const TSequence& s = G.Sequences[static_cast<std::size_t>(si)];
      for (std::int32_t i = 0; i < s.ElementCount; ++i) {
        const std::int32_t index = s.FirstElement + i;
        const TElement& e = G.Elements[static_cast<std::size_t>(index)];
        if (e.IsGroup()) {
          Group(e.Group);
        } else if (e.IsToken()) {
          Out.push_back(Plan.ScansOnly(index) ? std::string("scan") : "match " + std::string(Plan.NameOf(e.Token)));
        } else {
          Out.push_back("call " + std::to_string(Plan.NodeVariable(index)) + " " + std::string(G.TextOf(e)));
        }
      }
    }
    void Group(std::int32_t gi) {
      const TGroup& group = G.Groups[static_cast<std::size_t>(gi)];
      if (Plan.ElseOf(gi) == TParserPlan::TElse::InPlace) {
        Sequence(group.FirstAlternative);
        return;
      }
      for (std::int32_t a = 0; a < group.AlternativeCount; ++a) {
        Out.push_back("label " + LabelText(Plan, group.FirstAlternative + a));
        Sequence(group.FirstAlternative + a);
      }
      if (Plan.ElseOf(gi) == TParserPlan::TElse::Match) Out.push_back("else " + LabelText(Plan, group.FirstAlternative));
    }
  } walk{plan, g, out};
  for (const TProductionDef& p : g.Productions)
    if (!p.HandWritten) walk.Sequence(p.Body);
  return out;
}

struct TChecked {
  bool Compiled = false;
  std::int32_t DuplicateLabels = 0;
};

// Compiles the grammar; when it compiles, compares text and plan, and
// checks that every label with a duplicate carries its warning.
TChecked CheckGrammar(const std::string& grammar, const std::string& name) {
  TChecked result;
  RunWithLargeStack([&] {
    TCompileOptions options;
    options.NodesPerLeaf = 64;
    auto c = AnalyseText(grammar, options);
    for (const TDiagnostic& d : c->Diagnostics)
      if (d.Severity == TSeverity::Error) return;
    ASSERT_TRUE(c->Plan && c->Plan->Complete()) << name;
    result.Compiled = true;
    const TParserPlan& plan = *c->Plan;
    const std::vector<std::string> text = StatementsOfText(c->Emitter->Text());
    EXPECT_EQ(text, StatementsOfPlan(plan)) << name << "\n" << grammar;
    for (std::size_t si = 0; si < c->Grammar->Sequences.size(); ++si) {
      const TSequence& s = c->Grammar->Sequences[si];
      if (s.Group < 0 || !plan.WritesCase(s.Group) || plan.LabelDuplicates(static_cast<std::int32_t>(si)).empty())
        continue;
      ++result.DuplicateLabels;
      const bool reported = std::any_of(c->Diagnostics.begin(), c->Diagnostics.end(), [&](const TDiagnostic& d) {
        return d.Option() == "first-first" && d.Range.Begin == s.Range.Begin && d.Range.End == s.Range.End &&
               d.Message().find("Free Pascal") != std::string::npos;
      });
      EXPECT_TRUE(reported) << name << ": a duplicate case label without its warning\n" << grammar;
    }
  });
  return result;
}

TEST(Plan, WrittenTextIsThePlanOnEveryGrammarOfTheRepository) {
  std::int32_t compiled = 0;
  for (const fs::path& dir : {fs::path(KORVANE_GOLDEN_DIR), fs::path(KORVANE_GOLDEN_DIR) / ".." / ".." / ".." / "example",
                              fs::path(KORVANE_DIAGNOSTICS_DIR)}) {
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (entry.path().extension() != ".grm") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      compiled += CheckGrammar(text.str(), entry.path().string()).Compiled ? 1 : 0;
    }
  }
  EXPECT_GT(compiled, 10);
}

// Small grammars of nested groups over four tokens, some calls, and now and
// then a later declaration of an earlier token's name, used by its literal.
std::string Name(int production) { return std::string("P") + static_cast<char>('a' + production); }

std::string RandomGrammar(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const int productions = 1 + pick(3);
  const bool reused = pick(4) == 0;
  std::string g = "tokens a 'a' b 'b' c 'c' d 'd'";
  if (reused) g += " a 'x'";
  g += "\ngrammar\n";
  std::function<std::string(int, int)> sequence = [&](int depth, int p) {
    std::string s;
    const int n = 1 + pick(3);
    for (int i = 0; i < n; ++i) {
      const int kind = pick(depth < 3 ? 10 : 6);
      if (kind < 4) {
        s += std::string(1, static_cast<char>('a' + pick(4))) + " ";
      } else if (kind == 4) {
        s += reused && pick(2) == 0 ? "'x' " : "'" + std::string(1, static_cast<char>('a' + pick(4))) + "' ";
      } else if (kind == 5) {
        s += p + 1 < productions ? Name(p + 1 + pick(productions - p - 1)) + " " : "d ";
      } else {
        s += "( ";
        const int alternatives = 1 + pick(3);
        for (int a = 0; a < alternatives; ++a) s += (a > 0 ? "| " : "") + sequence(depth + 1, p);
        static const char* const Modifiers[] = {") ", ")? ", ")* ", ")+ "};
        s += Modifiers[pick(4)];
      }
    }
    return s;
  };
  for (int p = 0; p < productions; ++p) g += "  " + Name(p) + " -> " + sequence(0, p) + ";\n";
  return g;
}

TEST(Plan, WrittenTextIsThePlanOnRandomGrammars) {
  // KORVANE_PLAN_GRAMMARS sets the number for a long run by hand.
  const char* count = std::getenv("KORVANE_PLAN_GRAMMARS");
  const int grammars = count != nullptr ? std::atoi(count) : 2000;
  std::mt19937 rng(20261217);
  std::int32_t compiled = 0, duplicates = 0;
  for (int i = 0; i < grammars && !HasFailure(); ++i) {
    const TChecked checked = CheckGrammar(RandomGrammar(rng), "random grammar " + std::to_string(i));
    compiled += checked.Compiled ? 1 : 0;
    duplicates += checked.DuplicateLabels;
  }
  std::cout << grammars << " grammars, " << compiled << " compile, " << duplicates
            << " case labels with a token listed twice, each reported\n";
  EXPECT_GT(compiled, grammars / 2);
  EXPECT_GT(duplicates, 0);
}

// The examples that went unreported: a duplicate from within one part of a
// label, and two declarations of one name, which the generated code makes
// one token.
TEST(Plan, DuplicatesTheAnalysisOnceMissed) {
  auto c = AnalyseText("tokens a 'a' b 'b' c 'c'\ngrammar\n  S -> ( ( ( a )? a ) b | c ) ;\n");
  const TParserPlan& plan = *c->Plan;
  ASSERT_TRUE(plan.Complete());
  EXPECT_EQ(LabelText(plan, c->Grammar->Groups[0].FirstAlternative), "a, a");
  ASSERT_FALSE(c->Diagnostics.empty());
  EXPECT_EQ(c->Diagnostics[0].Option(), "first-first");
  EXPECT_NE(c->Diagnostics[0].Message().find("lists 'a' twice"), std::string::npos) << c->Diagnostics[0].Message();

  auto reused = AnalyseText("tokens Kc ':=' Pa 'p' Kc 'xl'\ngrammar\n  S -> ( Kc Pa )* 'xl' ;\n");
  const TParserPlan& p = *reused->Plan;
  EXPECT_EQ(p.CodeOf(2), 0);
  bool loopWarned = false;
  for (const TDiagnostic& d : reused->Diagnostics) loopWarned |= d.Option() == "first-follow";
  EXPECT_TRUE(loopWarned) << "the loop takes the 'xl' that follows it";
}

}  // namespace
