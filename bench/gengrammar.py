#!/usr/bin/env python3
"""Writes one synthetic LL(1) grammar of N productions three ways.

    gengrammar.py N OUTDIR [SEED]

writes OUTDIR/g.grm (Korvane), OUTDIR/g.atg (Coco/R, C++ port) and OUTDIR/g.y
(bison, with every group expanded into a helper rule). The three describe the
same language, generated from the same seed.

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
    def __init__(self, n, seed):
        self.n = n
        self.rnd = random.Random(seed)
        self.code_no = 0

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
        count = r.randint(2, 6) if mod == "" else r.randint(1, 2)
        firsts = r.sample(range(STARTERS), count)
        alts = [self.seq(depth + 1, f, calls) for f in firsts]
        return ("group", mod, alts)

    def seq(self, depth, first, calls):
        """A sequence beginning with the starter first; calls is a list of
        production numbers still to be placed, consumed here."""
        r = self.rnd
        out = [(("tok", first), self.code())]
        for _ in range(r.randint(0, 2 if depth == 0 else 1)):
            k = r.random()
            if calls and k < 0.4:
                out.append((("call", calls.pop()), self.code()))
            elif depth < 2 and k < 0.5:
                out.append((self.group(depth, calls, ""), self.code()))
            elif depth < 2 and k < 0.6:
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


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit("usage: gengrammar.py N OUTDIR [SEED]")
    n = int(sys.argv[1])
    out = sys.argv[2]
    seed = int(sys.argv[3]) if len(sys.argv) == 4 else 1
    gen = Gen(n, seed)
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
