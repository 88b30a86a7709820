#!/usr/bin/env python3
"""Differential test of the grammar interpreter against the generated parser.

    differential.py KORVANEC [--grammars N] [--inputs M] [--seed S] [--jobs J]
                    [--work DIR] [--keep] [--no-examples] [--grammar FILE]...

For each grammar, korvanec compiles it into a Free Pascal parser, framed by
the code sections of harness.grm.in, and Free Pascal builds it. The program
and `korvanec --try GRAMMAR --tree=json` then run on the same inputs, and
they must agree on every one:
  * whether the input is accepted;
  * for an accepted input, the tree of nodes: the program prints the node
    variables that each generated function handed to its node's constructor;
    the interpreter's tree is projected onto them (for each production node
    and each node variable, the last child production node assigned to it);
  * for a rejected input, the kind of failure (scan.MatchScan failing is a
    mismatch, scan.Match a choice without an alternative, then input left
    after the first production, and a parser that would never stop: the
    program stops one that reads the current token 20000 times without
    moving on), the number of the failing word (from 1; the end of the input
    is one past the last word) and the tokens that the failing call names.
The interpreter's result must also agree with the input: the tokens of its
tree are the words before the failing one, in order, with their text and
column; the failure names the word found there; handWritten lists the $
productions of the tree in the order they were entered.

The grammars: N random grammars (choices, ?, * and +, nesting, calls at first
positions, nullable parts, shared first tokens: conflicts that korvanec warns
about but that compile), then, unless --no-examples, the grammars of the
repository (example/calc.grm, tests/e2e, tests/e2e/conflicts,
tests/golden/corpus and endless.grm here), or only the grammars given with
--grammar. A grammar that korvanec does not compile, that needs more than 8
node variables, or that Free Pascal refuses (two alternatives with the same
case label, which the random grammars mostly avoid) is skipped and counted.

The inputs, M per grammar: sentences derived from the grammar (random
derivations, completed by the shortest derivations past a depth and length
bound), mutations of them (a word dropped, added, replaced, two swapped, the
input cut short), and a few random ones. The program reads token numbers,
the interpreter words: each token's name or its literal in quotes.

Exit status: 0 when every input of every grammar agreed, 1 on any
disagreement (each is printed with its grammar, input and both outputs, and
kept in the work folder), 2 on a wrong command line, 77 when Free Pascal
(fpc) is not installed.

The test suite runs a bounded version (ctest -L differential); a longer run:

    tests/differential/differential.py build/bin/korvanec \\
        --grammars 300 --inputs 200 --seed 7 --jobs 2
"""
import argparse
import concurrent.futures
import json
import random
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
INF = float("inf")
MAX_NODES = 8  # the largest -n that korvanec accepts
MAX_INPUT = 400  # longer derivations are dropped

sys.setrecursionlimit(20000)


# ---------------------------------------------------------------------------
# Grammars: the syntax tree of a grammar file, its reader and its writers.
#
# A sequence is a list of elements; an element is a Sym or a Group.


class Sym:
    def __init__(self, kind, text):
        self.kind = kind  # "name" or "lit"
        self.text = text


class Group:
    def __init__(self, mod, alts):
        self.mod = mod  # "", "?", "*" or "+"
        self.alts = alts  # list of sequences


class Prod:
    def __init__(self, name, dollar, body):
        self.name = name
        self.dollar = dollar
        self.body = body


class Grammar:
    def __init__(self, tokens, prods, text):
        self.tokens = tokens  # [(name, literal)], in the order of declaration
        self.prods = prods
        self.text = text  # the grammar file as korvanec reads it
        self.token_by_name = {}
        self.token_by_literal = {}
        for i, (name, literal) in enumerate(tokens):
            self.token_by_name.setdefault(name, i)
            self.token_by_literal.setdefault(literal, i)
        self.prod_by_name = {}
        for i, p in enumerate(prods):
            self.prod_by_name.setdefault(p.name, i)
        # The names of the Pascal program's copy: every token name gets the
        # prefix Tk and every production Pr, so that no name of a grammar is
        # a word of Pascal or of the harness; a name declared again (Pascal
        # ignores case) gets a suffix too. The grammar means the first
        # declaration by the name, and so does the copy.
        self.pascal_tokens = pascal_names("Tk", [name for name, _ in tokens])
        self.pascal_prods = pascal_names("Pr", [p.name for p in prods])

    def resolve(self, sym):
        """("tok", id), ("call", production index) or None, as korvanec
        resolves a symbol: a token name before a production."""
        if sym.kind == "lit":
            i = self.token_by_literal.get(sym.text)
            return None if i is None else ("tok", i)
        if sym.text in self.token_by_name:
            return ("tok", self.token_by_name[sym.text])
        if sym.text in self.prod_by_name:
            return ("call", self.prod_by_name[sym.text])
        return None


class GrammarSyntaxError(Exception):
    pass


