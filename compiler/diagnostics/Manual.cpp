#include "Manual.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "DiagnosticFormat.h"

std::string ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !program.is_absolute()) return {};
  return program.parent_path().string();
}

std::string FindManual(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(std::filesystem::path(folder) / "readme.htm", ec);
    if (!ec && std::filesystem::is_regular_file(file, ec)) return ManualUri(file.lexically_normal().string());
  }
  return {};
}

std::string ManualUri(std::string_view given) {
  // A scheme: letters, digits, "+", "-" or "." after a letter, then ":".
  const std::size_t colon = given.find(':');
  const bool uri = colon != std::string_view::npos && colon > 0 &&
                   std::isalpha(static_cast<unsigned char>(given[0])) &&
                   given.substr(0, colon).find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                            "0123456789+-.") == std::string_view::npos;
  if (uri) return std::string(given.substr(0, given.find('#')));
  if (given.empty() || given.front() != '/') return {};
  return SarifArtifactUri(std::string(given));
}

std::string ManualLink(std::string_view manual, std::string_view option) {
  if (manual.empty() || option.empty()) return {};
  return std::string(manual) + "#w-" + std::string(option);
}
