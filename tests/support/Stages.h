#pragma once
// What tests of single stages ask of a compilation.
#include <string>

#include "Compilation.h"
#include "Nodes.h"

// The message of the grammar checks' failure, or "" when they pass.
inline std::string CheckMessage(TCompilation& c) {
  try {
    c.Check();
    return "";
  } catch (const Exception& e) {
    return e.message();
  }
}

// The token names of a production's FIRST set, joined with ", ".
inline std::string FirstOf(const TCompilation& c, const std::string& production) {
  return FirstSetNames(*c.Symbols.FindProduction(production));
}
