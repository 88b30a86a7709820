// productions:
      function S: TSNode;
      function T: TTNode;

// terminators:
//   X
//   Y

// ----------------------------------------------------------
// S
function TParser.S: TSNode;
var
  node1, node2, node3, node4, node5, node6, node7, node8: TNode;
begin
  node1 := nil;
  node2 := nil;
  node3 := nil;
  node4 := nil;
  node5 := nil;
  node6 := nil;
  node7 := nil;
  node8 := nil;
  node1 := T();
  case scan.Token of
    X:
      begin
        node2 := T();
      end;
    Y:
      begin
        scan.Scan;
      end;
    else
      scan.Match(X);
  end;
  node3 := T();
  result := TSNode.Create(node1, node2, node3, node4, node5, node6, node7, node8);
end;

// ----------------------------------------------------------
// T
function TParser.T: TTNode;
var
  node1, node2, node3, node4, node5, node6, node7, node8: TNode;
begin
  node1 := nil;
  node2 := nil;
  node3 := nil;
  node4 := nil;
  node5 := nil;
  node6 := nil;
  node7 := nil;
  node8 := nil;
  scan.MatchScan(X);
  result := TTNode.Create(node1, node2, node3, node4, node5, node6, node7, node8);
end;

