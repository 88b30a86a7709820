#!/usr/bin/env bash
# Usage: fixed-sentences.sh KORVANEC TOOL HARNESS WORKDIR [COUNT [SEED]]
#
# The quick fixes of conflicts, end to end: TOOL (korvane_fixed_sentences)
# picks COUNT random grammars (3 when not given) with a conflict whose quick
# fix leaves no conflict, and writes the fixed grammars with the code
# sections of HARNESS, and the inputs: every sentence of the grammar before
# the fix up to a length, the warning's example among them, and the
# sequences of at most four tokens that are none. Each fixed grammar is
# compiled with korvanec and built with Free Pascal; its parser must accept
# every sentence and reject every other input. Exit status 77 (skipped)
# when Free Pascal is missing, or when no quick fix made such a grammar.
set -uo pipefail

if [ $# -lt 4 ] || [ $# -gt 6 ]; then
  echo "usage: $0 KORVANEC TOOL HARNESS WORKDIR [COUNT [SEED]]" >&2
  exit 2
fi
korvanec=$(realpath "$1") tool=$(realpath "$2") harness=$(realpath "$3")
work=$(realpath -m "$4") count=${5:-3} seed=${6:-5}

if ! command -v fpc >/dev/null 2>&1; then
  echo "Free Pascal (fpc) is not installed: skipped"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
"$tool" "$harness" "$work" "$count" "$seed" || exit 1
shopt -s nullglob
grammars=("$work"/fixed*.grm)
if [ ${#grammars[@]} -eq 0 ]; then
  echo "no quick fix left a grammar without conflicts: skipped"
  exit 77
fi

failures=0
inputs_run=0
for grammar in "${grammars[@]}"; do
  stem=${grammar%.grm}
  name=$(basename "$stem")
  problems=()
  if ! "$korvanec" -q -n 8 -o "$stem.pas" "$grammar" 2>"$stem.log"; then
    problems+=("korvanec failed:" "$(cat "$stem.log")")
  elif ! fpc -Mdelphi -v0 -FE"$work" "$stem.pas" >"$stem.fpc.log" 2>&1; then
    problems+=("fpc failed:" "$(tail -20 "$stem.fpc.log")")
  else
    while IFS= read -r line; do
      verdict=${line%% *} input=${line#* }
      [ "$line" = "$verdict" ] && input=
      inputs_run=$((inputs_run + 1))
      out=$("$stem" <<<"$input" 2>&1)
      status=$?
      if [ "$verdict" = accept ] && { [ $status -ne 0 ] || [ "$out" != accepted ]; }; then
        problems+=("rejects the sentence \"$input\": $out")
      elif [ "$verdict" = reject ] && [ $status -ne 1 ]; then
        problems+=("accepts \"$input\", which is no sentence: $out")
      fi
      [ ${#problems[@]} -ge 5 ] && break
    done <"$stem.inputs"
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    echo "FAILED $name:"
    cat "$stem.about"
    printf '  %s\n' "${problems[@]}"
  else
    echo "ok $name: $(head -1 "$stem.about")"
  fi
done
echo "${#grammars[@]} fixed grammars, $inputs_run inputs, $failures failed"
[ $failures -eq 0 ]
