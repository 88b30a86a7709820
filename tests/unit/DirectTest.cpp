// The two ways into the grammar model: the fast reader, and the tree's
// parser, which takes the texts the reader leaves (syntax errors, bytes 0
// and 26, deep nesting). On every text that both read, the same model,
// table for table.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "Compilation.h"
#include "Parser.h"
#include "Reader.h"
#include "Source.h"
#include "Stack.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// The model the fast reader makes, or null where it leaves the text to the
// tree's parser.
std::unique_ptr<TGrammar> ByReader(const TSourceText& text) {
  // The model is filled in place by Read, so a refusal can leave it partly filled; returning null
  // drops it. The section codes are needed for the call but are not handed on, so callers of
  // ByReader compare the model alone.
  auto g = std::make_unique<TGrammar>(text);
  TSectionCode sections;
  if (!TGrammarReader::Read(text, *g, sections)) return nullptr;
  return g;
}

// The model TGrammar makes of the tree's parser's tree, or null at a syntax error.
std::unique_ptr<TGrammar> ByTree(const TSourceText& text) {
  // Only ParseSyntaxErrorException becomes null. Any other exception goes on to the caller, so a
  // different kind of failure is not mistaken for a refused text.
  TParser parser;
  try {
    parser.ParseText(text);
  } catch (const ParseSyntaxErrorException&) {
    return nullptr;
  }
  // The parser's own counts of elements, groups and alternatives go in with the tree, so the parse
  // must have finished before this line.
  return std::make_unique<TGrammar>(
      *parser.Root, text, TGrammarSizes{parser.Counts.Elements, parser.Counts.Groups, parser.Counts.Alternatives});
}

// The label in what goes into the message because a failure here reports the line of this helper,
// which is the same for names, literals, groups and code alike.
void ExpectSameRange(TRange a, TRange b, const std::string& what) {
  EXPECT_EQ(a.Begin, b.Begin) << what;
  EXPECT_EQ(a.End, b.End) << what;
}

// Compares entry i of one model with entry i of the other, so the order of the entries counts as
// well as their content. Each table's size is checked first with ASSERT_EQ, which returns from
// this function on a mismatch; without that the loop below it could index past the end of the
// shorter table in b. Differences within an entry use EXPECT, so one run lists them all.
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
    // TokenSpelling is asked by token index in each model, so what it answers is compared too, not
    // only the stored fields.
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
    // The code range is asked for only when both elements have code. If just one has it, the
    // HasCode check above has already reported the difference.
    if (x.HasCode && y.HasCode)
      ExpectSameRange(a.CodeOf(static_cast<std::int32_t>(i)), b.CodeOf(static_cast<std::int32_t>(i)), "code");
    EXPECT_EQ(x.Token, y.Token) << i;
    EXPECT_EQ(x.Production, y.Production) << i;
    EXPECT_EQ(x.Group, y.Group) << i;
  }
  // Only the number of entries is compared here; the code ranges themselves were compared through
  // CodeOf, element by element, in the loop above.
  EXPECT_EQ(a.ElementCodes.size(), b.ElementCodes.size());
  for (int i = 0; i < 3; ++i) ExpectSameRange(a.CodeSections[i], b.CodeSections[i], "code section");
}

// Both ways into the model on one grammar: where the reader reads the text,
// the tree's parser reads it too, into the same model; a text it leaves, the
// tree's parser refuses.
void ExpectAgree(const std::string& grammar) {
  // The cases nest groups up to 1000 deep, hence the large stack for the work. The work is a
  // lambda, so an ASSERT inside it, or a return, leaves the lambda and not ExpectAgree.
  RunWithLargeStack([&] {
    const TSourceText text(grammar);
    const std::unique_ptr<TGrammar> reader = ByReader(text);
    const std::unique_ptr<TGrammar> tree = ByTree(text);
    // The check runs both ways: a model from the reader demands one from the tree, and null
    // demands null. A text that only the tree's parser accepts therefore fails here and cannot be
    // added to a table that goes through ExpectAgree.
    if (reader) {
      // ASSERT and not EXPECT, since the next line dereferences tree. The message is cut to 300
      // characters because some grammars run to thousands; a shorter one is shown whole.
      ASSERT_TRUE(tree) << grammar.substr(0, 300);
      ExpectSameModel(*reader, *tree);
    } else {
      EXPECT_FALSE(tree) << "the reader leaves a text that parses: " << grammar.substr(0, 300);
    }
  });
}