def lex_grammar(text):
    """The words of a grammar file: (kind, text) with kind one of the
    symbols, "ident", "lit", "code" and the keywords."""
    words = []
    i, n = 0, len(text)
    line_start = True  # only blanks since the start of the line
    while i < n:
        c = text[i]
        if c == "\x1a":
            break
        if c in " \t\r\n":
            if c in "\r\n":
                line_start = True
            i += 1
            continue
        if c == "/" and line_start and text.startswith("//", i):
            while i < n and text[i] not in "\r\n":
                i += 1
            continue
        line_start = False
        if text.startswith("->", i):
            words.append(("->", "->"))
            i += 2
        elif c in "()?*;|+$":
            words.append((c, c))
            i += 1
        elif c.isascii() and c.isalpha():
            j = i
            while j < n and text[j].isascii() and text[j].isalpha():
                j += 1
            word = text[i:j]
            kind = word.lower() if word.lower() in ("tokens", "grammar", "top", "middle", "bottom") else "ident"
            words.append((kind, word))
            i = j
        elif c == "'":
            j = text.find("'", i + 1)
            if j < 0 or "\n" in text[i:j] or "\r" in text[i:j]:
                raise GrammarSyntaxError("unclosed literal")
            words.append(("lit", text[i + 1:j]))
            i = j + 1
        elif text.startswith("{*", i):
            j = text.find("*}", i + 2)
            if j < 0:
                raise GrammarSyntaxError("unclosed code block")
            words.append(("code", text[i + 2:j]))
            for ch in text[i:j + 2]:
                if ch in "\r\n":
                    line_start = True
            line_start = False
            i = j + 2
        else:
            raise GrammarSyntaxError("unexpected character %r" % c)
    words.append(("eof", ""))
    return words


def parse_grammar(text):
    """The grammar of a file that korvanec compiles."""
    words = lex_grammar(text)
    pos = 0

    def peek():
        return words[pos][0]

    def take(kind):
        nonlocal pos
        if words[pos][0] != kind:
            raise GrammarSyntaxError("expected %s, found %s" % (kind, words[pos][0]))
        pos += 1
        return words[pos - 1][1]

    def sequence():
        seq = []
        while peek() in ("(", "ident", "lit"):
            if peek() == "(":
                take("(")
                alts = [sequence()]
                while peek() == "|":
                    take("|")
                    alts.append(sequence())
                take(")")
                mod = ""
                if peek() in ("?", "*", "+"):
                    mod = take(peek())
                seq.append(Group(mod, alts))
            elif peek() == "ident":
                seq.append(Sym("name", take("ident")))
            else:
                seq.append(Sym("lit", take("lit")))
            if peek() == "code":
                take("code")
        if not seq:
            raise GrammarSyntaxError("empty sequence")
        return seq

    take("tokens")
    tokens = []
    while peek() == "ident":
        name = take("ident")
        tokens.append((name, take("lit")))
    take("grammar")
    prods = []
    while peek() == "ident":
        name = take("ident")
        take("->")
        dollar = peek() == "$"
        if dollar:
            take("$")
        body = sequence()
        take(";")
        prods.append(Prod(name, dollar, body))
    for section in ("top", "middle", "bottom"):
        if peek() == section:
            take(section)
            take("code")
    take("eof")
    return Grammar(tokens, prods, text)


def letters(n):
    """0 -> a, 25 -> z, 26 -> ba, ...: a number in letters only."""
    s = ""
    while True:
        s = chr(ord("a") + n % 26) + s
        n //= 26
        if n == 0:
            return s


def pascal_names(prefix, names):
    out, seen = [], set()
    for i, name in enumerate(names):
        p = prefix + name
        if p.lower() in seen:
            p += "Dup" + letters(i)
        while p.lower() in seen:
            p += "x"
        seen.add(p.lower())
        out.append(p)
    return out


def pascal_name(grammar, sym):
    """A symbol as the Pascal program's copy of the grammar writes it."""
    if sym.kind == "lit":
        return "'%s'" % sym.text
    r = grammar.resolve(sym)
    if r is None:
        return sym.text
    return grammar.pascal_tokens[r[1]] if r[0] == "tok" else grammar.pascal_prods[r[1]]


def write_sequence(seq, sym_text, code=None):
    parts = []
    for el in seq:
        if isinstance(el, Sym):
            parts.append(sym_text(el))
        else:
            parts.append("( " + " | ".join(write_sequence(a, sym_text, code) for a in el.alts) + " )" + el.mod)
        if code is not None:
            block = code()
            if block:
                parts.append(block)
    return " ".join(parts)


def pascal_grammar(grammar, dollars=True):
    """The Pascal program's copy of the grammar: names prefixed, no code
    blocks, no code sections; without the $ marks when dollars is false."""
    out = ["tokens"]
    for (_, literal), name in zip(grammar.tokens, grammar.pascal_tokens):
        out.append("  %s '%s'" % (name, literal))
    out.append("grammar")
    for p, name in zip(grammar.prods, grammar.pascal_prods):
        body = write_sequence(p.body, lambda s: pascal_name(grammar, s))
        out.append("  %s -> %s%s ;" % (name, "$ " if p.dollar and dollars else "", body))
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------------------
# Random grammars.

