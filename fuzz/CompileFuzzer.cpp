// libFuzzer target: one whole compilation of arbitrary bytes as the grammar
// file, into a scratch parser file. Any crash, hang, leak or sanitizer report
// is a finding; a syntax error or a failure reported in the log is not.
//
// The number of nodes per leaf (1 to 8) follows from the input's length, so
// that it varies without disturbing the grammar text; the regression replay
// (tests/regressions) derives it the same way.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Compile.h"
#include "Exception.h"
#include "Scratch.h"

namespace {

const std::string& Dir() { return scratch::Dir("korvane-fuzz"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string grammar = Dir() + "/in.grm";
  const std::string parser = Dir() + "/out.pas";
  FILE* f = std::fopen(grammar.c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);

  const auto nodesPerLeaf = static_cast<std::int32_t>(1 + size % 8);
  try {
    Compile(grammar, parser, nodesPerLeaf, [](const std::string&) {});
  } catch (const Exception&) {
    // Only the output file's creation or closing fails this way; with a
    // scratch folder of our own neither should, but neither is a crash.
  }
  return 0;
}
