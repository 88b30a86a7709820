// libFuzzer target: the settings store reads a hive file of arbitrary bytes,
// then writes to it. Besides crashes and sanitizer reports, it checks what
// the store promises: a value written reads back as written, and a write
// leaves the other values of the key as they were.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include "Exception.h"
#include "Scratch.h"
#include "Registry.h"

namespace {

const std::string& Dir() { return scratch::Dir("korvane-fuzz-reg"); }

template <typename T, typename F>
std::optional<T> Try(F read) {
  try {
    return read();
  } catch (const Exception&) {
    return std::nullopt;
  }
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "registry fuzzer: %s\n", what);
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string hive = Dir() + "/user.reg";
  FILE* f = std::fopen(hive.c_str(), "wb");
  if (f == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);

  TRegistry reg(hive);
  // Reading: whatever the file holds, a value is there or an exception says why not.
  if (reg.OpenKey("quondale\\korvane", false)) {
    Try<std::string>([&] { return reg.ReadString("Input"); });
    Try<std::int32_t>([&] { return reg.ReadInteger("Nodes"); });
  }
  reg.CloseKey();

  // Writing, as the options dialog does when it is closed with OK.
  if (!reg.OpenKey("Quondale\\Korvane", true)) return 0;
  const auto parseOut = Try<std::string>([&] { return reg.ReadString("ParseOut"); });
  const auto nodes = Try<std::int32_t>([&] { return reg.ReadInteger("nodes"); });
  const std::string input = "C:\\grammars\\\"calc\".grm\\";
  try {
    reg.WriteString("Input", input);
  } catch (const Exception&) {
    return 0;  // a file that cannot be replaced; reported, not a crash
  }
  Check(Try<std::string>([&] { return reg.ReadString("INPUT"); }) == input, "a written string reads back otherwise");
  Check(Try<std::string>([&] { return reg.ReadString("ParseOut"); }) == parseOut,
        "writing one value changed another string");
  const auto n = static_cast<std::int32_t>(size * 2654435761u);
  try {
    reg.WriteInteger("Nodes", n);
  } catch (const Exception&) {
    return 0;
  }
  Check(Try<std::int32_t>([&] { return reg.ReadInteger("Nodes"); }) == n, "a written integer reads back otherwise");
  Check(Try<std::string>([&] { return reg.ReadString("ParseOut"); }) == parseOut,
        "writing an integer changed a string");
  (void)nodes;
  return 0;
}
