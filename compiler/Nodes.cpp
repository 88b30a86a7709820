#include "Nodes.h"

#include "CodeGen.h"
#include "Emitter.h"
#include "Stack.h"
#include "Symbol.h"

namespace {

const std::string& TextOf(const TNode* node) { return static_cast<const TProdOrTermNameNode*>(node)->Text; }

}  // namespace

// ---------------------------------------------------------------------------
// Nodes with a third child

TStartNode::~TStartNode() {
  if (CodeSection) DestroyTree(std::move(CodeSection));
}

void TStartNode::ReleaseChildren(std::vector<std::unique_ptr<TNode>>& pending) {
  TNode::ReleaseChildren(pending);
  if (CodeSection) pending.push_back(std::move(CodeSection));
}

void TStartNode::GenerateSection(std::int32_t section) {
  if (auto* sections = dynamic_cast<TCodeSectionNode*>(CodeSection.get())) sections->GenerateSection(section);
}

TCodeSectionNode::~TCodeSectionNode() {
  if (Bottom) DestroyTree(std::move(Bottom));
}

void TCodeSectionNode::ReleaseChildren(std::vector<std::unique_ptr<TNode>>& pending) {
  TNode::ReleaseChildren(pending);
  if (Bottom) pending.push_back(std::move(Bottom));
}

void TCodeSectionNode::Generate() {
  GenerateNode(Left.get());
  GenerateNode(Right.get());
  GenerateNode(Bottom.get());
}

void TCodeSectionNode::GenerateSection(std::int32_t section) {
  switch (section) {
    case 1: GenerateNode(Left.get()); break;
    case 2: GenerateNode(Right.get()); break;
    case 3: GenerateNode(Bottom.get()); break;
    default: break;
  }
}

TProductionNode::~TProductionNode() {
  if (ExprList) DestroyTree(std::move(ExprList));
}

void TProductionNode::ReleaseChildren(std::vector<std::unique_ptr<TNode>>& pending) {
  TNode::ReleaseChildren(pending);
  if (ExprList) pending.push_back(std::move(ExprList));
}

// ---------------------------------------------------------------------------
// Chains: the default walk, Left then the rest, as a loop.

namespace {

void GenerateChain(TNode* chain) {
  for (TNode* n = chain; n != nullptr; n = n->Right.get()) GenerateNode(n->Left.get());
}

void DeclareChain(TNode* chain) {
  for (TNode* n = chain; n != nullptr; n = n->Right.get())
    if (n->Left) n->Left->Declare();
}

}  // namespace

void TTokenListNode::Generate() { GenerateChain(this); }
void TTokenListNode::Declare() { DeclareChain(this); }
void TProductionListNode::Generate() { GenerateChain(this); }
void TProductionListNode::Declare() { DeclareChain(this); }
void TExprListNode::Generate() { GenerateChain(this); }
void TExprListNode::Declare() { DeclareChain(this); }

// ---------------------------------------------------------------------------
// Token declarations register themselves and write nothing.

void TTokenDeclarationNode::Generate() {}

void TTokenDeclarationNode::Declare() {
  gSymbols->AddTerminator(TextOf(Left.get()), static_cast<const TTerminatorNode*>(Right.get())->Text, Left->Range,
                          Right->Range);
}

// ---------------------------------------------------------------------------
// User code reaches the output here, and only here: one line, as typed.

void TEmbeddedCodeNode::Generate() { gEmitter->Emit(Text); }

// ---------------------------------------------------------------------------
// The function of one production: a frame of K node variables around the
// statements of its right-hand side.

void TProductionNode::Generate() {
  if (Right) return;  // marked "$": the user writes this function
  const std::string& name = TextOf(Left.get());
  const std::int32_t k = gCodeGenerator->NodesPerLeaf;

  std::string vars;
  for (std::int32_t i = 1; i <= k; ++i) {
    if (i > 1) vars += ", ";
    vars += "node" + std::to_string(i);
  }

  gEmitter->Emit("// ----------------------------------------------------------");
  gEmitter->Emit("// " + name);
  gEmitter->Emit("function TParser." + name + ": T" + name + "Node;");
  gEmitter->Emit("var");
  gEmitter->Emit("  " + vars + ": TNode;");
  gEmitter->Emit("begin");
  gEmitter->Indent(false);
  for (std::int32_t i = 1; i <= k; ++i) gEmitter->Emit("node" + std::to_string(i) + " := nil;");
  gCodeGenerator->NodeCounter = 1;
  GenerateNode(ExprList.get());
  gEmitter->Emit("result := T" + name + "Node.Create(" + vars + ");");
  gEmitter->Indent(true);
  gEmitter->Emit("end;");
  gEmitter->Emit("");
}

// ---------------------------------------------------------------------------
// Groups

void TBracketExprNode::Generate() {
  if (!Left) return;
  TNode* modifier = Right ? Right->Left.get() : nullptr;
  if (modifier != nullptr) {
    GenerateChoice(static_cast<TOrListNode*>(Left.get()), true, true, IsA<TRepetitionNode>(modifier));
  } else {
    GenerateNode(Left.get());
  }
}

