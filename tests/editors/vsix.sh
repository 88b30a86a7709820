#!/usr/bin/env bash
# The VS Code extension packs into .vsix files that hold what VS Code loads:
# the manifest, the client, the webviews' pages, the language configuration,
# the TextMate grammar and the language client library; the package for
# every platform has no server, the package for one platform its korvane-lsp
# (server/korvane-lsp, executable; server/korvane-lsp.exe on Windows) and the
# manual beside it, and names its platform in its manifest.
#   tests/editors/vsix.sh <top of the tree> <work folder> [korvane-lsp]
# Without a korvane-lsp, only the package for every platform is checked. The
# Windows package holds build-windows/bin/korvane-lsp.exe when it has been
# built, else a stand-in: what is checked here is where it lies.
set -euo pipefail
top="$(cd "$1" && pwd)"
work="$2"
lsp="${3:-}"
ext="$top/editors/vscode"
if ! command -v npm >/dev/null || ! command -v node >/dev/null; then
  echo "SKIP: node or npm is not installed"; exit 77
fi
if [ ! -x "$ext/node_modules/.bin/vsce" ]; then
  echo "SKIP: run npm ci in editors/vscode (script/bootstrap does)"; exit 77
fi
rm -rf "$work"; mkdir -p "$work"
status=0
fail() { echo "FAIL: $*"; status=1; }

# check VSIX TARGET SERVER: TARGET empty for the package for every platform,
# SERVER the name of the server inside (empty: none).
check() {
  local vsix="$1" target="$2" server="$3"
  python3 - "$vsix" "$target" "$server" <<'PY' || status=1
import json, re, sys, zipfile
vsix, target, server = sys.argv[1:]
z = zipfile.ZipFile(vsix)
names = set(z.namelist())
problems = []
for f in ['extension/package.json', 'extension/extension.js', 'extension/server.js', 'extension/webview.js',
          'extension/tryTree.js', 'extension/media/diagram.js', 'extension/media/try.js',
          'extension/media/webview.css', 'extension/language-configuration.json',
          'extension/syntaxes/korvane.tmLanguage.json', 'extension/node_modules/vscode-languageclient/node.js',
          'extension.vsixmanifest']:
    if f not in names: problems.append(f + ' is missing')
# Nothing of the development tools, and no lock of the packing.
for n in names:
    if n.startswith('extension/node_modules/@vscode/vsce/') or n.endswith('.package.lock'):
        problems.append(n + ' is packed'); break
servers = sorted(n for n in names if n.startswith('extension/server/korvane-lsp'))
if server:
    if servers != ['extension/server/' + server]: problems.append(f'servers {servers}, not {server}')
    else:
        mode = z.getinfo('extension/server/' + server).external_attr >> 16
        if not server.endswith('.exe') and mode & 0o111 != 0o111: problems.append(f'{server} is not executable: {oct(mode)}')
    for f in ['extension/server/readme.htm', 'extension/server/manual/editor.png']:
        if f not in names: problems.append(f + ' is missing')
elif servers:
    problems.append(f'a server in the package for every platform: {servers}')
manifest = z.read('extension.vsixmanifest').decode()
identity = re.search(r'<Identity [^>]*>', manifest).group(0)
platform = re.search(r'TargetPlatform="([^"]*)"', identity)
if (platform.group(1) if platform else '') != target:
    problems.append(f'the manifest names the platform {platform.group(1) if platform else "(none)"}, not {target or "(none)"}')
# The packed manifest names the language, the grammar, the commands and the settings.
m = json.loads(z.read('extension/package.json'))
c = m['contributes']
if not (m['name'] == 'korvane-grammar' and m['publisher'] == 'quondale'): problems.append('name or publisher')
if [l['extensions'] for l in c['languages']] != [['.grm']]: problems.append('language')
if c['grammars'][0]['scopeName'] != 'source.korvane': problems.append('grammar')
commands = {x['command'] for x in c['commands']}
if commands != {'korvane.compile', 'korvane.showGeneratedParser', 'korvane.showDiagram', 'korvane.tryTokens'}:
    problems.append(f'commands {sorted(commands)}')
if c['configuration']['properties']['korvane.serverPath']['default'] != '': problems.append('serverPath')
for p in problems: print(f'FAIL: {vsix.rsplit("/", 1)[-1]}: {p}')
sys.exit(1 if problems else 0)
PY
}

vsix="$("$ext/package.sh" "$work" 2>"$work/vsce.log")" || { cat "$work/vsce.log"; exit 1; }
check "$vsix" "" ""
made=("$(basename "$vsix")")

if [ -n "$lsp" ] && [ -x "$lsp" ]; then
  vsix="$("$ext/package.sh" --target linux-x64 --server "$lsp" "$work" 2>"$work/vsce.log")" || { cat "$work/vsce.log"; exit 1; }
  check "$vsix" linux-x64 korvane-lsp
  # The packed server runs as unpacked.
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extract("extension/server/korvane-lsp", sys.argv[2])' "$vsix" "$work/unpacked"
  chmod 755 "$work/unpacked/extension/server/korvane-lsp"
  version="$("$work/unpacked/extension/server/korvane-lsp" --version)" || fail "the packed korvane-lsp does not run"
  [ "$version" = "korvane-lsp 1.0" ] || fail "the packed korvane-lsp says '$version'"
  made+=("$(basename "$vsix")")

  exe="$top/build-windows/bin/korvane-lsp.exe"
  if [ ! -f "$exe" ]; then
    exe="$work/stand-in/korvane-lsp.exe"
    mkdir -p "$(dirname "$exe")"
    printf 'MZ stand-in' >"$exe"
  fi
  vsix="$("$ext/package.sh" --target win32-x64 --server "$exe" "$work" 2>"$work/vsce.log")" || { cat "$work/vsce.log"; exit 1; }
  check "$vsix" win32-x64 korvane-lsp.exe
  made+=("$(basename "$vsix")")
fi
# A target without a server, and a server without a target, are refused.
if "$ext/package.sh" --target linux-x64 "$work" >/dev/null 2>&1; then fail "a target without a server was packed"; fi

[ $status -eq 0 ] && echo "ok: ${made[*]}"
exit $status
