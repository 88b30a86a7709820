#include "Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view HeaderLine = "Windows Registry Editor Version 5.00";
constexpr std::string_view RootKeyName = "HKEY_CURRENT_USER";
constexpr std::string_view ExpandablePrefix = "hex(2):";
constexpr std::string_view DwordPrefix = "dword:";

std::string WriteFailure(const std::string& path, const std::string& reason) {
  return "Cannot write \"" + path + "\": " + reason + ".";
}

std::string ReadFailure(const std::string& path, const std::string& reason) {
  return "Cannot read \"" + path + "\": " + reason + ".";
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Registry names compare without regard to ASCII letter case.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string StripTrailingSlashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0')
    return found->pw_dir;
  return ".";
}

class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : Fd(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (Fd >= 0) close(Fd);
  }
  int Get() const { return Fd; }

private:
  int Fd;
};

// Reads the whole hive into bytes; a file that does not exist reads as empty.
// False, with the reason, when the file is there but cannot be read.
bool ReadHiveFile(const std::string& path, std::string& bytes, std::string& reason) {
  bytes.clear();
  // Without blocking: a pipe put in the file's place must not hang the program.
  FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) {
    if (errno == ENOENT) return true;
    reason = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (fstat(file.Get(), &info) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    reason = std::strerror(EISDIR);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    reason = "Not a regular file";
    return false;
  }
  char buffer[65536];
  for (;;) {
    ssize_t count = read(file.Get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      reason = std::strerror(errno);
      return false;
    }
    if (count == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

// The lines of the file without their "\n"; a "\r" before it stays on the line.
struct HiveLines {
  std::vector<std::string> Lines;
  bool Crlf = false;  // the file ends its lines with CR LF (judged by the first)
};

HiveLines SplitLines(const std::string& bytes) {
  HiveLines text;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) {
      text.Lines.push_back(bytes.substr(start));
      break;
    }
    text.Lines.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  text.Crlf = !text.Lines.empty() && !text.Lines.front().empty() && text.Lines.front().back() == '\r';
  return text;
}

// A "..." string at the start of text, with \\ and \" undone; a backslash
// before any other character stands for itself. rest is set to what follows
// the closing quote; nothing when there is no closing quote.
std::optional<std::string> ParseQuoted(std::string_view text, std::string_view& rest) {
  if (text.empty() || text.front() != '"') return std::nullopt;
  std::string result;
  std::size_t i = 1;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      rest = text.substr(i + 1);
      return result;
    }
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      result += text[i + 1];
      i += 2;
      continue;
    }
    result += c;
    ++i;
  }
  return std::nullopt;
}

std::string Quote(const std::string& s) {
  std::string result = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') result += '\\';
    result += c;
  }
  result += '"';
  return result;
}

// One value line (with the lines that continue it) inside the wanted key.
struct ValueEntry {
  std::size_t First = 0;
  std::size_t Last = 0;
  std::string Data;  // the text after "=", continuation lines joined
};

struct KeyScan {
  bool KeyFound = false;
  std::size_t InsertAfter = 0;      // last non-blank line of the key's last section
  std::optional<ValueEntry> Value;  // the last entry of the value: it is the one in force
};

bool IsContinuable(std::string_view data) { return StartsWithNoCase(data, "hex"); }

KeyScan ScanKey(const std::vector<std::string>& lines, std::string_view section, std::string_view name) {
  KeyScan scan;
  bool inKey = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view content = TrimRight(lines[i]);
    if (!content.empty() && content.front() == '[') {
      inKey = content.size() >= 2 && content.back() == ']' &&
              SameName(content.substr(1, content.size() - 2), section);
      if (inKey) {
        scan.KeyFound = true;
        scan.InsertAfter = i;
      }
      continue;
    }
    std::string_view rest;
    std::optional<std::string> valueName = ParseQuoted(content, rest);
    rest = TrimLeft(rest);
    if (valueName && !rest.empty() && rest.front() == '=') {
      ValueEntry entry;
      entry.First = i;
      entry.Data = std::string(TrimLeft(rest.substr(1)));
      // Binary data may go on over the following lines, each but the last
      // ending with "\".
      if (IsContinuable(entry.Data)) {
        while (!entry.Data.empty() && entry.Data.back() == '\\' && i + 1 < lines.size()) {
          std::string_view next = TrimRight(lines[i + 1]);
          if (!next.empty() && (next.front() == '[' || next.front() == '"' || next.front() == '@')) break;
          entry.Data.pop_back();
          entry.Data += next;
          ++i;
        }
      }
      entry.Last = i;
      if (inKey) {
        scan.InsertAfter = i;
        if (SameName(*valueName, name)) scan.Value = std::move(entry);
      }
      continue;
    }
    if (inKey && !content.empty()) scan.InsertAfter = i;
  }
  return scan;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of "41,00,42,00": one or two hex digits each, separated by commas.
