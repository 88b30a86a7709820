#pragma once
// The base of the syntax tree that TParser builds for the texts the fast
// reader leaves to it. Every node owns its children: Left, Right and, in
// three classes, a third child. Sequences are right-nested chains (a list
// node's Left is one element, its Right the rest), so a tree can be as deep
// as its longest list; destruction therefore never recurses.
#include <memory>
#include <typeinfo>
#include <vector>

#include "Diagnostic.h"

class TNode {
public:
  TNode() = default;
  TNode(std::unique_ptr<TNode> left, std::unique_ptr<TNode> right)
      : Left(std::move(left)), Right(std::move(right)) {}
  TNode(const TNode&) = delete;
  TNode& operator=(const TNode&) = delete;
  virtual ~TNode();

  std::unique_ptr<TNode> Left;
  std::unique_ptr<TNode> Right;
  // The bytes of the grammar text this node was read from.
  TRange Range;

protected:
  // Hands every owned child over to pending, in the order Left, Right, third.
  virtual void ReleaseChildren(std::vector<std::unique_ptr<TNode>>& pending);
  // Destroys a subtree without recursion.
  static void DestroyTree(std::unique_ptr<TNode> node);
};

// True when node is exactly of class T (no node class derives from another).
// The core is linked statically into each program, so that every class has
// one type_info object there: comparing their addresses is enough.
template <class T>
bool IsA(const TNode* node) {
  return node != nullptr && &typeid(*node) == &typeid(T);
}