void TOrListNode::Generate() { GenerateChoice(this, true, false, false); }

std::string FirstSetNames(const TProduction& production) {
  std::string names;
  bool first = true;
  for (std::int32_t id : production.FirstSet()) {
    if (!first) names += ", ";
    names += gSymbols->TerminatorById(id)->Name;
    first = false;
  }
  return names;
}

// A plain group of one alternative is written in place. Any other group is a
// case statement over the current token, one label per alternative made of
// the names of its FIRST set; a repeated group puts it inside a loop. Each
// alternative's errors gain one "Semantic error - " prefix.
void GenerateChoice(TOrListNode* alternatives, bool first, bool optional, bool loop) {
  CheckStack();
  if (alternatives == nullptr) return;
  if (first && !optional && !alternatives->Right) {
    GenerateNode(alternatives->Left.get());
    return;
  }

  TEmitter& out = *gEmitter;
  TCodeGenerator& gen = *gCodeGenerator;
  if (first) {
    if (loop) {
      out.Emit("while true do");
      out.Emit("begin");
      out.Indent(false);
    }
    out.Emit("case scan.Token of");
    out.Indent(false);
  }

  // The alternatives one after another; the else branch names the first one's set.
  std::string elseNames;
  bool isFirstAlternative = first;
  for (TNode* alt = alternatives; alt != nullptr; alt = alt->Right.get()) {
    TNode* sequence = alt->Left.get();
    try {
      TProduction scratch;
      CollectFirst(sequence, &scratch);
      std::string names = FirstSetNames(scratch);
      if (isFirstAlternative && !optional) elseNames = names;
      out.Emit(names + ":");
      out.Indent(false);
      out.Emit("begin");
      out.Indent(false);
      gen.PushChecked();
      const std::int32_t saved = gen.NodeCounter;
      GenerateNode(sequence);
      gen.NodeCounter = saved;
      gen.PopChecked();
      out.Indent(true);
      out.Emit("end;");
      out.Indent(true);
    } catch (const Exception& e) {
      Exception located("Semantic error - " + e.message());
      located.CopyPlace(e);
      located.Place(sequence->Range);
      throw located;
    }
    isFirstAlternative = false;
  }

  if (first) {
    if (!optional) {
      out.Emit("else");
      out.Indent(false);
      out.Emit("scan.Match(" + elseNames + ");");
      out.Indent(true);
    }
    if (loop) {
      // No label matched: the repetition is over.
      out.Emit("else");
      out.Indent(false);
      out.Emit("break;");
      out.Indent(true);
    }
    out.Indent(true);
    out.Emit("end;");
    if (loop) {
      out.Indent(true);
      out.Emit("end;");
    }
    gen.NodeCounter = CheckedAdd(gen.NodeCounter, 1);
    // The case statement has moved past the token that the enclosing
    // alternative's label tested: the next token must be matched.
    gen.ClearChecked();
  }
}

// ---------------------------------------------------------------------------
// Symbols: a token is consumed (scanned when a label has already tested it,
// matched otherwise); a production is called into the next node variable.

void TProdOrTermNameNode::Generate() {
  TCodeGenerator& gen = *gCodeGenerator;
  if (gSymbols->IsTerminatorName(Text)) {
    if (gen.IsChecked()) {
      gEmitter->Emit("scan.Scan;");
      gen.ClearChecked();
    } else {
      gEmitter->Emit("scan.MatchScan(" + Text + ");");
    }
    return;
  }
  if (!gSymbols->IsProductionName(Text)) {
    CodeGenSemanticException e("Semantic error - undefined production '" + Text + "'.");
    e.Place(Range);
    throw e;
  }
  gEmitter->Emit("node" + std::to_string(gen.NodeCounter) + " := " + Text + "();");
  gen.NodeCounter = CheckedAdd(gen.NodeCounter, 1);
  gen.ClearChecked();
}

void TTerminatorNode::Generate() {
  TCodeGenerator& gen = *gCodeGenerator;
  if (gen.IsChecked()) {
    gEmitter->Emit("scan.Scan;");
    gen.ClearChecked();
    return;
  }
  std::string name;
  try {
    name = gSymbols->TerminatorById(gSymbols->TerminatorIdByLiteral(Text))->Name;
  } catch (const SymbolTerminatorNotFound&) {
    CodeGenSemanticException e("Semantic error - undefined token '" + Text + "'.");
    e.Place(Range);
    throw e;
  }
  gEmitter->Emit("scan.MatchScan(" + name + ");");
}

// ---------------------------------------------------------------------------
// FIRST sets
//
// The FIRST set of a production is the list of the token numbers with which
// a text matching it can begin, collected by fixed rules: only the first
// element of a sequence counts, unless it is a group with a modifier; tokens
// named directly are appended as they come, while the set of a production
// named at a first position is merged, refusing numbers already present.

