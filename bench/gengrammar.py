#!/usr/bin/env python3
"""Writes one synthetic LL(1) grammar of N productions three ways.

    gengrammar.py N OUTDIR [SEED] [--shape SHAPE]
    gengrammar.py --one-line N OUTDIR

writes OUTDIR/g.grm (Korvane), OUTDIR/g.atg (Coco/R, C++ port) and OUTDIR/g.y
(bison, with every group expanded into a helper rule). The three describe the
same language, generated from the same seed.

SHAPE (see SHAPES) is one of
  base  the mix described below;
  wide  choice groups of 8 to 16 alternatives, ?, * and + groups of 4 to 8;
  deep  groups nested up to six levels: in each group one alternative nests on;
  long  sequences of 9 to 17 elements at the top, 3 to 5 inside groups.

With --one-line it writes instead OUTDIR/g.grm and OUTDIR/g.atg of one
production whose one line holds a group of N alternatives that all start with
the same token (a conflict on every alternative but the first: the grammar of
a report with as many findings as the line has alternatives).

Shape of the grammar, chosen so that none of the three tools finds a conflict:
  * tokens come in two pools: starters, which begin every production body and
    every alternative of a group, and closers, which follow every group with a
    modifier (?, * or +) and never begin anything;
  * the alternatives of a group begin with distinct starters;
  * production i calls productions 2i+1 and 2i+2 (and now and then one more
    of a higher number), never at a first position, so every production is
    reachable from the goal, derives a finite text and is entered by nothing
    else when its FIRST set is computed;
  * sequences of one to four elements, choice groups of 2 to 6 alternatives,
    ?, * and + groups, nesting up to two levels, code blocks after about one
    element in five.
"""
import os
import random
import sys

STARTERS = 40
CLOSERS = 6

# Per shape: alternatives of a choice group and of a ?, * or + group, the
# deepest nesting, the extra elements after the first of a sequence at the
# top and inside a group, and the chances of a group and of a ?, * or + group
# at each extra element that is not a call (a call comes with a chance of 0.4
# while one is left to place); in a chained shape only one alternative of a
# group nests further. The base shape draws as the first benchmark did.
SHAPES = {
    "base": dict(choice=(2, 6), modal=(1, 2), depth=2, top=(0, 2), inner=(0, 1), base=True),
    "wide": dict(choice=(8, 16), modal=(4, 8), depth=2, top=(0, 2), inner=(0, 1), group=0.12, mod=0.08),
    "deep": dict(choice=(2, 3), modal=(1, 2), depth=6, top=(1, 2), inner=(1, 1), group=0.4, mod=0.3, chain=True),
    "long": dict(choice=(2, 4), modal=(1, 2), depth=2, top=(8, 16), inner=(2, 4), group=0.04, mod=0.04),
}


def letters(n):
    """0 -> a, 25 -> z, 26 -> ba, ...: names made of letters only."""
    s = ""
    while True:
        s = chr(ord("a") + n % 26) + s
        n //= 26
        if n == 0:
            return s


def prod_name(i):
    return "Goal" if i == 0 else "P" + letters(i)


# Syntax tree of one production body:
#   ("tok", t) | ("call", j) | ("group", mod, [seq, ...]) with mod in "", "?", "*", "+"
#   a sequence is a list of (element, code-or-None)


