// productions:
      function S: TSNode;

// terminators:
//   a

// ----------------------------------------------------------
// S
function TParser.S: TSNode;
var
  node1, node2: TNode;
begin
  node1 := nil;
  node2 := nil;
  scan.MatchScan(a);
