#!/usr/bin/env bash
# The Windows programs (korvanec.exe, korvane-lsp.exe) under Wine, against
# the Linux ones: same output bytes, logs, findings and exit statuses for the
# golden corpus and the findings in each form; then what only Windows has
# (backslashes, drives, a file held open by another program, the read-only
# attribute) and a whole language-server session.
#
#   tests/windows/run.sh BUILD_WINDOWS BUILD_LINUX
#
# BUILD_WINDOWS holds bin/korvanec.exe, bin/korvane-lsp.exe and
# bin/korvane-test-runner.exe; BUILD_LINUX bin/korvanec. The programs run in
# one start of the runner (Runner.cpp), which starts each as a build tool
# would; Wine's prefix lives in BUILD_WINDOWS/wine-prefix, its server for
# the length of the tests. Prints "windows: N passed, N failed".
set -uo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
win="$(cd "$1" && pwd)"
linux="$(cd "$2" && pwd)"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
# Debian's interpreter first: bootstrap installs its jsonschema module.
python3=/usr/bin/python3
[ -x "$python3" ] || python3="$(command -v python3)"

# Wine reads the names of files in the locale's encoding: UTF-8.
export LC_ALL=C.UTF-8 WINEPREFIX="$win/wine-prefix" WINEDEBUG=-all
# No installer of Mono or Gecko when the prefix is made: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"
# A new prefix is made once (some seconds); then one server serves every
# program started here, and is stopped at the end.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init > /dev/null 2>&1
  "$wineserver" -w
fi
"$wineserver" -p 120
trap '"$wineserver" -k 2> /dev/null' EXIT

work="$win/wine-tests"
rm -rf "$work"
mkdir -p "$work"

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAIL: $*"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
seconds_since() { local ms=$(($(now_ms) - $1)); printf '%d.%d' $((ms / 1000)) $((ms % 1000 / 100)); }

# The Windows name of a path of this machine: Wine shows / as drive Z:.
winpath() { local p="$1"; printf 'Z:%s' "${p//\//\\}"; }

# Linked statically: the programs import only the system's own DLLs.
for program in korvanec korvane-lsp; do
  imports="$(x86_64-w64-mingw32-objdump -p "$win/bin/$program.exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' |
    grep -v -x -E 'kernel32.dll|msvcrt.dll|shell32.dll|api-ms-win-core-synch-l1-2-0.dll' | tr '\n' ' ')"
  [ -z "$imports" ] && pass || fail "$program.exe needs DLLs that Windows does not have: $imports"
done

# The programs as a user has them: in a folder of their own with the manual
# beside them, a folder whose name has a space and a letter outside ASCII.
programs="$work/Programme Zoë"
mkdir -p "$programs"
cp "$win/bin/korvanec.exe" "$win/bin/korvane-lsp.exe" "$top/readme.htm" "$programs/"
korvanec_exe="$(winpath "$programs/korvanec.exe")"

# ---------------------------------------------------------------------------
# The runs. Each is "NAME<TAB>FOLDER<TAB>HOLD<TAB>KORVANEC<TAB>ARGS..." with
# the folder relative to a tree; the same runs go to the Linux korvanec in a
# tree of its own (without the Windows-only ones), and the two trees and
# their results must then be equal.
plan="$work/plan.txt"
: > "$plan"
add() {  # add NAME FOLDER HOLD ARGS...; HOLD as Runner.cpp takes it
  local name="$1" folder="$2" hold="$3"
  shift 3
  local line="$name"$'\t'"$folder"$'\t'"$hold"$'\t'"KORVANEC"
  local a
  for a in "$@"; do line+=$'\t'"$a"; done
  printf '%s\n' "$line" >> "$plan"
}

tree="$work/tree"
mkdir -p "$tree/corpus" "$tree/diagnostics" "$tree/extra/Zoë"

