#pragma once
// Small random grammars, the way people write them before the checks have
// had their say: left recursion (direct and through another production),
// alternatives that share a prefix (also through a call), a loop or optional
// part followed by what it takes, alternatives that begin with a call that
// can match nothing, '+' groups, code blocks after elements, comments, CR LF
// line ends, now and then a name nobody declares or a production written by
// hand. Each grammar declares its tokens a, b, c (and d), spelt 'x', 'y',
// 'z', 'w' as literals; its first production is S, the others P, Q, R, T (or A to D).
#include <random>
#include <string>
#include <vector>

class TRandomGrammar {
public:
  explicit TRandomGrammar(std::uint32_t seed) : Rng(seed) {}

  // With faults false, no undefined name and no production written by hand.
  std::string Make(bool faults = true) {
    Tokens = 3 + Pick(2);
    Productions = 2 + Pick(4);
    Faults = faults;
    Crlf = Pick(4) == 0;
    // Now and then productions named as the tokens are, which Pascal, blind
    // to letter case, cannot tell apart.
    ProductionNames = Pick(6) == 0 ? "SABCD" : "SPQRT";
    std::string g;
    if (Pick(4) == 0) g += "// a grammar" + Nl();
    g += Pick(5) == 0 ? "TOKENS" : "tokens";
    g += Nl();
    for (int t = 0; t < Tokens; ++t) g += "  " + std::string(1, Names[t]) + " '" + Literals[t] + "'" + Nl();
    g += "grammar" + Nl();
    for (int p = 0; p < Productions; ++p) {
      if (Pick(6) == 0) g += "// production " + std::to_string(p) + Nl();
      g += Production(p) + " -> ";
      if (Faults && Pick(25) == 0) g += "$ ";
      g += Body(p) + ";" + Nl();
    }
    if (Pick(5) == 0) g += "top {* t *}" + Nl();
    return g;
  }

  int Pick(int n) { return static_cast<int>(Rng() % static_cast<unsigned>(n)); }

private:
  static constexpr const char* Names = "abcd";
  static constexpr const char* Literals[] = {"x", "y", "z", "w"};

  std::string Nl() const { return Crlf ? "\r\n" : "\n"; }
  std::string Production(int p) const { return std::string(1, ProductionNames[p]); }
  std::string AnyProduction() { return Production(Pick(Productions)); }

  std::string Space() {
    const int k = Pick(14);
    if (k == 0) return Nl() + "    ";
    if (k == 1) return Nl() + "// between" + Nl() + "  ";
    return " ";
  }
  // Pascal comments: the parser still builds.
  std::string Code() { return Pick(9) == 0 ? "{* {c" + std::to_string(Pick(3)) + "} *}" + Space() : ""; }
  std::string Token() {
    const int t = Pick(Tokens);
    if (Faults && Pick(60) == 0) return Pick(2) == 0 ? "q" : "'v'";
    return Pick(3) == 0 ? "'" + std::string(Literals[t]) + "'" : std::string(1, Names[t]);
  }
  std::string Modifier() {
    static const char* const Modifiers[] = {")", ")?", ")*", ")+"};
    return Modifiers[Pick(4)];
  }
  std::string Group(int self, int depth, int alternatives, const std::string& modifier) {
    std::string s = "(";
    for (int a = 0; a < alternatives; ++a) s += (a > 0 ? " |" : "") + std::string(" ") + Sequence(self, depth + 1, false);
    return s + " " + modifier;
  }

  // One element, or one of the conflicts people write, with a code block
  // after it now and then.
  std::string Element(int self, int depth, bool first) {
    std::string s;
    const int k = Pick(depth < 2 ? 20 : 12);
    if (k < 6) s = Token();
    else if (k < 9) s = AnyProduction();
    else if (k == 9 && first) s = Production(self);  // left recursion, when it comes first
    else if (k < 12) s = Token();
    else if (k < 15) s = Group(self, depth, 1 + Pick(3), Modifier());
    else {
      const std::string t = Token(), u = Token(), v = Token(), p = AnyProduction();
      switch (Pick(6)) {
        case 0: s = "( " + Production(self) + " " + t + " | " + u + " )"; break;  // direct left recursion
        case 1: s = "( " + t + " " + u + " | " + t + " " + v + " )"; break;  // a shared prefix
        case 2: s = "( " + p + " " + u + " | " + t + " )"; break;  // perhaps shared through a call
        case 3: s = "( " + t + " " + u + " )" + (Pick(2) == 0 ? "*" : "?") + " " + t; break;  // followed by what it takes
        case 4: s = "( " + t + " )+ " + u; break;
        default: s = "( " + p + " " + t + " | " + u + " " + v + " )" + (Pick(2) == 0 ? "" : "*"); break;
      }
    }
    return s + Space() + Code();
  }
  std::string Sequence(int self, int depth, bool first) {
    std::string s;
    const int n = 1 + Pick(depth == 0 ? 3 : 2);
    for (int i = 0; i < n; ++i) s += Element(self, depth, first && i == 0);
    return s;
  }
  std::string Body(int p) {
    // The last production always ends the recursion with a token.
    if (p == Productions - 1 && Pick(2) == 0) return Token() + " " + (Pick(3) == 0 ? "( " + Token() + " )? " : "");
    return Sequence(p, 0, true);
  }

  std::mt19937 Rng;
  int Tokens = 3, Productions = 2;
  bool Faults = true, Crlf = false;
  const char* ProductionNames = "SPQRT";
};
