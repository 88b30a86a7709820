// productions:
      function List: TListNode;
      function Item: TItemNode;

// terminators:
//   ID
//   COMMA

// ----------------------------------------------------------
// List
function TParser.List: TListNode;
var
  node1, node2: TNode;
begin
  node1 := nil;
  node2 := nil;
  node1 := Item();
  while true do
  begin
    case scan.Token of
      COMMA:
        begin
          scan.Scan;
          node2 := Item();
        end;
      else
        break;
    end;
  end;
  result := TListNode.Create(node1, node2);
end;

// ----------------------------------------------------------
// Item
function TParser.Item: TItemNode;
var
  node1, node2: TNode;
begin
  node1 := nil;
  node2 := nil;
  scan.MatchScan(ID);
  result := TItemNode.Create(node1, node2);
end;

