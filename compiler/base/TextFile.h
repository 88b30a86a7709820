#pragma once
// Files as the compiler writes them: bytes, unchanged, put in place at the
// end. (A grammar file is read whole: ReadWholeFile in Source.h.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// True when a regular file (or anything else that is not a folder) exists at path.
bool FileExists(const std::string& path);

// True when both paths name the same existing file, through whatever spelling or link.
bool SameFile(const std::string& a, const std::string& b);

// A file that takes the place of path only when it is complete. The text goes
// to a new file beside the output (same folder, a hidden unique name) that
// takes its name on Commit (an old file there is then removed); until then
// the old file stays as it was, and Discard leaves no trace. A symbolic link
// at path stays a link: its target is what gets replaced. An output that
// exists and is not a regular file (a pipe, a device) is written in place.
// So is an existing file whose folder does not take a new file, as long as
// the file itself may be written.
//
// On Windows an output with the read-only attribute fails as one without
// write permission does on POSIX, and so does, with "Device or resource
// busy", one that another program holds open and keeps others from
// changing: at Create when it may not be written, at Commit when it may not
// be replaced.
//
// Every failure raises EInOutError naming path, never the temporary name.
// Writes are not buffered here: the caller hands over large pieces. Like a
// compiler's other outputs, the file is not forced out to the disk: the
// system writes it in its own time.
class OutputFile {
public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Discard(); }

  // Fails exactly when, and as, creating or truncating path would fail.
  void Create(const std::string& path);
  void Write(const char* data, std::size_t size);
  // Closes the file and puts it in place. On failure nothing is left behind.
  void Commit();
  // Closes the file and removes it when it was a temporary one; never fails.
  void Discard() noexcept;
  bool IsOpen() const { return File != -1; }

private:
  std::intptr_t File = -1;  // the descriptor, or on Windows the handle; -1 for none
  bool Replaces = false;  // the temporary file takes the place of an existing one
  std::string Path;       // as the caller named it
  std::string TempPath;   // "" when written in place
  std::string FinalPath;  // what the temporary file is renamed to
};