class Gen:
    def __init__(self, n, seed, shape="base"):
        self.n = n
        self.rnd = random.Random(seed)
        self.code_no = 0
        self.shape = SHAPES[shape]

    def code(self):
        r = self.rnd
        if r.random() < 0.2:
            self.code_no += 1
            return self.code_no
        return None

    def starter(self):
        return self.rnd.randrange(STARTERS)

    def closer(self):
        return STARTERS + self.rnd.randrange(CLOSERS)

    def any_token(self):
        return self.rnd.randrange(STARTERS + CLOSERS)

    def group(self, depth, calls, mod):
        r = self.rnd
        count = r.randint(*self.shape["choice"]) if mod == "" else r.randint(*self.shape["modal"])
        firsts = r.sample(range(STARTERS), count)
        # In a chained shape one alternative goes on nesting, the others stay flat.
        nester = r.randrange(count) if self.shape.get("chain") else None
        alts = [self.seq(depth + 1, f, calls, nester is None or k == nester) for k, f in enumerate(firsts)]
        return ("group", mod, alts)

    def seq(self, depth, first, calls, nest=True):
        """A sequence beginning with the starter first; calls is a list of
        production numbers still to be placed, consumed here."""
        r = self.rnd
        sh = self.shape
        out = [(("tok", first), self.code())]
        for _ in range(r.randint(*(sh["top"] if depth == 0 else sh["inner"]))):
            k = r.random()
            if calls and k < 0.4:
                out.append((("call", calls.pop()), self.code()))
                continue
            if sh.get("base"):
                # The first shape's draw, kept so that its grammars stay the same.
                kind = "group" if k < 0.5 else "mod" if k < 0.6 else "tok"
            else:
                g = r.random()
                kind = "group" if g < sh["group"] else "mod" if g < sh["group"] + sh["mod"] else "tok"
            if kind == "group" and depth < sh["depth"] and nest:
                out.append((self.group(depth, calls, ""), self.code()))
            elif kind == "mod" and depth < sh["depth"] and nest:
                out.append((self.group(depth, calls, r.choice("?*+")), self.code()))
                out.append((("tok", self.closer()), self.code()))
            else:
                out.append((("tok", self.any_token()), self.code()))
        return out

    def production(self, i):
        r = self.rnd
        calls = [j for j in (2 * i + 1, 2 * i + 2) if j < self.n]
        if i + 3 < self.n and r.random() < 0.2:
            calls.append(r.randrange(i + 3, self.n))
        r.shuffle(calls)
        kind = r.random()
        if kind < 0.6:
            body = self.seq(0, self.starter(), calls)
        elif kind < 0.8:
            body = [(self.group(0, calls, ""), self.code())]
        else:
            body = [(self.group(0, calls, r.choice("?*+")), self.code()), (("tok", self.closer()), self.code())]
        # Calls not placed inside go at the end of the body, at the top level.
        for j in calls:
            body.append((("call", j), self.code()))
        return body


def tok_name(t):
    return "T" + letters(t)


def tok_text(t):
    return ("s" if t < STARTERS else "c") + letters(t)


def write_grm(f, n, bodies):
    w = f.write
    w("// Synthetic grammar, %d productions\r\n" % n)
    w("tokens\r\n")
    for t in range(STARTERS + CLOSERS):
        w("  %s '%s'\r\n" % (tok_name(t), tok_text(t)))
    w("grammar\r\n")

    def seq(s):
        parts = []
        for el, code in s:
            parts.append(elem(el))
            if code is not None:
                parts.append("{* Inc(Count, %d); *}" % code)
        return " ".join(parts)

    def elem(el):
        if el[0] == "tok":
            return tok_name(el[1])
        if el[0] == "call":
            return prod_name(el[1])
        return "( " + " | ".join(seq(a) for a in el[2]) + " )" + el[1]

    for i, body in enumerate(bodies):
        w("  %s -> %s ;\r\n" % (prod_name(i), seq(body)))
    w("top {*\r\nunit Parser;\r\n*}\r\nmiddle {*\r\nimplementation\r\n*}\r\nbottom {*\r\nend.\r\n*}\r\n")


def write_atg(f, n, bodies):
    w = f.write
    w("// Synthetic grammar, %d productions\n" % n)
    w("COMPILER Goal\n\nint count;\n\nCHARACTERS\n  letter = 'a'..'z'.\n\nTOKENS\n")
    for t in range(STARTERS + CLOSERS):
        w('  %s = "%s".\n' % (tok_name(t), tok_text(t)))
    w("\nIGNORE '\\r' + '\\n' + '\\t'\n\nPRODUCTIONS\n")

    def seq(s):
        parts = []
        for el, code in s:
            parts.append(elem(el))
            if code is not None:
                parts.append("(. count += %d; .)" % code)
        return " ".join(parts)

    def elem(el):
        if el[0] == "tok":
            return tok_name(el[1])
        if el[0] == "call":
            return prod_name(el[1])
        alts = "( " + " | ".join(seq(a) for a in el[2]) + " )"
        inner = " | ".join(seq(a) for a in el[2])
        mod = el[1]
        if mod == "":
            return alts
        if mod == "?":
            return "[ " + inner + " ]"
        if mod == "*":
            return "{ " + inner + " }"
        return alts + " { " + inner + " }"

    for i, body in enumerate(bodies):
        w("  %s = %s .\n" % (prod_name(i), seq(body)))
    w("\nEND Goal.\n")


