/*
 * Reads and writes files through a buffer over POSIX descriptors, and answers two questions about
 * paths with stat. The reader calls Refill when its buffer is used up; the writer passes its bytes
 * on when the buffer is full, on Flush and on Close. Fd is -1 while nothing is open. Create must
 * precede any writing, since it gives the buffer its size.
 */
#include "TextFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Exception.h"

namespace {
constexpr std::size_t BufferSize = 1 << 16;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a folder counts as a folder and a dangling link as absent.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (a.empty() || b.empty() || ::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // Inode numbers repeat across file systems, so the device must match as well.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// ---------------------------------------------------------------------------
// TextReader

TextReader::~TextReader() {
  if (Fd >= 0) ::close(Fd);
}

void TextReader::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EInOutError(IoErrorMessage("Cannot open file", path, errno));
  struct stat st {};
  // Opening a folder read-only succeeds on POSIX systems, so it is refused here and not at the
  // first read.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw EInOutError(IoErrorMessage("Cannot open file", path, EISDIR));
  }
  Fd = fd;
  Path = path;
  Buffer.resize(BufferSize);
  Pos = Len = 0;
  AtEnd = false;
}

void TextReader::Close() {
  if (Fd < 0) return;
  int fd = Fd;
  // Cleared before the close, so that the destructor does not close the descriptor again when this
  // raises.
  Fd = -1;
  if (::close(fd) != 0) throw EInOutError(IoErrorMessage("Cannot close file", Path, errno));
}

char TextReader::Refill() {
  if (AtEnd || Fd < 0) return EndMark;
  for (;;) {
    ssize_t n = ::read(Fd, Buffer.data(), Buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(IoErrorMessage("Cannot read file", Path, errno));
    }
    if (n == 0) {
      AtEnd = true;
      return EndMark;
    }
    Pos = 0;
    Len = static_cast<std::size_t>(n);
    // ReadChar checks for the end mark, which may be the first byte of the new block. As n is
    // above 0, it cannot call Refill again.
    return ReadChar();
  }
}

// ---------------------------------------------------------------------------
// TextWriter

TextWriter::~TextWriter() {
  if (Fd >= 0) {
    try {
      Close();
    } catch (const Exception&) {
      // The owner that cares about the outcome calls Close itself.
    }
  }
}

void TextWriter::Create(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw EInOutError(IoErrorMessage("Cannot create file", path, errno));
  Fd = fd;
  Path = path;
  Buffer.resize(BufferSize);
  Len = 0;
}

void TextWriter::WriteSpaces(std::size_t count) {
  while (count > 0) {
    if (Len == Buffer.size()) Flush();
    // With 30 bytes free, 100 spaces go out as 30, a flush, then 70.
    std::size_t n = std::min(count, Buffer.size() - Len);
    std::fill_n(Buffer.begin() + static_cast<std::ptrdiff_t>(Len), n, ' ');
    Len += n;
    count -= n;
  }
}

void TextWriter::WriteSlow(std::string_view text) {
  // Earlier text must leave first to keep the order; a text that would fill the whole buffer then
  // skips the copy.
  Flush();
  if (text.size() >= Buffer.size()) {
    WriteAll(text.data(), text.size());
  } else {
    std::copy(text.begin(), text.end(), Buffer.begin());
    Len = text.size();
  }
}

void TextWriter::Flush() {
  if (Len == 0) return;
  std::size_t n = Len;
  // Emptied before writing, so a failed write is not tried again when the destructor calls Close.
  Len = 0;
  WriteAll(Buffer.data(), n);
}

void TextWriter::WriteAll(const char* data, std::size_t size) {
  if (Fd < 0) throw EInOutError(IoErrorMessage("Cannot write file", Path, EBADF));
  while (size > 0) {
    ssize_t n = ::write(Fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(IoErrorMessage("Cannot write file", Path, errno));
    }
    // write may take only part of the data; the loop goes on with the rest.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void TextWriter::Close() {
  if (Fd < 0) return;
  // Whatever happens, the descriptor is released exactly once.
  int fd = Fd;
  try {
    Flush();
  } catch (...) {
    Fd = -1;
    ::close(fd);
    throw;
  }
  Fd = -1;
  if (::close(fd) != 0) throw EInOutError(IoErrorMessage("Cannot close file", Path, errno));
}
