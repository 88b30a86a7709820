/*
 * Reads a grammar text by recursive descent and builds the node tree that the code generator
 * walks. Parse primes the scanner with one token; from then on a rule routine chooses its path by
 * the current token alone, takes its tokens, and hands a newly owned node up to its caller. Lists
 * of any length become chains linked through Right. A failure while scanning or parsing is turned
 * into a marked listing in Errors and one exception type. CollectProductions works on the stored
 * Root, so it has to follow a successful Parse.
 */
#include "Parser.h"

#include "Stack.h"
#include "Symbol.h"

namespace {

// Links elements into a right-nested chain of ListNode, first element outermost.
template <class ListNode>
std::unique_ptr<TNode> BuildChain(std::vector<std::unique_ptr<TNode>>& elements) {
  // Starts null, so an empty vector gives a null chain.
  std::unique_ptr<TNode> rest;
  // Working from the back lets each new node take the finished rest as its Right: for a, b, c the
  // node of c is made first with a null Right, then b over it, then a on top.
  for (auto it = elements.rbegin(); it != elements.rend(); ++it)
    rest = std::make_unique<ListNode>(std::move(*it), std::move(rest));
  return rest;
}

}  // namespace

TParser::TParser() : Scanner(std::make_unique<TScanner>()) {}

TParser::~TParser() = default;

void TParser::Parse(const std::string& fileName) {
  // Outside the try: a failure to open passes to the caller as it is and leaves Errors untouched.
  Scanner->Open(fileName);
  try {
    Scanner->Scan();
    // Assigned only once the whole text has parsed, so a failed parse leaves the former Root in
    // place.
    Root = ParseStart();
  } catch (...) {
    // Whatever went wrong, the report is the same listing: the line of the
    // failing token with marks from where its scan began.
    Errors.clear();
    const std::int32_t lineNo = Scanner->LineNo;
    const std::int32_t tokenCol = Scanner->TokenCol;
    // Measured before ReadRestOfLine is called, so the marks cover CurLine as it stood at the
    // failure.
    const auto length = static_cast<std::int32_t>(Scanner->CurLine.size());
    // A negative column would turn into a huge size once cast, hence the clamp to 0.
    std::string marks(static_cast<std::size_t>(std::max(tokenCol, 0)), ' ');
    // With tokenCol 4 and a length of 7 the marks are four spaces and three carets, and
    // ErrorColumn is 5, counted from 1.
    if (length > tokenCol) marks.append(static_cast<std::size_t>(length - tokenCol), '^');
    ErrorLine = lineNo;
    ErrorColumn = tokenCol + 1;
    Errors.push_back("Syntax error on line " + std::to_string(lineNo) + ":");
    Errors.emplace_back();
    Errors.push_back(Scanner->ReadRestOfLine());
    Errors.push_back(std::move(marks));
    throw ParseSyntaxErrorException();
  }
}

void TParser::CollectProductions() {
  WalkTree(Root.get(), [this](TNode* node) { RegisterProduction(node); });
}

// Follows Left and Right only. Third children, such as a production's body or the code section,
// are not visited; production nodes are still reached, as they hang in the Left of their list's
// chain.
void TParser::WalkTree(TNode* node, const TVisitor& visitor) {
  if (!visitor || node == nullptr) return;
  // Pre-order over Left then Right, with a stack of its own: the chains of
  // the tree are as deep as they are long.
  std::vector<TNode*> pending{node};
  while (!pending.empty()) {
    TNode* n = pending.back();
    pending.pop_back();
    // Runs before the children are read, so a visitor must leave the node itself alive.
    visitor(n);
    // The last pushed is popped first, so Right goes in before Left; swapping them would register
    // productions in reverse order.
    if (n->Right) pending.push_back(n->Right.get());
    if (n->Left) pending.push_back(n->Left.get());
  }
}

// Hands over a plain pointer while the tree keeps ownership of the node.
void TParser::RegisterProduction(TNode* node) {
  if (IsA<TProductionNode>(node))
    gSymbols->AddProduction(static_cast<TProdOrTermNameNode*>(node->Left.get())->Text,
                            static_cast<TProductionNode*>(node));
}

// ---------------------------------------------------------------------------
// The rule routines: each takes its rule's tokens and returns its node.

