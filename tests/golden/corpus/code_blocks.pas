
unit top;

// productions:
      function S: TSNode;

// terminators:
//   A
//   B

  middle with spaces  
// ----------------------------------------------------------
// S
function TParser.S: TSNode;
var
  node1, node2: TNode;
begin
  node1 := nil;
  node2 := nil;
  scan.MatchScan(A);
   first; 
  while true do
  begin
    case scan.Token of
      B:
        begin
          scan.Scan;
          two
  lines
        end;
      A:
        begin
          scan.Scan;
        end;
      else
        break;
    end;
  end;
  after group
  result := TSNode.Create(node1, node2);
end;


end.
