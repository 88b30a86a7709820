#pragma once
// The bytes of one grammar text and the table of its line starts, so that a
// byte offset becomes a line and a column only when someone reports it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Range.h"

// 1-based line and column; columns count bytes.
struct TLineColumn {
  std::int32_t Line = 1;
  std::int32_t Column = 1;
};

// The whole content of a file; raises EInOutError naming the path and the
// system's reason. (With the other files: TextFilePosix.cpp, TextFileWindows.cpp.)
std::string ReadWholeFile(const std::string& path);

class TSourceText {
public:
  TSourceText() = default;
  explicit TSourceText(std::string bytes) { Assign(std::move(bytes)); }

  // Takes the text and indexes its lines (see the note on line breaks in
  // Scanner.h). A UTF-8 byte order mark at the start is skipped: the scanner
  // starts after it, and line 1 starts after it.
  void Assign(std::string bytes);

  const std::string& Bytes() const { return Text; }
  // Where scanning starts: 3 after a byte order mark, else 0.
  std::uint32_t Start() const { return StartOffset; }
  std::size_t LineCount() const { return LineStarts.size(); }

  TLineColumn Position(std::uint32_t offset) const;
  // The offset of a 1-based line and column; clamped to the text.
  std::uint32_t Offset(std::int32_t line, std::int32_t column) const;
  // The bytes of a 1-based line, without its line break.
  std::string_view Line(std::int32_t line) const;
  std::string_view Slice(TRange range) const;

private:
  std::string Text;
  std::uint32_t StartOffset = 0;
  std::vector<std::uint32_t> LineStarts{0};
};
