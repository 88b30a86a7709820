#!/usr/bin/env python3
"""Kate: editors/kate/korvane.xml is well-formed and, when KSyntaxHighlighting's
command-line highlighter is installed, gives the text at the places listed in
fixtures/expected.txt the expected style.

    tests/editors/kate_test.py <top of the tree>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

top = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
definition = os.path.join(top, 'editors', 'kate', 'korvane.xml')

STYLE = {
    'comment': {'Comment'}, 'keyword': {'Keyword'}, 'token': {'Token Name'},
    'production': {'Production'}, 'symbol': {'Symbol'}, 'literal': {'Literal'},
    'code': {'Code'}, 'operator': {'Operator'}, 'dollar': {'Hand-written'},
    'invalid': {'Error'}, 'ignored': {'Ignored'},
    'scanword': {'Scanner Keyword'}, 'rule': {'Rule'}, 'class': {'Class'},
}


def check_definition():
    """The parts of the definition that Kate relies on, and no dangling names."""
    root = ET.parse(definition).getroot()
    errors = []
    if root.tag != 'language' or root.get('name') != 'Korvane Grammar' or root.get('extensions') != '*.grm':
        errors.append('language element: name "Korvane Grammar", extensions "*.grm" expected')
    contexts = {c.get('name') for c in root.iter('context')}
    styles = {d.get('name') for d in root.iter('itemData')}
    for element in root.iter():
        for attr in ('context', 'lineEndContext'):
            target = element.get(attr)
            if element.tag != 'language' and target and not target.startswith('#') and target not in contexts:
                errors.append(f'{element.tag}: unknown context "{target}"')
        style = element.get('attribute')
        if style and style not in styles:
            errors.append(f'{element.tag}: unknown attribute "{style}"')
    for name in set().union(*STYLE.values()):
        if name not in styles:
            errors.append(f'no itemData "{name}"')
    return errors


def styles_by_place(trace):
    """{(line, column): style} from kate-syntax-highlighter's format trace.

    Each source line is followed by pairs of lines: a row of '|' marks at the
    start of every piece and, under it, the names of the styles of the pieces
    whose marks do not appear in the next row of marks."""
    result = {}
    lines = trace.split('\n')
    is_marks = lambda s: '|' in s and set(s) <= {' ', '|'}
    i, row = 0, 0
    while i < len(lines):
        row += 1
        i += 1
        while i + 1 < len(lines) and is_marks(lines[i]):
            marks = {m.start() for m in re.finditer(r'\|', lines[i])}
            names = lines[i + 1]
            later = set()
            if i + 2 < len(lines) and is_marks(lines[i + 2]):
                later = {m.start() for m in re.finditer(r'\|', lines[i + 2])}
            # A name runs to the next named piece or the next pending mark.
            named = sorted(marks - later)
            for k, col in enumerate(named):
                stop = named[k + 1] if k + 1 < len(named) else len(names)
                name = names[col:stop].split('|')[0].strip()
                if name:
                    result[(row, col + 1)] = name
            i += 2
    return result


def style_at(places, line, col):
    """The style of the piece that covers the column: the nearest start at or before it."""
    starts = [c for (r, c) in places if r == line and c <= col]
    return places[(line, max(starts))] if starts else None


def main():
    errors = check_definition()
    for e in errors:
        print('FAIL', e)
    tool = shutil.which('kate-syntax-highlighter') or shutil.which('ksyntaxhighlighter5')
    if not tool:
        if errors:
            return 1
        print('SKIP: kate-syntax-highlighter is not installed (the XML checks passed)')
        return 77
    cases = []
    for line in open(os.path.join(top, 'tests', 'editors', 'fixtures', 'expected.txt'), encoding='utf-8'):
        if line.strip() and not line.startswith('#'):
            name, row, col, kind = line.split()
            cases.append((name, int(row), int(col), kind))
    with tempfile.TemporaryDirectory() as data:
        folder = os.path.join(data, 'org.kde.syntax-highlighting', 'syntax')
        os.makedirs(folder)
        shutil.copy(definition, folder)
        env = dict(os.environ, XDG_DATA_HOME=data, QT_QPA_PLATFORM='offscreen')
        failures = len(errors)
        traces = {}
        for name, row, col, kind in cases:
            if name not in traces:
                run = subprocess.run([tool, '-s', 'Korvane Grammar', '-f', 'ansi', '--syntax-trace', 'format',
                                      os.path.join(top, name)], env=env, capture_output=True, text=True, timeout=60)
                plain = re.sub(r'\x1b\[[0-9;]*[A-Za-z]', '', run.stdout)
                traces[name] = styles_by_place(plain)
                if run.returncode != 0 or 'Korvane' in run.stderr:
                    print('FAIL', name, run.stderr.strip())
                    failures += 1
            got = style_at(traces[name], row, col)
            if got not in STYLE[kind]:
                print(f'FAIL {name}:{row}:{col}: expected {kind}, got {got}')
                failures += 1
    print(f'{len(cases)} places checked, {failures} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
