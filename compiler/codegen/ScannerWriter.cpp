/*
 * Prints a complete Object Pascal unit holding a longest-match scanner, turning the tables of a
 * parser plan and a lexer plan into lines of text. Write stores the emitter in Out, which Line
 * needs, then runs the interface before the implementation. Token kinds are numbered once in the
 * constructor; the enumeration, the tables indexed by it and the token numbers in the scanning
 * code have to follow that numbering. The automaton becomes labels and gotos through WriteScan and
 * WriteState, while the Pascal that does not depend on the grammar is copied from literal lists.
 * Two free functions turn paths and bytes into Pascal names and constants.
 */
#include "ScannerWriter.h"

#include <algorithm>
#include <vector>

namespace {

std::size_t Ix(std::int32_t i) { return static_cast<std::size_t>(i); }

std::string Hex2(unsigned value) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  return {Digits[(value >> 4) & 15], Digits[value & 15]};
}

std::string ByteConstant(unsigned b) { return "#$" + Hex2(b); }

}  // namespace

// Cuts the stem out by position, then maps it byte by byte. For lib.v2/my-scan.g the stem starts
// at 7 and stops at the last dot, which gives my_scan.
std::string PascalNameOfPath(const std::string& path) {
  std::size_t begin = path.find_last_of("/\\");
  begin = begin == std::string::npos ? 0 : begin + 1;
  std::size_t end = path.find_last_of('.');
  // A dot before the stem belongs to a folder: in lib.v2/scan the last dot is at 3 and the stem
  // starts at 7, so the name runs to the end of the path.
  if (end == std::string::npos || end < begin) end = path.size();
  std::string name;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = path[i];
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    name += word ? c : '_';
  }
  // A Pascal identifier can neither be empty nor start with a digit: .g has an empty stem and
  // becomes _, and 3d.g becomes _3d.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name.insert(name.begin(), '_');
  return name;
}

// Walks the bytes with open telling whether a quoted run is under way. Pascal joins adjacent
// quoted runs and # constants into one string, so the four bytes a, quote, b, line feed come out
// as 'a''b'#$0A.
std::string PascalString(std::string_view bytes) {
  std::string out;
  bool open = false;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 32 && b < 127) {
      if (!open) out += '\'';
      open = true;
      out += ch;
      // A quote inside a quoted run has to be doubled, or it would end the run.
      if (ch == '\'') out += '\'';
    } else {
      if (open) out += '\'';
      open = false;
      out += ByteConstant(b);
    }
  }
  if (open) out += '\'';
  return out.empty() ? "''" : out;
}

// Numbers the tokens for the enumeration. A token whose code is its own index takes the next
// number; one that shares another token's code takes none. With codes 0, 0, 2 the list becomes 0,
// 1, 1, so code 2 has number 1. Entry 1 belongs to no code, which is why lookups must go by code
// and not by token index. The plans are held by reference and must outlive the writer.
TScannerWriter::TScannerWriter(const TParserPlan& plan, const TLexPlan& scanner, std::string unitName)
    : Plan(plan), Scanner(scanner), UnitName(std::move(unitName)) {
  std::int32_t n = 0;
  for (std::size_t t = 0; t < plan.Grammar.Tokens.size(); ++t) {
    Ordinals.push_back(n);
    n += plan.CodeOf(static_cast<std::int32_t>(t)) == static_cast<std::int32_t>(t);
  }
}

// Note: tokens by number. Inside TScanner a token's name could mean one of
// the class's own members (a token named TEXT, say), so the scanner names
// the tokens by their numbers in TTokenKind, with the name in a comment.
std::int32_t TScannerWriter::Ordinal(std::int32_t code) const { return Ordinals[Ix(code)]; }

// The text carries its own semicolon and ends in a // comment, so it has to come last on its line;
// anything appended would be commented out. A token NAME with number 3 gives TTokenKind(3);  //
// NAME.
std::string TScannerWriter::Kind(std::int32_t code) const {
  return "TTokenKind(" + std::to_string(Ordinal(code)) + ");  // " + std::string(Plan.NameOf(code));
}

// Looks at the groups whose case ends in a Match call and takes the longest label of a first
// alternative, since that label is what the parser passes as arguments. Starting from 1 keeps the
// one-token overload even when no group ends that way.
std::int32_t TScannerWriter::MatchArity(const TParserPlan& plan) {
  std::size_t most = 1;
  const TGrammar& g = plan.Grammar;
  for (std::size_t i = 0; i < g.Groups.size(); ++i)
    if (plan.ElseOf(static_cast<std::int32_t>(i)) == TParserPlan::TElse::Match)
      most = std::max(most, plan.Label(g.Groups[i].FirstAlternative).size());
  return static_cast<std::int32_t>(most);
}

