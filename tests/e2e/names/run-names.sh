#!/usr/bin/env bash
# Usage: run-names.sh KORVANEC WORDS FRAME WORKDIR
#
# Shows, with Free Pascal, that every name korvanec reports under
# -Wpascal-name breaks the generated parser, and that names just off the
# list do not. WORDS is the program that prints the compiler's list of
# names ("token WORD" or "production WORD" a line); FRAME holds the code
# sections put after each grammar (frame.grm.in).
#
# - Each name on the list, as a token or a production as the list says,
#   written in another letter case than the list's (Pascal ignores it):
#   korvanec must report -Wpascal-name, and then Free Pascal must refuse the
#   parser, or the parser it builds must fail to finish (exit status 3).
# - The same for the clashes a grammar makes with its own names: the node
#   class T<production>Node, and names that differ only in letter case.
# - One grammar full of names just off the list: korvanec reports nothing,
#   Free Pascal builds the parser, and it finishes (exit status 0).
#
# Exit status 77 (skipped) when Free Pascal is missing.
set -uo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 KORVANEC WORDS FRAME WORKDIR" >&2
  exit 2
fi
korvanec=$(realpath "$1") words=$(realpath "$2") frame=$(realpath "$3") work=$(realpath -m "$4")

if ! command -v fpc >/dev/null 2>&1; then
  echo "Free Pascal (fpc) is not installed: skipped"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
frame_text=$(cat "$frame")

# grammar FILE TOKENS PRODUCTIONS BODY: a grammar that declares EOI, A and
# the TOKENS, defines S -> BODY and each of the PRODUCTIONS as "-> A", and
# ends with the frame's code sections.
grammar() {
  local file=$1 tokens=$2 productions=$3 body=$4 name enum="" nodes="  TSNode = class(TNode);"$'\n'
  {
    echo "tokens"
    echo "  EOI 'eoi'"
    echo "  A 'a'"
    for name in $tokens; do
      echo "  $name '$name'"
      enum+=", $name"
    done
    echo "grammar"
    echo "  S -> $body ;"
    for name in $productions; do
      echo "  $name -> A ;"
      nodes+="  T${name}Node = class(TNode);"$'\n'
    done
    local code=${frame_text//@ENUM@/$enum}
    printf '%s\n' "${code//@NODES@/$nodes}"
  } >"$file"
}

# run NAME: compiles the grammar $work/NAME/g.grm, builds and runs it. Sets
# warned (korvanec reported -Wpascal-name), built (Free Pascal built it) and
# status (the program's exit status); false when korvanec failed.
run() {
  local dir=$work/$1
  warned=no built=no status=
  if ! "$korvanec" -q -o "$dir/g.pas" "$dir/g.grm" 2>"$dir/korvanec.err"; then
    problems+=("korvanec failed:" "$(cat "$dir/korvanec.err")")
    return 1
  fi
  grep -q -- '\[-Wpascal-name\]' "$dir/korvanec.err" && warned=yes
  # Compiled without assembling first, which finds most faults sooner.
  if fpc -Mdelphi -v0 -s -FE"$dir" "$dir/g.pas" >"$dir/fpc.log" 2>&1 &&
    fpc -Mdelphi -v0 -FE"$dir" "$dir/g.pas" >"$dir/fpc.log" 2>&1; then
    built=yes
    "$dir/g" >"$dir/run.log" 2>&1
    status=$?
  fi
  return 0
}

cases_run=0
failures=0

# breaks NAME TOKENS PRODUCTIONS BODY: the grammar must get the warning and
# its parser must not build or not finish.
breaks() {
  local name=$1 problems=()
  mkdir -p "$work/$name"
  cases_run=$((cases_run + 1))
  grammar "$work/$name/g.grm" "$2" "$3" "$4"
  if run "$name"; then
    [ $warned = yes ] || problems+=("no -Wpascal-name:" "$(cat "$work/$name/korvanec.err")")
    [ $built = no ] || [ "$status" = 3 ] ||
      problems+=("Free Pascal built the parser, and it finished with exit status $status")
  fi
  report "$name"
}

# builds NAME TOKENS PRODUCTIONS BODY: no finding at all, and the parser
# builds and finishes.
builds() {
  local name=$1 problems=()
  mkdir -p "$work/$name"
  cases_run=$((cases_run + 1))
  grammar "$work/$name/g.grm" "$2" "$3" "$4"
  if run "$name"; then
    [ -s "$work/$name/korvanec.err" ] && problems+=("findings:" "$(cat "$work/$name/korvanec.err")")
    if [ $built = no ]; then
      problems+=("Free Pascal refused the parser:" "$(cat "$work/$name/fpc.log")")
    elif [ "$status" != 0 ]; then
      problems+=("the parser finished with exit status $status")
    fi
  fi
  report "$name"
}

report() {
  if [ ${#problems[@]} -gt 0 ]; then
    failures=$((failures + 1))
    echo "FAIL: $1"
    printf '  %s\n' "${problems[@]}"
  else
    rm -rf "${work:?}/$1"
  fi
}

upper() { tr '[:lower:]' '[:upper:]' <<<"$1"; }
capital() { local lower; lower=$(tr '[:upper:]' '[:lower:]' <<<"$1"); echo "$(upper "${lower:0:1}")${lower:1}"; }

# Every name of the list.
list=$("$words") || { echo "$words failed"; exit 1; }
while read -r kind word; do
  case $kind in
    token)
      name=$(upper "$word")
      breaks "token-$name" "$name" "" "( A $name | $name A )* EOI" ;;
    production)
      name=$(capital "$word")
      breaks "production-$name" "" "$name" "( A $name )* EOI" ;;
  esac
done <<<"$list"

# The clashes with the grammar's own names.
breaks node-class-token "TSNODE" "" "( A TSNODE )* EOI"
breaks node-class-production "" "Expr TExprNode" "( A Expr TExprNode )* EOI"
breaks case-tokens "B b" "" "( A B b )* EOI"
breaks case-productions "" "Expr EXPR" "( A Expr EXPR )* EOI"
breaks case-token-production "Expr" "EXPR" "( A EXPR Expr )* EOI"

# Names just off the list: directives and words that Pascal reserves only
# in other modes, members that the generated code writes after a '.',
# methods of TObject and Pascal words as productions, words a letter longer
# or shorter than one of the list, and a node class of no production.
off_tokens="Token Match MatchScan Node Parser Exit Continue Private Public Published Read Write Name Index
  Default Operator Override Virtual Forward External Message Helper Generic Specialize Otherwises Nill Trues
  Results Selfs Scanner Scans TNodes TParsers Frees Creates Ands Ta TXNode TSNodes Falsehood"
off_productions="Free Destroy ClassName Equals ToString TParser False Absolute Abstract Strict Sealed Out On At
  Implements Reintroduce Breaks Begins Ends"
body="" pairs=($off_productions) i=0
for t in $off_tokens; do
  body+="${body:+ | }$t ${pairs[$i]:-} $t"
  i=$((i + 1))
done
builds off-the-list "$off_tokens" "$off_productions" "( A | $body )* EOI"

echo "pascal names: $((cases_run - failures)) of $cases_run cases passed"
[ $failures -eq 0 ] && [ $cases_run -gt 0 ]
