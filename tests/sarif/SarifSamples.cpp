// Writes SARIF logs of hand-made findings, one log a line, for the schema
// check (validate.py): every shape a finding can take, over a text with a
// tab, a UTF-8 letter and a byte that is not UTF-8, under paths that need
// escaping, with and without a manual to link to.
#include <iostream>
#include <string>

#include "DiagnosticFormat.h"

namespace {

TDiagnostic Finding(TSeverity severity, std::string option, std::string message, TRange range) {
  TDiagnostic d;
  d.Severity = severity;
  d.Warning = WarningByName(option);
  d.SetMessage(std::move(message));
  d.HasRange = true;
  d.Range = range;
  return d;
}

}  // namespace

int main() {
  const TSourceText source(
      "\xEF\xBB\xBFtokens a 'a' b 'b'\n"
      "grammar\n"
      "  S -> ( a )* a ;\r\n"
      "\tT -> a\xC3\xA9 b ;\n"
      "  V -> \xFF a ;");
  auto at = [&](std::int32_t line, std::int32_t column) { return source.Offset(line, column); };

  TDiagnostic loop = Finding(TSeverity::Warning, "first-follow", "the loop can also take 'a', which follows it",
                             {at(3, 8), at(3, 14)});
  loop.AddNote({{at(3, 15), at(3, 16)}, "'a' follows the loop here"});
  loop.AddNote({{at(3, 3), at(3, 3)}, "in this production"});
  loop.SetExample({"a", "'a'"});
  TDiagnostic promoted = loop;
  promoted.Severity = TSeverity::Error;
  TDiagnostic unplaced;
  unplaced.SetMessage("Cannot create file \"x.pas\": No such file or directory.");

  TDiagnostics all = {
      loop,
      promoted,
      Finding(TSeverity::Warning, "unused-token", "token 'b' is not used", {at(1, 14), at(1, 15)}),
      Finding(TSeverity::Error, "", "expected ';' but found end of file", {at(5, 13), at(5, 13)}),
      Finding(TSeverity::Error, "", "bad \xFF byte", {at(5, 8), at(5, 11)}),
      Finding(TSeverity::Error, "", "over lines", {at(3, 3), at(5, 3)}),
      Finding(TSeverity::Note, "", "a note on its own", {at(4, 2), at(4, 12)}),
      Finding(TSeverity::Warning, "node-count", "out of the text", {100000, 100004}),
      unplaced,
  };
  for (const char* file : {"g.grm", "./dir/my grammar.grm", "/abs/p\xC3\xA4th/g#1.grm", "../g\xFE.grm"}) {
    std::cout << FormatDiagnosticsSarif(all, &source, file);
    std::cout << FormatDiagnosticsSarif({unplaced}, nullptr, file);
  }
  std::cout << FormatDiagnosticsSarif({}, &source, "g.grm");
  // With the manual that the rules' helpUri leads to.
  std::cout << FormatDiagnosticsSarif(all, &source, "g.grm", "file:///opt/my%20korvane/readme.htm");
  return 0;
}
