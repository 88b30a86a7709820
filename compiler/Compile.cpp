#include "Compile.h"

#include <exception>
#include <memory>

#include "CodeGen.h"
#include "Emitter.h"
#include "Nodes.h"
#include "Parser.h"
#include "Stack.h"
#include "Symbol.h"
#include "TextFile.h"

namespace {

// Points the three globals at the objects of one compilation, and away from
// them again when the compilation ends, however it ends.
struct TGlobalsScope {
  ~TGlobalsScope() {
    gCodeGenerator = nullptr;
    gEmitter = nullptr;
    gSymbols = nullptr;
  }
};

CompileResult CompileHere(const std::string& inputFile, const std::string& parserFile, std::int32_t nodesPerLeaf,
                          const LogFn& log) {
  TGlobalsScope scope;
  CompileResult result;

  // The four objects of the compilation, in this order. Creating the output
  // file empties it, so a path that names the grammar file is refused first.
  auto parser = std::make_unique<TParser>();
  auto symbols = std::make_unique<TSymbols>();
  gSymbols = symbols.get();
  if (SameFile(parserFile, inputFile))
    throw EInOutError("The parser file \"" + parserFile + "\" is the grammar file itself.");
  auto emitter = std::make_unique<TEmitter>(parserFile);
  gEmitter = emitter.get();
  auto generator = std::make_unique<TCodeGenerator>(nodesPerLeaf);
  gCodeGenerator = generator.get();

  std::exception_ptr escaped;
  try {
    try {
      log("Parsing...");
      parser->Parse(inputFile);
      parser->CollectProductions();
      parser->Root->Declare();
      CheckGrammar();
      log("Generating code...");
      parser->Root->GenerateSection(1);
      gSymbols->WriteDeclarations();
      parser->Root->GenerateSection(2);
      parser->Root->Generate();
      parser->Root->GenerateSection(3);
      log("Done.");
      result.Outcome = CompileResult::TOutcome::Done;
    } catch (const ParseSyntaxErrorException&) {
      result.Outcome = CompileResult::TOutcome::SyntaxError;
      result.Line = parser->ErrorLine;
      result.Column = parser->ErrorColumn;
      for (const std::string& line : parser->Errors) log(line);
    } catch (const Exception& e) {
      result.Outcome = CompileResult::TOutcome::Failed;
      result.Message = e.message();
      log(e.message());
    }
  } catch (...) {
    escaped = std::current_exception();
  }

  // Clean-up, in every case: the empty line, then the objects in the order
  // generator, writer, parser, symbol table. Closing the writer writes out
  // what is buffered; a failure there is raised once all is freed.
  std::exception_ptr closeFailure;
  try {
    log("");
  } catch (...) {
    if (!escaped) escaped = std::current_exception();
  }
  generator.reset();
  try {
    emitter->Close();
  } catch (...) {
    closeFailure = std::current_exception();
  }
  emitter.reset();
  parser.reset();
  symbols.reset();

  if (escaped) std::rethrow_exception(escaped);
  if (closeFailure) std::rethrow_exception(closeFailure);
  return result;
}

}  // namespace

CompileResult Compile(const std::string& inputFile, const std::string& parserFile, std::int32_t nodesPerLeaf,
                      const LogFn& log) {
  CompileResult result;
  RunWithLargeStack([&] { result = CompileHere(inputFile, parserFile, nodesPerLeaf, log); });
  return result;
}
