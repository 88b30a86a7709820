// The production functions: statements, numbering of node variables, and
// the messages of faults found while writing them, with one
// "Semantic error - " per enclosing case statement.
#include <gtest/gtest.h>

#include "Stages.h"

namespace {

// Prefix of each grammar here. It ends in "grammar ", so the productions follow directly. A name
// and its literal are the same letter, so a and 'a' mean one token; 'q' and u are left undeclared
// for the fault cases.
const std::string kTokens = "tokens a 'a' b 'b' x 'x' y 'y' grammar ";

// The production functions of the written parser: from the first one on.
std::string FunctionsOf(const std::string& text) {
  // The dashed line opens the frame of a function, so the first one found ends the declarations
  // block. A text without one has no functions and gives "".
  const std::size_t first = text.find("// -------");
  return first == std::string::npos ? "" : text.substr(first);
}

// Writes the parser of the grammar's productions; returns its functions, or
// the message of the failure followed by the functions written before it.
std::string Functions(const std::string& productions, std::int32_t nodesPerLeaf = 2) {
  auto comp = Loaded(kTokens + productions, {.NodesPerLeaf = nodesPerLeaf});
  // A failed check returns before Write runs. The prefixes "check: " and "failed: " thus tell
  // which of the two stages found the fault.
  std::string check = CheckMessage(*comp);
  if (!check.empty()) return "check: " + check;
  try {
    comp->Write();
  } catch (const Exception& e) {
    // The memory emitter still holds what was written before the failure. The '\n' lets a caller
    // cut out the message alone.
    return "failed: " + e.message() + "\n" + FunctionsOf(comp->Emitter->Text());
  }
  return FunctionsOf(comp->Emitter->Text());
}

// The expected text of one function. The body brings its own indentation and "\r\n", while vars is
// used three times: in the declaration, for the nil lines and as the arguments of Create.
std::string Frame(const std::string& name, const std::string& body, const std::string& vars = "node1, node2") {
  std::string nils;
  std::size_t start = 0;
  // Splits vars at ", ". For "node1, node2" the comma is at 5, so the next name starts at 7; no
  // comma is found after that and the loop ends with two nil lines. An empty vars gives none.
  while (start < vars.size()) {
    std::size_t comma = vars.find(", ", start);
    std::string v = vars.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    nils += "  " + v + " := nil;\r\n";
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  return "// ----------------------------------------------------------\r\n"
         "// " + name + "\r\n"
         "function TParser." + name + ": T" + name + "Node;\r\n"
         "var\r\n"
         "  " + vars + ": TNode;\r\n"
         "begin\r\n" + nils + body +
         "  result := T" + name + "Node.Create(" + vars + ");\r\n"
         "end;\r\n"
         "\r\n";
}

// A group with one alternative and no operator needs no decision, so no case statement is written
// and its a is matched like a symbol outside a group.
TEST(Generate, PlainSingleAlternativeGroupIsWrittenInPlace) {
  EXPECT_EQ(Functions("S -> ( a T ) b ; T -> x ;"),
            Frame("S", "  scan.MatchScan(a);\r\n  node1 := T();\r\n  scan.MatchScan(b);\r\n") +
                Frame("T", "  scan.MatchScan(x);\r\n"));
}

// The label has already tested a, so scan.Scan just steps over it, while b still needs MatchScan.
// There is no else branch because the group may be left out, also with '+'.
TEST(Generate, OptionalAndOneOrMoreGiveTheSameCase) {
  const std::string body =
      "  case scan.Token of\r\n"
      "    a:\r\n"
      "      begin\r\n"
      "        scan.Scan;\r\n"
      "        scan.MatchScan(b);\r\n"
      "      end;\r\n"
      "  end;\r\n";
  EXPECT_EQ(Functions("S -> ( a b )? ;"), Frame("S", body));
  EXPECT_EQ(Functions("S -> ( a b )+ ;"), Frame("S", body));
}

// The first alternative can start with x or, when its optional part is skipped, with y. Both are
// in its label and in the else branch; the a of the second alternative is in its own label only.
TEST(Generate, ElseBranchNamesTheFirstAlternativeOnly) {
  EXPECT_EQ(Functions("S -> ( ( x )? y | a ) ;"),
            Frame("S",
                  "  case scan.Token of\r\n"
                  "    x, y:\r\n"
                  "      begin\r\n"
                  "        case scan.Token of\r\n"
                  "          x:\r\n"
                  "            begin\r\n"
                  "              scan.Scan;\r\n"
                  "            end;\r\n"
                  "        end;\r\n"
                  "        scan.MatchScan(y);\r\n"  // the enclosing entry is still set
                  "      end;\r\n"
                  "    a:\r\n"
                  "      begin\r\n"
                  "        scan.Scan;\r\n"
                  "      end;\r\n"
                  "    else\r\n"
                  "      scan.Match(x, y);\r\n"
                  "  end;\r\n"));
}

// Just one alternative runs, so B and C share node2. The case statement as a whole uses up one
// number, and D goes on with node3.
TEST(Generate, NumbersNodeVariablesAcrossChoices) {
  EXPECT_EQ(Functions("S -> A ( B | C ) D ; A -> a ; B -> b ; C -> x ; D -> y ;"),
            Frame("S",
                  "  node1 := A();\r\n"
                  "  case scan.Token of\r\n"
                  "    b:\r\n"
                  "      begin\r\n"
                  "        node2 := B();\r\n"
                  "      end;\r\n"
                  "    x:\r\n"
                  "      begin\r\n"
                  "        node2 := C();\r\n"
                  "      end;\r\n"
                  "    else\r\n"
                  "      scan.Match(b);\r\n"
                  "  end;\r\n"
                  "  node3 := D();\r\n") +
                Frame("A", "  scan.MatchScan(a);\r\n") + Frame("B", "  scan.MatchScan(b);\r\n") +
                Frame("C", "  scan.MatchScan(x);\r\n") + Frame("D", "  scan.MatchScan(y);\r\n"));
}

// The number of declared variables comes from NodesPerLeaf and not from the calls in the body: S
// calls nothing here and still gets one or three.
TEST(Generate, NodesPerLeafShapesTheFrame) {
  EXPECT_EQ(Functions("S -> a ;", 1), Frame("S", "  scan.MatchScan(a);\r\n", "node1"));
  EXPECT_EQ(Functions("S -> a ;", 3), Frame("S", "  scan.MatchScan(a);\r\n", "node1, node2, node3"));
  EXPECT_EQ(Functions("S -> a ;", 0),
            "// ----------------------------------------------------------\r\n// S\r\n"
            "function TParser.S: TSNode;\r\nvar\r\n  : TNode;\r\nbegin\r\n  scan.MatchScan(a);\r\n"
            "  result := TSNode.Create();\r\nend;\r\n\r\n");
}

// The literals 'a', 'x' and 'y' appear in the output as the names a, x and y. The loop ends
// through the else branch, at the first token that no label holds.
TEST(Generate, LiteralsAreMatchedByTheirTokensName) {
  EXPECT_EQ(Functions("S -> 'a' ( 'x' 'y' )* ;"),
            Frame("S",
                  "  scan.MatchScan(a);\r\n"
                  "  while true do\r\n"
                  "  begin\r\n"
                  "    case scan.Token of\r\n"
                  "      x:\r\n"
                  "        begin\r\n"
                  "          scan.Scan;\r\n"
                  "          scan.MatchScan(y);\r\n"
                  "        end;\r\n"
                  "      else\r\n"
                  "        break;\r\n"
                  "    end;\r\n"
                  "  end;\r\n"));
}

// The block after a group comes behind the "end;" of its case statement, so it runs whichever
// alternative was taken. A line break inside a block is kept, and only its first line is indented.
TEST(Generate, CodeBlocksFollowTheirSymbolOrGroup) {
  EXPECT_EQ(Functions("S -> a {*one;*} ( b | x ) {*two\r\nlines*} ;"),
            Frame("S",
                  "  scan.MatchScan(a);\r\n"
                  "  one;\r\n"
                  "  case scan.Token of\r\n"
                  "    b:\r\n"
                  "      begin\r\n"
                  "        scan.Scan;\r\n"
                  "      end;\r\n"
                  "    x:\r\n"
                  "      begin\r\n"
                  "        scan.Scan;\r\n"
                  "      end;\r\n"
                  "    else\r\n"
                  "      scan.Match(b);\r\n"
                  "  end;\r\n"
                  "  two\r\nlines\r\n"));
}

// With no function written there is no dashed line, so FunctionsOf returns "" although the emitter
// may hold declarations.
TEST(Generate, SuppressedProductionWritesNothing) { EXPECT_EQ(Functions("S -> $ a ;"), ""); }

struct FaultCase {
  const char* Name;
  std::string Productions;
  // The first line of what Functions returns, with the prefix of the stage.
  std::string Message;
};

// Cases show by name in test output.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.Name; }

class GenerateFault : public testing::TestWithParam<FaultCase> {};

TEST_P(GenerateFault, Message) {
  std::string out = Functions(GetParam().Productions);
  // A "check: " result has no '\n'. The find then gives npos and substr keeps the whole string.
  EXPECT_EQ(out.substr(0, out.find('\n')), GetParam().Message);
}

// An undefined name carries one "Semantic error - " of its own, and each case statement around it
// adds one. In UndefinedThreeDeep the outer choice and the '*' loop add two, the plain group
// between them none, which makes three. In DuplicateOnlyInLabel the second alternative can start
// with x twice: from the optional group and, when that is skipped, from P.
const FaultCase kFaultCases[] = {
    {"UndefinedProduction", "S -> a u ;", "failed: Semantic error - undefined production 'u'."},
    {"UndefinedInAlternative", "S -> ( a u | b ) ;",
     "failed: Semantic error - Semantic error - undefined production 'u'."},
    {"UndefinedThreeDeep", "S -> ( ( a ( b u )* ) | x ) ;",
     "failed: Semantic error - Semantic error - Semantic error - undefined production 'u'."},
    {"UndefinedToken", "S -> a 'q' ;", "failed: Semantic error - undefined token 'q'."},
    {"UndefinedTokenFirst", "S -> 'q' ;", "check: Unable to find terminator 'q'."},
    {"UndefinedTokenInAlternative", "S -> ( a 'q' | b ) ;",
     "failed: Semantic error - Semantic error - undefined token 'q'."},
    {"UndefinedFirstOfAlternative", "S -> ( a | u ) ;",
     "failed: Semantic error - Unable to find production name 'u'."},
    {"DuplicateInLabel", "S -> ( ( a | P ) ) ; P -> a ;", "check: Production 'S' is ambiguous."},
    {"DuplicateOnlyInLabel", "S -> b ( a | ( x )? P ) ; P -> x ;",
     "failed: Semantic error - Duplicate token."},
};

// The name becomes part of the test's name, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, GenerateFault, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& p) { return p.param.Name; });

// Nesting case statements: 257 levels of alternatives are written, the 258th
// fails with the range error, prefixed once per enclosing statement.
std::string NestedOptionals(int depth) {
  // A depth of 2 gives "S -> ( a ( a b )? )? ;": each level is an optional group and so one more
  // case statement.
  std::string s = "S -> ";
  for (int i = 0; i < depth; ++i) s += "( a ";
  s += "b";
  for (int i = 0; i < depth; ++i) s += " )?";
  return s + " ;";
}

TEST(Generate, CaseStatementsNest257Deep) {
  std::string out = Functions(NestedOptionals(257));
  // Searching backwards from position 0 can match at the start only, so this asks whether the text
  // begins with "failed:".
  EXPECT_EQ(out.rfind("failed:", 0), std::string::npos) << out.substr(0, 200);

  std::string failed = Functions(NestedOptionals(258));
  std::string expected = "failed: ";
  // The range error has no "Semantic error - " of its own, so the count is exactly the depth.
  for (int i = 0; i < 258; ++i) expected += "Semantic error - ";
  expected += "Range check error";
  EXPECT_EQ(failed.substr(0, failed.find('\n')), expected);
}

}  // namespace
