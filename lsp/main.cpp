// korvane-lsp: the Korvane language server, over standard input and output.
#include <iostream>
#include <string>
#include <vector>

#include "Korvane.h"
#include "Server.h"

// Handles the options first, then hands raw chunks of standard input to one TServer, which is
// given std::cout, until input ends or fails or Feed returns false. The process then ends with the
// server's exit code; an unknown option ends it with 2.
int main(int argc, char** argv) {
  // The protocol's frames are bytes: no stream may change a line break.
  TStandardStreams streams;
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--stdio") continue;
    if (arg == "--version") {
      std::cout << "korvane-lsp 1.0\n";
      return 0;
    }
    if (arg == "-h" || arg == "--help") {
      std::cout << "Usage: korvane-lsp [--stdio]\n\nThe Korvane language server: the Language Server Protocol\n"
                   "over standard input and output.\n";
      return 0;
    }
    std::cerr << "korvane-lsp: unknown option " << arg << "\n";
    return 2;
  }
  std::ios::sync_with_stdio(false);
  TServerOptions options;
  options.Manual = FindManual({ProgramFolder(), KORVANE_SOURCE_DIR});
  TServer server(std::cout, options);
  char buffer[1 << 16];
  for (;;) {
    // Reads know nothing of message borders: a chunk of up to 65536 bytes may end inside a frame,
    // so Feed must accept input split anywhere.
    const std::ptrdiff_t n = ReadStandardInput(buffer, sizeof buffer);
    if (n <= 0) break;
    if (!server.Feed(buffer, static_cast<std::size_t>(n))) break;
  }
  return server.ExitCode();
}
