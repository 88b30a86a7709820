// korvane_apply_fix GRAMMAR FINDING TITLE OUT: makes the quick fix TITLE of
// the first finding FINDING of GRAMMAR (a warning's option, such as
// "first-follow", or "error") and writes the text it leaves to OUT. Exit
// status 1, with the fixes offered, when there is no such fix.
#include <fstream>
#include <iostream>
#include <sstream>

#include "Compilation.h"
#include "Korvane.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: korvane_apply_fix GRAMMAR FINDING TITLE OUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str(), option = argv[2], title = argv[3];
  std::unique_ptr<TCompilation> c;
  RunWithLargeStack([&] { c = AnalyseText(text); });
  for (const TDiagnostic& d : c->Diagnostics) {
    if (!(option == "error" ? d.Severity == TSeverity::Error : d.Option() == option)) continue;
    const std::vector<TFix> fixes = FixesFor(*c, d);
    for (const TFix& fix : fixes) {
      if (fix.Title != title) continue;
      std::string out = text;
      for (auto it = fix.Edits.rbegin(); it != fix.Edits.rend(); ++it)
        out.replace(it->Range.Begin, it->Range.End - it->Range.Begin, it->Text);
      std::ofstream(argv[4], std::ios::binary) << out;
      return 0;
    }
    std::cerr << "no fix \"" << title << "\" for " << option << "; offered:\n";
    for (const TFix& fix : fixes) std::cerr << "  " << fix.Title << "\n";
    return 1;
  }
  std::cerr << "no finding " << option << "\n";
  return 1;
}