TOKEN_NAMES = "ABCDEFGH"
PROD_NAMES = ["S", "P", "Q", "R", "U", "V", "W"]
# Literals: some with a blank, some that are token names.
LITERALS = ["a", "b", "c", "d", "e", "f", "g", "h", "+", "-", ";", "(", ")", "x y", "end", "=", ".", "A", "C", ""]


def labels_clash(grammar):
    """True when a case statement of the generated code would list a token
    twice (Free Pascal refuses it), by korvanec's rules for case labels: the
    first element of a sequence, and the next one after a group with a
    modifier. A guess that errs either way is harmless: it only spares Free
    Pascal the grammars it would refuse."""
    firsts = {}

    def of_prod(i, active):
        if i not in firsts:
            if i in active:
                return []  # left recursion: korvanec reports it
            active.add(i)
            firsts[i] = of_seq(grammar.prods[i].body, active)
            active.discard(i)
        return firsts[i]

    def of_seq(seq, active):
        out = []
        for el in seq:
            if isinstance(el, Sym):
                r = grammar.resolve(el)
                if r is not None:
                    out += [r[1]] if r[0] == "tok" else of_prod(r[1], active)
                return out
            for alt in el.alts:
                out += of_seq(alt, active)
            if el.mod == "":
                return out
        return out

    def clash(seq):
        for el in seq:
            if isinstance(el, Group):
                if el.mod or len(el.alts) > 1:
                    label = [t for alt in el.alts for t in of_seq(alt, set())]
                    if len(label) != len(set(label)):
                        return True
                if any(clash(alt) for alt in el.alts):
                    return True
        return False

    return any(clash(p.body) for p in grammar.prods)


def random_grammar(rnd):
    """A random grammar whose case labels look buildable."""
    for _ in range(50):
        grammar = random_grammar_candidate(rnd)
        if not labels_clash(grammar):
            break
    return grammar


def random_grammar_candidate(rnd):
    ntok = rnd.randint(4, 8)
    literals = rnd.sample(LITERALS, ntok)
    if rnd.random() < 0.05:
        literals[-1] = literals[0]  # two tokens with one literal
    tokens = [(TOKEN_NAMES[i], literals[i]) for i in range(ntok)]
    nprod = rnd.randint(2, 6)
    names = PROD_NAMES[:nprod]
    # One grammar in eight is wild: calls of earlier productions anywhere,
    # for grammars that may never finish and parsers that may never stop.
    wild = rnd.random() < 0.125

    def token_sym(t=None):
        if t is None:
            t = rnd.randrange(ntok)
        if rnd.random() < 0.4:
            return Sym("lit", tokens[t][1])
        return Sym("name", tokens[t][0])

    # A call of the production itself or an earlier one stands only where
    # the derivation may leave it out (free), so that every production
    # derives a finite text; and only after a token (guarded), so that it is
    # no left recursion, but now and then anywhere.
    def sequence(pi, depth, guarded, free, lead=None):
        seq = []
        length = rnd.randint(1, 4 if depth == 0 else 3)
        for k in range(length):
            x = rnd.random()
            if k == 0 and lead is not None:
                seq.append(token_sym(lead))
                guarded = True
            elif x < 0.42 or pi == nprod - 1 and x < 0.75:
                seq.append(token_sym())
                guarded = True
            elif x < 0.75 and pi < nprod - 1:
                if (free or wild) and (guarded or rnd.random() < (0.3 if wild else 0.04)):
                    target = rnd.randrange(nprod)
                else:
                    target = rnd.randrange(pi + 1, nprod)
                seq.append(Sym("name", names[target]))
                # A call may match nothing: in a wild grammar, a call of an
                # earlier production may follow it.
                guarded = guarded or wild
            elif depth < 3:
                seq.append(group(pi, depth, guarded, free))
            else:
                seq.append(token_sym())
                guarded = True
        return seq

    def group(pi, depth, guarded, free):
        mod = rnd.choice(["", "", "?", "?", "*", "*", "+"])
        count = rnd.randint(2, 4) if mod == "" else rnd.choice([1, 1, 2, 3])
        if mod == "" and rnd.random() < 0.1:
            count = 1  # a plain group written in place
        # Most alternatives start with tokens of their own; the others share
        # first tokens or start with calls and groups.
        leads = rnd.sample(range(ntok), min(count, ntok))
        alts = []
        for a in range(count):
            lead = leads[a] if a < len(leads) and rnd.random() < 0.9 else None
            alts.append(sequence(pi, depth + 1, guarded, free or a > 0 or mod in ("?", "*"), lead))
        return Group(mod, alts)

    prods = []
    for pi, name in enumerate(names):
        x = rnd.random()
        if pi > 0 and x < (0.4 if wild else 0.15):
            # A production that can match nothing.
            body = [group(pi, 1, False, True)]
            body[0].mod = rnd.choice("?*")
        else:
            body = sequence(pi, 0, False, False)
            if pi == 0 and rnd.random() < 0.7:
                # A loop, so that the language has more than a few sentences.
                loop = group(pi, 0, True, True)
                loop.mod = rnd.choice("**+")
                body.insert(rnd.randint(1, len(body)), loop)
        dollar = rnd.random() < (0.05 if pi == 0 else 0.15)
        prods.append(Prod(name, dollar, body))

    # Every production is called: one that nothing reachable calls yet gets
    # a call from an earlier one, after the first element of a sequence.
    def calls(seq, out):
        for el in seq:
            if isinstance(el, Sym):
                if el.kind == "name" and el.text in names:
                    out.add(names.index(el.text))
            else:
                for a in el.alts:
                    calls(a, out)
        return out

    def sequences(seq, out):
        out.append(seq)
        for el in seq:
            if isinstance(el, Group):
                for a in el.alts:
                    sequences(a, out)
        return out

    for j in range(1, nprod):
        reach, todo = {0}, [0]
        while todo:
            for k in calls(prods[todo.pop()].body, set()):
                if k not in reach:
                    reach.add(k)
                    todo.append(k)
        if j not in reach:
            seq = rnd.choice(sequences(prods[rnd.choice(sorted(k for k in reach if k < j))].body, []))
            seq.insert(rnd.randint(1, len(seq)), Sym("name", names[j]))

    # Now and then a name declared again: every use means the first.
    if rnd.random() < 0.04:
        tokens.append((tokens[rnd.randrange(ntok)][0], "again"))
    if rnd.random() < 0.04:
        prods.append(Prod(rnd.choice(names), False, sequence(nprod - 1, 0, False, False)))
    if rnd.random() < 0.04:
        prods.append(Prod(tokens[rnd.randrange(ntok)][0], False, sequence(nprod - 1, 0, False, False)))
    if rnd.random() < 0.04:
        # Another production whose name differs only in case.
        other = names[rnd.randrange(nprod)].lower()
        prods.append(Prod(other, False, sequence(nprod - 1, 0, False, False)))
        seq = rnd.choice(sequences(prods[0].body, []))
        seq.insert(rnd.randint(1, len(seq)), Sym("name", other))

    # The text, with a code block now and then: the interpreter ignores them.
    def code():
        return "{* Inc(Count); *}" if rnd.random() < 0.1 else None

    def sym_text(s):
        return "'%s'" % s.text if s.kind == "lit" else s.text

    lines = ["// A random grammar of differential.py", "tokens"]
    lines += ["  %s '%s'" % t for t in tokens]
    lines.append("grammar")
    for p in prods:
        lines.append("  %s -> %s%s ;" % (p.name, "$ " if p.dollar else "", write_sequence(p.body, sym_text, code)))
    text = "\n".join(lines) + "\n"
    return parse_grammar(text)


