#pragma once
// The writing of the scanner unit: prints the scanner's plan (LexPlan.h) as
// an Object Pascal unit with the token enumeration, the token names for
// messages, the scanner's error class and TScanner, a direct-coded DFA over
// the bytes of the input. Decides nothing of its own: the automaton, the
// tokens and their order come from the plans.
#include <cstdint>
#include <string>
#include <vector>

#include "Emitter.h"
#include "LexPlan.h"
#include "Plan.h"

class TScannerWriter {
public:
  // unitName: the unit's Pascal name, which is also its file's name.
  TScannerWriter(const TParserPlan& plan, const TLexPlan& scanner, std::string unitName);
  TScannerWriter(const TScannerWriter&) = delete;
  TScannerWriter& operator=(const TScannerWriter&) = delete;

  void Write(TEmitter& out);

  // The most tokens the parser passes to one scan.Match: the overloads of
  // Match go from one token to this many.
  static std::int32_t MatchArity(const TParserPlan& plan);

private:
  void WriteInterface();
  void WriteImplementation();
  void WriteScan();
  void WriteState(std::int32_t state);
  // The bytes other than 0 on which a state goes to itself.
  std::int32_t SelfLoops(std::int32_t state) const;
  void WriteMatch();
  void Line(std::string_view text);
  // A token's number in TTokenKind, and the token written by it.
  std::int32_t Ordinal(std::int32_t code) const;
  std::string Kind(std::int32_t code) const;

  const TParserPlan& Plan;
  const TLexPlan& Scanner;
  const std::string UnitName;
  TEmitter* Out = nullptr;
  std::vector<std::int32_t> Ordinals;  // per declared token, of its code
};

// A Pascal identifier made of the stem of a path: the file name without
// its folder and extension, any other character than a letter, digit or
// '_' made '_' (and '_' before a leading digit).
std::string PascalNameOfPath(const std::string& path);

// A Pascal string constant for bytes: quoted printable ASCII, the other
// bytes as #$HH; '' for none.
std::string PascalString(std::string_view bytes);
