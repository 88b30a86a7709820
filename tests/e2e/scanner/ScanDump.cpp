// korvane_scan_dump GRAMMAR INPUT: the tokens that the interpreter of the
// grammar's scanner reads from INPUT, one line each, in the form the
// differential test's Pascal program prints them:
//   NAME LINE COLUMN HEXTEXT   (HEXTEXT "-" for an empty text)
// up to and with the end token, or last "error LINE COLUMN MESSAGE".
#include <cstdio>
#include <iostream>
#include <string>

#include "Compilation.h"
#include "LexRun.h"
#include "Source.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: korvane_scan_dump GRAMMAR INPUT\n";
    return 2;
  }
  try {
    const auto c = AnalyseText(ReadWholeFile(argv[1]));
    if (!c->Scanner || !c->Scanner->Errors.empty()) {
      std::cerr << "korvane_scan_dump: the grammar has no working scanner\n";
      return 1;
    }
    const std::string input = ReadWholeFile(argv[2]);
    TLexRun run(*c->Scanner, input);
    std::string out;
    for (TLexToken t; ;) {
      if (!run.Next(t)) {
        const TLexError& e = run.Error();
        out += "error " + std::to_string(e.Line) + " " + std::to_string(e.Column) + " " + e.Message + "\n";
        break;
      }
      out += std::string(c->Grammar->Tokens[static_cast<std::size_t>(t.Token)].Name) + " " + std::to_string(t.Line) +
             " " + std::to_string(t.Column) + " ";
      if (t.End == t.Begin) out += "-";
      for (std::uint32_t i = t.Begin; i < t.End; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(input[i]));
        out += hex;
      }
      out += "\n";
      if (t.Token == c->Scanner->EndToken) break;
    }
    std::cout << out;
  } catch (const std::exception& e) {
    std::cerr << "korvane_scan_dump: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
