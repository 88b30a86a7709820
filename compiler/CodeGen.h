#pragma once
// The state that the grammar checks and the code writers share while they
// walk the syntax tree: the productions entered during one check, the flags
// of the open case alternatives, and the number of the next node variable.
#include <array>
#include <string>
#include <cstdint>
#include <vector>

#include "Exception.h"
#include "Plan.h"

class TProduction;

class TCodeGenerator {
public:
  explicit TCodeGenerator(std::int32_t nodesPerLeaf = 2) : NodesPerLeaf(nodesPerLeaf) {}
  TCodeGenerator(const TCodeGenerator&) = delete;
  TCodeGenerator& operator=(const TCodeGenerator&) = delete;

  // The flag stack: one entry per open case alternative, true while the
  // current token is known to have been tested by that alternative's label.
  void PushChecked();  // raises ERangeError on a 258th entry
  void PopChecked();
  void ClearChecked();
  bool IsChecked() const;

  // Left-recursion detection: between BeginCheck and EndCheck, Visit answers
  // false for a production it has already seen.
  void BeginCheck();
  bool Visit(TProduction* production);
  void EndCheck();
  bool IsVisited(const TProduction* production) const;

  bool Checking = false;
  std::vector<TProduction*> Visited;
  std::array<bool, 257> CheckedStack{};
  std::int32_t Depth = 0;
  std::int32_t NodeCounter = 0;
  // The number of child-node variables of every generated function.
  std::int32_t NodesPerLeaf;

private:
  // Identifies the current check; a production entered during it carries it.
  // The symbol table of a compilation is checked by its generator alone.
  std::uint64_t CheckStamp = 0;
  std::uint64_t NextStamp = 1;
};

// The generator state of the running compilation.
extern constinit thread_local TCodeGenerator* gCodeGenerator;