def write_y(f, n, bodies):
    w = f.write
    helpers = []

    def seq(s):
        parts = []
        for el, code in s:
            parts.append(elem(el))
            if code is not None:
                parts.append("{ count += %d; }" % code)
        return " ".join(parts)

    def elem(el):
        if el[0] == "tok":
            return tok_name(el[1]).upper()
        if el[0] == "call":
            return prod_name(el[1])
        idx = len(helpers)
        name = "g" + letters(idx)
        helpers.append(None)
        alts = [seq(a) for a in el[2]]
        mod = el[1]
        if mod == "":
            rhs = alts
        elif mod == "?":
            rhs = ["%empty"] + alts
        elif mod == "*":
            rhs = ["%empty"] + [name + " " + a for a in alts]
        else:
            rhs = alts + [name + " " + a for a in alts]
        helpers[idx] = "%s\n  : %s\n  ;\n" % (name, "\n  | ".join(rhs))
        return name

    w("/* Synthetic grammar, %d productions */\n%%{\nstatic int count;\n%%}\n" % n)
    for t in range(STARTERS + CLOSERS):
        w('%%token %s "%s"\n' % (tok_name(t).upper(), tok_text(t)))
    w("%start Goal\n%%\n")
    for i, body in enumerate(bodies):
        mark = len(helpers)
        w("%s\n  : %s\n  ;\n" % (prod_name(i), seq(body)))
        for h in helpers[mark:]:
            w(h)
    w("%%\n")


def write_one_line(n, out):
    """One production, a group of n alternatives on one line, each a token
    all of them start with and then one of the others in turn."""
    tokens = STARTERS + CLOSERS
    alts = ["%s %s" % (tok_name(0), tok_name(1 + i % (tokens - 1))) for i in range(n)]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "g.grm"), "w", newline="") as f:
        f.write("// Synthetic grammar, one line of %d alternatives\r\ntokens\r\n" % n)
        for t in range(tokens):
            f.write("  %s '%s'\r\n" % (tok_name(t), tok_text(t)))
        f.write("grammar\r\n  Goal -> ( %s ) ;\r\n" % " | ".join(alts))
        f.write("top {*\r\nunit Parser;\r\n*}\r\nmiddle {*\r\nimplementation\r\n*}\r\nbottom {*\r\nend.\r\n*}\r\n")
    with open(os.path.join(out, "g.atg"), "w") as f:
        f.write("// Synthetic grammar, one line of %d alternatives\nCOMPILER Goal\n\nCHARACTERS\n"
                "  letter = 'a'..'z'.\n\nTOKENS\n" % n)
        for t in range(tokens):
            f.write('  %s = "%s".\n' % (tok_name(t), tok_text(t)))
        f.write("\nIGNORE '\\r' + '\\n' + '\\t'\n\nPRODUCTIONS\n  Goal = ( %s ) .\n\nEND Goal.\n" % " | ".join(alts))


def main():
    args = sys.argv[1:]
    if args[:1] == ["--one-line"]:
        if len(args) != 3:
            sys.exit("usage: gengrammar.py --one-line N OUTDIR")
        write_one_line(int(args[1]), args[2])
        return
    shape = "base"
    if "--shape" in args:
        i = args.index("--shape")
        shape = args[i + 1] if i + 1 < len(args) else ""
        del args[i:i + 2]
    if len(args) not in (2, 3) or shape not in SHAPES:
        sys.exit("usage: gengrammar.py N OUTDIR [SEED] [--shape %s]" % "|".join(SHAPES))
    n = int(args[0])
    out = args[1]
    seed = int(args[2]) if len(args) == 3 else 1
    gen = Gen(n, seed, shape)
    bodies = [gen.production(i) for i in range(n)]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "g.grm"), "w", newline="") as f:
        write_grm(f, n, bodies)
    with open(os.path.join(out, "g.atg"), "w") as f:
        write_atg(f, n, bodies)
    with open(os.path.join(out, "g.y"), "w") as f:
        write_y(f, n, bodies)


if __name__ == "__main__":
    main()
