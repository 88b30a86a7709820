/*
 * Splits grammar text into tokens, one for each call of Scan. Characters come through GetChar,
 * which keeps the line number and the current line in step, and UngetChar takes back the last one.
 * Malformed input raises nothing while scanning: the token stays tkNone, and Match raises the
 * syntax error when the parser asks for a kind. Open or OpenText has to come first, as they set
 * the text and the position.
 */
#include "Scanner.h"

#include <algorithm>
#include <utility>

#include "TextFile.h"

namespace {
constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char EndMark = 26;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == CR || c == LF; }

// The line without the characters of code 32 or less at either end.
bool TrimmedIsSlash(const std::string& line) {
  // The casts keep bytes above 127 from counting as blanks where char is signed.
  std::size_t b = 0, e = line.size();
  while (b < e && static_cast<unsigned char>(line[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(line[e - 1]) <= 32) --e;
  return e - b == 1 && line[b] == '/';
}
}  // namespace

TScanner::~TScanner() {
  try {
    Close();
  } catch (const Exception&) {
    // A read-only file that fails to close has lost nothing.
  }
}

void TScanner::Close() { FileOpen = false; }

std::string TScanner::ReadFile(const std::string& path) {
  try {
    // Thrown inside the try, so a missing file and a failed read both reach the caller as
    // ScanExcptn.
    if (!FileExists(path)) throw Exception("File \"" + path + "\" does not exist.");
    return ReadWholeFile(path);
  } catch (const Exception& e) {
    throw ScanExcptn("Unable to open input file \"" + path + "\" for scanning.  " + e.message());
  }
}

void TScanner::Open(const std::string& path) {
  FileText.Assign(ReadFile(path));
  OpenText(FileText);
}

void TScanner::OpenText(const TSourceText& text) {
  const std::string& bytes = text.Bytes();
  // Offsets are 32 bits wide, so the length has to fit too. Text points into the caller's bytes,
  // which must outlive the scanning.
  if (bytes.size() >= UINT32_MAX) throw ScanExcptn("The grammar text is larger than 4 GiB.");
  Text = bytes.data();
  Length = static_cast<std::uint32_t>(bytes.size());
  Pos = text.Start();
  CharPos = SavedPos = Pos;
  FileOpen = true;
}

char TScanner::GetChar() {
  char c;
  if (SavedChar != 0) {
    c = SavedChar;
    SavedChar = 0;
    CharPos = SavedPos;
  } else {
    CharPos = Pos;
    c = ReadChar();
  }
  LastWasCRBefore = LastWasCR;
  LastWasCR = c == CR;
  // CR LF counts as one line end: the CR raises LineNo, and the LF after it changes neither the
  // count nor CurLine.
  LastEndedLine = c == CR || (c == LF && !LastWasCRBefore);
  if (LastEndedLine) {
    PrevLine = std::move(CurLine);
    CurLine.clear();
    ++LineNo;
  } else if (c != LF) {
    CurLine += c;
  }
  return c;
}

// Undoes one GetChar only: there is a single saved character, and PrevLine holds just one line to
// go back to.
void TScanner::UngetChar(char c) {
  SavedChar = c;
  SavedPos = CharPos;
  if (LastEndedLine) {
    CurLine = std::move(PrevLine);
    PrevLine.clear();
    --LineNo;
  } else if (c != LF && !CurLine.empty()) {
    CurLine.pop_back();
  }
  LastWasCR = LastWasCRBefore;
  LastEndedLine = false;
}

// Goes through GetChar instead of setting Pos, so that LineNo and CurLine stay right. Token is
// unchanged until the next Scan.
void TScanner::SkipTo(std::uint32_t offset) {
  while (NextPos() < offset && GetChar() != EndMark) {
  }
}

void TScanner::Scan() {
  // Taken before blanks are skipped, so it is the column where the search for the token begins.
  TokenCol = static_cast<std::int32_t>(CurLine.size());
  Token = TToken::tkNone;
  // Match gathers here the kinds asked for at this token, so a failure can name them all.
  Expected = 0;
  PrevTokenStart = TokenStart;
  PrevTokenEnd = TokenEnd;
  ScanToken();
  TokenEnd = std::max(NextPos(), TokenStart);
}

void TScanner::ScanToken() {
  char c = GetChar();

  // Blanks and whole-line comments.
  for (;;) {
    while (IsBlank(c)) c = GetChar();
    // CurLine already ends with this slash, so a comment must come first on its line; in "a // b"
    // the slashes are no comment.
    if (c == '/' && TrimmedIsSlash(CurLine)) {
      const std::uint32_t slash = CharPos;
      char d = GetChar();
      if (d == '/') {
        do {
          c = GetChar();
        } while (c != CR && c != LF && c != EndMark);
        continue;
      }
      UngetChar(d);
      // Must follow UngetChar, which saves CharPos as the place of d.
      CharPos = slash;  // the token starts at the '/'
    }
    break;
  }

  TokenStart = CharPos;
  if (c == EndMark) {
    Token = TToken::tkEof;
    return;
  }

  switch (c) {
    case '(': Token = TToken::tkLParen; return;
    case ')': Token = TToken::tkRParen; return;
    case '?': Token = TToken::tkQuestion; return;
    case '*': Token = TToken::tkStar; return;
    case ';': Token = TToken::tkSemicolon; return;
    case '|': Token = TToken::tkBar; return;
    case '+': Token = TToken::tkPlus; return;
    case '$': Token = TToken::tkDollar; return;
    case '-': {
      char d = GetChar();
      if (d == '>') {
        Token = TToken::tkGoto;
      } else {
        UngetChar(d);
      }
      return;
    }
    case '\'': {
      TokenText.clear();
      for (;;) {
        char d = GetChar();
        if (d == '\'') {
          Token = TToken::tkLiteral;
          return;
        }
        if (IsLineBreak(d)) {
          // A literal cannot cross a line end; the break goes back and Token stays tkNone.
          UngetChar(d);
          return;
        }
        if (d == EndMark) return;
        TokenText += d;
      }
    }
    case '{': {
      char d = GetChar();
      if (d != '*') return;
      TokenText.clear();
      c = GetChar();
      for (;;) {
        if (c == '*') {
          d = GetChar();
          if (d == '}') {
            Token = TToken::tkCode;
            return;
          }
          // The character after a star may itself be a star: in "{*a**}" the second star is read
          // again and closes the block, leaving "a*".
          UngetChar(d);
        }
        if (c == EndMark) return;
        TokenText += c;
        c = GetChar();
      }
    }
    default: break;
  }

  if (IsLetter(c)) {
    TokenText.assign(1, c);
    char d = GetChar();
    while (IsLetter(d)) {
      TokenText += d;
      d = GetChar();
    }
    UngetChar(d);
    Token = TToken::tkIdent;
    static constexpr std::pair<const char*, TToken> Keywords[] = {
        {"tokens", TToken::tkTokens}, {"grammar", TToken::tkGrammar}, {"top", TToken::tkTop},
        {"middle", TToken::tkMiddle}, {"bottom", TToken::tkBottom}};
    // The longest keyword has 7 letters. Case is ignored for the match, while TokenText keeps the
    // spelling read.
    if (TokenText.size() <= 7) {
      std::string lower = TokenText;
      for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      for (const auto& [word, kind] : Keywords)
        if (lower == word) Token = kind;
    }
  }
}

void TScanner::Match(TToken kind) {
  Expected |= Bit(kind);
  if (Token != kind) throw ScanSyntaxErrorExcptn("Syntax error.");
}

void TScanner::MatchScan(TToken kind) {
  Match(kind);
  Scan();
}

std::string TScanner::ReadRestOfLine() {
  // Copied first, because the line end moves CurLine away; the result includes what was already
  // read of the line.
  std::string s = CurLine;
  char c = GetChar();
  while (!LastEndedLine && c != EndMark) {
    s += c;
    c = GetChar();
  }
  return s;
}
