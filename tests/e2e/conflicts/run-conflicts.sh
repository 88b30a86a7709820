#!/usr/bin/env bash
# Usage: run-conflicts.sh KORVANEC CASES WORKDIR [NAME]
#
# Shows, with Free Pascal, that the conflicts korvanec warns about are real:
# for each case, the parser generated from a grammar with the conflict fails
# on the input of the warning's example, while the parser generated from the
# same language written without the conflict accepts that input. CASES is a
# bash file of lines
#
#   rejects     NAME WARNING SUFFIX MESSAGE
#   unbuildable NAME WARNING SUFFIX MESSAGE
#   fixes       NAME WARNING SUFFIX TITLE
#
# For NAME, the folder of CASES holds NAME.grm (the grammar with the
# conflict) and NAME-fixed.grm (the same language without it), both with
# tokens and productions only; harness.grm.in supplies the code sections. A
# case
#   - compiles NAME.grm with korvanec --diagnostics-format=json and takes the
#     example of its first warning -WWARNING; the input is that example, then
#     the tokens of SUFFIX (which completes it where the example is only the
#     start of an input);
#   - compiles NAME-fixed.grm, which must give no finding at all, builds it
#     and runs it on the input: it must print "accepted", which shows that
#     the input is in the language;
#   - "rejects": builds the parser of NAME.grm and runs it on the input: it
#     must exit with status 1 and print MESSAGE on standard error;
#     "unbuildable": Free Pascal must refuse to build that parser, with
#     MESSAGE in its output;
#   - "fixes": NAME-fixed.grm is not read but made: the quick fix TITLE of
#     the warning, made by korvane_apply_fix (the environment's
#     KORVANE_APPLY_FIX, else found beside korvanec) on NAME.grm with its code
#     sections.
# Every case runs, or only the case NAME when it is given ("fixes:NAME" for
# its fix); the script fails when any of them failed. Exit status 77
# (skipped) when Free Pascal is missing.
set -uo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: $0 KORVANEC CASES WORKDIR [NAME]" >&2
  exit 2
fi
korvanec=$(realpath "$1") cases=$(realpath "$2") work=$(realpath -m "$3") only=${4:-}
here=$(dirname "$cases")
# Enough node variables for every grammar of the cases.
nodes=3

if ! command -v fpc >/dev/null 2>&1; then
  echo "Free Pascal (fpc) is not installed: skipped"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"

# assemble GRAMMAR OUT: GRAMMAR followed by the code sections of
# harness.grm.in, with GRAMMAR's tokens and productions put in.
assemble() {
  python3 - "$1" "$here/harness.grm.in" "$2" <<'PY'
import re, sys

grammar_path, harness_path, out_path = sys.argv[1:4]
text = open(grammar_path, encoding="utf-8").read()
code = "\n".join(l for l in text.splitlines() if not l.lstrip().startswith("//"))
tokens_part, grammar_part = re.split(r"\bgrammar\b", re.split(r"\btokens\b", code, 1)[1], 1)
tokens = re.findall(r"([A-Za-z]+)\s+'([^'\n]*)'", tokens_part)
productions = list(dict.fromkeys(re.findall(r"([A-Za-z]+)\s*->", grammar_part)))
pascal = lambda s: "'" + s.replace("'", "''") + "'"
harness = open(harness_path, encoding="utf-8").read()
for key, value in {
    "@TOKENS@": ", ".join(name for name, _ in tokens),
    "@NAMES@": ", ".join(pascal(name) for name, _ in tokens),
    "@LITERALS@": ", ".join(pascal(literal) for _, literal in tokens),
    "@NODES@": "".join("  T%sNode = class(TNode);\n" % p for p in productions),
    "@START@": productions[0],
}.items():
    harness = harness.replace(key, value)
open(out_path, "w", encoding="utf-8").write(text.rstrip("\n") + "\n" + harness)
PY
}

# example JSON WARNING: the example of the first warning -WWARNING in
# korvanec's JSON findings, its tokens separated by spaces.
example() {
  python3 - "$1" "$2" <<'PY'
import json, sys

findings = json.load(open(sys.argv[1], encoding="utf-8"))
for d in findings:
    if d.get("kind") == "warning" and d.get("option") == "-W" + sys.argv[2] and d.get("example"):
        print(" ".join(d["example"]))
        sys.exit(0)
sys.exit(1)
PY
}