void TScannerWriter::Line(std::string_view text) { Out->Emit(text); }

void TScannerWriter::Write(TEmitter& out) {
  Out = &out;
  WriteInterface();
  WriteImplementation();
  Out = nullptr;
}

void TScannerWriter::WriteInterface() {
  const TGrammar& g = Plan.Grammar;
  Line("unit " + UnitName + ";");
  Line("");
  Line("// The scanner of the grammar, written by Korvane from its scanner section.");
  Line("");
  // Scan is written with labels and goto, which Free Pascal accepts after GOTO ON; H+ makes string
  // a long string rather than a short one.
  Line("{$IFDEF FPC}{$MODE DELPHI}{$GOTO ON}{$H+}{$ENDIF}");
  Line("");
  Line("interface");
  Line("");
  Line("uses");
  Line("  {$IFNDEF FPC}Windows,{$ENDIF} SysUtils, Classes;");
  Line("");
  Line("type");
  Line("  // The tokens, in the order of the tokens section.");
  Line("  TTokenKind = (");
  // The same test in the same order as in the constructor, so that position k in kinds is the
  // token with number k. If the two differed, TTokenKind(n) in the scanner would denote another
  // token than the name the parser uses, and the two constant arrays below would be out of step.
  std::vector<std::int32_t> kinds;
  for (std::size_t t = 0; t < g.Tokens.size(); ++t)
    if (Plan.CodeOf(static_cast<std::int32_t>(t)) == static_cast<std::int32_t>(t))
      kinds.push_back(static_cast<std::int32_t>(t));
  for (std::size_t k = 0; k < kinds.size(); ++k)
    Line("    " + std::string(g.Tokens[Ix(kinds[k])].Name) + (k + 1 < kinds.size() ? "," : ""));
  Line("  );");
  Line("");
  Line("  // A lexical error, or a token where the parser expects another; the");
  Line("  // message is \"LINE:COLUMN: REASON\".");
  Line("  EScanError = class(Exception)");
  Line("  public");
  Line("    Line, Column: Integer;");
  Line("    Reason: string;");
  Line("    constructor Create(ALine, AColumn: Integer; const AReason: string);");
  Line("  end;");
  Line("");
  Line("  // Where counting lines and columns has got to.");
  Line("  TScanPlace = record");
  Line("    Offset, Line, Column: Integer;");
  Line("  end;");
  Line("");
  Line("  TScanner = class");
  Line("  private");
  // FBase and FLimit point into FSource, so the field has to hold its string for as long as the
  // scanner is used.
  Line("    FSource: RawByteString;  // the input; a string is followed by a #0");
  Line("    FBase, FLimit: PAnsiChar;  // its first byte, and the #0 after its last");
  Line("    FStart, FEnd: Integer;  // the current token's bytes: offsets from FBase");
  Line("    FLastStart, FLastEnd: Integer;");
  // Two cached places, one for the current token and one for the token before it. Scan does no
  // counting itself; lines and columns are worked out when asked for, from the cached place
  // onward, so asking in rising order costs one pass over the input.
  Line("    FHere, FBack: TScanPlace;");
  Line("    procedure Init(const Source: RawByteString);");
  Line("    procedure MoveTo(var Place: TScanPlace; Offset: Integer);");
  Line("    function LineAt(var Place: TScanPlace; Offset: Integer): Integer;");
  Line("    function ColumnAt(var Place: TScanPlace; Offset: Integer): Integer;");
  Line("    function GetText: string;");
  Line("    function GetLine: Integer;");
  Line("    function GetColumn: Integer;");
  Line("    function GetLastText: string;");
  Line("    function GetLastLine: Integer;");
  Line("    function GetLastColumn: Integer;");
  // Does not return: it moves FHere to the offset and raises EScanError. NoToken relies on that,
  // since its calls follow one another without an Exit.
  Line("    procedure Fail(Offset: Integer; const Reason: string);");
  // If the match broke off within a character, this steps back to the lead byte so that the
  // message names the whole character. With StateOpen at -1, or a stop at the first character, the
  // error is about Start. Otherwise a stop at a line end or at the end of the input reports the
  // token as not closed, and a stop elsewhere names the character there.
  Line("    procedure NoToken(Start, Stop: PAnsiChar; State: Integer);");
  // P must stand just past the opening text, because the start given in the message is P less the
  // length of Open. With nesting, the depth for (* a (* b *) c *) goes 1, 2, 1, 0 and the routine
  // returns there. The remaining length is checked before each comparison, so neither reads beyond
  // the input.
  Line("    procedure SkipComment(const Open, Close: AnsiString; Nested: Boolean; var P: PAnsiChar);");
  Line("    procedure Expected(const Kinds: array of TTokenKind);");
  Line("  public");
  Line("    // The current token; Create reads the first one.");
  Line("    Token: TTokenKind;");
  Line("    constructor Create(const Source: RawByteString);");
  Line("    constructor CreateFromFile(const FileName: string);");
  Line("    // Reads the next token.");
  Line("    procedure Scan;");
  // One overload per argument count; an arity of 2 gives Match(A: TTokenKind) and Match(A, B:
  // TTokenKind). WriteMatch has to build the same parameter lists, or the bodies would not fit
  // these declarations.
  const std::int32_t arity = MatchArity(Plan);
  static constexpr const char* Letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (std::int32_t n = 1; n <= arity; ++n) {
    std::string params;
    for (std::int32_t i = 0; i < n; ++i) {
      if (i > 0) params += ", ";
      params += i < 26 ? std::string(1, Letters[i]) : "K" + std::to_string(i + 1);
    }
    Line("    procedure Match(" + params + ": TTokenKind); overload;");
  }
  Line("    procedure MatchScan(Kind: TTokenKind);");
  Line("    // The current token's text and place (line and column from 1, the");
  Line("    // column in characters); the token before it, for a code block after it.");
  Line("    property Text: string read GetText;");
  Line("    property Line: Integer read GetLine;");
  Line("    property Column: Integer read GetColumn;");
  Line("    property LastText: string read GetLastText;");
  Line("    property LastLine: Integer read GetLastLine;");
  Line("    property LastColumn: Integer read GetLastColumn;");
  Line("  end;");
  Line("");
  Line("const");
  Line("  // The tokens' literals, for messages.");
  Line("  TokenNames: array[TTokenKind] of string = (");
  for (std::size_t k = 0; k < kinds.size(); ++k)
    Line("    " + PascalString(g.Tokens[Ix(kinds[k])].Literal) + (k + 1 < kinds.size() ? "," : ""));
  Line("  );");
  Line("  // Whether a token is its literal (quoted in messages) rather than a kind of text.");
  Line("  TokenIsLiteral: array[TTokenKind] of Boolean = (");
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    // Shown and Expected read this flag: a literal appears in quotes, while for a rule's token the
    // message gives its name and, if it is the one found, its text.
    const bool literal = Scanner.Tokens[Ix(kinds[k])].Source == TLexPlan::TTokenInfo::TSource::Literal;
    Line(std::string("    ") + (literal ? "True" : "False") + (k + 1 < kinds.size() ? "," : ""));
  }
  Line("  );");
  Line("");
  Line("// The whole of standard input.");
  Line("function ReadStandardInput: RawByteString;");
  Line("");
}

