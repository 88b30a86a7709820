#!/usr/bin/env python3
"""Inputs and peer scanners of the scanner benchmark, from one seed.

    gen.py json  FILE MB [SEED]   a valid JSON document of about MB megabytes
    gen.py pl0   FILE MB [SEED]   a program of the Pascal-like language of pl0.grm
    gen.py rules FILE N [SEED [U]] a grammar whose scanner section has N token rules,
                                  U of them with Unicode classes
    gen.py peers DIR              json.l, json.re, pl0.l, pl0.re from the .in templates

The JSON has no exponents: numbers are integers and decimals, with and
without a minus sign, so that the manual's JSON-like checker accepts it too; about one string in six holds
non-ASCII text (Latin, Greek, Cyrillic, CJK, and characters beyond U+FFFF).

The peers' character classes are written as UTF-8 byte sequences, from the
code point ranges of Python's unicodedata (\\p{L} for the identifiers of pl0).
"""
import os
import random
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))

WORDS = ["alpha", "beta", "gamma", "delta", "name", "value", "items", "count", "id", "label",
         "price", "total", "created", "tags", "owner", "status", "kind", "path", "size", "data"]
UNICODE_WORDS = ["café", "naïve", "Grüße", "Ærøskøbing", "αβγδ", "Ελληνικά", "Привет", "мир",
                 "日本語", "中文字符", "한국어", "עברית", "العربية", "𝑥𝑦𝑧", "😀🎉", "𐍈𐌰"]


class Writer:
    """Writes chunks to a file and counts the bytes."""

    def __init__(self, path):
        self.f = open(path, "w", encoding="utf-8", newline="")
        self.parts = []
        self.size = 0

    def put(self, s):
        self.parts.append(s)
        if len(self.parts) >= 4096:
            self.flush()

    def flush(self):
        text = "".join(self.parts)
        self.size += len(text.encode("utf-8"))
        self.f.write(text)
        self.parts = []

    def close(self):
        self.flush()
        self.f.close()


# ---------------------------------------------------------------- JSON

def json_string(rnd):
    r = rnd.random()
    if r < 1 / 6:
        words = [rnd.choice(UNICODE_WORDS) for _ in range(rnd.randint(1, 4))]
    else:
        words = [rnd.choice(WORDS) for _ in range(rnd.randint(1, 3))]
    s = " ".join(words)
    if rnd.random() < 0.05:
        s += rnd.choice(['\\n', '\\"', '\\\\', '\\/', '\\t', '\\u00e9'])
    return '"' + s + '"'


def json_number(rnd):
    r = rnd.random()
    if r < 0.5:
        return str(rnd.randint(0, 100000))
    if r < 0.7:
        return str(-rnd.randint(1, 1000000))
    return "%s%d.%d" % ("-" if rnd.random() < 0.3 else "", rnd.randint(0, 9999), rnd.randint(0, 999999))


def json_value(rnd, depth, out, indent):
    r = rnd.random()
    if depth < 5 and r < 0.18:
        n = rnd.randint(1, 8)
        out.put("{\n")
        for i in range(n):
            out.put(indent + "  " + json_string(rnd) + ": ")
            json_value(rnd, depth + 1, out, indent + "  ")
            out.put(",\n" if i < n - 1 else "\n")
        out.put(indent + "}")
    elif depth < 5 and r < 0.3:
        n = rnd.randint(0, 10)
        out.put("[")
        for i in range(n):
            json_value(rnd, depth + 1, out, indent)
            if i < n - 1:
                out.put(", ")
        out.put("]")
    elif r < 0.6:
        out.put(json_string(rnd))
    elif r < 0.9:
        out.put(json_number(rnd))
    else:
        out.put(rnd.choice(["true", "false", "null"]))


def gen_json(path, mb, seed):
    rnd = random.Random(seed)
    out = Writer(path)
    out.put("[\n")
    target = mb * 1_000_000
    first = True
    while out.size + 64 * 1024 < target:
        for _ in range(200):
            if not first:
                out.put(",\n")
            first = False
            out.put("  ")
            # Each element of the top array is an object: a record of a few fields.
            out.put("{\n")
            n = rnd.randint(3, 9)
            for i in range(n):
                out.put("    " + json_string(rnd) + ": ")
                json_value(rnd, 1, out, "    ")
                out.put(",\n" if i < n - 1 else "\n")
            out.put("  }")
        out.flush()
    out.put("\n]\n")
    out.close()


