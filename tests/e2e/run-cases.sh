#!/usr/bin/env bash
# Usage: run-cases.sh KORVANEC GRAMMAR CASES WORKDIR [NODES]
#
# Compiles GRAMMAR with korvanec (NODES nodes per leaf, 2 when not given; with
# NODES "line:N", the grammar says "// korvane: nodes N" in its first line
# and korvanec gets no -n, and the parser must be the one of -n N; with NODES
# "grammar", korvanec gets no -n and takes the grammar as it is),
# builds the generated program with Free Pascal in WORKDIR, then runs the
# cases of CASES on it. CASES is a bash file of `expect` lines:
#
#   expect STATUS INPUT STDOUT STDERR [ARG...]
#
# runs the program with INPUT on standard input and the ARGs on its command
# line, and checks its exit status and everything it printed (compared
# without trailing line breaks). Every case runs; the script fails when any
# of them failed. Exit status 77 (skipped) when Free Pascal is missing.
set -uo pipefail

if [ $# -lt 4 ]; then
  echo "usage: $0 KORVANEC GRAMMAR CASES WORKDIR [NODES]" >&2
  exit 2
fi
korvanec=$(realpath "$1") grammar=$(realpath "$2") cases=$(realpath "$3")
work=$(realpath -m "$4") nodes=${5:-2}

if ! command -v fpc >/dev/null 2>&1; then
  echo "Free Pascal (fpc) is not installed: skipped"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
name=$(basename "$grammar" .grm)
source_file=$work/$name.pas
program=$work/$name

if [[ $nodes == line:* ]]; then
  nodes=${nodes#line:}
  { printf '// korvane: nodes %s\n' "$nodes"; cat "$grammar"; } >"$work/$name.grm"
  "$korvanec" -n "$nodes" -o "$work/given.pas" "$grammar" >/dev/null
  grammar=$work/$name.grm
  log=$("$korvanec" -o "$source_file" "$grammar")
  status=$?
  if ! cmp -s "$source_file" "$work/given.pas"; then
    echo "the parser of '// korvane: nodes $nodes' is not the parser of -n $nodes"
    exit 1
  fi
elif [ "$nodes" = grammar ]; then
  log=$("$korvanec" -o "$source_file" "$grammar")
  status=$?
else
  log=$("$korvanec" -n "$nodes" -o "$source_file" "$grammar")
  status=$?
fi
if [ $status -ne 0 ] || [ "$log" != $'Parsing...\nGenerating code...\nDone.' ]; then
  echo "korvanec failed on $grammar (exit status $status):"
  echo "$log"
  exit 1
fi

if ! fpc -Mdelphi -v0 -FE"$work" "$source_file" >"$work/fpc.log" 2>&1; then
  echo "fpc could not build $source_file:"
  cat "$work/fpc.log"
  exit 1
fi

cases_run=0
failures=0

expect() {
  local want_status=$1 input=$2 want_out=$3 want_err=$4
  shift 4
  local out err status problems=()
  printf '%s' "$input" >"$work/stdin"
  out=$("$program" "$@" <"$work/stdin" 2>"$work/stderr")
  status=$?
  err=$(cat "$work/stderr")
  cases_run=$((cases_run + 1))
  [ "$status" = "$want_status" ] || problems+=("exit status $status, expected $want_status")
  [ "$out" = "$want_out" ] || problems+=("standard output:" "$out" "expected:" "$want_out")
  [ "$err" = "$want_err" ] || problems+=("standard error:" "$err" "expected:" "$want_err")
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    printf 'FAIL: input %q' "$input"
    [ $# -gt 0 ] && printf ', arguments%s' "$(printf ' %q' "$@")"
    printf '\n'
    printf '  %s\n' "${problems[@]}"
  fi
}

# shellcheck source=/dev/null
source "$cases"

echo "$name (nodes per leaf: $nodes): $((cases_run - failures)) of $cases_run cases passed"
[ $failures -eq 0 ] && [ $cases_run -gt 0 ]
