// The grammar parser: the trees it builds and its four-line listing.
#include <gtest/gtest.h>

#include <vector>

#include "Parser.h"
#include "TempDir.h"

namespace {

// Runs TParser over small grammars written to a temporary folder and checks what it leaves in Root
// and Errors. A table of broken grammars feeds one parameterized test: each row must throw, leave
// its listing lines in Errors and leave no tree. A missing file must fail as a scanner error
// instead, with Errors empty. Good grammars are then parsed and their trees walked from Root down,
// child by child.
struct ListingCase {
  const char* Name;
  std::string Input;
  std::vector<std::string> Errors;
};

// Cases show by name in test output.
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.Name; }

class ParserListing : public testing::TestWithParam<ListingCase> {};

TEST_P(ParserListing, ReportsTheFailingLine) {
  TempDir dir;
  TParser parser;
  EXPECT_THROW(parser.Parse(dir.Write("g.grm", GetParam().Input)), ParseSyntaxErrorException);
  // The parser is declared outside EXPECT_THROW, so its state can still be read after the
  // exception.
  EXPECT_EQ(parser.Errors, GetParam().Errors);
  EXPECT_EQ(parser.Root, nullptr);
}

const std::string kHead = "tokens\r\n  A 'a'\r\ngrammar\r\n";

// Carets run from the column where the previous token ended to the end of the failing one. In "  S
// -> A ) ;" the A ends at column 8 and the ')' at 10, counted from 0: 8 blanks, 2 carets. The
// start column is kept even when the previous token is on an earlier line: "grammar" ends at 7 and
// "Top" below it at 3, so 7 blanks and no caret. After a complete production Top passes as a
// keyword, and the carets mark the arrow instead.
const ListingCase kListingCases[] = {
    {"GrammarFirst", "grammar\r\n", {"Syntax error on line 1:", "", "grammar", "^^^^^^^"}},
    {"UnexpectedParen", kHead + "  S -> A ) ;\r\n", {"Syntax error on line 4:", "", "  S -> A ) ;", "        ^^"}},
    {"ParenOnNextLine", kHead + "  S -> A\r\n) ;\r\n", {"Syntax error on line 5:", "", ") ;", "        "}},
    {"ParenOnNextLineLf", "tokens\n  A 'a'\ngrammar\n  S -> A\n) ;\n",
     {"Syntax error on line 5:", "", ") ;", "        "}},
    {"UnexpectedParenLf", "tokens\n  A 'a'\ngrammar\n  S -> A ) ;\n",
     {"Syntax error on line 4:", "", "  S -> A ) ;", "        ^^"}},
    {"NoDeclaration", "tokens\r\ngrammar\r\n", {"Syntax error on line 2:", "", "grammar", "      ^"}},
    {"EmptyRightHandSide", kHead + "S -> ;\r\n", {"Syntax error on line 4:", "", "S -> ;", "    ^^"}},
    {"EmptyAlternative", kHead + "S -> ( A | ) ;\r\n", {"Syntax error on line 4:", "", "S -> ( A | ) ;", "          ^^"}},
    {"ModifierAfterSymbol", kHead + "S -> A* ;\r\n", {"Syntax error on line 4:", "", "S -> A* ;", "      ^"}},
    {"CodeOpensList", kHead + "S -> {* x *} A ;\r\n", {"Syntax error on line 4:", "", "S -> {* x *} A ;", "    ^^^^^^^^"}},
    {"TwoCodeBlocks", kHead + "S -> A {*x*} {*y*} ;\r\n",
     {"Syntax error on line 4:", "", "S -> A {*x*} {*y*} ;", "            ^^^^^^"}},
    {"DollarNotAfterArrow", kHead + "S -> A $ ;\r\n", {"Syntax error on line 4:", "", "S -> A $ ;", "      ^^"}},
    {"TopAfterMiddle", kHead + "S -> A ;\r\nmiddle {*m*}\r\ntop {*t*}\r\n",
     {"Syntax error on line 6:", "", "top {*t*}", "            "}},
    {"KeywordAsProduction", kHead + "S -> A ;\r\nTop -> A ;\r\n",
     {"Syntax error on line 5:", "", "Top -> A ;", "   ^^^"}},
    {"KeywordAsFirstProduction", kHead + "Top -> A ;\r\n", {"Syntax error on line 4:", "", "Top -> A ;", "       "}},
    {"NoProduction", kHead, {"Syntax error on line 4:", "", "\x1a", "       "}},
    {"UnknownCharacter", kHead + "S -> A # ;\r\n", {"Syntax error on line 4:", "", "S -> A # ;", "      ^^"}},
};

// GoogleTest accepts only letters, digits and underscores in these names and wants each one
// unique, so a new row needs such a Name.
INSTANTIATE_TEST_SUITE_P(Table, ParserListing, testing::ValuesIn(kListingCases),
                         [](const testing::TestParamInfo<ListingCase>& p) { return p.param.Name; });

TEST(Parser, MissingFilePassesTheScannerFailureOn) {
  TempDir dir;
  TParser parser;
  const std::string path = dir.File("none.grm");
  try {
    parser.Parse(path);
    // Reached only when Parse returns normally; FAIL() then leaves the test without going through
    // the handlers.
    FAIL();
  } catch (const ParseSyntaxErrorException&) {
    FAIL() << "a missing file is no syntax error";
  } catch (const ScanExcptn& e) {
    EXPECT_EQ(e.message(), "Unable to open input file \"" + path + "\" for scanning.  File \"" + path +
                               "\" does not exist.");
  }
  EXPECT_TRUE(parser.Errors.empty());
  EXPECT_EQ(parser.Root, nullptr);
}

