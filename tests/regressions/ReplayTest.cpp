// Feeds every file of the replay folders to the fuzz target linked with this
// test (LLVMFuzzerTestOneInput), one after the other in one process, as
// libFuzzer does. A crash or a sanitizer report ends the test with a failure;
// the target itself checks whatever else it promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> ReplayFiles() {
  std::vector<std::filesystem::path> files;
  std::stringstream dirs(REPLAY_DIRS);
  for (std::string dir; std::getline(dirs, dir, '|');) {
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Replay, EveryInputRunsCleanly) {
  const auto files = ReplayFiles();
  ASSERT_FALSE(files.empty()) << "no inputs found in " << REPLAY_DIRS;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << file;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
}

}  // namespace
