#!/usr/bin/env bash
# The Debian package: script/package makes it of the programs of the given
# build tree (script/package --from) into the given folder; this checks its
# file list, its control fields, that the packaged korvanec runs from where
# the package puts it, and that lintian finds no errors (warnings are allowed).
#   tests/editors/package.sh <top of the tree> <build tree> <package folder>
set -euo pipefail
top="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
for tool in dpkg-deb lintian cpack; do
  if ! command -v $tool >/dev/null; then echo "SKIP: $tool is not installed"; exit 77; fi
done
deb="$("$top/script/package" --from "$build" --out "$3" | tail -n 1)"
echo "package: $deb"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
expected=(
  /usr/bin/korvanec /usr/lib/korvane/korvanec
  /usr/lib/korvane/readme.htm /usr/lib/korvane/example/calc.grm
  /usr/share/man/man1/korvanec.1.gz
  /usr/share/nvim/site/ftdetect/korvane.vim /usr/share/nvim/site/ftplugin/korvane.vim
  /usr/share/nvim/site/syntax/korvane.vim /usr/share/nvim/site/lua/korvane/init.lua
  /usr/share/org.kde.syntax-highlighting/syntax/korvane.xml /usr/share/korvane/kate/lspclient-settings.json
  /usr/share/doc/korvane/copyright /usr/share/doc/korvane/changelog.gz
)
# The desktop program, its entry and the type of grammar files come with Qt.
if [ -x "$build/bin/korvane" ]; then
  expected+=(/usr/bin/korvane /usr/lib/korvane/korvane /usr/share/applications/korvane.desktop
             /usr/share/mime/packages/korvane.xml /usr/share/icons/hicolor/scalable/apps/korvane.svg)
fi
if [ -f "$top/lsp/CMakeLists.txt" ]; then expected+=(/usr/bin/korvane-lsp); fi
for f in "${expected[@]}"; do
  grep -qx "$f" "$work/files" || fail "$f is not in the package"
done
# Only files under /usr, and nothing of the build or the tests.
grep -v '^/usr/' "$work/files" && fail "files outside /usr"
grep -Ei 'test|build|\.o$|CMake' "$work/files" && fail "build or test files in the package"

# Control: dependencies found by dpkg-shlibdeps, the right architecture.
depends="$(dpkg-deb -f "$deb" Depends)"
grep -q 'libc6' <<<"$depends" || fail "Depends lacks libc6: '$depends'"
[ "$(dpkg-deb -f "$deb" Package)" = korvane ] || fail "Package is not korvane"

# The packaged korvanec, reached through its link in /usr/bin, compiles the
# packaged example.
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/korvanec" -o "$work/calc.pas" "$work/root/usr/lib/korvane/example/calc.grm" >"$work/korvanec.log" 2>&1 \
  || { cat "$work/korvanec.log"; fail "the packaged korvanec does not compile the example"; }
grep -q '^program calc;' "$work/calc.pas" 2>/dev/null || fail "no program in the generated calc.pas"

# Its findings link to the packaged manual, not to the source folder it was
# built from.
printf "tokens a 'a'\ngrammar\n  S -> ( a )* a ;\n" >"$work/loop.grm"
"$work/root/usr/bin/korvanec" --check --diagnostics-format=sarif "$work/loop.grm" >/dev/null 2>"$work/loop.sarif" || true
grep -qF "\"helpUri\":\"file://$work/root/usr/lib/korvane/readme.htm#w-first-follow\"" "$work/loop.sarif" \
  || fail "the packaged korvanec does not link to the packaged manual: $(cat "$work/loop.sarif")"

lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || true
cat "$work/lintian"
grep -q '^E: ' "$work/lintian" && fail "lintian reports errors"
[ $status -eq 0 ] && echo "ok: $(wc -l <"$work/files") entries, no lintian errors"
exit $status
