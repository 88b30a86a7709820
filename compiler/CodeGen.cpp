/*
 * Keeps a bounded stack of flags and tracks which productions the current check has entered.
 * Membership is tested by a production's stamp and owner, not by searching Visited. A new check
 * takes a fresh stamp, so older marks need no clearing.
 */
#include "CodeGen.h"

#include "Symbol.h"

constinit thread_local TCodeGenerator* gCodeGenerator = nullptr;

void TCodeGenerator::PushChecked() {
  std::int32_t depth = CheckedAdd(Depth, 1);
  // Tested before Depth is stored, so a refused push leaves the stack unchanged: at depth 257 the
  // next push throws.
  if (depth > static_cast<std::int32_t>(CheckedStack.size())) throw ERangeError();
  Depth = depth;
  CheckedStack[static_cast<std::size_t>(Depth - 1)] = true;
}

void TCodeGenerator::PopChecked() {
  if (Depth >= 1) --Depth;
}

void TCodeGenerator::ClearChecked() {
  if (Depth >= 1) CheckedStack[static_cast<std::size_t>(Depth - 1)] = false;
}

bool TCodeGenerator::IsChecked() const {
  return Depth >= 1 && CheckedStack[static_cast<std::size_t>(Depth - 1)];
}

void TCodeGenerator::BeginCheck() {
  Visited.clear();
  CheckStamp = NextStamp++;
  Checking = true;
}

bool TCodeGenerator::Visit(TProduction* production) {
  if (!Checking) return true;
  if (IsVisited(production)) return false;
  Visited.push_back(production);
  production->VisitStamp = CheckStamp;
  production->VisitOwner = this;
  return true;
}

void TCodeGenerator::EndCheck() { Checking = false; }

bool TCodeGenerator::IsVisited(const TProduction* production) const {
  // Visited holds exactly the productions stamped since the last BeginCheck.
  return CheckStamp != 0 && production->VisitStamp == CheckStamp && production->VisitOwner == this;
}
