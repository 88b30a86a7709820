// korvanec's way without a syntax tree (TGrammarReader and TParserWriter)
// against the tree's: on every grammar it takes, the same model, table for
// table, and the same parser source, byte for byte; every grammar the tree's
// checks or writers fail on, or read their own way, it leaves to the tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "Compilation.h"
#include "Reader.h"
#include "Source.h"
#include "Stack.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

struct TWay {
  bool Taken = false;  // the direct way took the text / the tree's way succeeded
  std::string Text;    // the parser source
  std::unique_ptr<TCompilation> C;
};

TWay Direct(const std::string& grammar, std::int32_t nodes) {
  TWay w;
  TCompileOptions options;
  options.NodesPerLeaf = nodes;
  w.C = std::make_unique<TCompilation>(options);
  TCompilation::TScope scope(*w.C);
  w.C->SetText(grammar);
  w.Taken = w.C->ReadDirect();
  if (w.Taken) {
    w.C->GenerateDirect();
    w.Text = w.C->Emitter->Text();
  }
  return w;
}

TWay Tree(const std::string& grammar, std::int32_t nodes) {
  TWay w;
  TCompileOptions options;
  options.NodesPerLeaf = nodes;
  w.C = std::make_unique<TCompilation>(options);
  TCompilation::TScope scope(*w.C);
  try {
    w.C->Load(grammar);
    w.C->Check();
    w.C->Generate();
    w.Taken = true;
    w.Text = w.C->Emitter->Text();
    w.C->BuildModel();
  } catch (const Exception&) {
  }
  return w;
}

void ExpectSameRange(TRange a, TRange b, const std::string& what) {
  EXPECT_EQ(a.Begin, b.Begin) << what;
  EXPECT_EQ(a.End, b.End) << what;
}

void ExpectSameModel(const TGrammar& a, const TGrammar& b) {
  ASSERT_EQ(a.Tokens.size(), b.Tokens.size());
  for (std::size_t i = 0; i < a.Tokens.size(); ++i) {
    const TTokenDef &x = a.Tokens[i], &y = b.Tokens[i];
    EXPECT_EQ(x.Name, y.Name);
    EXPECT_EQ(x.Literal, y.Literal);
    ExpectSameRange(x.NameRange, y.NameRange, "token name");
    ExpectSameRange(x.LiteralRange, y.LiteralRange, "token literal");
    EXPECT_EQ(x.FirstOfName, y.FirstOfName);
    EXPECT_EQ(x.FirstOfLiteral, y.FirstOfLiteral);
    EXPECT_EQ(a.TokenSpelling(static_cast<std::int32_t>(i)), b.TokenSpelling(static_cast<std::int32_t>(i)));
  }
  ASSERT_EQ(a.Productions.size(), b.Productions.size());
  for (std::size_t i = 0; i < a.Productions.size(); ++i) {
    const TProductionDef &x = a.Productions[i], &y = b.Productions[i];
    EXPECT_EQ(x.Name, y.Name);
    ExpectSameRange(x.NameRange, y.NameRange, "production name");
    ExpectSameRange(x.Range, y.Range, "production");
    ExpectSameRange(x.DollarRange, y.DollarRange, "dollar");
    EXPECT_EQ(x.HandWritten, y.HandWritten);
    EXPECT_EQ(x.Body, y.Body);
    EXPECT_EQ(x.FirstGroup, y.FirstGroup);
    EXPECT_EQ(x.EndGroup, y.EndGroup);
    EXPECT_EQ(x.FirstOfName, y.FirstOfName);
  }
  ASSERT_EQ(a.Groups.size(), b.Groups.size());
  for (std::size_t i = 0; i < a.Groups.size(); ++i) {
    const TGroup &x = a.Groups[i], &y = b.Groups[i];
    EXPECT_EQ(x.Modifier, y.Modifier);
    ExpectSameRange(x.Range, y.Range, "group");
    ExpectSameRange(x.ModifierRange, y.ModifierRange, "modifier");
    EXPECT_EQ(x.FirstAlternative, y.FirstAlternative);
    EXPECT_EQ(x.AlternativeCount, y.AlternativeCount);
    EXPECT_EQ(x.Element, y.Element);
    EXPECT_EQ(x.Sequence, y.Sequence);
    EXPECT_EQ(x.Production, y.Production);
  }
  ASSERT_EQ(a.Sequences.size(), b.Sequences.size());
  for (std::size_t i = 0; i < a.Sequences.size(); ++i) {
    const TSequence &x = a.Sequences[i], &y = b.Sequences[i];
    EXPECT_EQ(x.FirstElement, y.FirstElement);
    EXPECT_EQ(x.ElementCount, y.ElementCount);
    ExpectSameRange(x.Range, y.Range, "sequence");
    EXPECT_EQ(x.Group, y.Group);
    EXPECT_EQ(x.Production, y.Production);
  }
  ASSERT_EQ(a.Elements.size(), b.Elements.size());
  for (std::size_t i = 0; i < a.Elements.size(); ++i) {
    const TElement &x = a.Elements[i], &y = b.Elements[i];
    EXPECT_EQ(x.Kind, y.Kind) << i;
    EXPECT_EQ(x.HasCode, y.HasCode) << i;
    ExpectSameRange(x.Range, y.Range, "element");
    if (x.HasCode && y.HasCode)
      ExpectSameRange(a.CodeOf(static_cast<std::int32_t>(i)), b.CodeOf(static_cast<std::int32_t>(i)), "code");
    EXPECT_EQ(x.Token, y.Token) << i;
    EXPECT_EQ(x.Production, y.Production) << i;
    EXPECT_EQ(x.Group, y.Group) << i;
  }
  EXPECT_EQ(a.ElementCodes.size(), b.ElementCodes.size());
  for (int i = 0; i < 3; ++i) ExpectSameRange(a.CodeSections[i], b.CodeSections[i], "code section");
}

