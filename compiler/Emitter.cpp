/*
 * Writes the output line by line, keeping the indentation between calls.
 */
#include "Emitter.h"

#include "Exception.h"

TEmitter* gEmitter = nullptr;

TEmitter::TEmitter(const std::string& path) { OutFile.Create(path); }

TEmitter::~TEmitter() = default;

void TEmitter::Emit(std::string_view line) {
  if (IndentLevel > 0) OutFile.WriteSpaces(static_cast<std::size_t>(IndentLevel));
  OutFile.Write(line);
  OutFile.Write(std::string_view("\r\n", 2));
}

// The level may go negative: a decrease at 0 gives -2, and a later increase returns it to 0.
void TEmitter::Indent(bool decrease) { IndentLevel = CheckedAdd(IndentLevel, decrease ? -2 : 2); }

void TEmitter::Close() { OutFile.Close(); }
