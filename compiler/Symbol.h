#pragma once
// The symbol table of one compilation: every production and every declared
// token, numbered and found by name, literal and number.
//
// Note: first match wins. Each lookup answers with the first record, in
// registration order, whose field equals the argument (same length, same
// bytes). The indexes below only remember that first record; they never
// change which record is found.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Exception.h"

class TProductionNode;
class TCodeGenerator;

class SymbolException : public Exception {
public:
  using Exception::Exception;
};
class SymbolProductionNotFound : public SymbolException {
public:
  using SymbolException::SymbolException;
};
class SymbolTerminatorNotFound : public SymbolException {
public:
  using SymbolException::SymbolException;
};
class SymbolDuplicateToken : public SymbolException {
public:
  explicit SymbolDuplicateToken(std::int32_t id = -1) : SymbolException("Duplicate token."), Id(id) {}
  std::int32_t Id;  // the token met again
  TRange Call;      // the call whose set brought it in, once known
};

// One declared token. Id is its position in the order of declaration.
class TTerminator {
public:
  std::int32_t Id = 0;
  std::string Name;
  std::string Literal;
  // Where the declaration's name and literal stand in the grammar text.
  TRange NameRange;
  TRange LiteralRange;
};

// One production, or a scratch holder of a FIRST set.
class TProduction {
public:
  TProduction() = default;
  TProduction(std::string name, TProductionNode* node) : Name(std::move(name)), Node(node) {}
  TProduction(const TProduction&) = delete;
  TProduction& operator=(const TProduction&) = delete;

  std::string Name;
  TProductionNode* Node = nullptr;  // not owned: the tree belongs to the parser

  // Token numbers in the order they were added; a number may appear twice.
  const std::vector<std::int32_t>& FirstSet() const { return First; }
  // Appends a number without comparing it with those already there.
  void AddFirst(std::int32_t id);
  // Appends the numbers of incoming one by one, each compared with every
  // number held at that moment; raises SymbolDuplicateToken at the first
  // number already present, keeping those appended before it.
  void MergeFirstSet(const std::vector<std::int32_t>& incoming);

private:
  friend class TCodeGenerator;
  bool Holds(std::int32_t id) const;

  std::vector<std::int32_t> First;
  // Membership of First, kept once the set grows beyond a short linear scan.
  std::unique_ptr<std::unordered_set<std::int32_t>> Members;
  // The check in which the code generator last entered this production.
  std::uint64_t VisitStamp = 0;
  const TCodeGenerator* VisitOwner = nullptr;
};

// An index from a name to the first record registered under it: a flat,
// open-addressed table of record numbers and their hashes. Key(i) gives the
// name of record i; the records own the strings.
class TFirstIndex {
public:
  template <class KeyOf>
  std::int32_t Find(std::string_view name, const KeyOf& key) const {
    return FindHashed(name, Hash(name), key);
  }
  template <class KeyOf>
  std::int32_t FindHashed(std::string_view name, std::uint64_t h, const KeyOf& key) const {
    if (Slots.empty()) return -1;
    for (std::size_t i = h & Mask();; i = (i + 1) & Mask()) {
      const TSlot& slot = Slots[i];
      if (slot.Record < 0) return -1;
      if (slot.Hash == h && key(slot.Record) == name) return slot.Record;
    }
  }

  // Looks up names[i] for every i, answering through found(i, record); the
  // slots of a batch of names are fetched from memory together, so that a
  // large index costs about one wait per batch instead of one per name.
  template <class NameOf, class KeyOf, class Found>
  void FindMany(std::size_t count, const NameOf& names, const KeyOf& key, const Found& found) const {
    constexpr std::size_t Batch = 16;
    std::uint64_t hashes[Batch];
    for (std::size_t at = 0; at < count; at += Batch) {
      const std::size_t n = std::min(Batch, count - at);
      for (std::size_t i = 0; i < n; ++i) {
        hashes[i] = Hash(names(at + i));
        if (!Slots.empty()) __builtin_prefetch(&Slots[hashes[i] & Mask()]);
      }
      for (std::size_t i = 0; i < n; ++i) found(at + i, FindHashed(names(at + i), hashes[i], key));
    }
  }

