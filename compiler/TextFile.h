#pragma once
// Text files as the compiler sees them: bytes, unchanged, read one character
// at a time or written line by line, both through a buffer of their own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// True when a regular file (or anything else that is not a folder) exists at path.
bool FileExists(const std::string& path);

// True when both paths name the same existing file, through whatever spelling or link.
bool SameFile(const std::string& a, const std::string& b);

// Reads a file one byte at a time. The end of the input is the end of the
// file or its first byte 26; from there on every read yields 26 again.
class TextReader {
public:
  static constexpr char EndMark = 26;

  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  ~TextReader();

  void Open(const std::string& path);  // raises EInOutError
  void Close();                        // raises EInOutError
  bool IsOpen() const { return Fd >= 0; }

  char ReadChar() {
    if (Pos < Len) {
      char c = Buffer[Pos];
      if (c != EndMark) {
        ++Pos;
        return c;
      }
      AtEnd = true;
      return EndMark;
    }
    return Refill();
  }

private:
  char Refill();

  int Fd = -1;
  std::string Path;
  std::vector<char> Buffer;
  std::size_t Pos = 0;
  std::size_t Len = 0;
  bool AtEnd = false;
};

// Writes a file through a buffer; nothing is flushed per line. A failed write
// or close raises EInOutError naming the path.
class TextWriter {
public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();  // closes quietly; call Close to learn of a failure

  void Create(const std::string& path);  // creates or truncates; raises EInOutError
  void Write(std::string_view text) {
    if (text.size() <= Buffer.size() - Len) {
      std::copy(text.begin(), text.end(), Buffer.begin() + static_cast<std::ptrdiff_t>(Len));
      Len += text.size();
    } else {
      WriteSlow(text);
    }
  }
  void Write(char c) {
    if (Len == Buffer.size()) Flush();
    Buffer[Len++] = c;
  }
  void WriteSpaces(std::size_t count);
  void Flush();
  void Close();
  bool IsOpen() const { return Fd >= 0; }

private:
  void WriteSlow(std::string_view text);
  void WriteAll(const char* data, std::size_t size);

  int Fd = -1;
  std::string Path;
  std::vector<char> Buffer;
  std::size_t Len = 0;
};