void TScannerWriter::WriteImplementation() {
  const TGrammar& g = Plan.Grammar;
  Line("implementation");
  Line("");
  // Per state: the token a match still there would have completed, for "not closed".
  Line("const");
  // With no states the upper bound would be -1; the clamp to 0 gives an array of one entry, which
  // the lone -1 after the loop fills.
  Line("  StateOpen: array[0.." + std::to_string(std::max(Scanner.StateCount() - 1, 0)) + "] of Integer = (");
  std::string row = "    ";
  for (std::int32_t s = 0; s < Scanner.StateCount(); ++s) {
    const std::int32_t open = Scanner.Open(s);
    // The number in TTokenKind is stored, not the code, because NoToken casts the entry back with
    // TTokenKind; -1 marks a state with no such token.
    row += open >= 0 ? std::to_string(Ordinal(open)) : "-1";
    if (s + 1 < Scanner.StateCount()) row += ", ";
    if (row.size() > 90) {
      Line(row);
      row = "    ";
    }
  }
  if (Scanner.StateCount() == 0) row += "-1";
  // If the last state caused a flush, the row holds just its indent and is dropped.
  if (row != "    ") Line(row);
  Line("  );");
  Line("");
  // Fixed Pascal that relies on names written elsewhere in the unit: StateOpen above, TokenNames
  // and the class in the interface. Bytes, Utf8Length, DescribeChar and Describe are plain
  // functions without a declaration in the interface, so they have to precede the routines that
  // call them.
  for (const std::string_view text : {
           "constructor EScanError.Create(ALine, AColumn: Integer; const AReason: string);",
           "begin",
           "  inherited Create(IntToStr(ALine) + ':' + IntToStr(AColumn) + ': ' + AReason);",
           "  Line := ALine;",
           "  Column := AColumn;",
           "  Reason := AReason;",
           "end;",
           "",
           "function ReadStandardInput: RawByteString;",
           "var",
           "  Stream: THandleStream;",
           "  Buffer: array[0..65535] of Byte;",
           "  Count, Size: Integer;",
           "begin",
           "  Result := '';",
           "  Size := 0;",
           "{$IFDEF FPC}",
           "  Stream := THandleStream.Create(StdInputHandle);",
           "{$ELSE}",
           "  Stream := THandleStream.Create(GetStdHandle(STD_INPUT_HANDLE));",
           "{$ENDIF}",
           "  try",
           "    repeat",
           "      Count := Stream.Read(Buffer, SizeOf(Buffer));",
           "      if Count > 0 then",
           "      begin",
           "        SetLength(Result, Size + Count);",
           "        Move(Buffer, Result[Size + 1], Count);",
           "        Inc(Size, Count);",
           "      end;",
           "    until Count <= 0;",
           "  finally",
           "    Stream.Free;",
           "  end;",
           "end;",
           "",
           "procedure TScanner.Init(const Source: RawByteString);",
           "var",
           "  Start: Integer;",
           "begin",
           "  // Not copied: the #0 that follows every string stops the automaton at the end.",
           "  FSource := Source;",
           "  FBase := PAnsiChar(FSource);",
           "  FLimit := FBase + Length(FSource);",
           "  // A byte order mark is skipped.",
           "  Start := 0;",
           "  if (Length(FSource) >= 3) and (FBase[0] = #$EF) and (FBase[1] = #$BB) and (FBase[2] = #$BF) then",
           "    Start := 3;",
           "  FHere.Offset := Start;",
           "  FHere.Line := 1;",
           "  FHere.Column := 1;",
           "  FBack := FHere;",
           "  FStart := Start;",
           "  FEnd := Start;",
           "  Scan;",
           "end;",
           "",
           "constructor TScanner.Create(const Source: RawByteString);",
           "begin",
           "  inherited Create;",
           "  Init(Source);",
           "end;",
           "",
           "constructor TScanner.CreateFromFile(const FileName: string);",
           "var",
           "  Stream: TFileStream;",
           "  Source: RawByteString;",
           "begin",
           "  inherited Create;",
           "  Stream := TFileStream.Create(FileName, fmOpenRead or fmShareDenyWrite);",
           "  try",
           "    SetLength(Source, Stream.Size);",
           "    if Length(Source) > 0 then",
           "      Stream.ReadBuffer(Source[1], Length(Source));",
           "  finally",
           "    Stream.Free;",
           "  end;",
           "  Init(Source);",
           "end;",
           "",
           "// Lines end at LF, CR LF or a lone CR; a column counts the characters",
           "// (the bytes that are no UTF-8 continuation bytes) before it on its line.",
           "procedure TScanner.MoveTo(var Place: TScanPlace; Offset: Integer);",
           "var",
           "  B: AnsiChar;",
           "begin",
           "  if Offset < Place.Offset then",
           "  begin",
           "    Place := FHere;",
           "    if Offset < Place.Offset then",
           "    begin",
           "      Place.Offset := 0;",
           "      Place.Line := 1;",
           "      Place.Column := 1;",
           "    end;",
           "  end;",
           "  while Place.Offset < Offset do",
           "  begin",
           "    B := FBase[Place.Offset];",
           "    if B = #13 then",
           "    begin",
           "      Inc(Place.Line);",
           "      Place.Column := 1;",
           "    end",
           "    else if B = #10 then",
           "    begin",
           "      if (Place.Offset = 0) or (FBase[Place.Offset - 1] <> #13) then",
           "      begin",
           "        Inc(Place.Line);",
           "        Place.Column := 1;",
           "      end;",
           "    end",
           "    else if (Ord(B) and $C0) <> $80 then",
           "      Inc(Place.Column);",
           "    Inc(Place.Offset);",
           "  end;",
           "end;",
           "",
           "function TScanner.LineAt(var Place: TScanPlace; Offset: Integer): Integer;",
           "begin",
           "  MoveTo(Place, Offset);",
           "  Result := Place.Line;",
           "end;",
           "",
           "function TScanner.ColumnAt(var Place: TScanPlace; Offset: Integer): Integer;",
           "begin",
           "  MoveTo(Place, Offset);",
           "  Result := Place.Column;",
           "end;",
           "",
           "// The bytes from P on, as a string (UTF-8 made UTF-16 where a string is).",
           "function Bytes(P: PAnsiChar; Count: Integer): string;",
           "{$IFDEF FPC}",
           "begin",
           "  SetString(Result, P, Count);",
           "end;",
           "{$ELSE}",
           "var",
           "  Text: UTF8String;",
           "begin",
           "  SetString(Text, P, Count);",
           "  Result := string(Text);",
           "end;",
           "{$ENDIF}",
           "",
           "function TScanner.GetText: string;",
           "begin",
           "  Result := Bytes(FBase + FStart, FEnd - FStart);",
           "end;",
           "",
           "function TScanner.GetLine: Integer;",
           "begin",
           "  Result := LineAt(FHere, FStart);",
           "end;",
           "",
           "function TScanner.GetColumn: Integer;",
           "begin",
           "  Result := ColumnAt(FHere, FStart);",
           "end;",
           "",
           "function TScanner.GetLastText: string;",
           "begin",
           "  Result := Bytes(FBase + FLastStart, FLastEnd - FLastStart);",
           "end;",
           "",
           "function TScanner.GetLastLine: Integer;",
           "begin",
           "  Result := LineAt(FBack, FLastStart);",
           "end;",
           "",
           "function TScanner.GetLastColumn: Integer;",
           "begin",
           "  Result := ColumnAt(FBack, FLastStart);",
           "end;",
           "",
           "procedure TScanner.Fail(Offset: Integer; const Reason: string);",
           "begin",
           "  MoveTo(FHere, Offset);",
           "  raise EScanError.Create(FHere.Line, FHere.Column, Reason);",
           "end;",
           "",
           "// The length of the valid UTF-8 sequence at P (1 to 4), or 0.",
           "function Utf8Length(P, Limit: PAnsiChar): Integer;",
           "var",
           "  B, Low, High, Need, I: Integer;",
           "begin",
           "  Result := 0;",
           "  B := Ord(P[0]);",
           "  Low := $80;",
           "  High := $BF;",
           "  if B < $80 then",
           "  begin",
           "    Result := 1;",
           "    Exit;",
           "  end",
           "  else if (B >= $C2) and (B <= $DF) then",
           "    Need := 1",
           "  else if (B >= $E0) and (B <= $EF) then",
           "  begin",
           "    Need := 2;",
           "    if B = $E0 then Low := $A0;",
           "    if B = $ED then High := $9F;",
           "  end",
           "  else if (B >= $F0) and (B <= $F4) then",
           "  begin",
           "    Need := 3;",
           "    if B = $F0 then Low := $90;",
           "    if B = $F4 then High := $8F;",
           "  end",
           "  else",
           "    Exit;",
           "  if P + Need >= Limit + 1 then",
           "    Exit;",
           "  for I := 1 to Need do",
           "  begin",
           "    B := Ord(P[I]);",
           "    if (B < Low) or (B > High) then",
           "      Exit;",
           "    Low := $80;",
           "    High := $BF;",
           "  end;",
           "  Result := Need + 1;",
           "end;",
           "",
           "// How a message shows the character at P: itself in quotes, or U+XXXX",
           "// for a blank or a control character, a quote or a backslash.",
           "function DescribeChar(P: PAnsiChar; Length: Integer): string;",
           "var",
           "  Code, I: Integer;",
           "begin",
           "  case Length of",
           "    1: Code := Ord(P[0]);",
           "    2: Code := Ord(P[0]) and $1F;",
           "    3: Code := Ord(P[0]) and $0F;",
           "  else",
           "    Code := Ord(P[0]) and $07;",
           "  end;",
           "  for I := 1 to Length - 1 do",
           "    Code := (Code shl 6) or (Ord(P[I]) and $3F);",
           "  if (Code <= $20) or ((Code >= $7F) and (Code <= $A0)) or (Code = Ord('''')) or (Code = Ord('\\')) then",
           "    Result := 'U+' + IntToHex(Code, 4)",
           "  else",
           "    Result := '''' + Bytes(P, Length) + ''''",
           "end;",
           "",
           "// How an error names the character at P.",
           "function Describe(P, Limit: PAnsiChar): string;",
           "var",
           "  Length: Integer;",
           "begin",
           "  Length := Utf8Length(P, Limit);",
           "  if Length = 0 then",
           "    Result := 'invalid UTF-8 byte 0x' + IntToHex(Ord(P^), 2)",
           "  else",
           "    Result := 'unexpected character ' + DescribeChar(P, Length);",
           "end;",
           "",
           "// No rule matched at Start: the match stopped at Stop, in State. The",
           "// error names the character at Start, or, when a token with a rule",
           "// was under way, says that it is not closed or names the character",
           "// it stopped in.",
           "procedure TScanner.NoToken(Start, Stop: PAnsiChar; State: Integer);",
           "var",
           "  C, Lead: PAnsiChar;",
           "  Length: Integer;",
           "  Opened: string;",
           "begin",
           "  C := Stop;",
           "  if Stop > Start then",
           "  begin",
           "    Lead := Stop - 1;",
           "    while (Lead > Start) and ((Ord(Lead^) and $C0) = $80) do",
           "      Dec(Lead);",
           "    Length := Utf8Length(Lead, FLimit);",
           "    if (Length = 0) or (Lead + Length > Stop) then",
           "      C := Lead;",
           "  end;",
           "  if (C = Start) or (StateOpen[State] < 0) then",
           "    Fail(Start - FBase, Describe(Start, FLimit));",
           "  MoveTo(FHere, Start - FBase);",
           "  Opened := 'the ' + TokenNames[TTokenKind(StateOpen[State])] + ' opened at ' +",
           "    IntToStr(FHere.Line) + ':' + IntToStr(FHere.Column);",
           "  if (C = Stop) and ((Stop >= FLimit) or (Stop^ = #10) or (Stop^ = #13)) then",
           "    Fail(Start - FBase, Opened + ' is not closed');",
           "  Fail(C - FBase, Describe(C, FLimit) + ' in ' + Opened);",
           "end;",
           "",
           "// After the text that opens a comment: on past the text that closes it",
           "// (counting the comments opened inside when they nest).",
           "procedure TScanner.SkipComment(const Open, Close: AnsiString; Nested: Boolean; var P: PAnsiChar);",
           "var",
           "  Start: PAnsiChar;",
           "  Depth: Integer;",
           "begin",
           "  Start := P - System.Length(Open);",
           "  Depth := 1;",
           "  while True do",
           "  begin",
           "    if P >= FLimit then",
           "    begin",
           "      MoveTo(FHere, Start - FBase);",
           "      Fail(Start - FBase, 'the comment opened at ' + IntToStr(FHere.Line) + ':' + IntToStr(FHere.Column) +",
           "        ' is not closed');",
           "    end;",
           "    if (P^ = Close[1]) and (FLimit - P >= System.Length(Close)) and",
           "      CompareMem(P, PAnsiChar(Close), System.Length(Close)) then",
           "    begin",
           "      Inc(P, System.Length(Close));",
           "      Dec(Depth);",
           "      if Depth = 0 then",
           "        Exit;",
           "    end",
           "    else if Nested and (P^ = Open[1]) and (FLimit - P >= System.Length(Open)) and",
           "      CompareMem(P, PAnsiChar(Open), System.Length(Open)) then",
           "    begin",
           "      Inc(P, System.Length(Open));",
           "      Inc(Depth);",
           "    end",
           "    else",
           "      Inc(P);",
           "  end;",
           "end;",
           "",
       })
    Line(text);
  (void)g;
  WriteScan();
  WriteMatch();
  Line("end.");
}

