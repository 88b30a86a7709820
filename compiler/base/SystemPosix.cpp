// The POSIX side of System.h.
#include "System.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

TStandardStreams::TStandardStreams() = default;
TStandardStreams::~TStandardStreams() = default;

bool TStandardStreams::StderrTakesColor() { return ::isatty(STDERR_FILENO) == 1; }

std::ptrdiff_t ReadStandardInput(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<std::ptrdiff_t>(n);
  }
}

std::string EnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string ProgramFile() {
#ifdef __linux__
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && program.is_absolute()) return program.string();
#endif
  return {};
}

std::string SystemErrorText(int error) { return std::strerror(error); }

std::string ErrnoText(int error) { return std::strerror(error); }