TEST(Parser, BuildsTheTreeOfAFile) {
  TempDir dir;
  TParser parser;
  parser.Parse(dir.Write("g.grm",
                         "tokens A 'a' B 'b'\n"
                         "grammar\n"
                         "S -> $ A ( B | S {*c*} )* 'a' ;\n"
                         "T -> ( A ) ;\n"));
  // The raw pointers taken from here on borrow from the tree under parser.Root and last only as
  // long as it does.
  TStartNode* root = parser.Root.get();
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(IsA<TTokenSectionNode>(root->Left.get()));
  ASSERT_TRUE(IsA<TGrammarSectionNode>(root->Right.get()));

  // No code sections: the node is there with three null children.
  auto* code = dynamic_cast<TCodeSectionNode*>(root->CodeSection.get());
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->Left, nullptr);
  EXPECT_EQ(code->Right, nullptr);
  EXPECT_EQ(code->Bottom, nullptr);

  // Token declarations: a chain of two.
  TNode* tokens = root->Left->Left.get();
  ASSERT_TRUE(IsA<TTokenListNode>(tokens));
  ASSERT_TRUE(IsA<TTokenDeclarationNode>(tokens->Left.get()));
  // The static_cast checks nothing at run time, so a change of node class here would not show as a
  // clean failure.
  EXPECT_EQ(static_cast<TProdOrTermNameNode*>(tokens->Left->Left.get())->Text, "A");
  // Text holds the literal without its quotes.
  EXPECT_EQ(static_cast<TTerminatorNode*>(tokens->Left->Right.get())->Text, "a");
  ASSERT_TRUE(IsA<TTokenListNode>(tokens->Right.get()));
  EXPECT_EQ(tokens->Right->Right, nullptr);

  // S -> $ A ( B | S {*c*} )* 'a' ;
  TNode* productions = root->Right->Left.get();
  // ExprList is reached through the production class, so this takes a checked cast and not just
  // IsA.
  auto* s = dynamic_cast<TProductionNode*>(productions->Left.get());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(IsA<TSuppressCodegenNode>(s->Right.get()));
  TNode* e1 = s->ExprList.get();
  ASSERT_TRUE(IsA<TExprListNode>(e1));
  // Two steps down from a list link: Left is the TExprNode, and its Left is the symbol or the
  // bracketed group.
  ASSERT_TRUE(IsA<TSymbolNode>(e1->Left->Left.get()));
  TNode* e2 = e1->Right.get();
  TNode* group = e2->Left->Left.get();
  ASSERT_TRUE(IsA<TBracketExprNode>(group));
  // The modifier node hangs on the group's Right, and the kind of modifier is that node's Left.
  ASSERT_TRUE(IsA<TRegularModifierNode>(group->Right.get()));
  EXPECT_TRUE(IsA<TRepetitionNode>(group->Right->Left.get()));
  TNode* alternatives = group->Left.get();
  ASSERT_TRUE(IsA<TOrListNode>(alternatives));
  ASSERT_TRUE(IsA<TOrListNode>(alternatives->Right.get()));
  TNode* second = alternatives->Right->Left->Left.get();  // the TExprNode of "S {*c*}"
  ASSERT_TRUE(IsA<TExprNode>(second));
  ASSERT_TRUE(IsA<TEmbeddedCodeNode>(second->Right.get()));
  // The code text comes without its {* and *} marks.
  EXPECT_EQ(static_cast<TEmbeddedCodeNode*>(second->Right.get())->Text, "c");
  TNode* e3 = e2->Right.get();
  // One level deeper than the group: a literal sits below a TSymbolNode, as the name A does.
  EXPECT_TRUE(IsA<TTerminatorNode>(e3->Left->Left->Left.get()));
  EXPECT_EQ(e3->Right, nullptr);

  // T -> ( A ) ; a group without modifier keeps an empty modifier slot.
  auto* t = dynamic_cast<TProductionNode*>(productions->Right->Left.get());
  ASSERT_NE(t, nullptr);
  // Without '$' this slot is null; in S it holds the TSuppressCodegenNode.
  EXPECT_EQ(t->Right, nullptr);
  TNode* plain = t->ExprList->Left->Left.get();
  ASSERT_TRUE(IsA<TRegularModifierNode>(plain->Right.get()));
  EXPECT_EQ(plain->Right->Left, nullptr);
}

// Everything stands on one line, so sections need only blanks between them. Leaving out middle
// must keep Right null, not move bottom up into its place.
TEST(Parser, ReadsTheCodeSections) {
  TempDir dir;
  TParser parser;
  parser.Parse(dir.Write("g.grm", "tokens A 'a' grammar S -> A ; top {*t*} bottom {*b*}"));
  auto* code = dynamic_cast<TCodeSectionNode*>(parser.Root->CodeSection.get());
  ASSERT_NE(code, nullptr);
  ASSERT_TRUE(IsA<TTopSectionNode>(code->Left.get()));
  EXPECT_EQ(static_cast<TEmbeddedCodeNode*>(code->Left->Left.get())->Text, "t");
  EXPECT_EQ(code->Right, nullptr);
  ASSERT_TRUE(IsA<TBottomSectionNode>(code->Bottom.get()));
}

}  // namespace