namespace {

// Kept out of ComputeFirstSet and CollectFirst, which recurse once per
// production at a first position, so that their frames stay small.
[[noreturn, gnu::noinline]] void RaiseLeftRecursion(const TProduction* p) {
  CodeGenSemanticException e("Production '" + p->Name + "' is left-recursive.");
  if (p->Node != nullptr && p->Node->Left) e.Place(p->Node->Left->Range);
  e.Cycle = true;
  throw e;
}

[[noreturn, gnu::noinline]] void RaiseAmbiguity(const TProduction* p, const SymbolDuplicateToken& d) {
  CodeGenSemanticException e("Production '" + p->Name + "' is ambiguous.");
  e.Ambiguity = {p->Name, d.Id, d.Call};
  if (p->Node != nullptr && p->Node->Left) e.Place(p->Node->Left->Range);
  throw e;
}

[[gnu::noinline]] void NoteClosingCall(CodeGenSemanticException& e, const TNode* call, const TProduction* production) {
  e.Cycle = false;
  e.AddNote(call->Range, "'" + TextOf(call) + "' is called here at a first position of '" + production->Name +
                             "', which closes the cycle");
}

// Appends the token of a literal; an undeclared one is raised with its place.
[[gnu::noinline]] void AddLiteralFirst(TProduction* production, const TNode* literal) {
  try {
    production->AddFirst(gSymbols->TerminatorIdByLiteral(static_cast<const TTerminatorNode*>(literal)->Text));
  } catch (SymbolTerminatorNotFound& e) {
    e.Place(literal->Range);
    throw;
  }
}

// Merges the FIRST set of the production called at call; a token met twice
// is raised with the call's place.
[[gnu::noinline]] void MergeFirstAt(TProduction* production, const TProduction* called, const TNode* call) {
  try {
    production->MergeFirstSet(called->FirstSet());
  } catch (SymbolDuplicateToken& d) {
    d.Call = call->Range;
    throw;
  }
}

}  // namespace

void CheckGrammar() {
  const std::size_t count = gSymbols->Productions.size();
  for (std::size_t i = 0; i < count; ++i) CheckProduction(gSymbols->Productions[i]->Name);
}

void CheckProduction(const std::string& name) {
  gCodeGenerator->BeginCheck();
  ComputeFirstSet(name);
  gCodeGenerator->EndCheck();
}

// Enters the production; a second entry during one check is left recursion.
// An undefined name met anywhere inside ends the collection quietly, keeping
// what was collected so far.
void ComputeFirstSet(const std::string& name) {
  CheckStack();
  try {
    TProduction* p = gSymbols->FindProduction(name);
    if (!gCodeGenerator->Visit(p)) RaiseLeftRecursion(p);
    if (p->FirstSet().empty()) {
      try {
        CollectFirst(p->Node, p);
      } catch (const SymbolDuplicateToken& d) {
        RaiseAmbiguity(p, d);
      }
    }
  } catch (const SymbolProductionNotFound&) {
  }
}


// Appends the FIRST tokens of the subtree at node to the production's set.
// Single-child steps and chains are followed by looping, so the stack grows
// only with the nesting of groups and of productions at first positions.
void CollectFirst(TNode* node, TProduction* production) {
  CheckStack();
  while (node != nullptr) {
    if (IsA<TProductionNode>(node)) {
      // Its Right, the "$" mark, adds nothing.
      node = static_cast<TProductionNode*>(node)->ExprList.get();
    } else if (IsA<TExprListNode>(node)) {
      // Elements count while they are groups with a modifier; the first
      // other element is the last to count, and is followed in place.
      TNode* list = node;
      node = nullptr;
      for (; list != nullptr; list = list->Right.get()) {
        TNode* element = list->Left.get();
        TNode* group = element != nullptr ? element->Left.get() : nullptr;
        if (!(IsA<TBracketExprNode>(group) && group->Right && group->Right->Left)) {
          node = element;
          break;
        }
        CollectFirst(element, production);
      }
    } else if (IsA<TExprNode>(node) || IsA<TSymbolNode>(node) || IsA<TBracketExprNode>(node)) {
      node = node->Left.get();
    } else if (IsA<TOrListNode>(node)) {
      for (TNode* alt = node; alt != nullptr; alt = alt->Right.get()) CollectFirst(alt->Left.get(), production);
      return;
    } else if (IsA<TProdOrTermNameNode>(node)) {
      const std::string& text = TextOf(node);
      if (gSymbols->IsTerminatorName(text)) {
        production->AddFirst(gSymbols->TerminatorIdByName(text));
      } else {
        TProduction* q = gSymbols->FindProduction(text);
        try {
          ComputeFirstSet(text);
        } catch (CodeGenSemanticException& e) {
          if (e.Cycle) NoteClosingCall(e, node, production);
          throw;
        }
        MergeFirstAt(production, q, node);
      }
      return;
    } else if (IsA<TTerminatorNode>(node)) {
      AddLiteralFirst(production, node);
      return;
    } else {
      return;
    }
  }
}
