/*
 * Registers the productions and tokens of a grammar, answers lookups by name, literal or number,
 * and extends the FIRST set held in each production. A registration appends a record to its vector
 * and then enters the record's position into a hash index; a lookup goes from index to position to
 * record. The indexes hold hashes and positions but no strings, so a record must stand in its
 * vector before its name is indexed, because the key callbacks read it there.
 */
#include "Symbol.h"

#include <algorithm>
#include <new>

#include "Emitter.h"
#include "Memory.h"

// Each thread has its own pointer, null at first, so code that moves to another thread must set it
// there again.
constinit thread_local TSymbols* gSymbols = nullptr;

namespace {
// Up to this many numbers a FIRST set is searched directly.
constexpr std::size_t LinearLimit = 16;

// Makes room for one more record before it is made, so that appending it
// cannot fail; grows by doubling, as a bare push_back would.
template <typename T>
void ReserveOneMore(std::vector<T>& records) {
  // The floor of 16 serves the empty vector, since doubling 0 would reserve nothing: the requests
  // run 16, 32, 64.
  if (records.size() == records.capacity()) records.reserve(std::max<std::size_t>(16, 2 * records.capacity()));
}
}

// ---------------------------------------------------------------------------
// TProduction

bool TProduction::Holds(std::int32_t id) const {
  // Members stays null while the set is small; until then First alone answers.
  if (Members) return Members->count(id) != 0;
  return std::find(First.begin(), First.end(), id) != First.end();
}

void TProduction::AddFirst(std::int32_t id) {
  First.push_back(id);
  if (Members) {
    Members->insert(id);
  } else if (First.size() > LinearLimit) {
    // The 17th number builds the hash set from all of First, the new number included; later
    // additions go into both. A repeated number collapses in Members but keeps both places in
    // First.
    Members = std::make_unique<std::unordered_set<std::int32_t>>(First.begin(), First.end());
  }
}

void TProduction::MergeFirstSet(const std::vector<std::int32_t>& incoming) {
  // Incoming may be this very set; take its length once, and read by index.
  const std::size_t count = incoming.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t id = incoming[i];
    // A number repeated within incoming raises too, because its first copy is held by then.
    // Merging {4, 7} into {2, 7} appends 4, raises at 7 and leaves {2, 7, 4}.
    if (Holds(id)) throw SymbolDuplicateToken(id);
    AddFirst(id);
  }
}

// ---------------------------------------------------------------------------
// TFirstIndex

void TFirstIndex::Reserve(std::size_t count) {
  // Two slots per name keep the table at most half full, the same limit AddHashed observes. On an
  // empty table, a count of 100 asks for 200 slots and gets 256.
  if (2 * count > Slots.size()) Grow(2 * count);
}

// Sizes start at 16 and only double, because Mask() needs a power of two to turn a hash into a
// slot number.
void TFirstIndex::Grow(std::size_t atLeast) {
  std::vector<TSlot> old = std::move(Slots);
  Slots = std::vector<TSlot>();
  std::size_t size = std::max<std::size_t>(16, 2 * old.size());
  while (size < atLeast) size *= 2;
  AssignHuge(Slots, size, TSlot{});
  for (const TSlot& slot : old) {
    if (slot.Record < 0) continue;
    // The stored hash is enough to place an entry again, with no call for its name. Names in the
    // old table are distinct, so probing looks only for a free slot, wrapping round at the end.
    std::size_t i = slot.Hash & Mask();
    while (Slots[i].Record >= 0) i = (i + 1) & Mask();
    Slots[i] = slot;
  }
}

// ---------------------------------------------------------------------------
// TSymbols: registration. A record that cannot be made leaves the table as it was.

void TSymbols::AddProduction(const std::string& name, TProductionNode* node) {
  try {
    ReserveOneMore(Productions);
    auto record = std::make_unique<TProduction>(name, node);
    const auto index = static_cast<std::int32_t>(Productions.size());
    Productions.push_back(std::move(record));
    try {
      // A second production of the same name stays in Productions but does not enter the index, so
      // lookups keep finding the first.
      ProductionByName.Add(name, index, [this](std::int32_t i) { return ProductionName(i); });
    } catch (...) {
      Productions.pop_back();
      throw;
    }
  } catch (const std::bad_alloc&) {
  }
}