// Both ways on one grammar: the direct way takes it exactly when expected,
// and then agrees with the tree in everything.
void ExpectAgree(const std::string& grammar, bool taken, std::int32_t nodes = 2) {
  RunWithLargeStack([&] {
    TWay direct = Direct(grammar, nodes);
    ASSERT_EQ(direct.Taken, taken) << grammar.substr(0, 200);
    if (!direct.Taken) {
      EXPECT_EQ(direct.C->Grammar, nullptr);
      return;
    }
    TWay tree = Tree(grammar, nodes);
    ASSERT_TRUE(tree.Taken) << grammar.substr(0, 200);
    EXPECT_EQ(direct.Text, tree.Text) << grammar.substr(0, 200);
    ASSERT_NE(tree.C->Grammar, nullptr);
    ExpectSameModel(*direct.C->Grammar, *tree.C->Grammar);
  });
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct TCase {
  const char* What;
  std::string Grammar;
  bool Taken;
};

TEST(Direct, AgreesWithTheTree) {
  const TCase cases[] = {
      {"sequence, calls, code", "tokens a 'a' b 'b' grammar S -> a {* x; *} T b ; T -> b {**} ;", true},
      {"all modifiers, nested",
       "tokens a 'a' b 'b' c 'c' d 'd' grammar S -> ( a ( b | c )* d | b ( c )? )+ ( a | d ( b )* ) c ;", true},
      {"literals and names of one token", "tokens Plus '+' P 'p' grammar S -> '+' ( Plus P | 'p' '+' )? Plus ;",
       true},
      {"a label listing a token twice", "tokens a 'a' b 'b' grammar S -> ( ( a )? a | b ) b ;", true},
      {"plain groups of one alternative", "tokens a 'a' b 'b' grammar S -> ( ( a ) ( b | a ) ) ( ( b ) )* a ;", true},
      {"first-position calls", "tokens a 'a' b 'b' grammar S -> ( T | U ) ; T -> ( a )? U ; U -> b ;", false},
      {"first-position chain", "tokens a 'a' b 'b' grammar S -> ( T | a ) ; T -> U b ; U -> b a ;", true},
      {"hand-written", "tokens a 'a' grammar S -> $ a T ; T -> a ; U -> $ ( a )* ;", true},
      {"hand-written with an undefined name", "tokens a 'a' grammar S -> a ; T -> $ nowhere ;", false},
      {"duplicate productions and tokens",
       "tokens a 'a' a 'b' c 'a' grammar S -> a 'a' c T ; T -> c ; T -> a ( 'b' | c )* ;", true},
      {"comments at line starts",
       "// head\r\nTOKENS\r\n  a 'a'\r\n \t// note\r\nGrammar\r\n//\r\nS -> a\n// c\n ;\rTop {*t*} BOTTOM {*b*}", true},
      {"byte order mark", "\xEF\xBB\xBFtokens a 'a' grammar S -> a ;", true},
      {"code sections", "tokens a 'a' grammar S -> a ; middle {* m\r\n  * } {* *}", true},
      {"code with stars and braces", "tokens a 'a' grammar S -> a {* if x then begin y := z * 2; end; {}**} ;", true},
      {"many node variables", "tokens a 'a' grammar S -> a T T ( T | a T )* T ; T -> a ;", true},
      {"left recursion", "tokens a 'a' grammar S -> ( S a | a ) ;", false},
      {"indirect left recursion", "tokens a 'a' grammar S -> T a ; T -> ( S )? a ;", false},
      {"a token twice in one FIRST set", "tokens a 'a' grammar S -> ( T | a ) ; T -> a ;", true},
      {"ambiguity", "tokens a 'a' grammar S -> ( a | T ) ; T -> a ;", false},
      {"a duplicate met only by a label", "tokens a 'a' x 'x' grammar S -> x ( ( a )? B | x ) ; B -> a ;", false},
      {"undefined production", "tokens a 'a' grammar S -> a T ;", false},
      {"undefined token literal", "tokens a 'a' grammar S -> a 'b' ;", false},
      {"syntax error", "tokens a 'a' grammar S -> a", false},
      {"slash inside a line", "tokens a 'a' grammar S -> a ; // comment", false},
      {"byte 0", std::string("tokens a 'a' grammar S -> a {* ") + '\0' + " *} ;", false},
      {"byte 26", "tokens a 'a' grammar S -> a ; \x1A junk", false},
      {"groups nested deeper than the reader goes",
       "tokens a 'a' grammar S -> " + Repeat("( ", 1001) + "a" + Repeat(" )", 1001) + " ;", false},
      {"groups nested as deep as the reader goes",
       "tokens a 'a' grammar S -> " + Repeat("( ", 1000) + "a" + Repeat(" )", 1000) + " ;", true},
      {"case statements nested past the flag stack",
       "tokens a 'a' b 'b' grammar S -> " + Repeat("( a ", 258) + "b" + Repeat(" )*", 258) + " ;", false},
      {"case statements nested to the flag stack's end",
       "tokens a 'a' b 'b' grammar S -> " + Repeat("( a ", 257) + "b" + Repeat(" )*", 257) + " ;", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ExpectAgree(c.Grammar, c.Taken);
  }
}

TEST(Direct, LongChainsOfFirstPositionCallsGoTheTreesWay) {
  std::string near = "tokens a 'a' grammar\n", far = near;
  auto name = [](int i) {
    std::string s = "P";
    for (; i > 0; i /= 26) s += static_cast<char>('a' + i % 26);
    return s;
  };
  for (int i = 0; i < 999; ++i) near += name(i) + " -> " + name(i + 1) + " a ;\n";
  near += name(999) + " -> a ;\n";
  for (int i = 0; i < 1100; ++i) far += name(i) + " -> " + name(i + 1) + " a ;\n";
  far += name(1100) + " -> a ;\n";
  ExpectAgree(near, true);
  ExpectAgree(far, false);
}

// Every grammar of the golden corpora, with the node count its first line gives.
TEST(Direct, AgreesOnTheGoldenGrammars) {
  int taken = 0;
  for (const char* dir : {KORVANE_GOLDEN_DIR, KORVANE_DIAGNOSTICS_DIR})
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".grm") continue;
      SCOPED_TRACE(entry.path().string());
      const std::string grammar = TempDir::Read(entry.path().string());
      for (std::int32_t nodes : {1, 2, 8}) {
        RunWithLargeStack([&] {
          TWay direct = Direct(grammar, nodes);
          TWay tree = Tree(grammar, nodes);
          if (!direct.Taken) return;
          ++taken;
          ASSERT_TRUE(tree.Taken);
          EXPECT_EQ(direct.Text, tree.Text);
          ExpectSameModel(*direct.C->Grammar, *tree.C->Grammar);
        });
      }
    }
  EXPECT_GT(taken, 20);
}