# ---------------------------------------------------------------------------
# Inputs.


class Language:
    """Derives sentences of a grammar; every symbol is resolved (the grammar
    compiled)."""

    def __init__(self, grammar):
        self.g = grammar
        self.bodies = [self.resolve_seq(p.body) for p in grammar.prods]
        # (length, height) of the shortest derivation of each production;
        # the height breaks ties, so that the shortest completion never
        # enters a production again without getting nearer to the end.
        self.best = [(INF, INF)] * len(self.bodies)
        changed = True
        while changed:
            changed = False
            for i, body in enumerate(self.bodies):
                v = self.seq_cost(body)
                if v < self.best[i]:
                    self.best[i] = v
                    changed = True

    def resolve_seq(self, seq):
        out = []
        for el in seq:
            if isinstance(el, Sym):
                r = self.g.resolve(el)
                if r is None:
                    raise ValueError("unresolved symbol " + el.text)
                out.append(r)
            else:
                out.append(("group", el.mod, [self.resolve_seq(a) for a in el.alts]))
        return out

    def el_cost(self, el):
        if el[0] == "tok":
            return (1, 0)
        if el[0] == "call":
            n, h = self.best[el[1]]
            return (n, h + 1)
        if el[1] in ("?", "*"):
            return (0, 0)
        return min(self.seq_cost(a) for a in el[2])

    def seq_cost(self, seq):
        n, h = 0, 0
        for el in seq:
            a, b = self.el_cost(el)
            n, h = n + a, max(h, b)
        return (n, h)

    def derive(self, rnd, depth_bound, length_bound):
        """A random sentence (token numbers), or None when the derivation
        cannot end or grows too long."""
        if self.best[0][0] == INF:
            return None
        out = []

        class TooLong(Exception):
            pass

        def seq(s, depth):
            for el in s:
                elem(el, depth)

        def elem(el, depth):
            if len(out) > MAX_INPUT:
                raise TooLong()
            short = depth > depth_bound or len(out) > length_bound
            if el[0] == "tok":
                out.append(el[1])
            elif el[0] == "call":
                seq(self.bodies[el[1]], depth + 1)
            else:
                mod, alts = el[1], el[2]
                finite = [a for a in alts if self.seq_cost(a)[0] < INF]
                if short:
                    if mod in ("?", "*"):
                        return
                    seq(min(alts, key=self.seq_cost), depth)
                    return
                if mod == "?":
                    rounds = rnd.randint(0, 1)
                elif mod == "*":
                    rounds = min(rnd.randint(0, 3), rnd.randint(0, 3))
                elif mod == "+":
                    rounds = rnd.choice([1, 1, 1, 2, 3])
                else:
                    rounds = 1
                for _ in range(rounds):
                    if not finite:
                        raise TooLong()
                    seq(rnd.choice(finite), depth)

        try:
            seq(self.bodies[0], 0)
        except (TooLong, RecursionError):
            return None
        return out