void TSymbols::AddTerminator(const std::string& name, const std::string& literal, TRange nameRange,
                             TRange literalRange) {
  try {
    ReserveOneMore(Terminators);
    auto record = std::make_unique<TTerminator>();
    // The Id must equal the position in Terminators, as TerminatorById uses it directly as a
    // subscript.
    record->Id = static_cast<std::int32_t>(Terminators.size());
    record->Name = name;
    record->Literal = literal;
    record->NameRange = nameRange;
    record->LiteralRange = literalRange;
    const std::int32_t id = record->Id;
    Terminators.push_back(std::move(record));
    try {
      TerminatorByName.Add(name, id, [this](std::int32_t i) { return TerminatorName(i); });
      TerminatorByLiteral.Add(literal, id, [this](std::int32_t i) { return TerminatorLiteral(i); });
    } catch (...) {
      // A name already indexed points at no record any more: index anew.
      Terminators.pop_back();
      TerminatorByName = TFirstIndex();
      TerminatorByLiteral = TFirstIndex();
      // Going through the records in order of declaration gives a repeated name or literal back to
      // its first holder.
      for (const auto& t : Terminators) {
        TerminatorByName.Add(t->Name, t->Id, [this](std::int32_t i) { return TerminatorName(i); });
        TerminatorByLiteral.Add(t->Literal, t->Id, [this](std::int32_t i) { return TerminatorLiteral(i); });
      }
      throw;
    }
  } catch (const std::bad_alloc&) {
  }
}

// ---------------------------------------------------------------------------
// TSymbols: lookups (see the note on first match in Symbol.h).

TProduction* TSymbols::FindProduction(const std::string& name) const {
  const std::int32_t i = ProductionByName.Find(name, [this](std::int32_t r) { return ProductionName(r); });
  if (i < 0) throw SymbolProductionNotFound("Unable to find production name '" + name + "'.");
  // The record lives on the heap and is owned by the table, so this pointer stays valid while
  // Productions grows.
  return Productions[static_cast<std::size_t>(i)].get();
}

std::int32_t TSymbols::TerminatorIdByName(const std::string& name) const {
  const std::int32_t id = TerminatorByName.Find(name, [this](std::int32_t r) { return TerminatorName(r); });
  if (id < 0) throw SymbolTerminatorNotFound("Unable to find terminator name '" + name + "'.");
  return id;
}

std::int32_t TSymbols::TerminatorIdByLiteral(const std::string& literal) const {
  const std::int32_t id =
      TerminatorByLiteral.Find(literal, [this](std::int32_t r) { return TerminatorLiteral(r); });
  if (id < 0) throw SymbolTerminatorNotFound("Unable to find terminator '" + literal + "'.");
  return id;
}

const TTerminator* TSymbols::TerminatorById(std::int32_t id) const {
  // With three tokens declared, 0 to 2 are found, while -1 and 3 raise.
  if (id < 0 || static_cast<std::size_t>(id) >= Terminators.size())
    throw SymbolTerminatorNotFound("Unable to find terminator " + std::to_string(id) + ".");
  return Terminators[static_cast<std::size_t>(id)].get();
}

bool TSymbols::IsTerminatorName(const std::string& name) const {
  return TerminatorByName.Find(name, [this](std::int32_t r) { return TerminatorName(r); }) >= 0;
}

bool TSymbols::IsProductionName(const std::string& name) const {
  return ProductionByName.Find(name, [this](std::int32_t r) { return ProductionName(r); }) >= 0;
}

// ---------------------------------------------------------------------------
// The declarations block: the method of each production, then the token names.

void TSymbols::WriteDeclarations() const {
  gEmitter->Emit("// productions:");
  std::string line;
  // Walks the records, not the index, so a name registered twice is listed twice. A production
  // Expr gives "function Expr: TExprNode;".
  for (const auto& p : Productions) {
    line.assign("      function ");
    line.append(p->Name).append(": T").append(p->Name).append("Node;");
    gEmitter->Emit(line);
  }
  gEmitter->Emit("");
  gEmitter->Emit("// terminators:");
  for (const auto& t : Terminators) {
    line.assign("//   ");
    line.append(t->Name);
    gEmitter->Emit(line);
  }
  gEmitter->Emit("");
}
