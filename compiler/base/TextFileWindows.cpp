// The Windows side of TextFile.h, and ReadWholeFile of Source.h. Names are
// UTF-8 and reach the system's "W" functions as UTF-16; bytes are read and
// written as they are (handles know no text mode).
#include "TextFile.h"

#include <windows.h>

#include "Exception.h"
#include "Paths.h"
#include "Source.h"
#include "TextFileParts.h"
#include "WideText.h"

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD Chunk = 1u << 30;  // the most one ReadFile or WriteFile moves here

[[noreturn]] void Fail(const char* action, const std::string& path, DWORD error) {
  throw EInOutError(IoErrorMessage(action, path, static_cast<int>(error)));
}

[[noreturn]] void CannotCreate(const std::string& path, DWORD error) { Fail("Cannot create file", path, error); }

HANDLE HandleOf(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }
std::intptr_t FileOf(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The reason to give when a name could not be opened: a folder is no file,
// as on POSIX ("Is a directory"), where Windows only says access is denied.
DWORD ReasonToOpen(const std::wstring& path, DWORD error) {
  return error == ERROR_ACCESS_DENIED && IsFolder(path) ? ERROR_DIRECTORY_NOT_SUPPORTED : error;
}

// Creates a new empty file with a hidden unique name beside end and sets temp
// to its name. Returns 0 or the reason.
DWORD CreateBeside(const std::string& end, std::string& temp, HANDLE& handle) {
  for (int attempt = 0; attempt < textfile::MaxTempTries; ++attempt) {
    std::string name = textfile::TempNameBeside(end, ::GetCurrentProcessId());
    handle = ::CreateFileW(WidePath(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      temp = std::move(name);
      return 0;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return error;
  }
  return ERROR_FILE_EXISTS;
}

// The file that an open handle reaches, links resolved ("\\?\C:\dir\real.pas"); empty when unknown.
std::string FinalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return Utf8Text(path);
    }
    path.resize(n);
  }
}

// Whether another program holds path open and keeps others from removing it.
bool HeldOpen(const std::string& path) {
  const HANDLE handle = ::CreateFileW(WidePath(path).c_str(), DELETE, ShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return false;
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  const std::wstring wide = WidePath(path);
  const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail("Cannot open file", path, ReasonToOpen(wide, ::GetLastError()));
  std::string bytes;
  LARGE_INTEGER size{};
  if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size) && size.QuadPart > 0)
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  std::string buffer(std::size_t{1} << 16, '\0');
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE) break;  // the writer of a pipe is done
      ::CloseHandle(file);
      Fail("Cannot read file", path, ReasonToOpen(wide, error));
    }
    if (n == 0) break;
    bytes.append(buffer.data(), n);
  }
  ::CloseHandle(file);
  return bytes;
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  BY_HANDLE_FILE_INFORMATION info[2]{};
  const std::string* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    const HANDLE handle = ::CreateFileW(WidePath(*paths[i]).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = ::GetFileInformationByHandle(handle, &info[i]) != 0;
    ::CloseHandle(handle);
    if (!known) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// ---------------------------------------------------------------------------
// OutputFile

void OutputFile::Create(const std::string& path) {
  Discard();
  Path = path;
  Replaces = false;
  TempPath.clear();
  FinalPath.clear();

  // A name that ends in a separator, or a drive alone, names a folder.
  if (path.empty()) CannotCreate(path, ERROR_PATH_NOT_FOUND);
  if (FileNameStart(path) == path.size()) CannotCreate(path, ERROR_DIRECTORY_NOT_SUPPORTED);

  // What is there: opened as it will be written, which also says whether it
  // may be written, and whether another program holds it open unshared.
  const std::wstring wide = WidePath(path);
  const HANDLE existing =
      ::CreateFileW(wide.c_str(), GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) CannotCreate(path, ReasonToOpen(wide, error));
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (const DWORD reason = CreateBeside(path, TempPath, handle); reason != 0) CannotCreate(path, reason);
    File = FileOf(handle);
    FinalPath = path;
    return;
  }

  // Pipes, consoles and devices (NUL): written in place.
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(existing) != FILE_TYPE_DISK || !::GetFileInformationByHandle(existing, &info)) {
    File = FileOf(existing);
    return;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(existing);
    CannotCreate(path, ERROR_DIRECTORY_NOT_SUPPORTED);
  }
  // Windows refuses to write a read-only file to anyone; a system that
  // emulates it may let a privileged user, but the compiler does not.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::CloseHandle(existing);
    CannotCreate(path, ERROR_ACCESS_DENIED);
  }

  // An existing file, left untouched until Commit. Behind a symbolic link,
  // the file it leads to is replaced, and the link stays.
  std::string end = path;
  if (const DWORD attributes = ::GetFileAttributesW(wide.c_str());
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (std::string target = FinalPathOf(existing); !target.empty()) end = std::move(target);
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (CreateBeside(end, TempPath, handle) == 0) {
    ::CloseHandle(existing);
    // The old file's hidden and system marks, as POSIX keeps its mode.
    constexpr DWORD Kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if ((info.dwFileAttributes & Kept) != 0)
      ::SetFileAttributesW(WidePath(TempPath).c_str(), info.dwFileAttributes & (Kept | FILE_ATTRIBUTE_ARCHIVE));
    File = FileOf(handle);
    Replaces = true;
    FinalPath = end;
    return;
  }
  // The folder takes no new file, but the file itself may be written: it is
  // written in place.
  LARGE_INTEGER zero{};
  if (!::SetFilePointerEx(existing, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(existing)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(existing);
    CannotCreate(path, error);
  }
  File = FileOf(existing);
}

void OutputFile::Write(const char* data, std::size_t size) {
  if (File == -1) Fail("Cannot write file", Path, ERROR_INVALID_HANDLE);
  while (size > 0) {
    DWORD n = 0;
    if (!::WriteFile(HandleOf(File), data, size > Chunk ? Chunk : static_cast<DWORD>(size), &n, nullptr))
      Fail("Cannot write file", Path, ::GetLastError());
    data += n;
    size -= n;
  }
}

void OutputFile::Commit() {
  if (File == -1) return;
  const HANDLE handle = HandleOf(File);
  File = -1;
  if (!::CloseHandle(handle)) {
    const DWORD error = ::GetLastError();
    Discard();
    Fail("Cannot close file", Path, error);
  }
  if (TempPath.empty()) return;
  // Another program (a virus scanner, an indexer) may hold the old file for
  // a moment: a few short waits before giving up.
  const std::wstring temp = WidePath(TempPath);
  const std::wstring target = WidePath(FinalPath);
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) break;
    DWORD error = ::GetLastError();
    const bool busy = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
    if (busy && attempt < 4) {
      ::Sleep(50);
      continue;
    }
    // Replacing a file that another program holds open is refused as
    // access denied; say what it is.
    if (error == ERROR_ACCESS_DENIED && Replaces && HeldOpen(FinalPath)) error = ERROR_SHARING_VIOLATION;
    Discard();
    CannotCreate(Path, error);
  }
  TempPath.clear();
}

void OutputFile::Discard() noexcept {
  if (File != -1) {
    ::CloseHandle(HandleOf(File));
    File = -1;
  }
  if (!TempPath.empty()) {
    ::DeleteFileW(WidePath(TempPath).c_str());
    TempPath.clear();
  }
}
