#pragma once
// The grammar scanner: turns a grammar file into tokens, one per Scan, and
// keeps the number and the text of the current line for error listings.
#include <cstdint>
#include <string>

#include "Exception.h"
#include "TextFile.h"

enum class TToken : std::uint8_t {
  tkLParen,    // (
  tkRParen,    // )
  tkGoto,      // ->
  tkQuestion,  // ?
  tkStar,      // *
  tkSemicolon, // ;
  tkBar,       // |
  tkPlus,      // +
  tkDollar,    // $
  tkIdent,     // a run of letters that is not a keyword
  tkLiteral,   // text between single quotes
  tkTokens,    // keyword "tokens"
  tkGrammar,   // keyword "grammar"
  tkCode,      // {* ... *}
  tkTop,       // keyword "top"
  tkMiddle,    // keyword "middle"
  tkBottom,    // keyword "bottom"
  tkEof,       // the end of the input
  tkNone,      // no token recognised
};

class ScanExcptn : public Exception {
public:
  using Exception::Exception;
};

class ScanSyntaxErrorExcptn : public ScanExcptn {
public:
  using ScanExcptn::ScanExcptn;
};

// Note: line breaks. A line ends at CR, and at an LF that does not directly
// follow a CR, so that files with CR LF and files with LF alone both count
// their lines; an LF after a CR belongs to that CR's line break.
class TScanner {
public:
  TScanner() = default;
  TScanner(const TScanner&) = delete;
  TScanner& operator=(const TScanner&) = delete;
  ~TScanner();

  void Open(const std::string& path);
  void Close();  // closes the file when open; raises EInOutError on failure
  void Scan();
  void Match(TToken kind) const;
  void MatchScan(TToken kind);
  std::string ReadRestOfLine();

  bool FileOpen = false;
  TToken Token = TToken::tkNone;
  std::string TokenText;
  char SavedChar = 0;
  std::int32_t LineNo = 1;
  std::string CurLine;
  std::string PrevLine;
  std::int32_t TokenCol = 0;

  static bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

private:
  char GetChar();
  void UngetChar(char c);

  TextReader InFile;
  // Line-break state of the last character read, to undo it on UngetChar.
  bool LastWasCR = false;
  bool LastWasCRBefore = false;
  bool LastEndedLine = false;
};
