#!/usr/bin/env python3
"""Ideas for the generated scanner, measured on hand-edited copies of it.

    bench/scanner/variants.py [LANG ...] [--runs R] [--work DIR]

After bench/scanner/run (part 1) has built LANG's programs in
build-bench/scanner/LANG/ (json and pl0), writes copies of the generated unit
LANG_scanner.pas into build-bench/scanner/variants/LANG/NAME/, each with one
or more of these edits, builds the counting program on each with
fpc -Mdelphi -O3 and times them against flex -Cf and re2c on the same input,
the programs taking turns (median of R runs, 5 by default):

  nocopy     Create keeps the caller's string (an AnsiString ends in #0,
             which is the sentinel) instead of copying it;
  nodead     no "Dead := N;" in every state (the state is only needed for
             the message of an error, which could find it again);
  selfloops  a state whose case sends single bytes back to itself first runs
             over them in a tight loop over a 256-entry table.

The edits are measurements, not a scanner to use (nodead spoils the message
of an unclosed token).
"""
import argparse
import glob
import os
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def nocopy(t):
    t = t.replace("FSource: AnsiString;", "FSource: RawByteString;")
    t = re.sub(r"  SetLength\(FSource, Length\(Source\) \+ 1\);\n  if Length\(Source\) > 0 then\n    Move\(Source\[1\], FSource\[1\], Length\(Source\)\);\n  FSource\[Length\(Source\) \+ 1\] := #0;\n",
               "  FSource := Source;  // an AnsiString ends in #0: the sentinel for free\n", t)
    assert "FSource := Source;" in t
    return t

def nodead(t):
    # The state number only matters for the message of an error: leave it out.
    return re.sub(r"\n  Dead := \d+;\n", "\n", t)

def selfloops(t):
    # A state whose case sends single bytes back to itself runs over them in a
    # tight loop first, with a 256-entry table.
    tables = []
    def fix(m):
        name, body = m.group(1), m.group(2)
        lm = re.search(r"case P\^ of\n    ([^\n]*):\n      begin\n        Inc\(P\);\n        goto %s;\n" % name, body)
        if not lm:
            return m.group(0)
        ranges = lm.group(1)
        bytes_ = set()
        for part in ranges.split(", "):
            a = part.split("..")
            lo = int(a[0][2:], 16); hi = int(a[-1][2:], 16)
            bytes_.update(range(lo, hi + 1))
        if 0 in bytes_:
            return m.group(0)
        tname = "Loop" + name
        tables.append("  %s: array[AnsiChar] of Boolean = (%s);" % (tname, ", ".join("True" if b in bytes_ else "False" for b in range(256))))
        return "%s:\n  while %s[P^] do\n    Inc(P);\n%s" % (name, tname, body)
    t = re.sub(r"\n(S\d+):\n(.*?)(?=\n(?:S\d+|Done):\n)", lambda m: "\n" + fix(m), t, flags=re.S)
    t = t.replace("implementation\n\nconst\n", "implementation\n\nconst\n" + "\n".join(tables) + "\n", 1)
    return t, len(tables)


def variants(text):
    selfloop, _ = selfloops(nocopy(text))
    return {"A-as-generated": text, "B-nocopy": nocopy(text), "C-nocopy-nodead": nodead(nocopy(text)),
            "D-nocopy-selfloops": selfloop, "E-nocopy-nodead-selfloops": nodead(selfloop)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("langs", nargs="*", default=["json", "pl0"])
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--work", default=os.path.join(ROOT, "build-bench", "scanner"))
    args = ap.parse_args()
    for lang in args.langs:
        built = os.path.join(args.work, lang)
        data = sorted(glob.glob(os.path.join(args.work, "data-*mb.%s" % lang)))[-1]
        with open(os.path.join(built, lang + "_scanner.pas"), encoding="utf-8") as f:
            text = f.read()
        progs = []
        for name, unit in variants(text).items():
            d = os.path.join(args.work, "variants", lang, name)
            os.makedirs(d, exist_ok=True)
            with open(os.path.join(d, lang + "_scanner.pas"), "w", encoding="utf-8") as f:
                f.write(unit)
            with open(os.path.join(built, "count%s.pas" % lang)) as f, open(os.path.join(d, "count%s.pas" % lang), "w") as g:
                g.write(f.read())
            subprocess.run(["fpc", "-Mdelphi", "-O3", "count%s.pas" % lang], cwd=d, check=True, stdout=subprocess.DEVNULL)
            progs.append((name, os.path.join(d, "count" + lang)))
        progs += [("flex -Cf", os.path.join(built, lang + "_flex")), ("re2c", os.path.join(built, lang + "_re2c"))]
        res = {n: [] for n, _ in progs}
        counts = set()
        for r in range(args.runs):
            for n, p in progs:
                out = subprocess.run([p, data], stdout=subprocess.PIPE, check=True).stdout.decode()
                m = re.match(r"tokens (\d+) kinds (\d+) read ([\d.]+) scan ([\d.]+)", out)
                res[n].append(float(m.group(4)))
                counts.add(m.group(1, 2))
        if len(counts) != 1:
            sys.exit("variants.py: the programs disagree: %r" % counts)
        size = os.path.getsize(data)
        flex, re2c = statistics.median(res["flex -Cf"]), statistics.median(res["re2c"])
        print("| %s (%.1f MB) | scan (s) | MB/s | × flex -Cf | × re2c |" % (lang, size / 1e6))
        print("|---|---:|---:|---:|---:|")
        for n, v in res.items():
            t = statistics.median(v)
            print("| %s | %.3f | %.0f | %.2f | %.2f |" % (n, t, size / t / 1e6, flex / t, re2c / t))
        print()


if __name__ == "__main__":
    main()
