// top
// productions:
      function S: TSNode;
      function T: TTNode;
      function U: TUNode;

// terminators:
//   a
//   b

// ----------------------------------------------------------
// S
function TParser.S: TSNode;
var
  node1, node2: TNode;
begin
  node1 := nil;
  node2 := nil;
  scan.MatchScan(a);
  result := TSNode.Create(node1, node2);
end;

// ----------------------------------------------------------
// T
function TParser.T: TTNode;
var
  node1, node2: TNode;
begin
  node1 := nil;
  node2 := nil;
  case scan.Token of
    a:
      begin
        scan.Scan;
        while true do
        begin
          case scan.Token of
            b:
              begin
                scan.Scan;