std::optional<std::string> DecodeHexBytes(std::string_view text) {
  std::string bytes;
  text = Trim(text);
  if (text.empty()) return bytes;
  std::size_t pos = 0;
  for (;;) {
    std::size_t comma = text.find(',', pos);
    std::string_view item =
        Trim(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (item.empty() || item.size() > 2) return std::nullopt;
    int value = 0;
    for (char c : item) {
      int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    bytes += static_cast<char>(value);
    if (comma == std::string_view::npos) return bytes;
    pos = comma + 1;
  }
}

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::uint32_t Utf16Unit(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

// UTF-16LE up to its first 0 unit, as UTF-8; nothing when a surrogate is unpaired.
std::optional<std::string> Utf16LeToUtf8(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t unit = Utf16Unit(bytes, i);
    if (unit == 0) break;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 3 >= bytes.size()) return std::nullopt;
      std::uint32_t low = Utf16Unit(bytes, i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUtf8(text, unit);
  }
  return text;
}

// The string that the bytes of an expandable value hold: UTF-16LE ending in a
// 0 unit as the registry editor writes it, otherwise the bytes themselves.
// Either way the string ends at its first terminator.
std::string ExpandableText(const std::string& bytes) {
  std::size_t size = bytes.size();
  if (size >= 2 && size % 2 == 0 && bytes[size - 2] == '\0' && bytes[size - 1] == '\0') {
    if (std::optional<std::string> text = Utf16LeToUtf8(bytes)) return *text;
  }
  return bytes.substr(0, bytes.find('\0'));
}

std::string SectionName(const std::string& key) {
  std::string name(RootKeyName);
  if (!key.empty()) name += "\\" + key;
  return name;
}

// Creates folder and the folders above it that are missing; 0 or the error.
int MakeFolders(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  std::size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (int error = MakeFolders(folder.substr(0, slash)); error != 0) return error;
  }
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  return 0;
}

int WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(count);
  }
  return 0;
}

// Puts bytes in place of the file at path: a new file in the same folder,
// written, flushed to the disk and renamed over the old one, so that the
// path holds either the old or the new bytes whatever happens.
void ReplaceFile(const std::string& path, const std::string& bytes) {
  std::size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (int error = MakeFolders(folder); error != 0) throw Exception(WriteFailure(path, std::strerror(error)));

  static unsigned counter = 0;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary = folder + "/." + base + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".tmp";
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) throw Exception(WriteFailure(path, std::strerror(errno)));
  }
  // The new file keeps the permissions of the old one.
  struct stat old {};
  if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd, old.st_mode & 07777);

  int error = WriteAll(fd, bytes);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    throw Exception(WriteFailure(path, std::strerror(error)));
  }
  // Make the rename itself last; the new file is in place whatever this gives.
  int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
}

}  // namespace

std::string DefaultUserHivePath() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME counts; a relative one is ignored.
  std::string folder = configHome != nullptr && configHome[0] == '/'
                           ? StripTrailingSlashes(configHome)
                           : StripTrailingSlashes(HomeFolder()) + "/.config";
  return folder + "/korvane/user.reg";
}

TRegistry::TRegistry(std::string hivePath) : Hive(std::move(hivePath)) {}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  CloseKey();
  try {
    std::string path = key;
    if (!path.empty() && path.front() == '\\') path.erase(0, 1);
    if (!path.empty() && path.back() == '\\') path.pop_back();
    std::string bytes;
    std::string reason;
    if (!ReadHiveFile(Hive, bytes, reason)) {
      OpenFailure = reason;
      return false;
    }
    if (!canCreate && !ScanKey(SplitLines(bytes).Lines, SectionName(path), {}).KeyFound) {
      OpenFailure = "The key \"" + path + "\" does not exist";
      return false;
    }
    Key = std::move(path);
    KeyOpen = true;
    return true;
  } catch (const std::exception& e) {
    OpenFailure = e.what();
    return false;
  }
}

