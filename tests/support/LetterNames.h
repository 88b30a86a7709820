#pragma once
// Names for generated grammars: letters only, as the grammar's names are.
#include <string>

// A, B, ..., Z, BA, BB, ...
inline std::string Name(int i) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('A' + i % 26));
    i /= 26;
  } while (i > 0);
  return s;
}
