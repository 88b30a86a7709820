/*
 * Builds the Pascal source of a checker program as three blocks of text, and does all of it in the
 * constructor. The blocks are cut where generated parser code belongs: the first stops inside the
 * declaration of TParser, the second closes that class and ends after the fixed method bodies, and
 * the third is the main program. Grammar names, the constructor parameters and the scanner's unit
 * name are spliced in as plain text, so what the blocks declare and what they implement must be
 * kept in step by hand.
 */
#include "ProgramWriter.h"

namespace {

// Appends lines, each ending with CR LF.
class TLines {
public:
  // Keeps a reference, not a copy: the string must outlive this object, and lines go after
  // whatever it already holds.
  explicit TLines(std::string& text) : Text(text) {}
  // The text is copied at once, so a temporary built with + may be passed. An empty line yields
  // just CR LF.
  TLines& operator<<(std::string_view line) {
    Text.append(line);
    Text.append("\r\n");
    return *this;
  }

private:
  std::string& Text;
};

}  // namespace

TProgramWriter::TProgramWriter(const TParserPlan& plan, const TLexPlan& scanner, const std::string& programName,
                               const std::string& scannerUnit, std::int32_t nodesPerLeaf) {
  const TGrammar& g = plan.Grammar;
  std::string params, args;
  // For nodesPerLeaf = 2, params becomes "N1: TNode = nil; N2: TNode = nil" and args becomes "N1,
  // N2"; for 0 both stay empty. The nil defaults let a generated call pass fewer nodes than the
  // maximum.
  for (std::int32_t i = 1; i <= nodesPerLeaf; ++i) {
    if (i > 1) {
      params += "; ";
      args += ", ";
    }
    params += "N" + std::to_string(i) + ": TNode = nil";
    args += "N" + std::to_string(i);
  }

  TLines top(Sections.Code[0]);
  top << "program " + programName + ";"
      << ""
      << "// A checker for the grammar, written by Korvane: it parses the file named"
      << "// by its argument, or standard input, and prints the tree with --tree."
      << ""
      << "{$IFDEF FPC}{$MODE DELPHI}{$H+}{$ENDIF}"
      << ""
      << "uses"
      << "  SysUtils, " + scannerUnit + ";"
      << ""
      << "type"
      << "  // A node of the tree: the production that made it, and its children."
      << "  TNode = class"
      << "  public"
      << "    Name: string;"
      << "    Children: array of TNode;"
      << "    constructor Create(const AName: string; const Nodes: array of TNode);"
      << "    destructor Destroy; override;"
      << "    procedure Print(Depth: Integer);"
      << "  end;"
      << "";
  for (const TProductionDef& p : g.Productions) {
    // Productions may share a name; one class per name avoids declaring it twice. The loop that
    // writes the constructor bodies must skip the same ones.
    if (!p.FirstOfName) continue;
    top << "  T" + std::string(p.Name) + "Node = class(TNode)"
        << "  public"
        << "    constructor Create(" + params + ");"
        << "  end;";
  }
  // TParser is left without its "end;" so that member declarations can follow; the next section
  // supplies it.
  top << ""
      << "  TParser = class"
      << "  public"
      << "    scan: TScanner;"
      << "    constructor Create(Scanner: TScanner);";

  TLines middle(Sections.Code[1]);
  // TNode.Create drops nil arguments, so unused defaults never become children. Destroy frees the
  // children, which makes each node the owner of those below it: a node placed under two parents
  // would be freed twice.
  middle << "  end;"
         << ""
         << "constructor TNode.Create(const AName: string; const Nodes: array of TNode);"
         << "var"
         << "  I: Integer;"
         << "begin"
         << "  inherited Create;"
         << "  Name := AName;"
         << "  for I := 0 to High(Nodes) do"
         << "    if Nodes[I] <> nil then"
         << "    begin"
         << "      SetLength(Children, Length(Children) + 1);"
         << "      Children[High(Children)] := Nodes[I];"
         << "    end;"
         << "end;"
         << ""
         << "destructor TNode.Destroy;"
         << "var"
         << "  I: Integer;"
         << "begin"
         << "  for I := 0 to High(Children) do"
         << "    Children[I].Free;"
         << "  inherited Destroy;"
         << "end;"
         << ""
         << "procedure TNode.Print(Depth: Integer);"
         << "var"
         << "  I: Integer;"
         << "begin"
         << "  WriteLn(StringOfChar(' ', 2 * Depth), Name);"
         << "  for I := 0 to High(Children) do"
         << "    Children[I].Print(Depth + 1);"
         << "end;"
         << "";
  for (const TProductionDef& p : g.Productions) {
    if (!p.FirstOfName) continue;
    // Repeats params exactly as declared, and passes args on as the open array of TNode.Create.
    middle << "constructor T" + std::string(p.Name) + "Node.Create(" + params + ");"
           << "begin"
           << "  inherited Create('" + std::string(p.Name) + "', [" + args + "]);"
           << "end;"
           << "";
  }
  middle << "constructor TParser.Create(Scanner: TScanner);"
         << "begin"
         << "  inherited Create;"
         << "  scan := Scanner;"
         << "end;"
         << "";

  // The first production is the start. The checks keep front() from an empty list and NameOf from
  // a negative token.
  const std::string start = g.Productions.empty() ? std::string() : std::string(g.Productions.front().Name);
  const std::string end = scanner.EndToken >= 0 ? std::string(plan.NameOf(scanner.EndToken)) : std::string();
  TLines bottom(Sections.Code[2]);
  // The three objects start as nil so that the finally part can free them wherever an exception
  // struck, since Free on nil does nothing. The handler for EScanError stands before the one for
  // Exception because Pascal takes the first that matches. The tree is printed only after Match
  // accepts the end token, so input with trailing text gives an error and no tree. Of several file
  // names, the last one counts.
  bottom << "var"
         << "  FileName: string;"
         << "  PrintTree: Boolean;"
         << "  Scanner: TScanner;"
         << "  Parser: TParser;"
         << "  Tree: TNode;"
         << "  I: Integer;"
         << "begin"
         << "  FileName := '';"
         << "  PrintTree := False;"
         << "  for I := 1 to ParamCount do"
         << "    if ParamStr(I) = '--tree' then"
         << "      PrintTree := True"
         << "    else"
         << "      FileName := ParamStr(I);"
         << "  Scanner := nil;"
         << "  Parser := nil;"
         << "  Tree := nil;"
         << "  try"
         << "    try"
         << "      if FileName = '' then"
         << "      begin"
         << "        FileName := '<stdin>';"
         << "        Scanner := TScanner.Create(ReadStandardInput);"
         << "      end"
         << "      else"
         << "        Scanner := TScanner.CreateFromFile(FileName);"
         << "      Parser := TParser.Create(Scanner);"
         << "      Tree := Parser." + start + ";"
         << "      // The whole input: nothing may follow what the start production took."
         << "      Scanner.Match(" + end + ");"
         << "      if PrintTree then"
         << "        Tree.Print(0);"
         << "    except"
         << "      on E: EScanError do"
         << "      begin"
         << "        WriteLn(ErrOutput, FileName, ':', E.Line, ':', E.Column, ': error: ', E.Reason);"
         << "        ExitCode := 1;"
         << "      end;"
         << "      on E: Exception do"
         << "      begin"
         << "        WriteLn(ErrOutput, FileName, ': error: ', E.Message);"
         << "        ExitCode := 1;"
         << "      end;"
         << "    end;"
         << "  finally"
         << "    Tree.Free;"
         << "    Parser.Free;"
         << "    Scanner.Free;"
         << "  end;"
         << "end.";
}
