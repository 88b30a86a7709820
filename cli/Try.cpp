// korvanec --try: runs a grammar on a list of tokens (or, with a scanner
// section, on text) as its generated parser would, and prints the parse tree
// or the failure.
#include <algorithm>
#include <exception>
#include <istream>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "Korvane.h"
#include "Korvanec.h"

// Works in two phases: the grammar is analysed and its findings are reported first, and input is
// read only once there is a grammar without errors to run. A failure is then shown twice where
// possible, at its token in the input and at its place in the grammar. The result is ExitSuccess
// for accepted input, ExitUsage when there is no input source, and ExitFailure for a failure
// reported here.
int RunTry(const KorvanecOptions& options, bool color, std::istream* in, std::ostream& out, std::ostream& err) {
  // The grammar, analysed as a compilation would (on a large stack, for deep grammars).
  TAnalysed compilation;
  std::string inputText;
  const std::string inputName = options.TryInput.empty() ? "<stdin>" : options.TryInput;
  try {
    std::string grammarText = ReadWholeFile(options.Grammar);
    TCompileOptions compileOptions;
    compileOptions.NodesPerLeaf = options.NodesPerLeaf;
    compileOptions.NodesGiven = options.NodesGiven;
    compileOptions.Warnings = options.Warnings;
    RunWithLargeStack([&] { compilation = AnalyseGrammar(std::move(grammarText), compileOptions); });
  } catch (const std::exception& e) {
    TDiagnostic failure;
    failure.SetMessage(e.what());
    // HasRange stays false and the source is null, because a failure here leaves no analysed text
    // to point into.
    ReportDiagnostics(options, color, {failure}, nullptr, err);
    return ExitFailure;
  }
  ReportDiagnostics(options, color, FindingsOf(*compilation), SourceOf(*compilation), err);
  // Both pointers are dereferenced below, so a null grammar or null facts ends the run here even
  // when no error was recorded.
  if (HasErrors(*compilation) || !GrammarOf(*compilation) || !FactsOf(*compilation)) {
    err << "korvanec: " << options.Grammar << " has errors: there is no parser to try\n";
    return ExitFailure;
  }

  try {
    if (!options.TryInput.empty()) {
      inputText = ReadWholeFile(options.TryInput);
    } else if (in != nullptr) {
      inputText.assign(std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>());
      if (in->bad()) throw std::runtime_error("Cannot read standard input");
    } else {
      err << "korvanec: no input to try\n";
      return ExitUsage;
    }
  } catch (const std::exception& e) {
    err << "korvanec: " << e.what() << '\n';
    return ExitFailure;
  }

  const TGrammar& grammar = *GrammarOf(*compilation);
  // Token ranges are byte offsets into this text, so the failure at the input is rendered against
  // inputSource, not the grammar's source.
  const TSourceText inputSource(inputText);
  const TInterpreter interpreter(grammar, *FactsOf(*compilation));
  const TTryText tried = TryText(*compilation, interpreter, inputSource.Bytes());
  const std::vector<TTryToken>& tokens = tried.Tokens;
  const TTryResult& result = tried.Result;
  const TTryRun run{grammar, interpreter, inputSource, tokens, result};
  const TTryFailure& failure = result.Failure;

  // JSON is written for rejected input too; the text tree is printed only on acceptance.
  if (options.Tree == TTreeFormat::Json) {
    out << TryJson(run) << '\n';
  } else if (result.Accepted) {
    out << TryTreeText(run);
  }
  out.flush();
  if (result.Accepted) return ExitSuccess;

  // The failure, at its token in the input, and where the grammar expects it.
  TDiagnostic atInput;
  atInput.Severity = TSeverity::Error;
  atInput.HasRange = true;
  atInput.SetMessage(failure.Message);
  // With 3 tokens, an InputToken of 3 means the failure lies at the end of the input. The else
  // branch then gives an empty range after the last byte, {12, 12} for 12 bytes.
  if (failure.InputToken < static_cast<std::int32_t>(tokens.size())) {
    atInput.Range = tokens[static_cast<std::size_t>(failure.InputToken)].Range;
  } else {
    const auto end = static_cast<std::uint32_t>(inputSource.Bytes().size());
    atInput.Range = {end, end};
  }
  err << FormatDiagnosticsText({atInput}, &inputSource, inputName, color);
  // A negative Production is no index into Productions, so the note about the grammar is left out.
  if (failure.Production >= 0) {
    TDiagnostic inGrammar;
    inGrammar.Severity = TSeverity::Note;
    inGrammar.HasRange = true;
    inGrammar.Range = failure.Where;
    const std::string production(grammar.Productions[static_cast<std::size_t>(failure.Production)].Name);
    std::string message = "here in '" + production + "'";
    // Equal lists would add nothing to the failure already printed, so the tokens the choice takes
    // are spelled out only when they differ.
    if (failure.Kind == TTryFailure::TKind::NoAlternative && failure.Allowed != failure.Expected) {
      message += ": the choice takes " + interpreter.SpellList(failure.Allowed) +
                 ", but its else branch names only the first alternative's tokens";
    }
    inGrammar.SetMessage(std::move(message));
    err << FormatDiagnosticsText({inGrammar}, SourceOf(*compilation), options.Grammar, color);
  }
  return ExitFailure;
}
