// productions:
      function S: TSNode;
      function T: TTNode;

// terminators:
//   X

// ----------------------------------------------------------
// S
function TParser.S: TSNode;
var
  node1: TNode;
begin
  node1 := nil;
  node1 := T();
  node2 := T();
  result := TSNode.Create(node1);
end;

// ----------------------------------------------------------
// T
function TParser.T: TTNode;
var
  node1: TNode;
begin
  node1 := nil;
  scan.MatchScan(X);
  result := TTNode.Create(node1);
end;

