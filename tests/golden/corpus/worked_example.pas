// top code
// productions:
      function Goal: TGoalNode;
      function Sum: TSumNode;
      function Term: TTermNode;

// terminators:
//   NUMBER
//   PLUS
//   LPAREN
//   RPAREN
//   SIGN

// middle code
// ----------------------------------------------------------
// Sum
function TParser.Sum: TSumNode;
var
  node1, node2: TNode;
begin
  node1 := nil;
  node2 := nil;
  node1 := Term();
  while true do
  begin
    case scan.Token of
      PLUS:
        begin
          scan.Scan;
          node2 := Term();
          Inc(count);
        end;
      else
        break;
    end;
  end;
  result := TSumNode.Create(node1, node2);
end;

// ----------------------------------------------------------
// Term
function TParser.Term: TTermNode;
var
  node1, node2: TNode;
begin
  node1 := nil;
  node2 := nil;
  case scan.Token of
    SIGN:
      begin
        scan.Scan;
      end;
  end;
  case scan.Token of
    NUMBER:
      begin
        scan.Scan;
      end;
    LPAREN:
      begin
        scan.Scan;
        node2 := Sum();
        scan.MatchScan(RPAREN);
      end;
    else
      scan.Match(NUMBER);
  end;
  result := TTermNode.Create(node1, node2);
end;

// bottom code