// Byte 0 is left out because it needs a test against the limit and so cannot take part in the
// tight loop. WriteScan and WriteState both compare the result with 1 and have to agree, or a loop
// would name a table that was not written.
std::int32_t TScannerWriter::SelfLoops(std::int32_t state) const {
  std::int32_t count = 0;
  for (unsigned b = 1; b < 256; ++b) count += Scanner.Next(state, static_cast<std::uint8_t>(b)) == state;
  return count;
}

void TScannerWriter::WriteScan() {
  const std::int32_t states = Scanner.StateCount();
  for (std::int32_t s = 0; s < states; ++s) {
    if (SelfLoops(s) <= 1) continue;
    Line("const");
    Line("  Loop" + std::to_string(s) + ": array[AnsiChar] of Boolean = (");
    for (unsigned row = 0; row < 256; row += 8) {
      std::string line = "    ";
      for (unsigned b = row; b < row + 8; ++b) {
        // False for 0 whatever the automaton says: the loop that reads this table tests no limit,
        // so the #0 after the input is what stops it.
        const bool stays = b != 0 && Scanner.Next(s, static_cast<std::uint8_t>(b)) == s;
        line += stays ? "True" : "False";
        if (b < 255) line += ", ";
      }
      Line(line);
    }
    Line("  );");
    Line("");
  }
  Line("// The automaton, one label per state: the longest match wins; at equal");
  Line("// length a literal token wins over a rule, and an earlier rule over a later one.");
  Line("procedure TScanner.Scan;");
  Line("label");
  // Pascal labels have to be declared before use. The two fixed names mean the list is never
  // empty, even with no states.
  std::vector<std::string> names{"Restart", "Done"};
  for (std::int32_t s = 0; s < states; ++s) names.push_back("S" + std::to_string(s));
  std::string labels = "  ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    labels += names[i];
    if (i + 1 == names.size()) break;
    labels += ",";
    if (labels.size() > 80) {
      Line(labels);
      labels = "  ";
    } else {
      labels += " ";
    }
  }
  Line(labels + ";");
  Line("var");
  Line("  P, Limit, Start, AcceptEnd: PAnsiChar;");
  Line("  Accept, Dead: Integer;");
  Line("begin");
  // Ahead of Restart, so that skipped text and comments do not overwrite the previous token's
  // place.
  Line("  FLastStart := FStart;");
  Line("  FLastEnd := FEnd;");
  // Goes on from where the last token ended, not from where the automaton stopped, since the
  // automaton may have read further.
  Line("  P := FBase + FEnd;");
  Line("  Limit := FLimit;");
  Line("Restart:");
  Line("  Start := P;");
  Line("  FStart := P - FBase;");
  // Tested before the first state, because a #0 in the input is the end only at Limit. The span is
  // left empty, and since FEnd does not move, a further Scan arrives here again.
  Line("  if P >= Limit then");
  Line("  begin");
  if (Scanner.EndToken >= 0) Line("    Token := " + Kind(Scanner.EndToken));
  Line("    FEnd := FStart;");
  Line("    Exit;");
  Line("  end;");
  // No outcome has the number -1, so a match that reaches Done without accepting falls to the else
  // branch and NoToken.
  Line("  Accept := -1;");
  Line("  AcceptEnd := P;");
  Line("  Dead := 0;");
  // Control runs from the settings above straight into the first state written, so state 0 has to
  // be the start state and has to come first.
  for (std::int32_t s = 0; s < states; ++s) WriteState(s);
  Line("Done:");
  Line("  case Accept of");
  for (std::size_t o = 0; o < Scanner.Outcomes.size(); ++o) {
    const TLexPlan::TOutcome& outcome = Scanner.Outcomes[o];
    // The case label is the outcome's index, the same number WriteState stores in Accept; an
    // outcome that is not produced is left out without renumbering the rest.
    if (!outcome.Produced) continue;
    Line("    " + std::to_string(o) + ":");
    switch (outcome.Kind) {
      case TLexPlan::TOutcome::TKind::Token:
        Line("      begin");
        Line("        Token := " + Kind(outcome.Token));
        // The end is where the last accepting state was passed, not P. If 1 and 1.5 are numbers
        // and the input is 1.x, the automaton reads the 1 and the dot and stops at x, but the
        // token ends after the 1 and the next Scan starts at the dot.
        Line("        FEnd := AcceptEnd - FBase;");
        Line("      end;");
        break;
      case TLexPlan::TOutcome::TKind::Skip:
        Line("      begin");
        Line("        P := AcceptEnd;");
        Line("        goto Restart;");
        Line("      end;");
        break;
      case TLexPlan::TOutcome::TKind::Comment: {
        const TLexPlan::TComment& c = Scanner.Comments[Ix(outcome.Comment)];
        Line("      begin");
        // P is set to the end of the opening text, as SkipComment expects, and is passed by
        // reference so that it comes back past the closing text.
        Line("        P := AcceptEnd;");
        Line("        SkipComment(" + PascalString(c.Open) + ", " + PascalString(c.Close) + ", " +
             (c.Nested ? "True" : "False") + ", P);");
        Line("        goto Restart;");
        Line("      end;");
        break;
      }
    }
  }
  Line("  else");
  Line("    NoToken(Start, P, Dead);");
  Line("  end;");
  Line("end;");
  Line("");
}

