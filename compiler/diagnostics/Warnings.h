/*
 * Ties each warning to its option name and keeps a set of warnings as bits of one 32-bit word. The
 * value of an enumerator is both its index in the name table and its bit number in the set, so the
 * enumeration and the table must change together and in the same order.
 */
#pragma once
// The warnings of the analysis, by option name ("first-follow" for
// -Wfirst-follow), and a set of them.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

enum class TWarning : std::uint8_t {
  FirstFirst,
  FirstFollow,
  EmptyLoop,
  Unreachable,
  UnusedToken,
  Duplicate,
  Nonterminating,
  MissingLabel,
  NodeCount,
  PascalName,
  PlusMeansOptional,
  // The scanner section's.
  ShadowedToken,
  UnproducedToken,
  DescriptionLiteral,
  LongestMatch,
};

inline constexpr std::array<std::string_view, 15> WarningNames = {
    "first-first", "first-follow",   "empty-loop",    "unreachable",         "unused-token",
    "duplicate",   "nonterminating", "missing-label", "node-count",          "pascal-name",
    "plus-means-optional", "shadowed-token", "unproduced-token", "description-literal", "longest-match",
};

inline std::string_view WarningName(TWarning w) { return WarningNames[static_cast<std::size_t>(w)]; }

// An exact, case-sensitive match; an unknown name gives nullopt.
inline std::optional<TWarning> WarningByName(std::string_view name) {
  for (std::size_t i = 0; i < WarningNames.size(); ++i)
    if (WarningNames[i] == name) return static_cast<TWarning>(i);
  return std::nullopt;
}

class TWarningSet {
public:
  // One bit for each name: 15 names give 0x7FFF. The shift is defined only up to 31 names; more
  // need a wider word.
  static TWarningSet All() { return TWarningSet((1u << WarningNames.size()) - 1); }
  static TWarningSet None() { return TWarningSet(0); }
  bool Has(TWarning w) const { return (Bits & Bit(w)) != 0; }
  void Set(TWarning w, bool on) { Bits = on ? (Bits | Bit(w)) : (Bits & ~Bit(w)); }
  bool Empty() const { return Bits == 0; }

private:
  explicit TWarningSet(std::uint32_t bits) : Bits(bits) {}
  static std::uint32_t Bit(TWarning w) { return 1u << static_cast<unsigned>(w); }
  std::uint32_t Bits;
};