// Zero or a negative n gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Grammar is a std::string so that a case can be put together from repeated pieces and can hold a
// byte 0, at which a plain C string would end.
struct TCase {
  const char* What;
  std::string Grammar;
};

TEST(Direct, ReaderAgreesWithTheTree) {
  // The table does not say which grammars parse: ExpectAgree is content with two equal models or
  // with two refusals. Faulty grammars can thus stand beside good ones, but a case meant to parse
  // would also pass if both ways refused it.
  const TCase cases[] = {
      {"sequence, calls, code", "tokens a 'a' b 'b' grammar S -> a {* x; *} T b ; T -> b {**} ;"},
      {"all modifiers, nested",
       "tokens a 'a' b 'b' c 'c' d 'd' grammar S -> ( a ( b | c )* d | b ( c )? )+ ( a | d ( b )* ) c ;"},
      {"literals and names of one token", "tokens Plus '+' P 'p' grammar S -> '+' ( Plus P | 'p' '+' )? Plus ;"},
      {"a label listing a token twice", "tokens a 'a' b 'b' grammar S -> ( ( a )? a | b ) b ;"},
      {"plain groups of one alternative", "tokens a 'a' b 'b' grammar S -> ( ( a ) ( b | a ) ) ( ( b ) )* a ;"},
      {"first-position calls", "tokens a 'a' b 'b' grammar S -> ( T | U ) ; T -> ( a )? U ; U -> b ;"},
      {"first-position chain", "tokens a 'a' b 'b' grammar S -> ( T | a ) ; T -> U b ; U -> b a ;"},
      {"hand-written", "tokens a 'a' grammar S -> $ a T ; T -> a ; U -> $ ( a )* ;"},
      {"hand-written with an undefined name", "tokens a 'a' grammar S -> a ; T -> $ nowhere ;"},
      {"duplicate productions and tokens",
       "tokens a 'a' a 'b' c 'a' grammar S -> a 'a' c T ; T -> c ; T -> a ( 'b' | c )* ;"},
      {"comments at line starts",
       "// head\r\nTOKENS\r\n  a 'a'\r\n \t// note\r\nGrammar\r\n//\r\nS -> a\n// c\n ;\rTop {*t*} BOTTOM {*b*}"},
      {"byte order mark", "\xEF\xBB\xBFtokens a 'a' grammar S -> a ;"},
      {"code sections", "tokens a 'a' grammar S -> a ; middle {* m\r\n  * } {* *}"},
      {"code with stars and braces", "tokens a 'a' grammar S -> a {* if x then begin y := z * 2; end; {}**} ;"},
      {"many node variables", "tokens a 'a' grammar S -> a T T ( T | a T )* T ; T -> a ;"},
      {"left recursion", "tokens a 'a' grammar S -> ( S a | a ) ;"},
      {"indirect left recursion", "tokens a 'a' grammar S -> T a ; T -> ( S )? a ;"},
      {"a token twice in one FIRST set", "tokens a 'a' grammar S -> ( T | a ) ; T -> a ;"},
      {"ambiguity", "tokens a 'a' grammar S -> ( a | T ) ; T -> a ;"},
      {"a duplicate met only by a label", "tokens a 'a' x 'x' grammar S -> x ( ( a )? B | x ) ; B -> a ;"},
      {"undefined production", "tokens a 'a' grammar S -> a T ;"},
      {"undefined token literal", "tokens a 'a' grammar S -> a 'b' ;"},
      {"syntax error", "tokens a 'a' grammar S -> a"},
      {"slash inside a line", "tokens a 'a' grammar S -> a ; // comment"},
      {"groups nested as deep as the reader goes",
       "tokens a 'a' grammar S -> " + Repeat("( ", 1000) + "a" + Repeat(" )", 1000) + " ;"},
      {"case statements nested past the flag stack",
       "tokens a 'a' b 'b' grammar S -> " + Repeat("( a ", 258) + "b" + Repeat(" )*", 258) + " ;"},
      {"case statements nested to the flag stack's end",
       "tokens a 'a' b 'b' grammar S -> " + Repeat("( a ", 257) + "b" + Repeat(" )*", 257) + " ;"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ExpectAgree(c.Grammar);
  }
}

// The texts the reader leaves to the tree's parser although they parse.
TEST(Direct, LeavesTheTreeWhatOnlyItReads) {
  // The byte 0 is added as a char between two strings, because a std::string made from a literal
  // stops at the first zero byte. The 1001 groups are one more than in the deepest case of the
  // test above, so the two cases together pin the limit from both sides.
  const TCase cases[] = {
      {"byte 0", std::string("tokens a 'a' grammar S -> a {* ") + '\0' + " *} ;"},
      {"byte 26", "tokens a 'a' grammar S -> a ; \x1A junk"},
      {"groups nested deeper than the reader goes",
       "tokens a 'a' grammar S -> " + Repeat("( ", 1001) + "a" + Repeat(" )", 1001) + " ;"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TSourceText text(c.Grammar);
    // The reader is called on the test's ordinary stack, while only the tree's parser gets the
    // large one.
    EXPECT_FALSE(ByReader(text));
    RunWithLargeStack([&] { EXPECT_TRUE(ByTree(text)); });
  }
}

TEST(Direct, LongChainsOfFirstPositionCalls) {
  // far is initialized from near while near holds just the header, so both chains start from the
  // same tokens line.
  std::string near = "tokens a 'a' grammar\n", far = near;
  // Writes i in base 26 with the lowest digit first: 0 gives "P", 1 gives "Pb", 25 gives "Pz" and
  // 26 gives "Pab". The last letter is never 'a', as the highest digit is not zero, so different
  // numbers give different names.
  auto name = [](int i) {
    std::string s = "P";
    for (; i > 0; i /= 26) s += static_cast<char>('a' + i % 26);
    return s;
  };
  // Each production starts with a call to the next one. The line after the loop defines the last
  // name called, which would otherwise be undefined, so near has 1000 productions and far has
  // 1101.
  for (int i = 0; i < 999; ++i) near += name(i) + " -> " + name(i + 1) + " a ;\n";
  near += name(999) + " -> a ;\n";
  for (int i = 0; i < 1100; ++i) far += name(i) + " -> " + name(i + 1) + " a ;\n";
  far += name(1100) + " -> a ;\n";
  ExpectAgree(near);
  ExpectAgree(far);
}

// Every grammar of the golden corpora.
TEST(Direct, AgreesOnTheGoldenGrammars) {
  for (const char* dir : {KORVANE_GOLDEN_DIR, KORVANE_DIAGNOSTICS_DIR})
    for (const auto& entry : fs::directory_iterator(dir)) {
      // Other files in the directory are skipped; extension() includes the dot.
      if (entry.path().extension() != ".grm") continue;
      SCOPED_TRACE(entry.path().string());
      const std::string grammar = TempDir::Read(entry.path().string());
      ExpectAgree(grammar);
    }
}

// Small random grammars with every kind of fault: names and literals that
// name nothing, calls back to earlier productions, duplicate definitions,
// productions written by hand.
TEST(Direct, AgreesOnRandomGrammarsWithFaults) {
  // The fixed seed makes a failing round come back when the same build is run again.
  std::mt19937 rng(17);
  // Gives a number from 0 to n - 1; n must be positive, since it is the divisor.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* const names[] = {"Pa", "Pb", "Pc"};
  // Stops after the first round that fails, so the output shows one grammar and not thousands.
  for (int round = 0; round < 3000 && !HasFailure(); ++round) {
    std::string g = "tokens a 'a' b 'b' c 'c'";
    // In about one grammar of four this defines the name a twice. It also gives the literal 'x' a
    // token; in the others 'x' names nothing.
    if (pick(4) == 0) g += " a 'x'";
    g += "\ngrammar\n";
    // A std::function and not auto, because the lambda calls itself by name for the alternatives
    // of a group.
    std::function<std::string(int)> sequence = [&](int depth) {
      std::string s;
      const int n = 1 + pick(3);
      for (int i = 0; i < n; ++i) {
        // Kinds 9 to 13 open a group. From depth 3 on the range ends at 8, so groups nest at most
        // three deep and the recursion ends.
        const int kind = pick(depth < 3 ? 14 : 9);
        // Each piece ends in a space, which keeps neighbours apart. The literal 'q' and the names
        // u and Pz are never defined, so those pieces are always faults.
        if (kind < 3) s += std::string(1, static_cast<char>('a' + pick(3))) + " ";
        else if (kind == 3) s += pick(3) == 0 ? "'q' " : pick(2) == 0 ? "'x' " : "'b' ";
        else if (kind < 7) s += std::string(names[pick(3)]) + " ";
        else if (kind == 7) s += pick(2) == 0 ? "u " : "Pz ";
        else if (kind == 8) s += "c ";
        else {
          s += "( ";
          const int alternatives = 1 + pick(3);
          for (int a = 0; a < alternatives; ++a) s += (a > 0 ? "| " : "") + sequence(depth + 1);
          static const char* const Modifiers[] = {") ", ")? ", ")* ", ")+ "};
          s += Modifiers[pick(4)];
        }
      }
      return s;
    };
    const int productions = 1 + pick(4);
    // Names go round by p % 3. With four productions the last is a second Pa; with one, every call
    // to Pb or Pc names nothing.
    for (int p = 0; p < productions; ++p)
      g += "  " + std::string(names[p % 3]) + " -> " + (pick(8) == 0 ? "$ " : "") + sequence(0) + ";\n";
    SCOPED_TRACE(g);
    ExpectAgree(g);
  }
}

// The reader on one text in one piece and in two halves read at once: the
// same answer, the same model.
void ExpectSameInHalves(const std::string& grammar) {
  RunWithLargeStack([&] {
    const TSourceText text(grammar);
    TGrammar whole(text), halves(text);
    TSectionCode wholeSections, halvesSections;
    // The two calls differ in their last argument: UINT32_MAX keeps the text in one piece and 0
    // has it read in halves.
    const bool read = TGrammarReader::Read(text, whole, wholeSections, UINT32_MAX);
    ASSERT_EQ(TGrammarReader::Read(text, halves, halvesSections, 0), read);
    // When both calls refuse the text, equal answers are all that is asked, and the models are not
    // looked at.
    if (!read) return;
    ExpectSameModel(halves, whole);
    // The section codes are compared here because ExpectSameModel sees just the models, and
    // ByReader throws its sections away.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(halvesSections.Present[i], wholeSections.Present[i]);
      EXPECT_EQ(halvesSections.Code[i], wholeSections.Code[i]);
    }
  });
}

// Every line gets a line end, the last one too, and an empty string becomes a blank line.
std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST(Direct, ReadsInTwoHalvesAsInOne) {
  const std::string head = "tokens\n  a 'a'\n  b 'b'\n  c 'c'\ngrammar\n";
  // The cases place awkward text where a cut may fall. In the code block case, the lines for X, Y
  // and Z look like productions but belong to the code opened on U's line, so a half that started
  // at one of them would build a different model.
  const TCase cases[] = {
      {"groups, codes, literals and sections in the second half",
       head + Lines({"S -> a T U ;", "T -> ( a | b {* x; *} )* c ;", "U -> b ( T )? 'c' ;", "V -> a {* y; *} ;",
                     "W -> ( a ( b | 'c' )+ )? c U ;", "X -> 'a' ;", "Y -> b ;", "top {* t *} bottom {* b *}"})},
      {"the line after the middle inside a code block",
       head + Lines({"S -> a T ;", "T -> b ;", "U -> c {* one", "X -> a ;", "Y -> b ; two", "Z -> c ;", "*} ;",
                     "W -> a ;"})},
      {"inside a production that goes on over lines",
       head + Lines({"S -> a T ;", "T -> b ;", "U -> c", "  ( a", "| b )", "X -> a ;", "Y -> b ;"})},
      {"a syntax error in the second half", head + Lines({"S -> a ;", "T -> b ;", "U -> c ;", "X -> ( a ;"})},
      {"a name the second half reads as a call", head + Lines({"S -> a X ;", "T -> b ;", "U -> c ;", "X -> a ;"})},
      {"indented productions",
       head + Lines({"  S -> a T ;", "  T -> b ;", "\tU -> c {* u *} ;", "  // X -> a ;", "  X -> a ;", " Y -> b ;"})},
      {"no production after the middle", head + Lines({"S -> a ;", "middle {* m *}", "", "", "", ""})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    ExpectSameInHalves(c.Grammar);
    // Equal halves could still be equally wrong, so the same text is also held against the tree's
    // parser. The golden files below skip this, as AgreesOnTheGoldenGrammars does it for them.
    ExpectAgree(c.Grammar);
  }
  for (const char* dir : {KORVANE_GOLDEN_DIR, KORVANE_DIAGNOSTICS_DIR})
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".grm") continue;
      SCOPED_TRACE(entry.path().string());
      ExpectSameInHalves(TempDir::Read(entry.path().string()));
    }
}

}  // namespace