std::unique_ptr<TStartNode> TParser::ParseStart() {
  // Each section is parsed in its own statement because C++ leaves the order of evaluating
  // function arguments open, and the sections must be read in text order.
  auto tokens = ParseTokenSection();
  auto grammar = ParseGrammarSection();
  auto code = ParseCodeSection();
  // Rejects text left over after the last section.
  Scanner->MatchScan(TToken::tkEof);
  return std::make_unique<TStartNode>(std::move(tokens), std::move(grammar), std::move(code));
}

std::unique_ptr<TNode> TParser::ParseTokenSection() {
  Scanner->MatchScan(TToken::tkTokens);
  return std::make_unique<TTokenSectionNode>(ParseTokenList(), nullptr);
}

std::unique_ptr<TNode> TParser::ParseTokenList() {
  std::vector<std::unique_ptr<TNode>> declarations;
  // The body runs before the test, so at least one declaration is required; the first token that
  // is not an identifier ends the list.
  do {
    declarations.push_back(ParseTokenDeclaration());
  } while (Token() == TToken::tkIdent);
  return BuildChain<TTokenListNode>(declarations);
}

std::unique_ptr<TNode> TParser::ParseTokenDeclaration() {
  auto name = ParseProdOrTermName();
  auto literal = ParseTerminator();
  return std::make_unique<TTokenDeclarationNode>(std::move(name), std::move(literal));
}

std::unique_ptr<TNode> TParser::ParseGrammarSection() {
  Scanner->MatchScan(TToken::tkGrammar);
  return std::make_unique<TGrammarSectionNode>(ParseProductionList(), nullptr);
}

std::unique_ptr<TNode> TParser::ParseProductionList() {
  std::vector<std::unique_ptr<TNode>> productions;
  do {
    productions.push_back(ParseProduction());
  } while (Token() == TToken::tkIdent);
  return BuildChain<TProductionListNode>(productions);
}

std::unique_ptr<TNode> TParser::ParseProduction() {
  auto name = ParseProdOrTermName();
  Scanner->MatchScan(TToken::tkGoto);
  std::unique_ptr<TNode> suppress;
  if (Token() == TToken::tkDollar) suppress = ParseSuppressCodegen();
  // The body is parsed even after "$": no function is written for it, but FIRST sets are still
  // collected from it.
  auto body = ParseExprList();
  Scanner->MatchScan(TToken::tkSemicolon);
  return std::make_unique<TProductionNode>(std::move(name), std::move(suppress), std::move(body));
}

std::unique_ptr<TNode> TParser::ParseSuppressCodegen() {
  Scanner->MatchScan(TToken::tkDollar);
  return std::make_unique<TSuppressCodegenNode>(nullptr, nullptr);
}

std::unique_ptr<TNode> TParser::ParseExprList() {
  std::vector<std::unique_ptr<TNode>> expressions;
  // An empty sequence is not accepted: in "( | a )" ParseExpr meets the bar and fails. The token
  // that ends the list is left for the caller to check.
  do {
    expressions.push_back(ParseExpr());
  } while (Token() == TToken::tkLParen || Token() == TToken::tkIdent || Token() == TToken::tkLiteral);
  return BuildChain<TExprListNode>(expressions);
}

std::unique_ptr<TNode> TParser::ParseExpr() {
  CheckStack();  // groups nest through here
  std::unique_ptr<TNode> element;
  if (Token() == TToken::tkLParen) {
    element = ParseBracketExpr();
  } else if (Token() == TToken::tkIdent || Token() == TToken::tkLiteral) {
    element = ParseSymbol();
  } else {
    // The current token is known not to be a literal here, so this Match cannot succeed; it serves
    // to report the error.
    Scanner->Match(TToken::tkLiteral);
  }
  std::unique_ptr<TNode> code;
  // Code attaches to the element before it, as the Right of the same node. It cannot open a
  // sequence, nor can two pieces follow one another, since ParseExprList does not go on at tkCode.
  if (Token() == TToken::tkCode) code = ParseEmbeddedCode();
  return std::make_unique<TExprNode>(std::move(element), std::move(code));
}

std::unique_ptr<TNode> TParser::ParseBracketExpr() {
  Scanner->MatchScan(TToken::tkLParen);
  auto alternatives = ParseOrList();
  Scanner->MatchScan(TToken::tkRParen);
  auto modifier = ParseRegularModifier();
  return std::make_unique<TBracketExprNode>(std::move(alternatives), std::move(modifier));
}

