#pragma once
// The grammar scanner: turns a grammar file into tokens, one per Scan, and
// keeps the number and the text of the current line for error listings.
#include <cstdint>
#include <string>

#include "Exception.h"
#include "Source.h"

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

  // The bytes of a grammar file; raises ScanExcptn when it cannot be read.
  static std::string ReadFile(const std::string& path);
  // Reads the whole file into FileText and scans it.
  void Open(const std::string& path);
  // Scans text held in memory (the caller keeps it alive while scanning).
  void OpenText(const TSourceText& text);
  void Close();
  void Scan();
  void Match(TToken kind);
  void MatchScan(TToken kind);
  std::string ReadRestOfLine();
  // Reads on, with the line tracking, up to the byte at offset (or the end).
  void SkipTo(std::uint32_t offset);

  // Tests the current token and remembers that kind would have been
  // accepted here, for the message of a syntax error.
  bool Is(TToken kind) {
    Expected |= Bit(kind);
    return Token == kind;
  }
  // The kinds accepted at the current token: those tested since it was scanned.
  std::uint32_t ExpectedKinds() const { return Expected; }
  static std::uint32_t Bit(TToken kind) { return 1u << static_cast<unsigned>(kind); }

  // The text read from a file by Open.
  TSourceText FileText;

  bool FileOpen = false;
  TToken Token = TToken::tkNone;
  std::string TokenText;
  char SavedChar = 0;
  std::int32_t LineNo = 1;
  std::string CurLine;
  std::string PrevLine;
  std::int32_t TokenCol = 0;
  // Byte offsets into the text: the current token's first byte and the byte
  // after its last, and the end of the token before it.
  std::uint32_t TokenStart = 0;
  std::uint32_t TokenEnd = 0;
  std::uint32_t PrevTokenStart = 0;
  std::uint32_t PrevTokenEnd = 0;

  static bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

private:
  void ScanToken();
  char GetChar();
  void UngetChar(char c);

  char ReadChar() {
    if (Pos < Length && Text[Pos] != EndMark) return Text[Pos++];
    return EndMark;
  }
  // Where the next character comes from.
  std::uint32_t NextPos() const { return SavedChar != 0 ? SavedPos : Pos; }

  static constexpr char EndMark = 26;
  const char* Text = nullptr;
  std::uint32_t Length = 0;
  std::uint32_t Pos = 0;
  // The offset of the character GetChar returned last, and of the saved one.
  std::uint32_t CharPos = 0;
  std::uint32_t SavedPos = 0;
  std::uint32_t Expected = 0;
  // Line-break state of the last character read, to undo it on UngetChar.
  bool LastWasCR = false;
  bool LastWasCRBefore = false;
  bool LastEndedLine = false;
};
