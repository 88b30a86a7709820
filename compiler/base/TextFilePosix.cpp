// The POSIX side of TextFile.h, and ReadWholeFile of Source.h.
#include "TextFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include "Exception.h"
#include "Memory.h"
#include "Paths.h"
#include "Source.h"
#include "TextFileParts.h"

using textfile::JoinPath;

std::string ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EInOutError(IoErrorMessage("Cannot open file", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw EInOutError(IoErrorMessage("Cannot open file", path, EISDIR));
  }
  std::string bytes;
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    AdviseHugePages(bytes.data(), bytes.capacity());
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      throw EInOutError(IoErrorMessage("Cannot read file", path, error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (a.empty() || b.empty() || ::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// ---------------------------------------------------------------------------
// OutputFile

namespace {

constexpr int MaxLinks = 40;  // as many as the system follows in one path

[[noreturn]] void CannotCreate(const std::string& path, int error) {
  throw EInOutError(IoErrorMessage("Cannot create file", path, error));
}

std::string FolderOf(const std::string& path) { return FolderOfPath(path); }

std::string NameOf(const std::string& path) { return path.substr(FileNameStart(path)); }

// True when the link at path is one the system makes up for an open
// descriptor (/dev/stdout leads to one): it names a descriptor, not a place.
bool IsDescriptorLink(const std::string& path) {
#ifdef __linux__
  struct statfs fs {};
  std::string folder = FolderOf(path);
  return ::statfs(folder.empty() ? "." : folder.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
#else
  return path.rfind("/dev/fd/", 0) == 0 || path.rfind("/proc/", 0) == 0;
#endif
}

// Follows the symbolic links that start at path to the first name that is not
// one, or does not exist. Returns 0 or the system's reason for failing;
// viaDescriptor tells that the chain goes through a descriptor's link.
int FollowLinks(const std::string& path, std::string& end, bool& viaDescriptor) {
  end = path;
  viaDescriptor = false;
  std::vector<char> target(256);
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(end.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    if (hops == MaxLinks) return ELOOP;
    if (IsDescriptorLink(end)) {
      viaDescriptor = true;
      return 0;
    }
    ssize_t n;
    while ((n = ::readlink(end.c_str(), target.data(), target.size())) >= static_cast<ssize_t>(target.size()))
      target.resize(target.size() * 2);
    if (n < 0) return errno;
    std::string next(target.data(), static_cast<std::size_t>(n));
    end = !next.empty() && next.front() == '/' ? next : JoinPath(FolderOf(end), next);
  }
}

// Creates a new empty file with a hidden unique name beside end and sets temp
// to its name; the mode 0666 lets the umask decide, as for any new file.
// Returns 0 or the reason.
int CreateBeside(const std::string& end, std::string& temp, int& fd) {
  for (int attempt = 0; attempt < textfile::MaxTempTries; ++attempt) {
    std::string name = textfile::TempNameBeside(end, static_cast<std::uint64_t>(::getpid()));
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temp = std::move(name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

}  // namespace

void OutputFile::Create(const std::string& path) {
  Discard();
  Path = path;
  Replaces = false;
  TempPath.clear();
  FinalPath.clear();

  std::string end;
  bool viaDescriptor = false;
  if (int error = FollowLinks(path, end, viaDescriptor); error != 0) CannotCreate(path, error);
  struct stat st {};
  const bool exists = !viaDescriptor && ::stat(end.c_str(), &st) == 0;

  // Pipes, devices, descriptors, folders and names ending in a slash: opened
  // as they always were, which also gives the usual failures.
  if (viaDescriptor || NameOf(end).empty() || (exists && !S_ISREG(st.st_mode))) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) CannotCreate(path, errno);
    File = fd;
    return;
  }

  if (!exists) {
    int fd = -1;
    if (int error = CreateBeside(end, TempPath, fd); error != 0) CannotCreate(path, error);
    File = fd;
    FinalPath = end;
    return;
  }

  // An existing file: it must be one that may be written, as when it was
  // emptied at once; it is left untouched until Commit.
  int existing = ::open(end.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (existing < 0) CannotCreate(path, errno);
  int fd = -1;
  if (CreateBeside(end, TempPath, fd) == 0) {
    ::close(existing);
    ::fchmod(fd, st.st_mode & 07777);  // the old file's permissions, not the umask's
    File = fd;
    Replaces = true;
    FinalPath = end;
    return;
  }
  // The folder takes no new file, but the file itself may be written: it is
  // written in place.
  if (::ftruncate(existing, 0) != 0) {
    int error = errno;
    ::close(existing);
    CannotCreate(path, error);
  }
  File = existing;
}

void OutputFile::Write(const char* data, std::size_t size) {
  if (File < 0) throw EInOutError(IoErrorMessage("Cannot write file", Path, EBADF));
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(File), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(IoErrorMessage("Cannot write file", Path, errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void OutputFile::Commit() {
  if (File < 0) return;
  const int fd = static_cast<int>(File);
  File = -1;
  if (::close(fd) != 0) {
    int error = errno;
    Discard();
    throw EInOutError(IoErrorMessage("Cannot close file", Path, error));
  }
  if (TempPath.empty()) return;
  // Over an old file, the two swap names and the old one is removed: a
  // rename over it would first have the file system write out the whole new
  // file (file systems do that for a file put in place of another).
  if (Replaces && ::renameat2(AT_FDCWD, TempPath.c_str(), AT_FDCWD, FinalPath.c_str(), RENAME_EXCHANGE) == 0) {
    ::unlink(TempPath.c_str());
    TempPath.clear();
    return;
  }
  if (::rename(TempPath.c_str(), FinalPath.c_str()) != 0) {
    int error = errno;
    Discard();
    CannotCreate(Path, error);
  }
  TempPath.clear();
}

void OutputFile::Discard() noexcept {
  if (File >= 0) {
    ::close(static_cast<int>(File));
    File = -1;
  }
  if (!TempPath.empty()) {
    ::unlink(TempPath.c_str());
    TempPath.clear();
  }
}
