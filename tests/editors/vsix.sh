#!/usr/bin/env bash
# The VS Code extension packs into a .vsix that holds what VS Code loads:
# the manifest, the client, the language configuration, the TextMate grammar
# and the language client library.
#   tests/editors/vsix.sh <top of the tree> <work folder>
set -euo pipefail
top="$(cd "$1" && pwd)"
work="$2"
ext="$top/editors/vscode"
if ! command -v npm >/dev/null || ! command -v node >/dev/null; then
  echo "SKIP: node or npm is not installed"; exit 77
fi
if [ ! -x "$ext/node_modules/.bin/vsce" ]; then
  echo "SKIP: run npm ci in editors/vscode (script/bootstrap does)"; exit 77
fi
rm -rf "$work"; mkdir -p "$work"
vsix="$("$ext/package.sh" "$work")"
listing="$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$vsix")"
status=0
for f in extension/package.json extension/extension.js extension/language-configuration.json \
         extension/syntaxes/korvane.tmLanguage.json \
         extension/node_modules/vscode-languageclient/node.js extension.vsixmanifest; do
  grep -qx "$f" <<<"$listing" || { echo "FAIL: $f is not in $(basename "$vsix")"; status=1; }
done
# Nothing of the development tools goes into the package.
if grep -q 'node_modules/@vscode/vsce/' <<<"$listing"; then echo "FAIL: vsce is packed"; status=1; fi
# The packed manifest names the language, the grammar and both commands.
python3 - "$vsix" <<'PY' || status=1
import json, sys, zipfile
m = json.loads(zipfile.ZipFile(sys.argv[1]).read('extension/package.json'))
c = m['contributes']
assert m['name'] == 'korvane-grammar' and m['publisher'] == 'quondale', 'name or publisher'
assert [l['extensions'] for l in c['languages']] == [['.grm']], 'language'
assert c['grammars'][0]['scopeName'] == 'source.korvane', 'grammar'
assert {x['command'] for x in c['commands']} == {'korvane.compile', 'korvane.showGeneratedParser'}, 'commands'
assert c['configuration']['properties']['korvane.serverPath']['default'] == 'korvane-lsp', 'serverPath'
PY
[ $status -eq 0 ] && echo "ok: $(basename "$vsix")"
exit $status
