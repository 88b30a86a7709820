// libFuzzer target: the bytes of one input are the language server's whole
// standard input stream, read in pieces and dispatched; what the server
// writes is thrown away. The pause before findings are published is zero,
// and every queued request and analysis is finished before the next input.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>

#include "Server.h"

namespace {

class TDiscard : public std::streambuf {
protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TDiscard discard;
  std::ostream out(&discard);
  TServerOptions options;
  options.DiagnosticsDelay = std::chrono::milliseconds(0);
  options.MaxMessageBytes = std::size_t{1} << 20;
  TServer server(out, options);
  // Pieces of 1 to 64 bytes, their sizes drawn from the input's length, so
  // that headers and bodies are split at every kind of place.
  const std::size_t step = 1 + size % 64;
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = std::min(step, size - at);
    if (!server.Feed(reinterpret_cast<const char*>(data) + at, n)) break;
    at += n;
  }
  server.Flush();
  return 0;
}
