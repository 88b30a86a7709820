// productions:
      function Stmt: TStmtNode;
      function Block: TBlockNode;
      function Expr: TExprNode;
      function Op: TOpNode;

// terminators:
//   LP
//   IF
//   THEN
//   ELSE
//   ID
//   NUM
//   ASSIGN
//   SEMI
//   BEGIN
//   END

// ----------------------------------------------------------
// Stmt
function TParser.Stmt: TStmtNode;
var
  node1, node2: TNode;
begin
  node1 := nil;
  node2 := nil;
  case scan.Token of
    IF:
      begin
        scan.Scan;
        node1 := Expr();
        scan.MatchScan(THEN);
        node2 := Stmt();
        case scan.Token of
          ELSE:
            begin
              scan.Scan;
              node3 := Stmt();
            end;
        end;
      end;
    ID:
      begin
        scan.Scan;
        scan.MatchScan(ASSIGN);
        node1 := Expr();
      end;
    BEGIN:
      begin
        node1 := Block();
      end;
    else
      scan.Match(IF);
  end;
  result := TStmtNode.Create(node1, node2);
end;

// ----------------------------------------------------------
// Block
function TParser.Block: TBlockNode;
var
  node1, node2: TNode;
begin
  node1 := nil;
  node2 := nil;
  scan.MatchScan(BEGIN);
  case scan.Token of
    IF, ID, BEGIN:
      begin
        node1 := Stmt();
        while true do
        begin
          case scan.Token of
            SEMI:
              begin
                scan.Scan;
                node2 := Stmt();
              end;
            else
              break;
          end;
        end;
      end;
  end;
  scan.MatchScan(END);
  result := TBlockNode.Create(node1, node2);
end;

// ----------------------------------------------------------
// Expr
function TParser.Expr: TExprNode;
var
  node1, node2: TNode;
begin
  node1 := nil;
  node2 := nil;
  case scan.Token of
    ID, NUM:
      begin
        case scan.Token of
          ID:
            begin
              scan.Scan;
            end;
          NUM:
            begin
              scan.Scan;
            end;
          else
            scan.Match(ID);
        end;
        while true do
        begin
          case scan.Token of
            THEN, ID:
              begin
                node2 := Op();
              end;
            else
              break;
          end;
        end;
      end;
    LP:
      begin
        scan.Scan;
      end;
    else
      scan.Match(ID, NUM);
  end;
  result := TExprNode.Create(node1, node2);
end;

// ----------------------------------------------------------
// Op
function TParser.Op: TOpNode;
var
  node1, node2: TNode;
begin
  node1 := nil;
  node2 := nil;
  case scan.Token of
    THEN, ID:
      begin
        case scan.Token of
          THEN:
            begin
              scan.Scan;
            end;
        end;
        scan.MatchScan(ID);
      end;
  end;
  result := TOpNode.Create(node1, node2);
end;

