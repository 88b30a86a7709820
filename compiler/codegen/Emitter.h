#pragma once
// The only writer of the generated parser source: whole lines, each after the
// current indentation and ending with CR LF. The text goes either to a file,
// which takes the place of the old one only on Commit, or to memory.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "TextFile.h"

class TEmitter {
public:
  // Collects the text in memory, for Text().
  TEmitter();
  // Writes to path. The old file stays as it was until Commit; raises
  // EInOutError, naming path, when the file could not be created or emptied.
  explicit TEmitter(const std::string& path);
  TEmitter(const TEmitter&) = delete;
  TEmitter& operator=(const TEmitter&) = delete;
  ~TEmitter();  // discards unless Commit was called

  // Writes IndentLevel spaces (none when it is 0 or less), line, CR LF.
  void Emit(std::string_view line) {
    if (IndentLevel > 0) Pending.append(static_cast<std::size_t>(IndentLevel), ' ');
    Pending.append(line);
    Pending.append("\r\n", 2);
    if (Pending.size() >= WriteAt) WritePending();
  }
  // One line in pieces, for writers that assemble it as they go: the
  // indentation, the pieces in order, then CR LF, as Emit of their
  // concatenation writes it.
  void BeginLine() {
    if (IndentLevel > 0) Pending.append(static_cast<std::size_t>(IndentLevel), ' ');
  }
  void Append(std::string_view piece) { Pending.append(piece); }
  void EndLine() {
    Pending.append("\r\n", 2);
    if (Pending.size() >= WriteAt) WritePending();
  }
  // Moves IndentLevel by 2: up when decrease is false, down when true.
  void Indent(bool decrease);

  // Writes out what is left, closes the file and puts it in place; raises
  // EInOutError naming the path, and then leaves no new file behind. Nothing
  // happens in memory, or once the file is committed or discarded.
  void Commit();
  // The same as Commit.
  void Close() { Commit(); }
  // Drops the file: the old one stays as it was, and where there was none
  // there is none. Never fails; nothing happens in memory.
  void Discard() noexcept;

  // Everything emitted so far, when the text is collected in memory.
  const std::string& Text() const { return Pending; }

  std::int32_t IndentLevel = 0;

private:
  void WritePending();

  std::string Pending;  // in memory all the text; for a file, what is not yet written
  std::size_t WriteAt = std::numeric_limits<std::size_t>::max();
  OutputFile File;
};
