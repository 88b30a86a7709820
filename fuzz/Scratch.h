#pragma once
// The scratch folder of a fuzz target: made once per process (in memory when
// /dev/shm is writable) and removed, with everything in it, at its end.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace scratch {

inline std::string& Path() {
  static std::string path;
  return path;
}

inline void Remove() {
  std::error_code ignored;
  std::filesystem::remove_all(Path(), ignored);
}

// The folder, named after prefix; made on the first call.
inline const std::string& Dir(const char* prefix) {
  static const std::string dir = [prefix] {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    Path() = pattern;
    std::atexit(Remove);
    return pattern;
  }();
  return dir;
}

}  // namespace scratch
