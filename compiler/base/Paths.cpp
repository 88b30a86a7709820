/*
 * Splits and classifies paths as plain text and converts them to and from file URIs, without
 * consulting the file system. The style is a parameter, so Windows rules can be applied on any
 * platform. The splitting functions share one notion of separator and drive prefix, and the URI
 * functions work on bytes, escaping on the way out and decoding on the way back.
 */
#include "Paths.h"

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of a drive ("C:") at the start of a Windows path, else 0.
std::size_t DriveLength(std::string_view path, TPathStyle style) {
  return style == TPathStyle::Windows && path.size() >= 2 && IsLetter(path[0]) && path[1] == ':' ? 2 : 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Escapes byte by byte, so a multi-byte UTF-8 character becomes several escapes: C3 A9 gives
// "%C3%A9". The slash stays plain because it separates segments.
void AppendEncoded(std::string& uri, std::string_view text) {
  constexpr std::string_view Hex = "0123456789ABCDEF";
  for (char c : text) {
    // Where char is signed, a byte above 7F would be negative and its shift would index outside
    // Hex.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = IsLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                       c == '/';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += Hex[byte >> 4];
      uri += Hex[byte & 0x0F];
    }
  }
}

}  // namespace

bool IsPathSeparator(char c, TPathStyle style) { return c == '/' || (style == TPathStyle::Windows && c == '\\'); }

// Returns the position after the last separator; without one, a drive still counts as folder, so
// "C:a.txt" gives 2.
std::size_t FileNameStart(std::string_view path, TPathStyle style) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsPathSeparator(path[i - 1], style)) return i;
  return DriveLength(path, style);
}

// The result has no trailing separator except at a root: "a//b" gives "a", while "/x" gives "/"
// because cut reaches the drive length and one separator is put back.
std::string FolderOfPath(std::string_view path, TPathStyle style) {
  const std::size_t end = FileNameStart(path, style);
  const std::size_t drive = DriveLength(path, style);
  if (end == drive) return std::string(path.substr(0, end));  // "" or "C:"
  // The separators before the name go, but a root ("/", "C:\") stays.
  std::size_t cut = end - 1;
  while (cut > drive && IsPathSeparator(path[cut - 1], style)) --cut;
  return std::string(path.substr(0, cut == drive ? drive + 1 : cut));
}

std::string ReplaceExtension(std::string_view path, std::string_view extension, TPathStyle style) {
  const std::size_t nameStart = FileNameStart(path, style);
  const std::size_t dot = path.rfind('.');
  std::string result(path);
  // A dot before the name belongs to a folder, and one that starts it (".profile") is no
  // extension; in both cases the extension is simply appended.
  if (dot != std::string_view::npos && dot > nameStart) result.erase(dot);
  result += extension;
  return result;
}

bool IsAbsolutePath(std::string_view path, TPathStyle style) {
  if (style == TPathStyle::Posix) return !path.empty() && path.front() == '/';
  // "C:x" depends on the drive's current folder, so it is not absolute.
  if (DriveLength(path, style) == 2) return path.size() > 2 && IsPathSeparator(path[2], style);
  // "\\server\share", and "\\?\C:\..." that spells out a long path.
  return path.size() > 2 && IsPathSeparator(path[0], style) && IsPathSeparator(path[1], style);
}

std::string PathUri(std::string_view path, TPathStyle style) {
  std::string generic(path);
  if (style == TPathStyle::Windows)
    for (char& c : generic)
      if (c == '\\') c = '/';
  std::string_view rest = generic;
  std::string uri;
  if (style == TPathStyle::Windows && IsAbsolutePath(path, style) && DriveLength(path, style) == 2) {
    uri = "file:///";
    // Added directly because AppendEncoded would turn the colon into "%3A".
    uri += rest.substr(0, 2);  // the drive, its ':' as it is
    rest.remove_prefix(2);
  } else if (style == TPathStyle::Windows && IsAbsolutePath(path, style)) {
    uri = "file:";  // "//server/share/..." keeps its two slashes as the authority
  } else if (!rest.empty() && rest.front() == '/') {
    uri = "file://";
    // "//x" would read as an authority after "file:"; one slash is enough.
    while (rest.size() > 1 && rest[1] == '/') rest.remove_prefix(1);
  } else {
    // A relative path gets no scheme, only its leading "./" removed: ".//a" becomes "a". The size
    // test keeps a bare "./" from becoming empty.
    while (rest.size() > 2 && rest.substr(0, 2) == "./") {
      rest.remove_prefix(2);
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    }
  }
  AppendEncoded(uri, rest);
  return uri;
}

std::string FilePathOfUri(std::string_view uri, TPathStyle style) {
  constexpr std::string_view Scheme = "file://";
  if (uri.substr(0, Scheme.size()) != Scheme) return {};
  std::string_view rest = uri.substr(Scheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view host = rest.substr(0, slash);  // usually empty or "localhost"
  rest.remove_prefix(slash);
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // An incomplete or non-hexadecimal escape is copied literally; "%20" decodes to 2 * 16 + 0 =
    // 32, a space.
    if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
      i += 2;
    } else {
      path += rest[i];
    }
  }
  // The host is ignored here; only the Windows style can express it, as a "\\server" prefix.
  if (style == TPathStyle::Posix) return path;
  // "/C:/x" names the drive; a host other than this machine is a server.
  if (path.size() >= 3 && path[0] == '/' && IsLetter(path[1]) && path[2] == ':') path.erase(0, 1);
  else if (!host.empty() && host != "localhost") path = "//" + std::string(host) + path;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::filesystem::path FsPath(std::string_view utf8) {
  // Going through u8string makes the library read the bytes as UTF-8 instead of the platform's
  // narrow encoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
