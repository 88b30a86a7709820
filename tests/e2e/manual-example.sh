#!/usr/bin/env bash
# Usage: manual-example.sh KORVANEC MANUAL ID CASES WORKDIR
#
# The grammar that the user's manual MANUAL shows in its element
# <pre id="ID">, taken out exactly as a reader copies it (the entities &lt;
# &gt; &quot; &amp; unescaped) into WORKDIR/NAME.grm, NAME the file name
# that its first line gives ("// json.grm: ...", as the manual tells the
# reader to save it; the scanner unit's name, json_scanner, follows from
# it), else ID: korvanec finds nothing to
# warn about in it, and run-cases.sh compiles it without -n (so with the
# grammar's own "// korvane: nodes N" line), builds it with Free Pascal and
# runs the cases of CASES on it. Exit status 77 (skipped) when Free Pascal
# is missing.
set -uo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 KORVANEC MANUAL ID CASES WORKDIR" >&2
  exit 2
fi
korvanec=$1 manual=$2 id=$3 cases=$4 work=$(realpath -m "$5")
here=$(dirname "$(realpath "$0")")

rm -rf "$work"
mkdir -p "$work"

# The text between <pre id="ID"> and the next </pre>; the element must occur
# exactly once.
if ! awk -v start="<pre id=\"$id\">" '
    !inside {
      at = index($0, start)
      if (at == 0) next
      $0 = substr($0, at + length(start))
      inside = 1
      found++
    }
    inside {
      end = index($0, "</pre>")
      if (end == 0) { print; next }
      if (end > 1) print substr($0, 1, end - 1)
      inside = 0
    }
    END { exit !(found == 1 && !inside) }' "$manual" >"$work/raw"; then
  echo "$manual: no single, closed <pre id=\"$id\"> element"
  exit 1
fi
if grep -n '<' "$work/raw"; then
  echo "$manual: the example <pre id=\"$id\"> holds markup, which a reader would not copy"
  exit 1
fi
if sed -E 's/&(lt|gt|quot|amp);//g' "$work/raw" | grep -nE '&([A-Za-z]+|#[0-9]+|#x[0-9A-Fa-f]+);'; then
  echo "$manual: the example <pre id=\"$id\"> holds entities other than &lt; &gt; &quot; &amp;"
  exit 1
fi
name=$(sed -n '1s|^// *\([A-Za-z_][A-Za-z0-9_]*\)\.grm:.*|\1|p' "$work/raw")
grammar=$work/${name:-$id}.grm
sed -e 's/&lt;/</g' -e 's/&gt;/>/g' -e 's/&quot;/"/g' -e 's/&amp;/\&/g' "$work/raw" >"$grammar"

if ! findings=$("$korvanec" --check -q -Werror "$grammar" 2>&1); then
  echo "korvanec --check -Werror fails on the example of $manual:"
  echo "$findings"
  exit 1
fi

exec bash "$here/run-cases.sh" "$korvanec" "$grammar" "$cases" "$work/run" grammar