UNDECLARED = -1


def mutate(rnd, sentence, ntokens):
    s = list(sentence)

    def any_token():
        return UNDECLARED if rnd.random() < 0.08 else rnd.randrange(ntokens)

    for _ in range(1 if rnd.random() < 0.8 else 2):
        op = rnd.choice(["drop", "add", "swap", "replace", "cut"])
        if op == "add" or not s:
            s.insert(rnd.randint(0, len(s)), any_token())
        elif op == "drop":
            del s[rnd.randrange(len(s))]
        elif op == "swap" and len(s) >= 2:
            i = rnd.randrange(len(s) - 1)
            j = i + 1 if rnd.random() < 0.6 else rnd.randrange(len(s))
            s[i], s[j] = s[j], s[i]
        elif op == "cut":
            s = s[:rnd.randrange(len(s))]
        else:
            s[rnd.randrange(len(s))] = any_token()
    return s


def make_inputs(rnd, grammar, count):
    ntokens = len(grammar.tokens)
    lang = Language(grammar)
    derived = []
    tries = 0
    while len(derived) < max(1, count // 2) and tries < count * 4:
        tries += 1
        if rnd.random() < 0.05:
            s = lang.derive(rnd, rnd.randint(10, 40), rnd.randint(50, MAX_INPUT - 50))  # a long one
        else:
            s = lang.derive(rnd, rnd.randint(2, 10), rnd.randint(5, 40))
        if s is not None:
            derived.append(s)
    unique = []
    seen = set()

    def add(s):
        if tuple(s) not in seen:
            seen.add(tuple(s))
            unique.append(s)

    for s in [[]] + derived:
        add(s)
    tries = 0
    while len(unique) < count and tries < count * 20:
        tries += 1
        if derived and rnd.random() < 0.9:
            add(mutate(rnd, rnd.choice(derived), ntokens))
        else:
            add([rnd.randrange(ntokens) for _ in range(rnd.randint(1, 8))])
    return unique[:count]


def odd_word(rnd, grammar):
    """A word that is most likely no token: a production's name, a token's
    name in other letter case or in quotes, a literal in other case."""
    name, literal = grammar.tokens[rnd.randrange(len(grammar.tokens))]
    return rnd.choice(["undeclared", "'#none#'", rnd.choice(grammar.prods).name, name.swapcase(),
                       "'%s'" % name, "'%s'" % literal.swapcase()])


def spell(rnd, grammar, sentence):
    """The input in words for the interpreter, and in token numbers for the
    program: each word resolved as the grammar resolves it."""
    words, numbers = [], []
    none = len(grammar.tokens)
    for t in sentence:
        if t == UNDECLARED:
            word = odd_word(rnd, grammar)
        else:
            name, literal = grammar.tokens[t]
            word = "'%s'" % literal if rnd.random() < 0.4 else name
        if word.startswith("'"):
            r = grammar.token_by_literal.get(word[1:-1])
        else:
            r = grammar.token_by_name.get(word)
        words.append(word)
        numbers.append(none if r is None else r)
    return " ".join(words), numbers


# ---------------------------------------------------------------------------
# Building the program.


class Skip(Exception):
    def __init__(self, reason, detail=""):
        super().__init__(reason)
        self.reason = reason
        self.detail = detail


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, errors="replace", **kw)


def korvanec_compile(korvanec, text, path, nodes):
    path.write_text(text, encoding="latin-1")
    out = path.with_suffix(".pas")
    r = run([korvanec, "-q", "-w", "-n", str(nodes), "-o", str(out), str(path)], timeout=60)
    if r.returncode != 0:
        raise Skip("korvanec fails on the Pascal copy", r.stderr + r.stdout)
    return out.read_text(encoding="latin-1")


FPC_ERROR = re.compile(r"Error: (.*)")


def fpc_reason(log):
    for line in log.splitlines():
        m = FPC_ERROR.search(line)
        if m:
            reason = re.sub(r'"[^"]*"', '"..."', m.group(1))
            return re.sub(r"\b\d+\b", "N", reason)
    return "fpc failed"