# generate STEM: assembles and compiles the grammar STEM.grm into
# $dir/STEM.pas, its JSON findings in $dir/STEM.json.
generate() {
  if ! assemble "$here/$1.grm" "$dir/$1.grm" 2>"$dir/$1.json"; then
    problems+=("cannot put the code sections into $1.grm:" "$(cat "$dir/$1.json")")
    return 1
  fi
  if ! "$korvanec" -q -n "$nodes" --diagnostics-format=json -o "$dir/$1.pas" "$dir/$1.grm" 2>"$dir/$1.json"; then
    problems+=("korvanec failed on $1.grm:" "$(cat "$dir/$1.json")")
    return 1
  fi
}

# apply_fix NAME WARNING TITLE: $dir/NAME-fixed.pas from the assembled
# $dir/NAME.grm with the quick fix TITLE of its warning -WWARNING made.
apply_fix() {
  local tool=${KORVANE_APPLY_FIX:-$(dirname "$korvanec")/korvane_apply_fix}
  if ! "$tool" "$dir/$1.grm" "$2" "$3" "$dir/$1-fixed.grm" 2>"$dir/$1-fixed.json"; then
    problems+=("the fix \"$3\" was not made on $1.grm:" "$(cat "$dir/$1-fixed.json")")
    return 1
  fi
  if ! "$korvanec" -q -n "$nodes" --diagnostics-format=json -o "$dir/$1-fixed.pas" "$dir/$1-fixed.grm" \
    2>"$dir/$1-fixed.json"; then
    problems+=("korvanec failed on the fixed $1.grm:" "$(cat "$dir/$1-fixed.json")")
    return 1
  fi
}

build() {
  fpc -Mdelphi -v0 -FE"$dir" "$dir/$1.pas" >"$dir/$1.fpc.log" 2>&1
}

cases_run=0
failures=0

check() {
  local kind=$1 name=$2 warning=$3 suffix=$4 message=$5
  local dir=$work/$name input out err status problems=()
  [ -z "$only" ] || [ "$kind:$name" = "$only" ] || { [ "$name" = "$only" ] && [ "$kind" != fixes ]; } || return 0
  mkdir -p "$dir"
  cases_run=$((cases_run + 1))
  local made=1
  if generate "$name"; then
    if [ "$kind" = fixes ]; then
      apply_fix "$name" "$warning" "$message" && made=0
    else
      generate "$name-fixed" && made=0
    fi
  fi
  if [ $made -eq 0 ]; then
    if ! input=$(example "$dir/$name.json" "$warning"); then
      problems+=("no warning -W$warning with an example on $name.grm; the findings:" "$(cat "$dir/$name.json")")
    else
      input="$input${suffix:+ $suffix}"
      [ "$(tr -d ' \n' <"$dir/$name-fixed.json")" = "[]" ] ||
        problems+=("$name-fixed.grm has findings:" "$(cat "$dir/$name-fixed.json")")
      if ! build "$name-fixed"; then
        problems+=("fpc could not build $name-fixed.pas:" "$(cat "$dir/$name-fixed.fpc.log")")
      else
        out=$("$dir/$name-fixed" <<<"$input" 2>&1)
        [ "$out" = accepted ] || problems+=("the parser of $name-fixed.grm does not accept $input:" "$out")
      fi
      if [ "$kind" = fixes ]; then
        :
      elif [ "$kind" = unbuildable ]; then
        if build "$name"; then
          problems+=("fpc built $name.pas, which should not build")
        elif ! grep -qF -- "$message" "$dir/$name.fpc.log"; then
          problems+=("fpc refused $name.pas, but not with \"$message\":" "$(cat "$dir/$name.fpc.log")")
        fi
      elif ! build "$name"; then
        problems+=("fpc could not build $name.pas:" "$(cat "$dir/$name.fpc.log")")
      else
        out=$("$dir/$name" <<<"$input" 2>"$dir/stderr")
        status=$?
        err=$(cat "$dir/stderr")
        [ "$status" = 1 ] || problems+=("the parser of $name.grm exits with status $status on $input, expected 1")
        [ "$err" = "$message" ] || problems+=("on $input it prints:" "$err" "expected:" "$message")
      fi
    fi
  fi
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    echo "FAIL: $name (-W$warning)"
    printf '  %s\n' "${problems[@]}"
  else
    echo "ok: $name (-W$warning): $input"
  fi
}

rejects() { check rejects "$@"; }
fixes() { check fixes "$@"; }
unbuildable() { check unbuildable "$@"; }

# shellcheck source=/dev/null
source "$cases"

echo "conflicts: $((cases_run - failures)) of $cases_run cases passed"
[ $failures -eq 0 ] && [ $cases_run -gt 0 ]
