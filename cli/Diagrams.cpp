// korvanec --diagrams: the railroad diagrams of a grammar, as one HTML page
// or as a folder of SVG files (one per production, named by
// DiagramFileNames, and one per rule of the scanner section, named by
// DiagramScannerFileNames). The grammar is analysed as for --check and its findings
// reported the same way; the diagrams are written whenever the grammar
// parses, also when it has errors that would stop a compilation, since the
// pictures help to find them. Files are written beside their place and put
// there when complete; other files in the folder are left alone.
#include <cerrno>
#include <filesystem>
#include <memory>
#include <ostream>
#include <system_error>

#include "Korvane.h"
#include "Korvanec.h"

namespace {

// The system's reason in an input/output failure: what follows the path in
// its message ("Cannot create file \"x\": Permission denied.").
std::string ReasonOf(const std::string& message) {
  const std::size_t colon = message.rfind("\": ");
  std::string reason = colon == std::string::npos ? message : message.substr(colon + 3);
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  return reason;
}

// Writes text to path; on failure returns "cannot write 'PATH': REASON".
std::string WriteFile(const std::string& path, const std::string& text) {
  try {
    OutputFile file;
    file.Create(path);
    file.Write(text.data(), text.size());
    file.Commit();
    return "";
  } catch (const Exception& e) {
    return "cannot write '" + path + "': " + ReasonOf(e.message());
  }
}

// The name the page gives the grammar: its file name.
std::string TitleOf(const std::string& path) {
  const std::string name = path.substr(FileNameStart(path));
  return name.empty() ? path : name;
}

// Writes the page or the folder of SVG files; returns the failure, or "".
std::string WriteDiagrams(const KorvanecOptions& options, const TGrammar& grammar, const TSourceText& source) {
  try {
    if (options.DiagramsFormat == TDiagramsFormat::Html) {
      if (SameFile(options.Diagrams, options.Grammar))
        return "cannot write '" + options.Diagrams + "': it is the grammar file";
      return WriteFile(options.Diagrams, DiagramsHtml(grammar, source, TitleOf(options.Grammar)));
    }
    std::error_code ec;
    const std::filesystem::path folder = FsPath(options.Diagrams);
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder))
      return "cannot write '" + options.Diagrams + "': " + (ec ? ec.message() : ErrnoText(ENOTDIR));
    const std::vector<std::string> names = DiagramFileNames(grammar);
    const std::vector<std::string> scannerNames = DiagramScannerFileNames(grammar);
    TSvgOptions svg;
    svg.Links = TDiagramLinks::Files;
    svg.Names = &names;
    svg.ScannerNames = &scannerNames;
    for (std::size_t p = 0; p < names.size(); ++p) {
      const std::string path = Utf8Path(folder / FsPath(names[p] + ".svg"));
      const TDiagram diagram = LayoutDiagram(grammar, static_cast<std::int32_t>(p));
      std::string failure = WriteFile(path, DiagramSvg(grammar, source, diagram, svg));
      if (!failure.empty()) return failure;
    }
    const std::vector<TDiagram> rules = LayoutScannerDiagrams(grammar, source);
    for (std::size_t r = 0; r < rules.size() && r < scannerNames.size(); ++r) {
      const std::string path = Utf8Path(folder / FsPath(scannerNames[r] + ".svg"));
      std::string failure = WriteFile(path, DiagramSvg(grammar, source, rules[r], svg));
      if (!failure.empty()) return failure;
    }
    return "";
  } catch (const std::bad_alloc&) {
    return "cannot write '" + options.Diagrams + "': " + ErrnoText(ENOMEM);
  }
}

}  // namespace

int RunDiagrams(const KorvanecOptions& options, bool color, std::ostream& err) {
  TCompileOptions compileOptions;
  compileOptions.NodesPerLeaf = options.NodesPerLeaf;
  compileOptions.NodesGiven = options.NodesGiven;
  compileOptions.Warnings = options.Warnings;
  compileOptions.WriteOutput = false;

  TAnalysed analysis;
  std::string failure;
  RunWithLargeStack([&] {
    std::string text;
    try {
      text = ReadGrammarFile(options.Grammar);
    } catch (const Exception& e) {
      failure = e.message();
      return;
    }
    analysis = AnalyseGrammar(std::move(text), compileOptions);
  });
  if (!analysis) {
    TDiagnostic d;
    d.SetMessage(failure);
    ReportDiagnostics(options, color, {d}, nullptr, err);
    return ExitFailure;
  }
  // The diagrams first, so that a failure to write them can join the one
  // JSON or SARIF document of the findings; in text it follows them.
  const TGrammar* grammar = GrammarOf(*analysis);
  const std::string trouble = grammar ? WriteDiagrams(options, *grammar, *SourceOf(*analysis)) : "";
  const TDiagnostics* findings = &FindingsOf(*analysis);
  TDiagnostics withTrouble;
  const bool text = options.Format == TDiagnosticsFormat::Text;
  if (!trouble.empty() && !text) {
    withTrouble = *findings;
    TDiagnostic d;
    d.SetMessage(trouble);
    withTrouble.push_back(std::move(d));
    findings = &withTrouble;
  }
  ReportDiagnostics(options, color, *findings, SourceOf(*analysis), err);
  if (!trouble.empty() && text) err << "korvanec: " << trouble << '\n';
  err.flush();
  return grammar && trouble.empty() ? ExitSuccess : ExitFailure;
}
