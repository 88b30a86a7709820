#include "Emitter.h"

#include "Exception.h"

namespace {
// A file gets its text in pieces of about this size.
constexpr std::size_t WriteSize = 1 << 16;
}  // namespace

TEmitter::TEmitter() = default;

TEmitter::TEmitter(const std::string& path) : WriteAt(WriteSize) {
  File.Create(path);
  Pending.reserve(WriteSize * 2);
}

TEmitter::~TEmitter() { Discard(); }

void TEmitter::Indent(bool decrease) { IndentLevel = CheckedAdd(IndentLevel, decrease ? -2 : 2); }

void TEmitter::WritePending() {
  // What could not be written is dropped, as a full buffer would be.
  try {
    File.Write(Pending.data(), Pending.size());
  } catch (...) {
    Pending.clear();
    throw;
  }
  Pending.clear();
}

void TEmitter::Commit() {
  if (!File.IsOpen()) return;
  try {
    WritePending();
  } catch (...) {
    File.Discard();
    throw;
  }
  File.Commit();
}

void TEmitter::Discard() noexcept {
  if (!File.IsOpen()) return;
  File.Discard();
  Pending.clear();
}
