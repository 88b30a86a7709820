#pragma once
// What tests of single stages ask of a compilation.
#include <memory>
#include <string>

#include "Compilation.h"

// A compilation of text with its model and plan made (the way every
// program reads a grammar); the text must parse.
inline std::unique_ptr<TCompilation> Loaded(std::string text, TCompileOptions options = {}) {
  auto c = std::make_unique<TCompilation>(options);
  c->SetText(std::move(text));
  c->ReadModel();
  return c;
}

// The message of the grammar checks' failure, or "" when they pass.
inline std::string CheckMessage(TCompilation& c) {
  try {
    c.CheckModel();
    return "";
  } catch (const Exception& e) {
    return e.message();
  }
}

// The token names of the FIRST list the generated code collects for the
// first production of a name, joined with ", ".
inline std::string FirstOf(const TCompilation& c, const std::string& production) {
  std::string names;
  for (std::int32_t t : c.Plan->First(c.Grammar->ProductionByName(production))) {
    if (!names.empty()) names += ", ";
    names += c.Plan->NameOf(t);
  }
  return names;
}
