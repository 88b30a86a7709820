#pragma once
// The base protocol of the language server: messages framed by a
// "Content-Length" header, read from a stream of bytes that arrives in
// pieces of any size, and written whole with their header.
#include <cstddef>
#include <deque>
#include <mutex>
#include <ostream>
#include <string>

// One thing the reader found in the stream.
struct TFrame {
  enum class TKind { Message, BadHeader, TooLarge };
  TKind Kind = TKind::Message;
  std::string Body;  // the message's bytes, or for the others what was wrong
};

// Splits the bytes of the stream into frames. Headers end with an empty line
// ("\r\n\r\n"; a bare "\n\n" is accepted too); a header block without a valid
// Content-Length is reported and dropped, and reading goes on after it. A
// body larger than MaxBody is reported and skipped without being kept.
class TMessageReader {
public:
  explicit TMessageReader(std::size_t maxBody = std::size_t{64} << 20) : MaxBody(maxBody) {}
  void Feed(const char* data, std::size_t size);
  // The next complete frame, if any.
  bool Next(TFrame& frame);
  // Bytes held that do not yet make a frame (a header block without its end,
  // or a body not yet complete) when the stream ends.
  bool Pending() const { return !Buffer.empty() || BodyLeft > 0 || SkipLeft > 0; }

private:
  void Parse();
  std::size_t MaxBody;
  std::string Buffer;
  std::size_t Scan = 0;      // where the search for the header's end resumes
  std::size_t BodyLeft = 0;  // the bytes of the current body still to come
  bool InBody = false;
  std::size_t SkipLeft = 0;  // the bytes of a refused body still to skip
  std::deque<TFrame> Ready;
};

// Writes whole messages; several threads may write at once.
class TMessageWriter {
public:
  explicit TMessageWriter(std::ostream& out) : Out(out) {}
  void Write(const std::string& body);

private:
  std::ostream& Out;
  std::mutex Lock;
};
