// korvane-lsp: the Korvane language server, over standard input and output.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "Korvane.h"
#include "Server.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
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
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!server.Feed(buffer, static_cast<std::size_t>(n))) break;
  }
  return server.ExitCode();
}
