#pragma once
// The objects of one compilation, set up by hand so that a test can run the
// stages one at a time and look at what each leaves behind.
#include <memory>
#include <string>

#include "CodeGen.h"
#include "Emitter.h"
#include "Nodes.h"
#include "Parser.h"
#include "Symbol.h"
#include "TempDir.h"

class Compilation {
public:
  explicit Compilation(std::int32_t nodesPerLeaf = 2)
      : Emitter(std::make_unique<TEmitter>(Dir.File("out.pas"))), Generator(nodesPerLeaf) {
    gSymbols = &Symbols;
    gEmitter = Emitter.get();
    gCodeGenerator = &Generator;
  }
  ~Compilation() {
    gSymbols = nullptr;
    gEmitter = nullptr;
    gCodeGenerator = nullptr;
  }

  // Parses the grammar text and fills the symbol table.
  void Load(const std::string& grammar) {
    Parser.Parse(Dir.Write("g.grm", grammar));
    Parser.CollectProductions();
    Parser.Root->Declare();
  }

  // Runs the grammar checks; the failure's message, or "" when they pass.
  std::string Check() {
    try {
      CheckGrammar();
      return "";
    } catch (const Exception& e) {
      return e.message();
    }
  }

  // The token names of a production's FIRST set, joined with ", ".
  std::string First(const std::string& production) const {
    return FirstSetNames(*Symbols.FindProduction(production));
  }

  // Everything written so far.
  std::string Output() {
    Emitter->Close();
    return TempDir::Read(Dir.File("out.pas"));
  }

  TempDir Dir;
  TParser Parser;
  TSymbols Symbols;
  std::unique_ptr<TEmitter> Emitter;
  TCodeGenerator Generator;
};