# The golden corpus: each grammar compiled to the parser beside it, where an
# old one waits; a compilation that fails must leave it as it was.
for grammar in "$top"/tests/golden/corpus/*.grm; do
  name="$(basename "$grammar" .grm)"
  cp "$grammar" "$tree/corpus/"
  printf 'an older parser\r\n' > "$tree/corpus/$name.pas"
  head="$(head -n 1 "$grammar" | tr -d '\r')"
  args=()
  if [ "${head#// korvanec }" != "$head" ]; then
    for word in ${head#// korvanec }; do args+=("${word/\$INPUT/$name.grm}"); done
  else
    args=("$name.grm")
  fi
  add "corpus-$name" corpus - "${args[@]}"
done

# The findings in each form, each grammar with the command on its first line.
for grammar in "$top"/tests/golden/diagnostics/*.grm; do
  name="$(basename "$grammar" .grm)"
  cp "$grammar" "$tree/diagnostics/"
  head="$(head -n 1 "$grammar" | tr -d '\r')"
  args=()
  for word in ${head#// korvanec }; do args+=("${word/\$INPUT/$name.grm}"); done
  add "diagnostics-$name" diagnostics - "${args[@]}"
done
add colour diagnostics - --check -fdiagnostics-color=always conflicts.grm

# A grammar with a warning in a folder and a file whose names have spaces
# and letters outside ASCII; trying, diagrams.
cp "$top/example/calc.grm" "$tree/extra/"
cat "$top/tests/golden/diagnostics/conflicts.grm" > "$tree/extra/Zoë/Grammatik größe.grm"
printf "NUMBER '+' NUMBER ';' EOI\n" > "$tree/extra/good.txt"
printf "NUMBER '+' ';' EOI\n" > "$tree/extra/bad.txt"
add unicode-text extra - "Zoë/Grammatik größe.grm"
add unicode-json extra - --check --diagnostics-format=json "Zoë/Grammatik größe.grm"
add unicode-sarif extra - --check --diagnostics-format=sarif "Zoë/Grammatik größe.grm"
add try-good extra - --try calc.grm good.txt
add try-bad extra - --try --tree=json calc.grm bad.txt
add diagrams-html extra - --diagrams calc.html calc.grm
add diagrams-svg extra - --diagrams "Diagramme größe" --diagrams-format=svg calc.grm
# A grammar with a scanner section: the parser and its scanner unit, and
# --try on text with characters beyond ASCII and a lexical error.
cp "$top/example/json.grm" "$top/example/pl0.grm" "$tree/extra/"
printf '{"k\xc3\xa9y": [1, -2.5e3, "\xf0\x9f\x98\x80"]}\r\n' > "$tree/extra/data.json"
printf 'var x;\r\nbegin x := 1 @ end.' > "$tree/extra/bad.pl0"
add scanner-json extra - json.grm
add scanner-try extra - --try --tree=json json.grm data.json
add scanner-try-bad extra - --try pl0.grm bad.pl0
mkdir -p "$tree/extra/folder"
# Nesting that needs more stack than a Windows program's main thread has
# (1 MiB): the compiler's own threads have enough. (The stack guard itself
# is not run here: under Wine each page of a growing stack costs a fault
# handled outside the kernel, and filling 256 MiB takes some ten seconds.)
"$python3" -c "print(\"tokens a 'a' grammar S -> \" + '( ' * 20000 + 'a' + ' )' * 20000 + ' ;')" \
  > "$tree/extra/deep.grm"
add deep extra - --check deep.grm
add missing-grammar extra - none.grm
add missing-folder extra - -o none/calc.pas calc.grm
add output-is-a-folder extra - -o folder calc.grm

# What only Windows has, in a folder of its own: the same grammar named with
# backslashes and with its drive, outputs held open by another program or
# marked read-only, and the null device.
only="$work/only"
mkdir -p "$only/Zoë" "$only/elsewhere" "$only/guard"
cp "$tree/extra/Zoë/Grammatik größe.grm" "$only/Zoë/"
grammar_abs="$(winpath "$only/Zoë/Grammatik größe.grm")"
printf "tokens a 'a' grammar S -> a ;" > "$only/guard/g.grm"
for old in read-only held-read held-write; do printf 'old\r\n' > "$only/guard/$old.pas"; done
add only-backslash only - 'Zoë\Grammatik größe.grm'
add only-drive-text only/elsewhere - --check "$grammar_abs"
add only-drive-sarif only/elsewhere - --check --diagnostics-format=sarif "$grammar_abs"
add only-inside-sarif only - --check --diagnostics-format=sarif "$grammar_abs"
add only-read-only only/guard readonly:read-only.pas -o read-only.pas g.grm
add only-held-read only/guard read:held-read.pas -o held-read.pas g.grm
add only-held-write only/guard readwrite:held-write.pas -o held-write.pas g.grm
add only-null only/guard - -o NUL g.grm

# ---------------------------------------------------------------------------
# Windows: every run in one start of the runner.
cp -r "$tree" "$work/windows"
results_win="$work/windows-results"
mkdir -p "$results_win"
winplan="$work/plan-windows.txt"
while IFS=$'\t' read -r name folder hold rest; do
  case "$folder" in
    only*) dir="$(winpath "$work/$folder")" ;;
    *) dir="$(winpath "$work/windows/$folder")" ;;
  esac
  printf '%s\t%s\t%s\t%s\n' "$name" "$dir" "$hold" "${rest/KORVANEC/"$korvanec_exe"}"
done < "$plan" > "$winplan"
start=$(now_ms)
if ! "$wine" "$win/bin/korvane-test-runner.exe" "$(winpath "$winplan")" "$(winpath "$results_win")"; then
  fail "the runner could not run every line"
fi
echo "windows: $(wc -l < "$winplan") runs of korvanec.exe in $(seconds_since "$start") s"

# Linux: the same runs, but for the Windows-only ones.
cp -r "$tree" "$work/linux"
results_linux="$work/linux-results"
mkdir -p "$results_linux"
while IFS=$'\t' read -r -a fields; do
  name="${fields[0]}"
  case "${fields[1]}" in only*) continue ;; esac
  (cd "$work/linux/${fields[1]}" && "$linux/bin/korvanec" "${fields[@]:4}" \
    > "$results_linux/$name.out" 2> "$results_linux/$name.err" < /dev/null; echo $? > "$results_linux/$name.status")
done < "$plan"

# ---------------------------------------------------------------------------
# The same bytes. A SARIF log links to the manual beside its program: the
# links are compared without the manual's own place.
manual_links() { sed -E 's|"helpUri":"[^"#]*#|"helpUri":"MANUAL#|g' "$1"; }
for status in "$results_linux"/*.status; do
  name="$(basename "$status" .status)"
  for part in out err status; do
    if ! cmp -s <(manual_links "$results_linux/$name.$part") <(manual_links "$results_win/$name.$part"); then
      fail "$name: standard ${part/status/exit status} differs from Linux:"
      diff <(manual_links "$results_linux/$name.$part") <(manual_links "$results_win/$name.$part") | head -n 10
      continue 2
    fi
  done
  pass
done
if diff -r "$work/linux" "$work/windows" > "$work/trees.diff"; then
  pass
else
  fail "the files written differ from Linux:"
  head -n 20 "$work/trees.diff"
fi
# The golden parsers, and the old parser where a compilation failed.
for expected in "$top"/tests/golden/corpus/*.pas; do
  name="$(basename "$expected" .pas)"
  if [ "$(cat "$results_win/corpus-$name.status")" = 0 ]; then
    cmp -s "$expected" "$work/windows/corpus/$name.pas" && pass || fail "corpus $name: not the golden parser"
  else
    [ "$(cat "$work/windows/corpus/$name.pas")" = $'an older parser\r' ] && pass ||
      fail "corpus $name: the failed compilation changed the old parser"
  fi
done

# ---------------------------------------------------------------------------
# What only Windows has: each check prints "ok" or "FAIL: ...".
while IFS= read -r line; do
  case "$line" in ok) pass ;; *) fail "${line#FAIL: }" ;; esac
done < <("$python3" "$(dirname "$0")/only_windows.py" "$work" "$(winpath "$only")" "$(winpath "$programs")")
sarif_logs=()
for f in "$results_win"/*.err; do
  case "$(head -c 40 "$f")" in '{"$schema":"https://json.schemastore.org/sarif'*) sarif_logs+=("$f") ;; esac
done
if "$python3" "$top/tests/sarif/validate.py" "$top/tests/sarif/korvanec-sarif.schema.json" --logs "${sarif_logs[@]}" \
  > "$work/sarif.txt"; then
  pass
else
  fail "SARIF logs against the schema:"
  cat "$work/sarif.txt"
fi

# ---------------------------------------------------------------------------
# The language server: whole sessions of the Node client, with the URIs of
# an editor on Windows (file:///z%3A/...).
node_dir="$top/tests/lsp-clients/node"
if command -v node > /dev/null && [ -d "$node_dir/node_modules" ]; then
  for program in korvane-lsp korvanec; do
    printf '#!/bin/sh\nexec "%s" "%s" "$@"\n' "$wine" "$programs/$program.exe" > "$work/$program"
    chmod +x "$work/$program"
  done
  start=$(now_ms)
  if KORVANE_LSP_URIS=windows node "$node_dir/session.test.js" "$work/korvane-lsp" "$top/example/calc.grm" \
    "$work/korvanec" > "$work/lsp.txt" 2>&1; then
    pass
  else
    fail "language-server sessions under Wine:"
    tail -n 40 "$work/lsp.txt"
  fi
  echo "windows: the language-server sessions in $(seconds_since "$start") s"
else
  fail "no node or no npm packages in $node_dir (run script/bootstrap)"
fi

echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