# ---------------------------------------------------------------- Pascal-like

KEYWORDS = ["const", "var", "procedure", "begin", "end", "if", "then", "else", "while", "do",
            "call", "odd", "write", "read"]
IDENTS = ["x", "y", "z", "count", "total", "index", "sum_of_all", "n", "m", "tmp", "Result",
          "value2", "max_len", "i", "j", "k", "Buffer", "line_no"]
UNICODE_IDENTS = ["größe", "café", "ñandú", "αριθμός", "λ", "счётчик", "変数", "값", "𝑥", "Ωmega_1"]


def kw(rnd, word):
    """A keyword in one of the letter cases people write."""
    r = rnd.random()
    if r < 0.6:
        return word
    if r < 0.85:
        return word.upper()
    return word.capitalize()


def ident(rnd):
    if rnd.random() < 0.1:
        return rnd.choice(UNICODE_IDENTS)
    return rnd.choice(IDENTS)


def pl0_expr(rnd, depth=0):
    parts = []
    n = rnd.randint(1, 4)
    for i in range(n):
        if i:
            parts.append(rnd.choice(["+", "-", "*", "/"]))
        r = rnd.random()
        if depth < 2 and r < 0.15:
            parts.append("(" + pl0_expr(rnd, depth + 1) + ")")
        elif r < 0.6:
            parts.append(ident(rnd))
        else:
            parts.append(str(rnd.randint(0, 99999)))
    return " ".join(parts)


def pl0_cond(rnd):
    if rnd.random() < 0.1:
        return kw(rnd, "odd") + " " + pl0_expr(rnd)
    return pl0_expr(rnd) + " " + rnd.choice(["=", "#", "<", "<=", ">", ">=", "<>"]) + " " + pl0_expr(rnd)


def pl0_comment(rnd):
    r = rnd.random()
    if r < 0.4:
        return "// " + rnd.choice(["check the bounds", "größer als null", "loop: ά ω", "TODO"])
    if r < 0.8:
        return "(* " + rnd.choice(["a comment", "the main loop", "(* nested *) still a comment",
                                   "ünïcödé * in a comment )", "ends here"]) + " *)"
    return "(* outer (* inner (* innermost *) *)\n   and a second line *)"


def pl0_statement(rnd, out, indent, depth):
    r = rnd.random()
    if rnd.random() < 0.08:
        out.put(indent + pl0_comment(rnd) + "\n")
    if depth < 4 and r < 0.12:
        out.put(indent + kw(rnd, "begin") + "\n")
        n = rnd.randint(1, 5)
        for i in range(n):
            pl0_statement(rnd, out, indent + "  ", depth + 1)
            out.put(";\n" if i < n - 1 else "\n")
        out.put(indent + kw(rnd, "end"))
    elif depth < 4 and r < 0.22:
        out.put(indent + kw(rnd, "if") + " " + pl0_cond(rnd) + " " + kw(rnd, "then") + "\n")
        pl0_statement(rnd, out, indent + "  ", depth + 1)
    elif depth < 4 and r < 0.3:
        out.put(indent + kw(rnd, "while") + " " + pl0_cond(rnd) + " " + kw(rnd, "do") + "\n")
        pl0_statement(rnd, out, indent + "  ", depth + 1)
    elif r < 0.36:
        out.put(indent + kw(rnd, "call") + " " + ident(rnd))
    elif r < 0.44:
        s = rnd.choice(["hello, world", "größe = ", "it''s done", "αβγ", "value: "])
        out.put(indent + kw(rnd, "write") + " '" + s + "'")
    else:
        out.put(indent + ident(rnd) + " := " + pl0_expr(rnd))