def build(korvanec, grammar, folder):
    """Compiles the grammar into the harness program; returns its path."""
    # The node variables and the widest scan.Match that the generated code
    # uses, from a copy without $ marks, which has every function.
    plain = korvanec_compile(korvanec, pascal_grammar(grammar, dollars=False), folder / "plain.grm", MAX_NODES)
    used = [int(n) for n in re.findall(r"\bnode(\d+) :=", plain)]
    nodes = max([1] + used)
    if nodes > MAX_NODES:
        raise Skip("needs more than %d node variables" % MAX_NODES)
    widest = max([1] + [a.count(",") + 1 for a in re.findall(r"scan\.Match\(([^)]*)\)", plain)])
    if nodes != MAX_NODES:
        plain = korvanec_compile(korvanec, pascal_grammar(grammar, dollars=False), folder / "plain.grm", nodes)

    handwritten = []
    for p, name in zip(grammar.prods, grammar.pascal_prods):
        if p.dollar:
            m = re.search(r"^function TParser\.%s: .*?^end;$" % name, plain, re.M | re.S)
            if not m:
                raise Skip("no function for $ production " + p.name)
            handwritten.append("// %s, as korvanec writes it without the $ mark\n%s\n" % (p.name, m.group(0)))
    params = ", ".join("N%d" % i for i in range(1, nodes + 1)) + ": TNode"
    kids = "  SetLength(KvKids, %d);\n" % nodes + "".join(
        "  KvKids[%d] := N%d;\n" % (i - 1, i) for i in range(1, nodes + 1))
    args = lambda k: ", ".join("K%d" % i for i in range(1, k + 1))
    decls = "".join("    procedure Match(%s: TTokenKind); overload;\n" % args(k) for k in range(1, widest + 1))
    bodies = "".join(
        "procedure TKvScanner.Match(%s: TTokenKind);\nbegin\n  KvExpect([%s]);\nend;\n\n" % (args(k), args(k))
        for k in range(1, widest + 1))
    harness = (HERE / "harness.grm.in").read_text(encoding="utf-8")
    for key, value in {
        "@TOKENS@": ", ".join(grammar.pascal_tokens),
        "@NODES@": "".join("  T%sNode = class(TNode);\n" % n for n in grammar.pascal_prods),
        "@PARAMS@": params,
        "@KIDS@": kids.rstrip("\n"),
        "@MATCHDECLS@": decls.rstrip("\n"),
        "@MATCHBODIES@": bodies.rstrip("\n"),
        "@HANDWRITTEN@": "\n".join(handwritten),
        "@START@": grammar.pascal_prods[0],
    }.items():
        harness = harness.replace(key, value)
    korvanec_compile(korvanec, pascal_grammar(grammar) + harness, folder / "kvdiff.grm", nodes)
    r = run(["fpc", "-Mdelphi", "-O1", "-v0", "-ve", "-FE" + str(folder), "-FU" + str(folder),
             str(folder / "kvdiff.pas")], timeout=300)
    program = folder / "kvdiff"
    if r.returncode != 0 or not program.exists():
        raise Skip("fpc: " + fpc_reason(r.stdout + r.stderr), r.stdout + r.stderr)
    return program


# ---------------------------------------------------------------------------
# Running both and comparing.


def run_program(program, inputs):
    """One result line per input. A program that dies (a stack overflow)
    gives "X died" for the input it died on; the next run starts after it."""
    results = []
    while len(results) < len(inputs):
        rest = inputs[len(results):]
        text = "".join(" ".join(map(str, numbers)) + "\n" for numbers in rest)
        try:
            r = run([str(program)], input=text, timeout=120)
            lines = r.stdout.splitlines()
        except subprocess.TimeoutExpired as e:
            out = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
            lines = out.splitlines()
            r = None
        results += lines[:len(rest)]
        if len(results) < len(inputs):
            status = "timeout" if r is None else "status %d" % r.returncode
            results.append("X died (%s)" % status)
    return results


def project(node):
    """The interpreter's tree as the generated nodes hold it."""
    slots = {}
    for child in node.get("children", []):
        if "production" in child:
            slots[child["slot"]] = child
    return "(" + node["production"] + "".join(" %d:%s" % (s, project(slots[s])) for s in sorted(slots)) + ")"


def token_of(grammar, spelled):
    if spelled.startswith("'") and spelled.endswith("'") and len(spelled) >= 2:
        return grammar.token_by_literal.get(spelled[1:-1])
    return grammar.token_by_name.get(spelled)


def expected_names(grammar, field):
    if field == "-":
        return []
    return sorted({grammar.tokens[int(i)][0] for i in field.split(",")})


