#include "TextFile.h"

#include <atomic>
#include <chrono>

#include "Paths.h"
#include "TextFileParts.h"

namespace textfile {

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // A folder that ends in a separator ("/", "C:\"), or a drive alone ("C:").
  if (IsPathSeparator(folder.back()) || FileNameStart(folder) == folder.size()) return folder + name;
  return folder + (NativePathStyle == TPathStyle::Windows ? "\\" : "/") + name;
}

std::string TempNameBeside(const std::string& end, std::uint64_t processId) {
  static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<std::uint64_t> counter{0};
  const std::string name = end.substr(FileNameStart(end));
  std::string temp = JoinPath(FolderOfPath(end), "." + name.substr(0, MaxTempStem) + ".");
  std::uint64_t bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                       (processId << 32) ^
                       (counter.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15ULL;
  for (int i = 0; i < 6; ++i) {
    bits = bits * 6364136223846793005ULL + 1442695040888963407ULL;
    temp += Letters[(bits >> 33) % (sizeof Letters - 1)];
  }
  return temp;
}

}  // namespace textfile
