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
[ "$(cat "$dir/err")" = "$dir/bad.grm:1:26: error: Syntax error." ] || fail "stderr: $(cat "$dir/err")"

"$korvanec" --bogus "$dir/g.grm" > "$dir/out" 2> "$dir/err"; status=$?
[ $status -eq 2 ] || fail "a usage error exits $status"
[ "$(wc -l < "$dir/err")" -eq 1 ] || fail "usage error: $(cat "$dir/err")"
exit 0
