#!/usr/bin/env bash
# Builds the VS Code extension package (.vsix) into the given folder
# (default: build/ at the top of the tree). Needs node and npm.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../../build}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
cd "$here"
if [ ! -d node_modules/vscode-languageclient ] || [ ! -x node_modules/.bin/vsce ]; then
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
fi
version="$(node -p "require('./package.json').version")"
node_modules/.bin/vsce package --skip-license --allow-missing-repository \
  --out "$out/korvane-grammar-$version.vsix" >/dev/null
echo "$out/korvane-grammar-$version.vsix"
