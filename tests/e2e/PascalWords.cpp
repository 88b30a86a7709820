// Prints the names that the generated parser cannot carry, as the compiler
// lists them, one a line: "token WORD" or "production WORD". For
// names/run-names.sh, which builds a parser with each.
#include <iostream>

#include "PascalNames.h"

int main() {
  for (const TPascalWord& w : PascalWords()) {
    if (!w.Token.empty()) std::cout << "token " << w.Word << '\n';
    if (!w.Production.empty()) std::cout << "production " << w.Word << '\n';
  }
  return 0;
}