// The reader on one text in one piece and in two halves read at once: the
// same answer, the same model.
void ExpectSameInHalves(const std::string& grammar) {
  RunWithLargeStack([&] {
    const TSourceText text(grammar);
    TGrammar whole(text), halves(text);
    TSectionCode wholeSections, halvesSections;
    const bool read = TGrammarReader::Read(text, whole, wholeSections, UINT32_MAX);
    ASSERT_EQ(TGrammarReader::Read(text, halves, halvesSections, 0), read);
    if (!read) return;
    ExpectSameModel(halves, whole);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(halvesSections.Present[i], wholeSections.Present[i]);
      EXPECT_EQ(halvesSections.Code[i], wholeSections.Code[i]);
    }
  });
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST(Direct, ReadsInTwoHalvesAsInOne) {
  const std::string head = "tokens\n  a 'a'\n  b 'b'\n  c 'c'\ngrammar\n";
  const TCase cases[] = {
      {"groups, codes, literals and sections in the second half",
       head + Lines({"S -> a T U ;", "T -> ( a | b {* x; *} )* c ;", "U -> b ( T )? 'c' ;", "V -> a {* y; *} ;",
                     "W -> ( a ( b | 'c' )+ )? c U ;", "X -> 'a' ;", "Y -> b ;", "top {* t *} bottom {* b *}"}),
       true},
      {"the line after the middle inside a code block",
       head + Lines({"S -> a T ;", "T -> b ;", "U -> c {* one", "X -> a ;", "Y -> b ; two", "Z -> c ;", "*} ;",
                     "W -> a ;"}),
       true},
      {"inside a production that goes on over lines",
       head + Lines({"S -> a T ;", "T -> b ;", "U -> c", "  ( a", "| b )", "X -> a ;", "Y -> b ;"}), false},
      {"a syntax error in the second half", head + Lines({"S -> a ;", "T -> b ;", "U -> c ;", "X -> ( a ;"}),
       false},
      {"a name the second half reads as a call", head + Lines({"S -> a X ;", "T -> b ;", "U -> c ;", "X -> a ;"}),
       true},
      {"indented productions",
       head + Lines({"  S -> a T ;", "  T -> b ;", "\tU -> c {* u *} ;", "  // X -> a ;", "  X -> a ;", " Y -> b ;"}),
       true},
      {"no production after the middle", head + Lines({"S -> a ;", "middle {* m *}", "", "", "", ""}), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ExpectSameInHalves(c.Grammar);
    ExpectAgree(c.Grammar, c.Taken);
  }
  for (const char* dir : {KORVANE_GOLDEN_DIR, KORVANE_DIAGNOSTICS_DIR})
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".grm") continue;
      SCOPED_TRACE(entry.path().string());
      ExpectSameInHalves(TempDir::Read(entry.path().string()));
    }
}

}  // namespace
