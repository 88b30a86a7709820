/*
 * Brings the third child into the tear-down of the base class: ReleaseChildren hands it over after
 * Left and Right, and the destructor takes care of it when the node dies still holding it.
 */
#include "Nodes.h"

// ---------------------------------------------------------------------------
// Nodes with a third child

TStartNode::~TStartNode() {
  // DestroyTree uses its argument unchecked, so a child already released must be skipped.
  if (CodeSection) DestroyTree(std::move(CodeSection));
}

void TStartNode::ReleaseChildren(std::vector<std::unique_ptr<TNode>>& pending) {
  TNode::ReleaseChildren(pending);
  if (CodeSection) pending.push_back(std::move(CodeSection));
}

TCodeSectionNode::~TCodeSectionNode() {
  if (Bottom) DestroyTree(std::move(Bottom));
}

void TCodeSectionNode::ReleaseChildren(std::vector<std::unique_ptr<TNode>>& pending) {
  TNode::ReleaseChildren(pending);
  if (Bottom) pending.push_back(std::move(Bottom));
}

TProductionNode::~TProductionNode() {
  if (ExprList) DestroyTree(std::move(ExprList));
}

void TProductionNode::ReleaseChildren(std::vector<std::unique_ptr<TNode>>& pending) {
  TNode::ReleaseChildren(pending);
  if (ExprList) pending.push_back(std::move(ExprList));
}
