#pragma once
// The node classes of the syntax tree: what TGrammar's constructor reads.
#include <memory>
#include <string>

#include "Node.h"

// Default node with two children; the classes below differ by class alone,
// or by the overrides they add.
#define KORVANE_PLAIN_NODE(Name)          \
  class Name : public TNode {             \
  public:                                 \
    using TNode::TNode;                   \
  }

// The whole grammar file: tokens section, grammar section, code sections.
class TStartNode : public TNode {
public:
  TStartNode(std::unique_ptr<TNode> left, std::unique_ptr<TNode> right, std::unique_ptr<TNode> codeSection)
      : TNode(std::move(left), std::move(right)), CodeSection(std::move(codeSection)) {}
  ~TStartNode() override;
  std::unique_ptr<TNode> CodeSection;

protected:
  void ReleaseChildren(std::vector<std::unique_ptr<TNode>>& pending) override;
};

// The code sections after the grammar: top, middle and Bottom.
class TCodeSectionNode : public TNode {
public:
  TCodeSectionNode(std::unique_ptr<TNode> left, std::unique_ptr<TNode> right, std::unique_ptr<TNode> bottom)
      : TNode(std::move(left), std::move(right)), Bottom(std::move(bottom)) {}
  ~TCodeSectionNode() override;
  std::unique_ptr<TNode> Bottom;

protected:
  void ReleaseChildren(std::vector<std::unique_ptr<TNode>>& pending) override;
};

KORVANE_PLAIN_NODE(TTopSectionNode);
KORVANE_PLAIN_NODE(TMiddleSectionNode);
KORVANE_PLAIN_NODE(TBottomSectionNode);
KORVANE_PLAIN_NODE(TTokenSectionNode);
KORVANE_PLAIN_NODE(TGrammarSectionNode);
KORVANE_PLAIN_NODE(TSuppressCodegenNode);
KORVANE_PLAIN_NODE(TRegularModifierNode);
KORVANE_PLAIN_NODE(TDecideNode);
KORVANE_PLAIN_NODE(TRepetitionNode);
KORVANE_PLAIN_NODE(TOneOrMoreNode);
KORVANE_PLAIN_NODE(TSymbolNode);
KORVANE_PLAIN_NODE(TExprNode);

// Chains: Left is one element, Right the rest of the chain or null. Their
// walks follow the chain with a loop, in the order of the default walk.
class TTokenListNode : public TNode {
public:
  using TNode::TNode;
};

class TProductionListNode : public TNode {
public:
  using TNode::TNode;
};

class TExprListNode : public TNode {
public:
  using TNode::TNode;
};

// One token declaration: Left the name, Right the literal.
class TTokenDeclarationNode : public TNode {
public:
  using TNode::TNode;
};

// One production: Left the name, Right the "$" mark or null, ExprList the body.
class TProductionNode : public TNode {
public:
  TProductionNode(std::unique_ptr<TNode> left, std::unique_ptr<TNode> right, std::unique_ptr<TNode> exprList)
      : TNode(std::move(left), std::move(right)), ExprList(std::move(exprList)) {}
  ~TProductionNode() override;
  std::unique_ptr<TNode> ExprList;

protected:
  void ReleaseChildren(std::vector<std::unique_ptr<TNode>>& pending) override;
};

// A parenthesised group: Left the alternatives, Right the modifier slot.
class TBracketExprNode : public TNode {
public:
  using TNode::TNode;
};

// A chain of alternatives: Left one alternative, Right the others or null.
class TOrListNode : public TNode {
public:
  using TNode::TNode;
};

// An identifier: the name of a production or of a token.
class TProdOrTermNameNode : public TNode {
public:
  explicit TProdOrTermNameNode(std::string text) : Text(std::move(text)) {}
  const std::string Text;
};

// A quoted literal, without its quotes.
class TTerminatorNode : public TNode {
public:
  explicit TTerminatorNode(std::string text) : Text(std::move(text)) {}
  const std::string Text;
};

// A code block, copied to the output as it stands.
class TEmbeddedCodeNode : public TNode {
public:
  explicit TEmbeddedCodeNode(std::string text) : Text(std::move(text)) {}
  const std::string Text;
};

#undef KORVANE_PLAIN_NODE
