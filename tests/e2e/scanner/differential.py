#!/usr/bin/env python3
"""The scanner three ways: random scanner sections and random texts, each
text read by the Free Pascal build of the scanner unit that korvanec writes,
by the interpreter (korvane_scan_dump, the same one as --try), and by the
longest-match reference below, written for this test from the rules of the
scanner section alone. All three must agree on every token's kind, text,
line and column, and on every error's place and message.

Usage: differential.py KORVANEC SCAN_DUMP WORKDIR [--grammars N] [--texts M] [--seed S]
Exit status 77 when Free Pascal is missing.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys

MAX = 0x10FFFF
ALPHABET = ['a', 'b', 'c', 'x', '1', '2', '0', '-', '+', '=', '<', '"', '(', ')', '*', '/', '.', '_',
            '\u00e9', '\u20ac', '\U0001F600', '\u0416']
LITERALS = ['+', '-', '=', '==', '<', '<=', '(', ')', '(*', '*', 'if', 'do', 'in', 'ab', 'xa', '\u00e9', '\u2192',
            '..', '.', 'IF']


# ---------------------------------------------------------------------------
# Expressions: ('text', str) | ('class', [(lo, hi)]) | ('cat', [e]) |
# ('alt', [e]) | ('rep', e, min, max or None)

def complement(ranges):
    out, at = [], 0
    for lo, hi in sorted(ranges):
        if lo > at:
            out.append((at, lo - 1))
        at = max(at, hi + 1)
    if at <= MAX:
        out.append((at, MAX))
    # No surrogates.
    result = []
    for lo, hi in out:
        if hi < 0xD800 or lo > 0xDFFF:
            result.append((lo, hi))
        else:
            if lo < 0xD800:
                result.append((lo, 0xD7FF))
            if hi > 0xDFFF:
                result.append((0xE000, hi))
    return result


def quote_char(c, in_class):
    o = ord(c)
    if c == '\\':
        return '\\\\'
    if c == "'":
        return "\\'"
    if c == '\n':
        return '\\n'
    if c == '\r':
        return '\\r'
    if c == '\t':
        return '\\t'
    if in_class and c in '-]^[':
        return '\\' + c
    if o < 32 or o == 127:
        return '\\x%02X' % o
    if o > 0xFFFF and random.random() < 0.5:
        return '\\u{%X}' % o
    return c


def render(e):
    kind = e[0]
    if kind == 'text':
        return "'" + ''.join(quote_char(c, False) for c in e[1]) + "'"
    if kind == 'class':
        if e[2] == 'any':
            return 'any'
        ranges, negated, items = e[1], e[2], e[3]
        return '[' + ('^' if negated else '') + ''.join(
            quote_char(a, True) + ('' if a == b else '-' + quote_char(b, True)) for a, b in items) + ']'
    if kind == 'cat':
        return ' '.join(wrap(x) for x in e[1])
    if kind == 'alt':
        return '( ' + ' | '.join(render(x) for x in e[1]) + ' )'
    if kind == 'rep':
        inner = wrap(e[1])
        lo, hi = e[2], e[3]
        if (lo, hi) == (0, 1):
            return inner + '?'
        if (lo, hi) == (0, None):
            return inner + '*'
        if (lo, hi) == (1, None):
            return inner + '+'
        if hi is None:
            return inner + '{%d,}' % lo
        if lo == hi:
            return inner + '{%d}' % lo
        return inner + '{%d,%d}' % (lo, hi)
    raise ValueError(kind)


def wrap(e):
    text = render(e)
    if e[0] in ('cat', 'rep'):
        return '( ' + text + ' )'
    return text


def random_class():
    if random.random() < 0.08:
        return ('class', complement([]), 'any', [])
    items = []
    for _ in range(random.randint(1, 3)):
        a = random.choice(ALPHABET)
        if random.random() < 0.3:
            b = random.choice(ALPHABET)
            a, b = min(a, b), max(a, b)
        else:
            b = a
        items.append((a, b))
    ranges = [(ord(a), ord(b)) for a, b in items]
    negated = random.random() < 0.2
    if negated:
        ranges = complement(ranges)
    return ('class', ranges, negated, items)


def random_expr(depth=0):
    r = random.random()
    if depth > 2 or r < 0.35:
        if random.random() < 0.5:
            return ('text', ''.join(random.choice(ALPHABET) for _ in range(random.randint(1, 2))))
        return random_class()
    if r < 0.6:
        return ('cat', [random_expr(depth + 1) for _ in range(random.randint(2, 3))])
    if r < 0.8:
        return ('alt', [random_expr(depth + 1) for _ in range(random.randint(2, 3))])
    lo, hi = random.choice([(0, 1), (0, None), (1, None), (2, 2), (1, 3), (2, None)])
    return ('rep', random_expr(depth + 1), lo, hi)


# ---------------------------------------------------------------------------
# The reference: a Thompson NFA over code points per pattern.

class Nfa:
    def __init__(self):
        self.trans = []  # per state: list of (ranges or None for empty, target)

    def state(self):
        self.trans.append([])
        return len(self.trans) - 1

    def build(self, e):
        """Returns (start, end) of a fragment for e."""
        kind = e[0]
        if kind == 'text':
            s = self.state()
            at = s
            for c in e[1]:
                n = self.state()
                self.trans[at].append(([(ord(c), ord(c))], n))
                at = n
            return s, at
        if kind == 'class':
            s, t = self.state(), self.state()
            self.trans[s].append((e[1], t))
            return s, t
        if kind == 'cat':
            s, t = self.build(e[1][0])
            for x in e[1][1:]:
                s2, t2 = self.build(x)
                self.trans[t].append((None, s2))
                t = t2
            return s, t
        if kind == 'alt':
            s, t = self.state(), self.state()
            for x in e[1]:
                s2, t2 = self.build(x)
                self.trans[s].append((None, s2))
                self.trans[t2].append((None, t))
            return s, t
        if kind == 'rep':
            inner, lo, hi = e[1], e[2], e[3]
            s = self.state()
            at = s
            for _ in range(lo):
                s2, t2 = self.build(inner)
                self.trans[at].append((None, s2))
                at = t2
            end = self.state()
            self.trans[at].append((None, end))
            if hi is None:
                s2, t2 = self.build(inner)
                self.trans[at].append((None, s2))
                self.trans[t2].append((None, at))
            else:
                for _ in range(hi - lo):
                    s2, t2 = self.build(inner)
                    self.trans[at].append((None, s2))
                    self.trans[t2].append((None, end))
                    at = t2
            return s, end
        raise ValueError(kind)

    def closure(self, states):
        stack, seen = list(states), set(states)
        while stack:
            s = stack.pop()
            for ranges, t in self.trans[s]:
                if ranges is None and t not in seen:
                    seen.add(t)
                    stack.append(t)
        return frozenset(seen)

    def step(self, states, c):
        out = set()
        for s in states:
            for ranges, t in self.trans[s]:
                if ranges is not None and any(lo <= c <= hi for lo, hi in ranges):
                    out.add(t)
        return self.closure(out)

    def allowed(self, states):
        out = []
        for s in states:
            for ranges, t in self.trans[s]:
                if ranges is not None:
                    out.extend(ranges)
        return out


def utf8_length(data, i):
    b = data[i]
    if b < 0x80:
        return 1
    if 0xC2 <= b <= 0xDF:
        need, lo, hi = 1, 0x80, 0xBF
    elif 0xE0 <= b <= 0xEF:
        need, lo, hi = 2, (0xA0 if b == 0xE0 else 0x80), (0x9F if b == 0xED else 0xBF)
    elif 0xF0 <= b <= 0xF4:
        need, lo, hi = 3, (0x90 if b == 0xF0 else 0x80), (0x8F if b == 0xF4 else 0xBF)
    else:
        return 0
    for k in range(1, need + 1):
        if i + k >= len(data):
            return 0
        if not lo <= data[i + k] <= hi:
            return 0
        lo, hi = 0x80, 0xBF
    return need + 1


def decode(data, i, n):
    return ord(data[i:i + n].decode('utf-8'))


def prefix_bytes_taken(data, i, allowed):
    """How many bytes from i, an invalid sequence, a byte automaton over the
    UTF-8 of the code points allowed would take before it stops."""
    taken = 0
    for k in range(1, 4):
        if i + k > len(data):
            break
        prefix = data[i:i + k]
        lo2, hi2 = prefix_range(prefix)
        ok = False
        if lo2 is not None:
            for lo, hi in allowed:
                a, b = max(lo, lo2), min(hi, hi2)
                # Some code point in both, the surrogates left out.
                if a <= b and not (0xD800 <= a and b <= 0xDFFF):
                    ok = True
        if not ok:
            break
        taken = k
    return taken


def prefix_range(prefix):
    b = prefix[0]
    if b < 0x80:
        n, bits = 1, b
    elif 0xC0 <= b <= 0xDF:
        n, bits = 2, b & 0x1F
    elif 0xE0 <= b <= 0xEF:
        n, bits = 3, b & 0x0F
    elif 0xF0 <= b <= 0xF7:
        n, bits = 4, b & 0x07
    else:
        return None, None
    if len(prefix) > n:
        return None, None
    lo = hi = bits
    for k in range(1, n):
        if k < len(prefix):
            if prefix[k] & 0xC0 != 0x80:
                return None, None
            lo = (lo << 6) | (prefix[k] & 0x3F)
            hi = (hi << 6) | (prefix[k] & 0x3F)
        else:
            lo = lo << 6
            hi = (hi << 6) | 0x3F
    # Only the shortest form is UTF-8.
    least = [0, 0x80, 0x800, 0x10000][n - 1]
    lo = max(lo, least)
    if hi > MAX or lo > hi:
        hi = min(hi, MAX)
        if lo > hi:
            return None, None
    return lo, hi


class Reference:
    """Longest match over the patterns in priority order."""

    def __init__(self, patterns, end_name, comments):
        # patterns: list of (kind, name, expr) in priority order;
        # kind 'token', 'skip' or 'comment' (name then the comment's index),
        # 'literal' for a literal token.
        self.patterns = []
        for kind, name, expr in patterns:
            nfa = Nfa()
            s, t = nfa.build(expr)
            self.patterns.append((kind, name, nfa, nfa.closure([s]), t))
        self.end_name = end_name
        self.comments = comments

    def match(self, data, pos):
        """(best pattern index or None, its end, where the longest run died,
        the first token rule alive there)."""
        best, best_end = None, pos
        death = pos
        open_at_death = None
        for index, (kind, name, nfa, start, accept) in enumerate(self.patterns):
            states, i = start, pos
            while True:
                if accept in states and i > pos and (best is None or i > best_end):
                    best, best_end = index, i
                if i >= len(data):
                    break
                n = utf8_length(data, i)
                if n == 0:
                    k = prefix_bytes_taken(data, i, nfa.allowed(states))
                    i += k
                    break
                nxt = nfa.step(states, decode(data, i, n))
                if not nxt:
                    break
                states = nxt
                i += n
            if i > death:
                death, open_at_death = i, (index if kind == 'token' else None)
            elif i == death and open_at_death is None and kind == 'token' and i > pos:
                open_at_death = index
        return best, best_end, death, open_at_death


def place(data, offset, start):
    line, col = 1, 1
    for i in range(start, offset):
        b = data[i]
        if b == 0x0A:
            if i == 0 or data[i - 1] != 0x0D:
                line, col = line + 1, 1
        elif b == 0x0D:
            line, col = line + 1, 1
        elif b & 0xC0 != 0x80:
            col += 1
    return line, col


def describe(data, i):
    n = utf8_length(data, i)
    if n == 0:
        return 'invalid UTF-8 byte 0x%02X' % data[i]
    c = decode(data, i, n)
    if c <= 0x20 or 0x7F <= c <= 0xA0 or c in (0x27, 0x5C):
        return 'unexpected character U+%04X' % c
    return "unexpected character '%s'" % chr(c)


def reference_scan(ref, literals, data):
    out = []
    pos = start = 3 if data.startswith(b'\xef\xbb\xbf') else 0
    while True:
        if pos >= len(data):
            line, col = place(data, len(data), start)
            out.append('%s %d %d -' % (ref.end_name, line, col))
            return out
        best, end, death, open_index = ref.match(data, pos)
        line, col = place(data, pos, start)
        if best is None:
            # The start of the character the longest run stopped in, or where it stopped.
            c = death
            if death > pos:
                lead = death - 1
                while lead > pos and data[lead] & 0xC0 == 0x80:
                    lead -= 1
                n = utf8_length(data, lead)
                if n == 0 or lead + n > death:
                    c = lead
            if c == pos or open_index is None:
                out.append('error %d %d %s' % (line, col, describe(data, pos)))
                return out
            opened = 'the %s opened at %d:%d' % (literals[ref.patterns[open_index][1]], line, col)
            if c == death and (death >= len(data) or data[death] in (10, 13)):
                out.append('error %d %d %s is not closed' % (line, col, opened))
            else:
                cl, cc = place(data, c, start)
                out.append('error %d %d %s in %s' % (cl, cc, describe(data, c), opened))
            return out
        kind, name = ref.patterns[best][0], ref.patterns[best][1]
        if kind == 'skip':
            pos = end
        elif kind == 'comment':
            open_, close, nested = ref.comments[name]
            depth, i = 1, end
            while depth > 0 and i < len(data):
                if data.startswith(close, i):
                    depth, i = depth - 1, i + len(close)
                elif nested and data.startswith(open_, i):
                    depth, i = depth + 1, i + len(open_)
                else:
                    i += 1
            if depth > 0:
                out.append('error %d %d the comment opened at %d:%d is not closed' % (line, col, line, col))
                return out
            pos = i
        else:
            out.append('%s %d %d %s' % (name, line, col, data[pos:end].hex().upper()))
            pos = end


# ---------------------------------------------------------------------------
# Random scanner sections and texts.

def token_name(i):
    letters = ''
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        letters = chr(65 + r) + letters
    return 'T' + letters


def nullable(expr):
    nfa = Nfa()
    s, t = nfa.build(expr)
    return t in nfa.closure([s])


def sample(expr, rnd):
    kind = expr[0]
    if kind == 'text':
        return expr[1]
    if kind == 'class':
        lo, hi = rnd.choice(expr[1])
        c = rnd.randint(lo, min(hi, lo + 300))
        return chr(c) if not 0xD800 <= c <= 0xDFFF else 'a'
    if kind == 'cat':
        return ''.join(sample(x, rnd) for x in expr[1])
    if kind == 'alt':
        return sample(rnd.choice(expr[1]), rnd)
    lo, hi = expr[2], expr[3]
    n = rnd.randint(lo, (hi if hi is not None else lo + 3))
    return ''.join(sample(expr[1], rnd) for _ in range(n))


def make_case(rnd):
    literal_count = rnd.randint(1, 5)
    rule_count = rnd.randint(1, 4)
    ignorecase = rnd.random() < 0.25
    lits = rnd.sample(LITERALS, literal_count)
    rules = []
    while len(rules) < rule_count:
        e = random_expr()
        if not nullable(e):
            rules.append(e)
    names = [token_name(i) for i in range(literal_count + rule_count + 1)]
    literal_text = {}
    tokens = []
    for i, lit in enumerate(lits):
        tokens.append((names[i], lit))
        literal_text[names[i]] = lit
    for k in range(rule_count):
        n = names[literal_count + k]
        tokens.append((n, 'word%d' % k))
        literal_text[n] = 'word%d' % k
    end = names[-1]
    tokens.append((end, 'end of input'))
    literal_text[end] = 'end of input'

    comments = {}
    skips = []
    section = []
    if ignorecase:
        section.append('  ignorecase ;')
    patterns_rules = []  # (kind, name, expr) in text order
    for k, e in enumerate(rules):
        n = names[literal_count + k]
        section.append('  %s = %s ;' % (n, render(e)))
        patterns_rules.append(('token', n, e))
    if rnd.random() < 0.8:
        ws = ('rep', ('class', [(9, 10), (13, 13), (32, 32)], False, [('\t', '\n'), ('\r', '\r'), (' ', ' ')]), 1, None)
        section.append('  skip = [ \\t\\r\\n]+ ;')
        patterns_rules.append(('skip', None, ws))
    if rnd.random() < 0.5:
        open_, close = rnd.choice([('/*', '*/'), ('{', '}'), ('(*', '*)'), ('<!', '!>')])
        nested = rnd.random() < 0.5
        section.append("  skip %s '%s' '%s' ;" % ('nested' if nested else 'block', open_, close))
        comments[len(comments)] = (open_.encode(), close.encode(), nested)
        patterns_rules.append(('comment', len(comments) - 1, ('text', open_)))
    section.append('  %s = end ;' % end)

    # Literal tokens come first in priority, in their order.
    patterns = []
    for i, lit in enumerate(lits):
        if ignorecase:
            parts = []
            for c in lit:
                if c.isascii() and c.isalpha():
                    parts.append(('class', [(ord(c.upper()), ord(c.upper())), (ord(c.lower()), ord(c.lower()))],
                                  False, []))
                else:
                    parts.append(('text', c))
            expr = ('cat', parts) if len(parts) > 1 else parts[0]
        else:
            expr = ('text', lit)
        patterns.append(('literal', names[i], expr))
    patterns.extend(patterns_rules)

    grammar = ['// A random scanner for the differential test.', 'tokens']
    grammar += ['  %s %s' % (n, "'" + lit + "'") for n, lit in tokens]
    grammar.append('scanner')
    grammar += section
    grammar.append('grammar')
    grammar.append('  Start -> ( %s )* %s ;' % (' | '.join(n for n, _ in tokens[:-1]), end))
    text = '\n'.join(grammar) + '\n'

    texts = []
    pieces_from = [lambda: sample(e, rnd) for e in rules] + [lambda: rnd.choice(lits)]
    for _ in range(args.texts):
        parts = []
        for _ in range(rnd.randint(0, 12)):
            r = rnd.random()
            if r < 0.6:
                parts.append(rnd.choice(pieces_from)().encode('utf-8'))
            elif r < 0.75:
                parts.append(rnd.choice([b' ', b'\n', b'\r\n', b'\r', b'\t', b'  ']))
            elif r < 0.85 and comments:
                o, c, _ = comments[0]
                parts.append(o + rnd.choice([b'x', b'', b'\n y', o + b'z' + c]) + (c if rnd.random() < 0.85 else b''))
            elif r < 0.92:
                parts.append(rnd.choice(ALPHABET).encode('utf-8'))
            else:
                parts.append(rnd.choice([b'\xff', b'\xc3', b'\xe2\x82', b'\xed\xa0\x80', b'@', b'\x00',
                                         b'\xf0\x9f\x98']))
        data = b''.join(parts)
        if rnd.random() < 0.1:
            data = b'\xef\xbb\xbf' + data
        texts.append(data)
    ref = Reference(patterns, end, comments)
    return text, names, end, texts, ref, literal_text


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, **kw)


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument('korvanec')
    p.add_argument('dump')
    p.add_argument('work')
    p.add_argument('--grammars', type=int, default=40)
    p.add_argument('--texts', type=int, default=40)
    p.add_argument('--seed', type=int, default=1)
    args = p.parse_args()
    if shutil.which('fpc') is None:
        print('Free Pascal (fpc) is missing: skipped')
        return 77
    here = os.path.dirname(os.path.abspath(__file__))
    template = open(os.path.join(here, 'dump.pas.in')).read()
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    rnd = random.Random(args.seed)
    random.seed(args.seed)
    failures = compared = tokens = errors = 0
    for g in range(args.grammars):
        folder = os.path.join(args.work, 'g%d' % g)
        os.makedirs(folder)
        text, names, end, texts, ref, literal_text = make_case(rnd)
        grm = os.path.join(folder, 'g.grm')
        with open(grm, 'w', encoding='utf-8') as f:
            f.write(text)
        r = run([args.korvanec, '-q', '-w', '-o', os.path.join(folder, 'g.pas'), grm])
        if r.returncode != 0:
            print('g%d: korvanec failed:\n%s%s' % (g, r.stderr.decode(), text))
            failures += 1
            continue
        dump = template.replace('@UNIT@', 'g_scanner').replace('@END@', end).replace(
            '@NAMES@', ', '.join("'%s'" % n for n in names))
        with open(os.path.join(folder, 'dump.pas'), 'w') as f:
            f.write(dump)
        r = run(['fpc', '-Mdelphi', '-O2', '-vew', 'dump.pas'], cwd=folder)
        if r.returncode != 0:
            print('g%d: fpc failed:\n%s' % (g, r.stdout.decode(errors='replace')[-3000:]))
            failures += 1
            continue
        for t, data in enumerate(texts):
            path = os.path.join(folder, 't%d' % t)
            with open(path, 'wb') as f:
                f.write(data)
            pas = run([os.path.join(folder, 'dump'), path]).stdout.decode('utf-8', errors='replace').splitlines()
            interp = run([args.dump, grm, path]).stdout.decode('utf-8', errors='replace').splitlines()
            expected = reference_scan(ref, literal_text, data)
            compared += 1
            tokens += len(expected)
            errors += expected[-1].startswith('error')
            if not (pas == interp == expected):
                failures += 1
                if failures <= 5:
                    print('g%d t%d differs; text %r' % (g, t, data))
                    print('  grammar: %s' % grm)
                    for name, lines in (('pascal', pas), ('interpreter', interp), ('reference', expected)):
                        print('  %-11s %s' % (name, ' | '.join(lines)))
    print('%d grammars, %d texts, %d tokens (%d texts ending in an error): %d differences'
          % (args.grammars, compared, tokens, errors, failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
