#!/bin/sh
# The korvanec program itself: exit status and streams as a build sees them.
# Usage: program.sh KORVANEC
set -u
korvanec=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

printf "tokens a 'a' grammar S -> a ;" > "$dir/g.grm"
"$korvanec" "$dir/g.grm" > "$dir/out" 2> "$dir/err" || fail "a good grammar exits $?"
printf 'Parsing...\nGenerating code...\nDone.\n\n' | cmp -s - "$dir/out" || fail "log: $(cat "$dir/out")"
[ -s "$dir/err" ] && fail "stderr: $(cat "$dir/err")"
[ -s "$dir/g.pas" ] || fail "no g.pas"

printf "tokens a 'a' grammar S -> ;" > "$dir/bad.grm"
"$korvanec" "$dir/bad.grm" > "$dir/out" 2> "$dir/err"; status=$?
[ $status -eq 1 ] || fail "a syntax error exits $status"
case "$(head -n 1 "$dir/err")" in
  "$dir/bad.grm:1:"*": error: "*) ;;
  *) fail "stderr: $(cat "$dir/err")" ;;
esac

# Diagnostics in JSON: one document on standard error, the log unchanged.
"$korvanec" --diagnostics-format=json "$dir/g.grm" > "$dir/out" 2> "$dir/err" || fail "json: exits $?"
printf 'Parsing...\nGenerating code...\nDone.\n\n' | cmp -s - "$dir/out" || fail "json log: $(cat "$dir/out")"
[ "$(cat "$dir/err")" = "[]" ] || fail "json stderr: $(cat "$dir/err")"

# Not a terminal: no colour, whatever NO_COLOR says.
NO_COLOR= "$korvanec" "$dir/bad.grm" > /dev/null 2> "$dir/err"
grep -q "$(printf '\033')" "$dir/err" && fail "colour on a file: $(cat "$dir/err")"
"$korvanec" -fdiagnostics-color=always "$dir/bad.grm" > /dev/null 2> "$dir/err"
grep -q "$(printf '\033')" "$dir/err" || fail "no colour under -fdiagnostics-color=always"

# --check -q: no log, no parser file.
rm -f "$dir/g.pas"
"$korvanec" --check -q "$dir/g.grm" > "$dir/out" 2> "$dir/err" || fail "--check exits $?"
[ -s "$dir/out" ] && fail "--check -q wrote a log: $(cat "$dir/out")"
[ -e "$dir/g.pas" ] && fail "--check wrote g.pas"

"$korvanec" --bogus "$dir/g.grm" > "$dir/out" 2> "$dir/err"; status=$?
[ $status -eq 2 ] || fail "a usage error exits $status"
[ "$(wc -l < "$dir/err")" -eq 1 ] || fail "usage error: $(cat "$dir/err")"
exit 0