// One state: note a match that ends here, then on by the byte at P.
void TScannerWriter::WriteState(std::int32_t state) {
  Line("S" + std::to_string(state) + ":");
  const std::int32_t accept = Scanner.Accept(state);
  const bool loops = SelfLoops(state) > 1;
  // The loop has to come before the acceptance: on abc followed by a blank, in a state that stays
  // on letters, P first runs to the blank and AcceptEnd is then stored once, after the c.
  if (loops) {
    // The bytes that stay in this state, in a tight loop (byte 0 apart).
    Line("  while Loop" + std::to_string(state) + "[P^] do");
    Line("    Inc(P);");
  }
  if (accept >= 0) {
    // Overwrites what an earlier state accepted, which is what makes the longest match win; where
    // a state accepts nothing, the earlier pair stays.
    Line("  Accept := " + std::to_string(accept) + ";");
    Line("  AcceptEnd := P;");
  }
  // The bytes by target, as ranges; byte 0 apart, since it also marks the end.
  struct TArm {
    std::int32_t Target;
    std::string Labels;
  };
  std::vector<TArm> arms;
  // Taken from the plan directly, so a state that stays on byte 0 gets a guarded goto to its own
  // label instead of a place in the loop's table.
  std::int32_t zeroTarget = Scanner.Next(state, 0);
  for (unsigned b = 1; b < 256;) {
    const auto next = [&](unsigned byte) {
      const std::int32_t to = Scanner.Next(state, static_cast<std::uint8_t>(byte));
      // Bytes taken by the tight loop cannot be at P any more when the case is reached, so they
      // count as having no arm.
      return loops && to == state ? -1 : to;
    };
    const std::int32_t target = next(b);
    unsigned e = b;
    while (e + 1 < 256 && next(e + 1) == target) ++e;
    if (target >= 0) {
      // Runs with the same target share an arm: digits and the underscore leading to state 5 give
      // the labels #$30..#$39, #$5F before one goto S5.
      auto arm = std::find_if(arms.begin(), arms.end(), [&](const TArm& a) { return a.Target == target; });
      if (arm == arms.end()) {
        arms.push_back({target, ""});
        arm = arms.end() - 1;
      }
      if (!arm->Labels.empty()) arm->Labels += ", ";
      arm->Labels += ByteConstant(b);
      if (e > b) arm->Labels += ".." + ByteConstant(e);
    }
    b = e + 1;
  }
  // Pascal has no case without arms, so a state with no way on gets just the two closing lines.
  if (!arms.empty() || zeroTarget >= 0) {
    Line("  case P^ of");
    for (const TArm& arm : arms) {
      Line("    " + arm.Labels + ":");
      Line("      begin");
      Line("        Inc(P);");
      Line("        goto S" + std::to_string(arm.Target) + ";");
      Line("      end;");
    }
    if (zeroTarget >= 0) {
      Line("    #0:");
      // A #0 below Limit is input and moves on; the one at Limit is the terminator and falls out
      // of the case.
      Line("      if P < Limit then");
      Line("      begin");
      Line("        Inc(P);");
      Line("        goto S" + std::to_string(zeroTarget) + ";");
      Line("      end;");
    }
    Line("  end;");
  }
  // Reached when no arm takes the byte at P. The state is kept for NoToken, which looks it up in
  // StateOpen if nothing was accepted.
  Line("  Dead := " + std::to_string(state) + ";");
  Line("  goto Done;");
}

