// korvane_fixed_sentences HARNESS OUTDIR COUNT [SEED]: finds COUNT random
// grammars (RandomGrammar.h) with a conflict or an error whose quick fix
// leaves a grammar without either, one for each kind of fix, and writes for
// each, N from 1:
//   OUTDIR/fixedN.grm     the fixed grammar with the code sections of
//                         HARNESS (tests/e2e/conflicts/harness.grm.in) put in;
//   OUTDIR/fixedN.inputs  lines "accept INPUT" and "reject INPUT": every
//                         sentence of the grammar before the fix up to a
//                         length, the warning's example when it is one, and
//                         the sequences up to a shorter length that are none;
//   OUTDIR/fixedN.about   the grammar before, the warning and the fix.
// fixed-sentences.sh builds each parser with Free Pascal and runs the inputs.
// Prints how many it wrote; exit status 0 also when it found none (the
// fixes are not there to make).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "Compilation.h"
#include "Korvane.h"
#include "RandomGrammar.h"
#include "Recogniser.h"

namespace {

using namespace Recogniser;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Conflict(const TDiagnostic& d) {
  return d.Severity == TSeverity::Error ||
         (d.Warning && (*d.Warning == TWarning::FirstFirst || *d.Warning == TWarning::FirstFollow ||
                        *d.Warning == TWarning::EmptyLoop || *d.Warning == TWarning::MissingLabel ||
                        *d.Warning == TWarning::Nonterminating || *d.Warning == TWarning::PascalName ||
                        *d.Warning == TWarning::Duplicate));
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// The grammar with the harness' code sections, its names put in.
std::string WithHarness(const std::string& text, const TGrammar& g, std::string harness) {
  std::string tokens, names, literals, nodes;
  for (const TTokenDef& t : g.Tokens) {
    tokens += (tokens.empty() ? "" : ", ") + std::string(t.Name);
    names += (names.empty() ? "'" : ", '") + std::string(t.Name) + "'";
    literals += (literals.empty() ? "'" : ", '") + std::string(t.Literal) + "'";
  }
  std::set<std::string> seen;
  for (const TProductionDef& p : g.Productions)
    if (seen.insert(std::string(p.Name)).second) nodes += "  T" + std::string(p.Name) + "Node = class(TNode);\n";
  harness = Replace(harness, "@TOKENS@", tokens);
  harness = Replace(harness, "@NAMES@", names);
  harness = Replace(harness, "@LITERALS@", literals);
  harness = Replace(harness, "@NODES@", nodes);
  harness = Replace(harness, "@START@", std::string(g.Productions[0].Name));
  return text + "\n" + harness;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::cerr << "usage: korvane_fixed_sentences HARNESS OUTDIR COUNT [SEED]\n";
    return 2;
  }
  const std::string harness = ReadAll(argv[1]), out = argv[2];
  const int count = std::atoi(argv[3]);
  std::filesystem::create_directories(out);
  TRandomGrammar random(argc == 5 ? static_cast<std::uint32_t>(std::atoi(argv[4])) : 5u);
  int written = 0, tried = 0;
  std::set<std::string> titles;
  for (; tried < 6000 && written < count; ++tried) {
    // The harness reads the end of the input as the token EOI.
    std::string text = random.Make(false);
    const std::size_t grammar = text.find("grammar");
    text.insert(grammar, "  EOI 'end of input'\n");
    std::unique_ptr<TCompilation> before;
    RunWithLargeStack([&] { before = AnalyseText(text); });
    if (!before->Grammar) continue;
    const TGrammar& gb = *before->Grammar;
    const std::vector<std::string> alphabet = TokenNames(gb);
    const TCfg cb = CfgOf(gb, alphabet);
    if (!cb.Unknown.empty()) continue;
    bool done = false;
    for (const TDiagnostic& d : before->Diagnostics) {
      if (done || !Conflict(d) || d.Example().empty()) continue;
      for (const TFix& fix : FixesFor(*before, d)) {
        // One fix of each kind is enough; a comment that allows the
        // finding makes no parser that accepts more.
        const std::string kind = fix.Title.substr(0, fix.Title.find_first_of("':"));
        if (fix.Title.rfind("Allow", 0) == 0 || titles.count(kind)) continue;
        std::string after = text;
        for (auto it = fix.Edits.rbegin(); it != fix.Edits.rend(); ++it)
          after.replace(it->Range.Begin, it->Range.End - it->Range.Begin, it->Text);
        std::unique_ptr<TCompilation> fixed;
        RunWithLargeStack([&] { fixed = AnalyseText(after); });
        if (!fixed->Grammar || std::any_of(fixed->Diagnostics.begin(), fixed->Diagnostics.end(), Conflict)) continue;
        const TCfg ca = CfgOf(*fixed->Grammar, alphabet);
        if (!ca.Unknown.empty()) continue;
        // EOI stands for the end of the input: no sentence holds it.
        const std::vector<TSentence> sentences = Sentences(cb, 6);
        std::set<TSentence> in(sentences.begin(), sentences.end());
        ++written;
        const std::string stem = out + "/fixed" + std::to_string(written);
        std::ofstream(stem + ".grm", std::ios::binary) << WithHarness(after, *fixed->Grammar, harness);
        std::ofstream inputs(stem + ".inputs", std::ios::binary);
        std::string example;
        for (const std::string& word : d.Example()) example += (example.empty() ? "" : " ") + word;
        std::vector<TSymbol> exampleSymbols;
        for (const std::string& word : d.Example())
          for (std::size_t t = 0; t < gb.Tokens.size(); ++t)
            if (word == gb.Tokens[t].Name || word == "'" + std::string(gb.Tokens[t].Literal) + "'")
              exampleSymbols.push_back(static_cast<TSymbol>(
                  std::find(alphabet.begin(), alphabet.end(), std::string(gb.Tokens[t].Name)) - alphabet.begin()));
        if (exampleSymbols.size() == d.Example().size() && exampleSymbols.size() <= 15 &&
            TEarley(cb).Recognises(exampleSymbols))
          inputs << "accept " << example << "\n";
        for (TSentence s : sentences) inputs << "accept " << (LengthOf(s) == 0 ? "" : Spell(alphabet, s)) << "\n";
        // Every sequence up to 4 tokens (EOI, the last token, left out) that is no sentence.
        const TSymbol symbols = static_cast<TSymbol>(alphabet.size()) - 1;
        std::vector<std::vector<TSymbol>> all{{}};
        for (std::size_t from = 0; from < all.size(); ++from) {
          if (all[from].size() == 4) continue;
          for (TSymbol t = 0; t < symbols; ++t) {
            all.push_back(all[from]);
            all.back().push_back(t);
          }
        }
        for (const std::vector<TSymbol>& seq : all)
          if (!in.count(SentenceOf(seq))) inputs << "reject " << (seq.empty() ? "" : Spell(alphabet, SentenceOf(seq))) << "\n";
        std::ofstream(stem + ".about", std::ios::binary)
            << "fix: " << fix.Title << "\nof: " << d.Message() << "\nexample: " << example << "\n--- before:\n"
            << text << "--- after:\n" << after;
        titles.insert(kind);
        done = true;
        break;
      }
    }
  }
  std::printf("%d fixed grammars written, of %d tried\n", written, tried);
  return 0;
}
