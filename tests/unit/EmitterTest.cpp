// The output writer: exact bytes, indentation, and failures that are raised,
// never lost. A file and memory get the same bytes.
#include <gtest/gtest.h>

#include <climits>

#include "Emitter.h"
#include "Exception.h"
#include "TempDir.h"

namespace {

// Emits a few lines over the edges of indentation; returns the bytes expected.
std::string EmitSample(TEmitter& e) {
  e.Emit("a");
  e.Indent(false);
  e.Indent(false);
  e.Emit("");                 // an empty line still gets the spaces
  e.Indent(true);
  e.Emit("first\r\nsecond");  // only the first line is indented
  e.Indent(true);
  e.Indent(true);             // below zero: no spaces, no failure
  e.Emit("neg");
  e.Indent(false);
  e.Emit("");
  return "a\r\n    \r\n  first\r\nsecond\r\nneg\r\n\r\n";
}

TEST(Emitter, WritesLinesWithIndentationAndCrLf) {
  TempDir dir;
  const std::string path = dir.File("out.pas");
  std::string expected;
  {
    TEmitter e(path);
    expected = EmitSample(e);
    e.Close();
  }
  EXPECT_EQ(TempDir::Read(path), expected);
}

TEST(Emitter, MemoryGetsTheSameBytesAndKeepsThem) {
  TEmitter e;
  const std::string expected = EmitSample(e);
  EXPECT_EQ(e.Text(), expected);
  e.Commit();
  e.Discard();
  EXPECT_EQ(e.Text(), expected);
}

TEST(Emitter, LongOutputArrivesWhole) {
  TempDir dir;
  const std::string path = dir.File("out.pas");
  TEmitter memory;
  std::string expected;
  {
    TEmitter e(path);
    const std::string longLine(100000, 'x');
    for (int i = 0; i < 50; ++i) {
      e.Emit(std::to_string(i));
      memory.Emit(std::to_string(i));
      expected += std::to_string(i) + "\r\n";
    }
    e.Emit(longLine);
    memory.Emit(longLine);
    expected += longLine + "\r\n";
    e.Close();
  }
  EXPECT_EQ(TempDir::Read(path), expected);
  EXPECT_EQ(memory.Text(), expected);
}

TEST(Emitter, CreationFailureNamesThePath) {
  TempDir dir;
  const std::string path = dir.File("no/such/folder/out.pas");
  try {
    TEmitter e(path);
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.message(), "Cannot create file \"" + path + "\": No such file or directory.");
  }
}

TEST(Emitter, FailedWriteIsRaisedAtClose) {
  TEmitter e("/dev/full");
  e.Emit("text that stays in the buffer");
  try {
    e.Close();
    FAIL();
  } catch (const EInOutError& err) {
    EXPECT_EQ(err.message(), "Cannot write file \"/dev/full\": No space left on device.");
  }
}

TEST(Emitter, FailedWriteIsRaisedFromEmitOnceTheBufferIsFull) {
  TEmitter e("/dev/full");
  const std::string line(1000, 'x');
  EXPECT_THROW(
      for (int i = 0; i < 1000; ++i) e.Emit(line), EInOutError);
}

TEST(Emitter, IndentOverflowIsRaised) {
  TempDir dir;
  TEmitter e(dir.File("out.pas"));
  e.IndentLevel = INT32_MAX - 1;
  EXPECT_THROW(e.Indent(false), EIntOverflow);
  e.IndentLevel = INT32_MIN + 1;
  EXPECT_THROW(e.Indent(true), EIntOverflow);
}

}  // namespace