// Match tests the current token and does not read on. For two kinds the body is: if (Token <> A)
// and (Token <> B) then Expected([A, B]);
void TScannerWriter::WriteMatch() {
  const std::int32_t arity = MatchArity(Plan);
  static constexpr const char* Letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (std::int32_t n = 1; n <= arity; ++n) {
    std::string params, test, list;
    for (std::int32_t i = 0; i < n; ++i) {
      const std::string p = i < 26 ? std::string(1, Letters[i]) : "K" + std::to_string(i + 1);
      if (i > 0) {
        params += ", ";
        test += " and ";
        list += ", ";
      }
      params += p;
      test += "(Token <> " + p + ")";
      list += p;
    }
    Line("procedure TScanner.Match(" + params + ": TTokenKind);");
    Line("begin");
    Line("  if " + test + " then");
    Line("    Expected([" + list + "]);");
    Line("end;");
    Line("");
  }
  // Shown is a plain function and has to stand ahead of Expected, which calls it. MatchScan
  // reaches Scan only with the right token, since Expected ends in Fail, which raises. A found
  // token with an empty span, such as the one at the end of the input, is shown without a text.
  for (const std::string_view text : {
           "procedure TScanner.MatchScan(Kind: TTokenKind);",
           "begin",
           "  if Token <> Kind then",
           "    Expected([Kind]);",
           "  Scan;",
           "end;",
           "",
           "function Shown(Kind: TTokenKind): string;",
           "begin",
           "  if TokenIsLiteral[Kind] then",
           "    Result := '''' + TokenNames[Kind] + ''''",
           "  else",
           "    Result := TokenNames[Kind];",
           "end;",
           "",
           "// \"expected X, Y or Z but found W\", each token named once.",
           "procedure TScanner.Expected(const Kinds: array of TTokenKind);",
           "var",
           "  Names: array of TTokenKind;",
           "  Message, Found: string;",
           "  I, J, Count: Integer;",
           "  Seen: Boolean;",
           "begin",
           "  SetLength(Names, System.Length(Kinds));",
           "  Count := 0;",
           "  for I := 0 to High(Kinds) do",
           "  begin",
           "    Seen := False;",
           "    for J := 0 to Count - 1 do",
           "      if Names[J] = Kinds[I] then",
           "        Seen := True;",
           "    if not Seen then",
           "    begin",
           "      Names[Count] := Kinds[I];",
           "      Inc(Count);",
           "    end;",
           "  end;",
           "  Message := 'expected ';",
           "  for I := 0 to Count - 1 do",
           "  begin",
           "    if I > 0 then",
           "      if I = Count - 1 then",
           "        Message := Message + ' or '",
           "      else",
           "        Message := Message + ', ';",
           "    Message := Message + Shown(Names[I]);",
           "  end;",
           "  if TokenIsLiteral[Token] or (FEnd = FStart) then",
           "    Found := Shown(Token)",
           "  else",
           "    Found := TokenNames[Token] + ' ''' + Text + '''';",
           "  Fail(FStart, Message + ' but found ' + Found);",
           "end;",
           "",
       })
    Line(text);
}
