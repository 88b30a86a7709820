/*
 * Frees a syntax tree through an explicit pending list instead of the call stack, so even a very
 * long chain can't exhaust it.
 */
#include "Node.h"

TNode::~TNode() {
  if (Left) DestroyTree(std::move(Left));
  if (Right) DestroyTree(std::move(Right));
}

void TNode::ReleaseChildren(std::vector<std::unique_ptr<TNode>>& pending) {
  if (Left) pending.push_back(std::move(Left));
  if (Right) pending.push_back(std::move(Right));
}

void TNode::DestroyTree(std::unique_ptr<TNode> node) {
  // A node whose children have been taken away dies without recursing.
  std::vector<std::unique_ptr<TNode>> pending;
  node->ReleaseChildren(pending);
  node.reset();
  while (!pending.empty()) {
    std::unique_ptr<TNode> next = std::move(pending.back());
    pending.pop_back();
    // next has to be childless when it dies here, or its destructor would start a nested
    // DestroyTree.
    next->ReleaseChildren(pending);
  }
}
