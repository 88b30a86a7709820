#!/usr/bin/env bash
# Builds the VS Code extension package (.vsix) into the given folder
# (default: build/ at the top of the tree). Needs node and npm.
#   package.sh [OUT]
#       korvane-grammar-VERSION.vsix, for every platform, without a server:
#       the extension starts korvane-lsp from the PATH (or korvane.serverPath)
#   package.sh --target TARGET --server FILE [OUT]
#       korvane-grammar-TARGET-VERSION.vsix for one platform of VS Code
#       (linux-x64, win32-x64, ...) with FILE, the korvane-lsp built for it,
#       inside as server/korvane-lsp (server/korvane-lsp.exe for win32-*),
#       and beside it the manual that its findings link to
# Prints the path of the package.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
target=""
server=""
out=""
usage() { echo "usage: package.sh [--target TARGET --server FILE] [OUT]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --target) [ $# -ge 2 ] || usage; target="$2"; shift 2 ;;
    --server) [ $# -ge 2 ] || usage; server="$2"; shift 2 ;;
    -*) usage ;;
    *) [ -z "$out" ] || usage; out="$1"; shift ;;
  esac
done
if { [ -n "$target" ] && [ -z "$server" ]; } || { [ -z "$target" ] && [ -n "$server" ]; }; then usage; fi
if [ -n "$server" ]; then
  [ -f "$server" ] || { echo "package.sh: no server program $server" >&2; exit 1; }
  server="$(cd "$(dirname "$server")" && pwd)/$(basename "$server")"
fi
out="${out:-$top/build}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
cd "$here"

# The server goes into server/ of this folder while vsce packs it: one
# packing at a time.
exec 9>"$here/.package.lock"
flock 9
if [ ! -d node_modules/vscode-languageclient ] || [ ! -x node_modules/.bin/vsce ]; then
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
fi
rm -rf server
trap 'rm -rf "$here/server"' EXIT

version="$(node -p "require('./package.json').version")"
args=(--skip-license --allow-missing-repository)
if [ -n "$target" ]; then
  name="korvane-lsp"
  strip_tool=strip
  case "$target" in
    win32-*) name="korvane-lsp.exe"; strip_tool=x86_64-w64-mingw32-strip ;;
  esac
  mkdir -p server/manual
  # Without its debugging information, when the tool for its format is here.
  if ! { command -v "$strip_tool" >/dev/null && "$strip_tool" --strip-unneeded -o "server/$name" "$server" 2>/dev/null; }; then
    cp "$server" "server/$name"
  fi
  chmod 755 "server/$name"
  # The manual beside the server, where it finds it for the links of its findings.
  cp "$top/readme.htm" server/
  cp "$top"/manual/*.png server/manual/
  vsix="$out/korvane-grammar-$target-$version.vsix"
  args+=(--target "$target")
else
  vsix="$out/korvane-grammar-$version.vsix"
fi
node_modules/.bin/vsce package "${args[@]}" --out "$vsix" >/dev/null
echo "$vsix"