std::unique_ptr<TNode> TParser::ParseOrList() {
  std::vector<std::unique_ptr<TNode>> alternatives;
  // A group without any bar still gets a TOrListNode, with a null Right, which GenerateChoice uses
  // to write a lone alternative in place.
  alternatives.push_back(ParseExprList());
  while (Token() == TToken::tkBar) {
    Scanner->Scan();
    alternatives.push_back(ParseExprList());
  }
  return BuildChain<TOrListNode>(alternatives);
}

std::unique_ptr<TNode> TParser::ParseRegularModifier() {
  std::unique_ptr<TNode> modifier;
  if (Token() == TToken::tkQuestion) {
    modifier = ParseDecide();
  } else if (Token() == TToken::tkStar) {
    modifier = ParseRepetition();
  } else if (Token() == TToken::tkPlus) {
    modifier = ParseOneOrMore();
  }
  // The wrapper is made even when no modifier follows, with a null Left. Code that asks whether a
  // group has a modifier must therefore test Right->Left, not just Right.
  return std::make_unique<TRegularModifierNode>(std::move(modifier), nullptr);
}

std::unique_ptr<TNode> TParser::ParseDecide() {
  Scanner->MatchScan(TToken::tkQuestion);
  return std::make_unique<TDecideNode>(nullptr, nullptr);
}

std::unique_ptr<TNode> TParser::ParseRepetition() {
  Scanner->MatchScan(TToken::tkStar);
  return std::make_unique<TRepetitionNode>(nullptr, nullptr);
}

std::unique_ptr<TNode> TParser::ParseOneOrMore() {
  Scanner->MatchScan(TToken::tkPlus);
  return std::make_unique<TOneOrMoreNode>(nullptr, nullptr);
}

std::unique_ptr<TNode> TParser::ParseSymbol() {
  std::unique_ptr<TNode> symbol;
  if (Token() == TToken::tkIdent) {
    symbol = ParseProdOrTermName();
  } else if (Token() == TToken::tkLiteral) {
    symbol = ParseTerminator();
  } else {
    Scanner->Match(TToken::tkIdent);
  }
  return std::make_unique<TSymbolNode>(std::move(symbol), nullptr);
}

std::unique_ptr<TNode> TParser::ParseProdOrTermName() {
  // Copied first, because MatchScan moves on to the next token and TokenText then belongs to that
  // one.
  std::string text = Scanner->TokenText;
  Scanner->MatchScan(TToken::tkIdent);
  return std::make_unique<TProdOrTermNameNode>(std::move(text));
}

std::unique_ptr<TNode> TParser::ParseTerminator() {
  std::string text = Scanner->TokenText;
  Scanner->MatchScan(TToken::tkLiteral);
  return std::make_unique<TTerminatorNode>(std::move(text));
}

std::unique_ptr<TNode> TParser::ParseEmbeddedCode() {
  std::string text = Scanner->TokenText;
  Scanner->MatchScan(TToken::tkCode);
  return std::make_unique<TEmbeddedCodeNode>(std::move(text));
}

std::unique_ptr<TNode> TParser::ParseCodeSection() {
  std::unique_ptr<TNode> top, middle, bottom;
  // Each section may be absent, but the order is fixed: a top section after a bottom one stays
  // unread and fails at the tkEof match in ParseStart. The node is made even with three null
  // children, and GenerateSection picks them as 1, 2 and 3.
  if (Token() == TToken::tkTop) top = ParseTopSection();
  if (Token() == TToken::tkMiddle) middle = ParseMiddleSection();
  if (Token() == TToken::tkBottom) bottom = ParseBottomSection();
  return std::make_unique<TCodeSectionNode>(std::move(top), std::move(middle), std::move(bottom));
}

std::unique_ptr<TNode> TParser::ParseTopSection() {
  Scanner->MatchScan(TToken::tkTop);
  // The keyword must be followed by a piece of code; a bare section keyword is an error.
  return std::make_unique<TTopSectionNode>(ParseEmbeddedCode(), nullptr);
}

std::unique_ptr<TNode> TParser::ParseMiddleSection() {
  Scanner->MatchScan(TToken::tkMiddle);
  return std::make_unique<TMiddleSectionNode>(ParseEmbeddedCode(), nullptr);
}

std::unique_ptr<TNode> TParser::ParseBottomSection() {
  Scanner->MatchScan(TToken::tkBottom);
  return std::make_unique<TBottomSectionNode>(ParseEmbeddedCode(), nullptr);
}
