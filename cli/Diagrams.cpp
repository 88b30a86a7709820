#include <ostream>

#include "Korvanec.h"

int RunDiagrams(const KorvanecOptions&, bool, std::ostream& err) {
  err << "korvanec: diagrams are not available yet\n";
  return ExitFailure;
}