  // Add for names[i] as record first + i, for every i in order, answering
  // through added(i, true) when the name was new; batched as FindMany.
  template <class NameOf, class KeyOf, class Added>
  void AddMany(std::size_t count, std::int32_t first, const NameOf& names, const KeyOf& key, const Added& added) {
    constexpr std::size_t Batch = 16;
    std::uint64_t hashes[Batch];
    Reserve(Count + count);
    for (std::size_t at = 0; at < count; at += Batch) {
      const std::size_t n = std::min(Batch, count - at);
      for (std::size_t i = 0; i < n; ++i) {
        hashes[i] = Hash(names(at + i));
        __builtin_prefetch(&Slots[hashes[i] & Mask()]);
      }
      for (std::size_t i = 0; i < n; ++i)
        added(at + i, AddHashed(names(at + i), hashes[i], first + static_cast<std::int32_t>(at + i), key));
    }
  }

  // Makes room for count names at once.
  void Reserve(std::size_t count);

  // Records record under name unless an earlier record holds the name.
  template <class KeyOf>
  void Add(std::string_view name, std::int32_t record, const KeyOf& key) {
    AddHashed(name, Hash(name), record, key);
  }
  // Answers whether the name was new.
  template <class KeyOf>
  bool AddHashed(std::string_view name, std::uint64_t h, std::int32_t record, const KeyOf& key) {
    if (2 * (Count + 1) > Slots.size()) Grow();
    for (std::size_t i = h & Mask();; i = (i + 1) & Mask()) {
      TSlot& slot = Slots[i];
      if (slot.Record < 0) {
        slot = {h, record};
        ++Count;
        return true;
      }
      if (slot.Hash == h && key(slot.Record) == name) return false;
    }
  }

private:
  struct TSlot {
    std::uint64_t Hash = 0;
    std::int32_t Record = -1;
  };
  static std::uint64_t Hash(std::string_view s) { return std::hash<std::string_view>()(s); }
  std::size_t Mask() const { return Slots.size() - 1; }
  void Grow(std::size_t atLeast = 0);

  std::vector<TSlot> Slots;
  std::size_t Count = 0;
};

class TSymbols {
public:
  TSymbols() = default;
  TSymbols(const TSymbols&) = delete;
  TSymbols& operator=(const TSymbols&) = delete;

  void AddProduction(const std::string& name, TProductionNode* node);
  void AddTerminator(const std::string& name, const std::string& literal, TRange nameRange = {},
                     TRange literalRange = {});

  TProduction* FindProduction(const std::string& name) const;
  std::int32_t TerminatorIdByName(const std::string& name) const;
  std::int32_t TerminatorIdByLiteral(const std::string& literal) const;
  const TTerminator* TerminatorById(std::int32_t id) const;
  bool IsTerminatorName(const std::string& name) const;
  bool IsProductionName(const std::string& name) const;

  void WriteDeclarations() const;

  std::vector<std::unique_ptr<TTerminator>> Terminators;
  std::vector<std::unique_ptr<TProduction>> Productions;

private:
  std::string_view ProductionName(std::int32_t i) const { return Productions[static_cast<std::size_t>(i)]->Name; }
  std::string_view TerminatorName(std::int32_t i) const { return Terminators[static_cast<std::size_t>(i)]->Name; }
  std::string_view TerminatorLiteral(std::int32_t i) const {
    return Terminators[static_cast<std::size_t>(i)]->Literal;
  }

  TFirstIndex ProductionByName;
  TFirstIndex TerminatorByName;
  TFirstIndex TerminatorByLiteral;
};

// The symbol table of the running compilation.
extern constinit thread_local TSymbols* gSymbols;
