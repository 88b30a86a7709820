#include "Symbol.h"

#include <algorithm>
#include <new>

#include "Emitter.h"

TSymbols* gSymbols = nullptr;

namespace {
// Up to this many numbers a FIRST set is searched directly.
constexpr std::size_t LinearLimit = 16;

// Makes room for one more record before it is made, so that appending it
// cannot fail; grows by doubling, as a bare push_back would.
template <typename T>
void ReserveOneMore(std::vector<T>& records) {
  if (records.size() == records.capacity()) records.reserve(std::max<std::size_t>(16, 2 * records.capacity()));
}
}

// ---------------------------------------------------------------------------
// TProduction

bool TProduction::Holds(std::int32_t id) const {
  if (Members) return Members->count(id) != 0;
  return std::find(First.begin(), First.end(), id) != First.end();
}

void TProduction::AddFirst(std::int32_t id) {
  First.push_back(id);
  if (Members) {
    Members->insert(id);
  } else if (First.size() > LinearLimit) {
    Members = std::make_unique<std::unordered_set<std::int32_t>>(First.begin(), First.end());
  }
}

void TProduction::MergeFirstSet(const std::vector<std::int32_t>& incoming) {
  // Incoming may be this very set; take its length once, and read by index.
  const std::size_t count = incoming.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t id = incoming[i];
    if (Holds(id)) throw SymbolDuplicateToken();
    AddFirst(id);
  }
}

// ---------------------------------------------------------------------------
// TSymbols: registration. A record that cannot be made leaves the table as it was.

void TSymbols::AddProduction(const std::string& name, TProductionNode* node) {
  try {
    ReserveOneMore(Productions);
    auto record = std::make_unique<TProduction>(name, node);
    ProductionByName.try_emplace(record->Name, record.get());
    Productions.push_back(std::move(record));
  } catch (const std::bad_alloc&) {
  }
}

void TSymbols::AddTerminator(const std::string& name, const std::string& literal) {
  try {
    ReserveOneMore(Terminators);
    auto record = std::make_unique<TTerminator>();
    record->Id = static_cast<std::int32_t>(Terminators.size());
    record->Name = name;
    record->Literal = literal;
    TerminatorByName.try_emplace(record->Name, record->Id);
    TerminatorByLiteral.try_emplace(record->Literal, record->Id);
    Terminators.push_back(std::move(record));
  } catch (const std::bad_alloc&) {
  }
}

// ---------------------------------------------------------------------------
// TSymbols: lookups (see the note on first match in Symbol.h).

TProduction* TSymbols::FindProduction(const std::string& name) const {
  auto it = ProductionByName.find(name);
  if (it == ProductionByName.end())
    throw SymbolProductionNotFound("Unable to find production name '" + name + "'.");
  return it->second;
}

std::int32_t TSymbols::TerminatorIdByName(const std::string& name) const {
  auto it = TerminatorByName.find(name);
  if (it == TerminatorByName.end())
    throw SymbolTerminatorNotFound("Unable to find terminator name '" + name + "'.");
  return it->second;
}

std::int32_t TSymbols::TerminatorIdByLiteral(const std::string& literal) const {
  auto it = TerminatorByLiteral.find(literal);
  if (it == TerminatorByLiteral.end())
    throw SymbolTerminatorNotFound("Unable to find terminator '" + literal + "'.");
  return it->second;
}

const TTerminator* TSymbols::TerminatorById(std::int32_t id) const {
  if (id < 0 || static_cast<std::size_t>(id) >= Terminators.size())
    throw SymbolTerminatorNotFound("Unable to find terminator " + std::to_string(id) + ".");
  return Terminators[static_cast<std::size_t>(id)].get();
}

bool TSymbols::IsTerminatorName(const std::string& name) const {
  return TerminatorByName.count(name) != 0;
}

bool TSymbols::IsProductionName(const std::string& name) const {
  return ProductionByName.count(name) != 0;
}

// ---------------------------------------------------------------------------
// The declarations block: the method of each production, then the token names.

void TSymbols::WriteDeclarations() const {
  gEmitter->Emit("// productions:");
  std::string line;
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
