/*
 * Finds the folder the program runs from and cuts strings by bytes; the string helpers return new
 * strings and accept empty input.
 */
#include "Utils.h"

#include <unistd.h>

#include <cstddef>

std::string GetExeDir() {
  std::string target(256, '\0');
  for (;;) {
    // readlink neither ends the text with a NUL nor reports truncation, so a length equal to the
    // buffer's size is ambiguous; only a shorter one proves the path is whole.
    ssize_t length = readlink("/proc/self/exe", target.data(), target.size());
    if (length < 0) return ".";
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      break;
    }
    // The link may have been cut short: try again with more room.
    target.resize(target.size() * 2);
  }
  std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  return target.substr(0, slash);
}

std::string StripTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '\\') return path.substr(0, path.size() - 1);
  return path;
}

std::string LeftStr(const std::string& s, int n) {
  if (n <= 0) return {};
  return s.substr(0, static_cast<std::size_t>(n));
}

std::string RightStr(const std::string& s, int n) {
  if (n <= 0) return {};
  std::size_t count = static_cast<std::size_t>(n);
  if (count >= s.size()) return s;
  return s.substr(s.size() - count);
}