def pl0_block(rnd, out, indent, depth):
    if rnd.random() < 0.5:
        out.put(indent + kw(rnd, "const") + " " +
                ", ".join("%s = %d" % (ident(rnd), rnd.randint(0, 999)) for _ in range(rnd.randint(1, 3))) + ";\n")
    if rnd.random() < 0.7:
        out.put(indent + kw(rnd, "var") + " " + ", ".join(ident(rnd) for _ in range(rnd.randint(1, 5))) + ";\n")
    if depth < 2:
        for _ in range(rnd.randint(0, 3)):
            out.put(indent + kw(rnd, "procedure") + " " + ident(rnd) + ";\n")
            pl0_block(rnd, out, indent + "  ", depth + 1)
            out.put(";\n")
    pl0_statement(rnd, out, indent, 0)
    out.put("\n")


def gen_pl0(path, mb, seed):
    rnd = random.Random(seed)
    out = Writer(path)
    out.put("(* A program of the benchmark's Pascal-like language. *)\n")
    out.put("var n;\n")
    target = mb * 1_000_000
    while out.size + 64 * 1024 < target:
        for _ in range(100):
            out.put(kw(rnd, "procedure") + " " + ident(rnd) + ";\n")
            pl0_block(rnd, out, "  ", 1)
            out.put(";\n\n")
        out.flush()
    out.put(kw(rnd, "begin") + "\n  n := 1\n" + kw(rnd, "end") + ".\n")
    out.close()


# ---------------------------------------------------------------- a large scanner section

def letters(i):
    """0, 1, ..., 25, 26, ... as a, b, ..., z, ba, ... (names hold letters only)."""
    s = ""
    while True:
        s = "abcdefghijklmnopqrstuvwxyz"[i % 26] + s
        i //= 26
        if i == 0:
            return s


def gen_rules(path, n, seed, unicode=None):
    """N token rules: two in five keywords, UNICODE rules with \\p{...}
    classes (default one in ten), the others rules with ASCII classes, each
    beginning with a prefix of its own so that every token is produced; and
    IDENT and NUMBER with \\p{L} and \\p{Nd}."""
    rnd = random.Random(seed)
    nkw = n * 2 // 5
    if unicode is None:
        unicode = n // 10
    names = ["Tok" + letters(i) for i in range(n)]
    lines = ["// A scanner section of %d token rules (bench/scanner/gen.py rules)." % n, "", "tokens"]
    for i, name in enumerate(names):
        if i < nkw:
            lines.append("  %s '%s'" % (name, "kw%dx" % i))
        else:
            lines.append("  %s 'token %d'" % (name, i))
    lines += ["  IDENT 'identifier'", "  NUMBER 'number'", "  EOI 'end of input'", "", "scanner",
              "  ignorecase ;",
              "  IDENT  = letter ( letter | \\p{Nd} | '_' )* ;",
              "  NUMBER = \\p{Nd}+ ( '.' \\p{Nd}+ )? ;"]
    unicode_forms = [
        "'%s' \\p{L}+ ;",
        "'%s' \\p{Nd}{1,4} ;",
        "'%s' [\\p{L}\\p{Nd}_]* '!' ;",
        "'%s' ( \\p{Lu} | \\p{Ll} \\p{Mn}? )+ ;",
        "'%s' [^\\p{L}\\p{Z}\\n]+ '$' ;",
        "'%s' [\\u{391}-\\u{3C9}]? \\p{Lo}* ;",
    ]
    ascii_forms = [
        "'%s' [a-z]+ ;",
        "'%s' [0-9]{1,4} ;",
        "'%s' [A-Za-z0-9_]* '!' ;",
        "'%s' ( hexdigit{2} )+ ;",
        "'%s' '\"' ( [^\"\\\\\\n] | '\\\\' any )* '\"' ;",
        "'%s' [+\\-]? [0-9]+ ( '.' [0-9]* )? ;",
    ]
    for k, i in enumerate(range(nkw, n)):
        if k < unicode:
            form = unicode_forms[k % len(unicode_forms)]
        else:
            form = ascii_forms[k % len(ascii_forms)]
        lines.append("  %s = %s" % (names[i], form % ("%c%d" % (rnd.choice("@#$%&~^`"), i))))
    lines += ["  letter = [_\\p{L}] ;", "  hexdigit = [0-9A-Fa-f] ;", "  skip = \\p{Z}+ ;",
              "  skip = [\\t\\r\\n]+ ;", "  skip nested '(*' '*)' ;", "  EOI = end ;", "", "grammar",
              "  Start -> ( " + " | ".join(names + ["IDENT", "NUMBER"]) + " )* EOI ;", ""]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