void TRegistry::CloseKey() {
  Key.clear();
  KeyOpen = false;
  OpenFailure.clear();
}

std::string TRegistry::Lookup(const std::string& name) {
  if (!KeyOpen) throw Exception("No registry key is open.");
  std::string bytes;
  std::string reason;
  if (!ReadHiveFile(Hive, bytes, reason)) throw Exception(ReadFailure(Hive, reason));
  KeyScan scan = ScanKey(SplitLines(bytes).Lines, SectionName(Key), name);
  if (!scan.Value) throw Exception("The value \"" + name + "\" does not exist.");
  return std::move(scan.Value->Data);
}

std::string TRegistry::ReadString(const std::string& name) {
  std::string data = Lookup(name);
  if (!data.empty() && data.front() == '"') {
    std::string_view rest;
    std::optional<std::string> text = ParseQuoted(data, rest);
    if (text && TrimRight(rest).empty()) return *text;
    throw Exception("The value \"" + name + "\" is not a valid string.");
  }
  if (StartsWithNoCase(data, ExpandablePrefix)) {
    std::optional<std::string> bytes = DecodeHexBytes(std::string_view(data).substr(ExpandablePrefix.size()));
    if (bytes) return ExpandableText(*bytes);
    throw Exception("The value \"" + name + "\" is not a valid string.");
  }
  throw Exception("The value \"" + name + "\" is not a string.");
}

std::int32_t TRegistry::ReadInteger(const std::string& name) {
  std::string data = Lookup(name);
  if (StartsWithNoCase(data, DwordPrefix)) {
    std::string_view digits = TrimRight(std::string_view(data).substr(DwordPrefix.size()));
    std::uint32_t value = 0;
    bool valid = !digits.empty() && digits.size() <= 8;
    for (char c : digits) {
      int digit = HexDigit(c);
      if (digit < 0) valid = false;
      value = value * 16 + static_cast<std::uint32_t>(digit & 0xF);
    }
    if (valid) return static_cast<std::int32_t>(value);
  }
  throw Exception("The value \"" + name + "\" is not a 32-bit integer.");
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  WriteValue(name, Quote(value));
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<std::uint32_t>(value));
  WriteValue(name, std::string(DwordPrefix) + digits);
}

void TRegistry::WriteValue(const std::string& name, const std::string& data) {
  if (!KeyOpen) throw Exception(WriteFailure(Hive, OpenFailure.empty() ? "No registry key is open" : OpenFailure));
  // The file has one value to a line and no way to write a line break inside one.
  if (name.find_first_of("\r\n") != std::string::npos || data.find_first_of("\r\n") != std::string::npos)
    throw Exception(WriteFailure(Hive, "The value \"" + name + "\" holds a line break"));

  std::string bytes;
  std::string reason;
  // A file that cannot be read is never written over: its contents would be lost.
  if (!ReadHiveFile(Hive, bytes, reason)) throw Exception(WriteFailure(Hive, reason));
  HiveLines text = SplitLines(bytes);
  std::vector<std::string>& lines = text.Lines;
  bool blank = true;
  for (const std::string& line : lines)
    if (!Trim(line).empty()) blank = false;
  if (blank) lines.clear();
  const std::string eol = text.Crlf ? "\r" : "";

  if (lines.empty() || TrimRight(lines.front()) != HeaderLine) {
    lines.insert(lines.begin(), {std::string(HeaderLine) + eol, eol});
  }
  const std::string section = SectionName(Key);
  std::string line = Quote(name) + "=" + data + eol;
  KeyScan scan = ScanKey(lines, section, name);
  if (scan.Value) {
    auto first = lines.begin() + static_cast<std::ptrdiff_t>(scan.Value->First);
    lines.erase(first + 1, lines.begin() + static_cast<std::ptrdiff_t>(scan.Value->Last) + 1);
    *first = std::move(line);
  } else if (scan.KeyFound) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(scan.InsertAfter) + 1, std::move(line));
  } else {
    if (!Trim(lines.back()).empty()) lines.push_back(eol);
    lines.push_back("[" + section + "]" + eol);
    lines.push_back(std::move(line));
  }

  std::string result;
  for (const std::string& each : lines) {
    result += each;
    result += '\n';
  }
  ReplaceFile(Hive, result);
}
