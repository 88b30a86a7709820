#pragma once
// The three compile settings and their store in the current user's registry,
// key "quondale\korvane": loaded once when the options dialog is created,
// stored whenever it is accepted, and read directly by the compile command.
#include <cstdint>
#include <memory>
#include <string>

#include "Registry.h"

class TCompileSettings {
public:
  std::unique_ptr<TRegistry> Registry;  // the open settings key, from Load to Release
  std::string InputFile;                // the grammar file to compile
  std::string ParserFile;               // the parser source file to write
  std::int32_t NodesPerLeaf = 2;        // child-node variables of each generated function

  // Opens (or creates) the key and fills the three fields; a value that is
  // missing or cannot be read takes its default, and nothing is reported.
  void Load();
  void Load(const std::string& hivePath);
  // Writes "Input", "ParseOut" and "Nodes", in this order; raises Exception
  // when a write fails.
  void Store();
  // Closes the key and lets the registry go.
  void Release();
};
