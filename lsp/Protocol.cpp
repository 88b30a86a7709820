/*
 * Cuts an incoming byte stream into frames and writes outgoing messages with their header. Feed
 * adds bytes to a buffer and runs the parser over it, which alternates between looking for the end
 * of a header block, collecting a body and skipping a refused one; finished frames queue up until
 * Next takes them. The parser's state survives between calls, so a piece may end anywhere, even
 * inside a line break.
 */
#include "Protocol.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// The value of the Content-Length header in a header block, or -1.
long long ContentLength(std::string_view headers) {
  long long length = -1;
  while (!headers.empty()) {
    std::size_t end = headers.find('\n');
    std::string_view line = headers.substr(0, end);
    headers.remove_prefix(end == std::string_view::npos ? headers.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    constexpr std::string_view Wanted = "content-length";
    if (name.size() != Wanted.size() ||
        !std::equal(name.begin(), name.end(), Wanted.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // At most 15 digits keeps the sum below far from overflow. A bad value refuses the whole
    // block, whereas of several good ones the last counts.
    if (value.empty() || value.size() > 15) return -1;
    long long n = 0;
    for (char c : value) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    length = n;
  }
  return length;
}

}  // namespace

void TMessageReader::Feed(const char* data, std::size_t size) {
  if (SkipLeft > 0 && Buffer.empty()) {
    // A refused body is skipped without being kept.
    std::size_t n = std::min(SkipLeft, size);
    SkipLeft -= n;
    data += n;
    size -= n;
  }
  Buffer.append(data, size);
  Parse();
}

void TMessageReader::Parse() {
  std::size_t pos = 0;
  for (;;) {
    if (SkipLeft > 0) {
      std::size_t n = std::min(SkipLeft, Buffer.size() - pos);
      SkipLeft -= n;
      pos += n;
      if (SkipLeft > 0) break;
      continue;
    }
    if (InBody) {
      // An incomplete body stays in Buffer untouched and is tested again after the next piece. A
      // length of 0 yields a message with an empty body at once.
      if (Buffer.size() - pos < BodyLeft) break;
      Ready.push_back({TFrame::TKind::Message, Buffer.substr(pos, BodyLeft)});
      pos += BodyLeft;
      BodyLeft = 0;
      InBody = false;
      Scan = pos;
      continue;
    }
    std::size_t end = std::string::npos, after = 0;
    for (std::size_t i = std::max(Scan, pos); i < Buffer.size(); ++i) {
      if (Buffer[i] != '\n') continue;
      if (i >= pos + 1 && Buffer[i - 1] == '\n') { end = i - 1; after = i + 1; break; }
      if (i >= pos + 3 && Buffer[i - 1] == '\r' && Buffer[i - 2] == '\n' && Buffer[i - 3] == '\r') { end = i - 3; after = i + 1; break; }
    }
    if (end == std::string::npos) {
      if (Buffer.size() - pos > (std::size_t{1} << 16)) {
        // No header block is this long: drop it.
        Ready.push_back({TFrame::TKind::BadHeader, "header block too long"});
        pos = Buffer.size();
      }
      // Up to three bytes of the end mark may already be here, as when "\r\n\r" arrives and "\n"
      // follows, so the next search starts three bytes back.
      Scan = Buffer.size() >= pos + 3 ? Buffer.size() - 3 : pos;
      break;
    }
    long long length = ContentLength(std::string_view(Buffer).substr(pos, end - pos));
    pos = after;
    Scan = pos;
    if (length < 0) {
      Ready.push_back({TFrame::TKind::BadHeader, "missing or invalid Content-Length"});
      continue;
    }
    if (static_cast<unsigned long long>(length) > MaxBody) {
      Ready.push_back({TFrame::TKind::TooLarge, "message of " + std::to_string(length) + " bytes refused"});
      SkipLeft = static_cast<std::size_t>(length);
      continue;
    }
    InBody = true;
    BodyLeft = static_cast<std::size_t>(length);
  }
  // Consumed bytes are removed once per call, not per frame, and Scan moves along with them.
  Buffer.erase(0, pos);
  Scan = Scan >= pos ? Scan - pos : 0;
}

bool TMessageReader::Next(TFrame& frame) {
  if (Ready.empty()) return false;
  frame = std::move(Ready.front());
  Ready.pop_front();
  return true;
}

void TMessageWriter::Write(const std::string& body) {
  // Held over header and body, so that messages from two threads cannot interleave.
  std::lock_guard<std::mutex> guard(Lock);
  Out << "Content-Length: " << body.size() << "\r\n\r\n" << body;
  Out.flush();
}
