// productions:
      function S: TSNode;

// terminators:
//   X

// ----------------------------------------------------------
// S
function TParser.S: TSNode;
var
  : TNode;
begin
  scan.MatchScan(X);
  result := TSNode.Create();
end;