def self_consistent(grammar, words, result):
    """None when the interpreter's result agrees with itself and with the
    input, else what is wrong: the tokens of its tree are the words before
    the failing one (all of them when accepted), in order, with their text
    and place; the failure names the word found there; the productions
    marked $ are those of the tree, flagged, and listed in handWritten in
    the order they were first entered."""
    spans = [(m.group(0), m.start() + 1) for m in re.finditer(r"'[^']*'|[^\s']+", words)]
    end = len(spans) + 1 if result["accepted"] else result["failure"]["index"]
    dollars = {p.name for i, p in enumerate(grammar.prods) if p.dollar and grammar.prod_by_name[p.name] == i}
    tokens, entered = [], []
    stack = [result["tree"]]
    while stack:
        node = stack.pop()  # in preorder: the order in which nodes were made
        if "token" in node:
            tokens.append(node)
            continue
        if node.get("handWritten", False) != (node["production"] in dollars):
            return "node %s is flagged handWritten %s" % (node["production"], node.get("handWritten", False))
        if node["production"] in dollars and node["production"] not in entered:
            entered.append(node["production"])
        stack.extend(reversed(node.get("children", [])))
    if [n["index"] for n in tokens] != list(range(1, end)):
        return "the tree holds the words %s, not 1 to %d" % ([n["index"] for n in tokens], end - 1)
    for n in tokens:
        text, column = spans[n["index"] - 1]
        if n["text"] != text or n.get("line", 1) != 1 or n.get("column", column) != column:
            return "word %d is %s at column %d, the tree says %s" % (n["index"], text, column, json.dumps(n))
    if result["handWritten"] != entered:
        return "handWritten is %s, the tree enters %s" % (result["handWritten"], entered)
    if not result["accepted"]:
        found = spans[end - 1][0] if end <= len(spans) else "the end of the input"
        if result["failure"].get("found") != found:
            return "the failure found %s, the word there is %s" % (result["failure"].get("found"), found)
    return None


def compare(grammar, program_line, result, words):
    """None when they agree, else what differs."""
    program_line = program_line.rstrip("\n")
    problem = self_consistent(grammar, words, result)
    if problem:
        return problem
    if program_line.startswith("X"):
        return "the program failed: " + program_line
    if program_line.startswith("A "):
        if not result["accepted"]:
            return "the program accepts, the interpreter rejects"
        tree = project(result["tree"])
        names = dict(zip(grammar.pascal_prods, (p.name for p in grammar.prods)))
        mine = re.sub(r"\((\w+)", lambda m: "(" + names.get(m.group(1), "?" + m.group(1)), program_line[2:])
        if tree != mine:
            return "the trees differ:\n  program:     %s\n  interpreter: %s" % (mine, tree)
        return None
    _, kind, index, expected = program_line.split(" ")
    if result["accepted"]:
        return "the program rejects, the interpreter accepts"
    f = result["failure"]
    problems = []
    if f["kind"] != kind:
        problems.append("kind %s, interpreter %s" % (kind, f["kind"]))
    if f["index"] != int(index):
        problems.append("index %s, interpreter %s" % (index, f["index"]))
    mine = expected_names(grammar, expected)
    theirs = sorted({grammar.tokens[t][0] if t is not None else "?" + s
                     for s in f.get("expected", []) for t in [token_of(grammar, s)]})
    if mine != theirs:
        problems.append("expected %s, interpreter %s" % (mine, theirs))
    return "; ".join(problems) or None


def test_grammar(job):
    """Runs one grammar; returns a dict of what happened."""
    korvanec, label, text, seed, count, folder, keep = job
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    grm = folder / "grammar.grm"
    grm.write_text(text, encoding="latin-1")
    report = {"label": label, "folder": str(folder), "inputs": 0, "agreed": 0, "failures": [], "outcomes": {}}
    r = run([korvanec, "-q", "-w", "--check", str(grm)], timeout=60)
    try:
        if r.returncode != 0:
            raise Skip("korvanec reports errors")
        try:
            grammar = parse_grammar(text)
        except GrammarSyntaxError as e:
            raise Skip("grammar not read by the driver: %s" % e)
        program = build(korvanec, grammar, folder)
    except Skip as e:
        report["skip"] = e.reason
        report["skip_detail"] = e.detail
        if not keep:
            shutil.rmtree(folder, ignore_errors=True)
        return report

    rnd = random.Random("inputs:%s" % seed)
    inputs = [spell(rnd, grammar, s) for s in make_inputs(rnd, grammar, count)]
    lines = run_program(program, [numbers for _, numbers in inputs])
    for n, ((words, numbers), line) in enumerate(zip(inputs, lines)):
        report["inputs"] += 1
        try:
            t = run([korvanec, "--try", str(grm), "--tree=json"], input=words + "\n", timeout=30)
            result = json.loads(t.stdout)
            problem = None
            if t.returncode != (0 if result["accepted"] else 1):
                problem = "the interpreter exits with status %d" % t.returncode
            problem = problem or compare(grammar, line, result, words)
            shown = t.stdout
        except subprocess.TimeoutExpired:
            problem, shown = "the interpreter does not stop", ""
        except (ValueError, KeyError, TypeError) as e:
            problem = "unreadable interpreter output (%s)" % e
            shown = t.stdout + t.stderr
        if problem is None:
            report["agreed"] += 1
            outcome = "accepted" if line.startswith("A") else line.split(" ")[1]
            report["outcomes"][outcome] = report["outcomes"].get(outcome, 0) + 1
        elif len(report["failures"]) < 3:
            case = folder / ("failure%d.txt" % n)
            case.write_text(words + "\n", encoding="latin-1")
            report["failures"].append({"input": words, "numbers": numbers, "program": line,
                                       "interpreter": shown, "problem": problem, "file": str(case)})
        else:
            report["failures"].append({"problem": problem})
    if not keep and not report["failures"]:
        shutil.rmtree(folder, ignore_errors=True)
    return report


