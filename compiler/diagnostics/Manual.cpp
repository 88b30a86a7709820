/*
 * Finds the manual on disk and turns it, or a name given by the user, into the URI that links
 * start with. Each step answers an empty string when it has nothing, and the next takes that as no
 * manual.
 */
#include "Manual.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "Paths.h"
#include "System.h"

std::string ProgramFolder() {
  const std::string program = ProgramFile();
  if (program.empty()) return {};
  return FolderOfPath(program);
}

std::string FindManual(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::error_code ec;
    // ManualUri gives "" for a relative path, so the file is made absolute first. An error only
    // moves the search on to the next folder.
    const std::filesystem::path file = std::filesystem::absolute(FsPath(folder) / "readme.htm", ec);
    if (!ec && std::filesystem::is_regular_file(file, ec)) return ManualUri(Utf8Path(file.lexically_normal()));
  }
  return {};
}

std::string ManualUri(std::string_view given) {
  // Before a scheme: "C:\..." is a path on Windows.
  if (IsAbsolutePath(given)) return PathUri(given);
  // A scheme: letters, digits, "+", "-" or "." after a letter, then ":".
  const std::size_t colon = given.find(':');
  const bool uri = colon != std::string_view::npos && colon > 0 &&
                   std::isalpha(static_cast<unsigned char>(given[0])) &&
                   given.substr(0, colon).find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                            "0123456789+-.") == std::string_view::npos;
  if (uri) return std::string(given.substr(0, given.find('#')));
  return {};
}

std::string ManualLink(std::string_view manual, std::string_view option) {
  if (manual.empty() || option.empty()) return {};
  return std::string(manual) + "#w-" + std::string(option);
}