# ---------------------------------------------------------------- the peers' classes

def category_ranges(prefix):
    """Code point ranges of the general categories beginning with prefix."""
    ranges = []
    start = None
    for cp in range(0x110000 + 1):
        inside = cp < 0x110000 and not (0xD800 <= cp <= 0xDFFF) and \
            unicodedata.category(chr(cp)).startswith(prefix)
        if inside and start is None:
            start = cp
        elif not inside and start is not None:
            ranges.append((start, cp - 1))
            start = None
    return ranges


def utf8(cp):
    return list(chr(cp).encode("utf-8"))


def split_range(lo, hi):
    """Byte-range sequences of the UTF-8 encodings of lo..hi (no surrogates)."""
    for a, b in ((0, 0x7F), (0x80, 0x7FF), (0x800, 0xFFFF), (0x10000, 0x10FFFF)):
        l, h = max(lo, a), min(hi, b)
        if l <= h:
            yield from _split(l, h)


def _split(lo, hi):
    n = len(utf8(lo))
    for i in range(1, n):
        m = (1 << (6 * i)) - 1
        if lo & ~m != hi & ~m:
            if lo & m:
                yield from _split(lo, lo | m)
                yield from _split((lo | m) + 1, hi)
                return
            if hi & m != m:
                yield from _split(lo, (hi & ~m) - 1)
                yield from _split(hi & ~m, hi)
                return
    yield list(zip(utf8(lo), utf8(hi)))


def byte_class(lo, hi):
    if lo == hi:
        return "[\\x%02X]" % lo
    return "[\\x%02X-\\x%02X]" % (lo, hi)


def byte_regex(ranges):
    """A regular expression over bytes (flex and re2c syntax) for the code point ranges."""
    # Sequences that differ in their last byte only share one alternative.
    groups = {}
    for lo, hi in ranges:
        for seq in split_range(lo, hi):
            groups.setdefault(tuple(seq[:-1]), []).append(seq[-1])
    alts = []
    for prefix, lasts in groups.items():
        last = "[" + "".join("\\x%02X-\\x%02X" % r for r in lasts) + "]"
        alts.append("".join(byte_class(*p) for p in prefix) + last)
    return "(" + "|".join(alts) + ")"


def without(ranges, cps):
    out = []
    for lo, hi in ranges:
        for cp in sorted(cps):
            if lo <= cp <= hi:
                if lo < cp:
                    out.append((lo, cp - 1))
                lo = cp + 1
        if lo <= hi:
            out.append((lo, hi))
    return out


def gen_peers(outdir):
    letter = byte_regex(category_ranges("L") + [(ord("_"), ord("_"))])
    # JSON: any character but '"', '\' and the control characters below U+0020.
    strchar = byte_regex(without([(0x20, 0xD7FF), (0xE000, 0x10FFFF)], {ord('"'), ord("\\")}))
    # pl0: any character but the quote and the line ends.
    plchar = byte_regex(without([(0, 0xD7FF), (0xE000, 0x10FFFF)], {ord("'"), 10, 13}))
    for name in ("json.l", "json.re", "pl0.l", "pl0.re"):
        with open(os.path.join(HERE, name + ".in"), encoding="utf-8") as f:
            text = f.read()
        text = text.replace("@LETTER@", letter).replace("@STRCHAR@", strchar).replace("@PLCHAR@", plchar)
        with open(os.path.join(outdir, name), "w", encoding="utf-8") as f:
            f.write(text)


def main():
    what = sys.argv[1]
    if what == "peers":
        gen_peers(sys.argv[2])
        return
    path, amount = sys.argv[2], int(sys.argv[3])
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    if what == "rules":
        gen_rules(path, amount, seed, int(sys.argv[5]) if len(sys.argv) > 5 else None)
        return
    {"json": gen_json, "pl0": gen_pl0}[what](path, amount, seed)


if __name__ == "__main__":
    main()