def example_grammars():
    files = [ROOT / "example" / "calc.grm"]
    for folder in ("tests/e2e", "tests/e2e/conflicts", "tests/golden/corpus", "tests/differential"):
        files += sorted((ROOT / folder).glob("*.grm"))
    return files


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("korvanec")
    ap.add_argument("--grammars", type=int, default=25, help="random grammars (default 25)")
    ap.add_argument("--inputs", type=int, default=40, help="inputs per grammar (default 40)")
    ap.add_argument("--seed", default="1", help="seed of the random grammars and inputs")
    ap.add_argument("--jobs", type=int, default=2, help="grammars tested at once (default 2)")
    ap.add_argument("--work", help="work folder (default: a temporary one); it keeps the grammars that disagree")
    ap.add_argument("--keep", action="store_true", help="keep every grammar's folder")
    ap.add_argument("--no-examples", action="store_true", help="test only random grammars")
    ap.add_argument("--grammar", action="append", default=[], help="test this grammar file (only given ones)")
    ap.add_argument("-v", "--verbose", action="store_true", help="one line per grammar")
    args = ap.parse_args()

    if shutil.which("fpc") is None:
        print("Free Pascal (fpc) is not installed: skipped")
        return 77
    korvanec = str(Path(args.korvanec).resolve())

    work = Path(args.work).resolve() if args.work else Path(tempfile.mkdtemp(prefix="korvane-differential-"))
    if args.work and work.exists():
        shutil.rmtree(work)
    work.mkdir(parents=True, exist_ok=True)

    jobs = []
    if args.grammar:
        for i, f in enumerate(args.grammar):
            text = Path(f).read_text(encoding="latin-1")
            jobs.append((korvanec, f, text, "%s:file:%d" % (args.seed, i), args.inputs,
                         str(work / ("file%d" % i)), args.keep))
    else:
        for i in range(args.grammars):
            rnd = random.Random("grammar:%s:%d" % (args.seed, i))
            text = random_grammar(rnd).text
            jobs.append((korvanec, "random #%d" % i, text, "%s:%d" % (args.seed, i), args.inputs,
                         str(work / ("random%d" % i)), args.keep))
        if not args.no_examples:
            for i, f in enumerate(example_grammars()):
                text = f.read_text(encoding="latin-1")
                jobs.append((korvanec, str(f.relative_to(ROOT)), text, "%s:example:%d" % (args.seed, i),
                             args.inputs, str(work / ("example%d-%s" % (i, f.stem))), args.keep))

    tested = skipped = inputs = agreed = 0
    reasons = {}
    outcomes = {}
    failed = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for (_, label, text, *_), report in zip(jobs, pool.map(test_grammar, jobs)):
            if "skip" in report:
                skipped += 1
                reasons[report["skip"]] = reasons.get(report["skip"], 0) + 1
                if args.verbose:
                    print("skipped %s: %s" % (label, report["skip"]))
                continue
            tested += 1
            inputs += report["inputs"]
            agreed += report["agreed"]
            for k, n in report["outcomes"].items():
                outcomes[k] = outcomes.get(k, 0) + n
            if args.verbose:
                print("%s: %d of %d inputs agree" % (label, report["agreed"], report["inputs"]))
            if report["failures"]:
                failed.append(label)
                print("=" * 72)
                print("DISAGREEMENT on %s (%d of %d inputs), in %s" % (
                    label, len(report["failures"]), report["inputs"], report["folder"]))
                print("--- grammar:")
                print(text.rstrip("\n"))
                for f in report["failures"][:3]:
                    print("--- input: %s" % f["input"])
                    print("    token numbers: %s" % " ".join(map(str, f["numbers"])))
                    print("    %s" % f["problem"].replace("\n", "\n    "))
                    print("    program:     %s" % f["program"])
                    print("    interpreter: %s" % f["interpreter"].strip())
                    print("    reproduce:   %s --try %s/grammar.grm %s --tree=json" % (
                        korvanec, report["folder"], f["file"]))

    print("differential: %d grammars tested, %d inputs, %d agree, %d disagree; %d grammars skipped" % (
        tested, inputs, agreed, inputs - agreed, skipped))
    print("  agreed on: " + ", ".join("%d %s" % (n, k) for k, n in sorted(outcomes.items(), key=lambda x: -x[1])))
    for reason, n in sorted(reasons.items(), key=lambda x: -x[1]):
        print("  skipped %d: %s" % (n, reason))
    if failed:
        print("disagreements on: " + ", ".join(failed))
    if not args.work and not args.keep and not failed:
        shutil.rmtree(work, ignore_errors=True)
    elif failed or args.keep:
        print("work folder: %s" % work)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
