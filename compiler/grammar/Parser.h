#pragma once
// The grammar parser: recursive descent with one token of lookahead over the
// grammar file, building the syntax tree; on the first failure, a four-line
// syntax-error listing.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Diagnostic.h"
#include "Exception.h"
#include "LexModel.h"
#include "Nodes.h"
#include "Scanner.h"

class TParser {
public:
  TParser();
  TParser(const TParser&) = delete;
  TParser& operator=(const TParser&) = delete;
  virtual ~TParser();

  // Opens and parses the file into Root. A file that cannot be opened raises
  // the scanner's ScanExcptn; any later failure fills Errors and raises
  // ParseSyntaxErrorException.
  void Parse(const std::string& fileName);
  // Parses text held in memory in the same way; the caller keeps it alive.
  void ParseText(const TSourceText& text);

  std::unique_ptr<TScanner> Scanner;
  std::unique_ptr<TStartNode> Root;
  // The scanner section, when the text has one (the tree leaves it out).
  std::unique_ptr<TLexModel> Lex;
  std::vector<std::string> Errors;
  // The same failure as a finding: where, and what was expected there.
  TDiagnostic SyntaxError;

  // How many elements, groups and alternatives the tree holds, so that the
  // grammar model can take its room at once.
  struct TCounts {
    std::size_t Elements = 0, Groups = 0, Alternatives = 0;
  } Counts;

  // Where the listing's marks begin: its line number, and the 1-based column
  // of the first mark.
  std::int32_t ErrorLine = 0;
  std::int32_t ErrorColumn = 0;

private:
  const TSourceText* Text = nullptr;
  void ParseOpened(const TSourceText& text);
  void DescribeSyntaxError(const TSourceText& text, std::exception_ptr failure);
  std::unique_ptr<TStartNode> ParseStart();
  std::unique_ptr<TNode> ParseTokenSection();
  std::unique_ptr<TNode> ParseTokenList();
  std::unique_ptr<TNode> ParseTokenDeclaration();
  std::unique_ptr<TNode> ParseGrammarSection();
  std::unique_ptr<TNode> ParseProductionList();
  std::unique_ptr<TNode> ParseProduction();
  std::unique_ptr<TNode> ParseSuppressCodegen();
  std::unique_ptr<TNode> ParseExprList();
  std::unique_ptr<TNode> ParseExpr();
  std::unique_ptr<TNode> ParseBracketExpr();
  std::unique_ptr<TNode> ParseOrList();
  std::unique_ptr<TNode> ParseRegularModifier();
  std::unique_ptr<TNode> ParseDecide();
  std::unique_ptr<TNode> ParseRepetition();
  std::unique_ptr<TNode> ParseOneOrMore();
  std::unique_ptr<TNode> ParseSymbol();
  std::unique_ptr<TNode> ParseProdOrTermName();
  std::unique_ptr<TNode> ParseTerminator();
  std::unique_ptr<TNode> ParseEmbeddedCode();
  std::unique_ptr<TNode> ParseCodeSection();
  std::unique_ptr<TNode> ParseTopSection();
  std::unique_ptr<TNode> ParseMiddleSection();
  std::unique_ptr<TNode> ParseBottomSection();

  TToken Token() const { return Scanner->Token; }
};
