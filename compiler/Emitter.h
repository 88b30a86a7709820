#pragma once
// The only writer of the generated parser source: whole lines, each after the
// current indentation and ending with CR LF.
#include <cstdint>
#include <string>
#include <string_view>

#include "TextFile.h"

class TEmitter {
public:
  // Creates the file at path, or empties it; raises EInOutError on failure.
  explicit TEmitter(const std::string& path);
  TEmitter(const TEmitter&) = delete;
  TEmitter& operator=(const TEmitter&) = delete;
  ~TEmitter();  // closes quietly if Close was not called

  // Writes IndentLevel spaces (none when it is 0 or less), line, CR LF.
  void Emit(std::string_view line);
  // Moves IndentLevel by 2: up when decrease is false, down when true.
  void Indent(bool decrease);
  // Writes out what is buffered and closes the file; raises EInOutError.
  void Close();

  std::int32_t IndentLevel = 0;

private:
  TextWriter OutFile;
};

// The output writer of the running compilation.
extern TEmitter* gEmitter;
