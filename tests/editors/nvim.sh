#!/usr/bin/env bash
# Neovim: file type, syntax groups and LSP set-up of editors/nvim.
#   tests/editors/nvim.sh <top of the tree> [korvane-lsp]
set -euo pipefail
top="$(cd "${1:-$(dirname "$0")/../..}" && pwd)"
if ! command -v nvim >/dev/null; then
  echo "SKIP: nvim is not installed"
  exit 77
fi
export KORVANE_TOP="$top"
# The language server, when built: tests/editors/nvim.sh <top> <korvane-lsp>
export KORVANE_LSP="${2:-}"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
# A clean home, so that no user configuration takes part.
HOME="$home" XDG_CONFIG_HOME="$home" XDG_DATA_HOME="$home" XDG_STATE_HOME="$home" \
  timeout 60 nvim --headless -u NONE -i NONE -n \
  --cmd "set rtp^=$top/editors/nvim" \
  --cmd 'filetype plugin on' --cmd 'syntax on' \
  -c "luafile $top/tests/editors/nvim_test.lua" </dev/null 2>&1
