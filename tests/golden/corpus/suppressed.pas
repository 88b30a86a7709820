// productions:
      function S: TSNode;
      function T: TTNode;
      function U: TUNode;

// terminators:
//   A
//   B

// S and U are written by hand
// ----------------------------------------------------------
// T
function TParser.T: TTNode;
var
  node1, node2: TNode;
begin
  node1 := nil;
  node2 := nil;
  node1 := S();
  scan.MatchScan(B);
  result := TTNode.Create(node1, node2);
end;

