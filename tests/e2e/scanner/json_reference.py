#!/usr/bin/env python3
"""The JSON example, example/json.grm, built with korvanec and Free Pascal
into a checker, against Python's JSON reader on the JSON files of this
machine and on broken copies of some of them: both must call the same texts
valid. An invalid text must get one error line "FILE:LINE:COLUMN: error: ...".

Usage: json_reference.py KORVANEC GRAMMAR WORKDIR [--max N]
Exit status 77 when Free Pascal is missing.
"""
import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys

ERROR = re.compile(r'^.+:\d+:\d+: error: .+$')


def reference_valid(data):
    if data.startswith(b'\xef\xbb\xbf'):
        data = data[3:]
    try:
        text = data.decode('utf-8')
    except UnicodeDecodeError:
        return False

    def no_constants(name):
        raise ValueError(name)

    try:
        json.loads(text, parse_constant=no_constants)
    except (ValueError, RecursionError):
        return False
    return True


def machine_files(limit):
    found = []
    for root in ('/usr/share', '/usr/lib', '/etc', '/var/lib'):
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            for name in sorted(files):
                if name.endswith('.json'):
                    path = os.path.join(folder, name)
                    try:
                        if os.path.isfile(path) and os.path.getsize(path) <= 4 << 20:
                            found.append(path)
                    except OSError:
                        pass
    random.Random(3).shuffle(found)
    return found[:limit]


def main():
    # The deepest case nests 5,000 deep.
    sys.setrecursionlimit(20000)
    p = argparse.ArgumentParser()
    p.add_argument('korvanec')
    p.add_argument('grammar')
    p.add_argument('work')
    p.add_argument('--max', type=int, default=1500)
    args = p.parse_args()
    if shutil.which('fpc') is None:
        print('Free Pascal (fpc) is missing: skipped')
        return 77
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    grammar = os.path.join(args.work, 'json.grm')
    shutil.copy(args.grammar, grammar)
    r = subprocess.run([args.korvanec, grammar], capture_output=True)
    if r.returncode != 0 or r.stderr:
        print('korvanec: %d\n%s' % (r.returncode, r.stderr.decode()))
        return 1
    r = subprocess.run(['fpc', '-Mdelphi', '-O2', '-vew', 'json.pas'], cwd=args.work, capture_output=True)
    if r.returncode != 0:
        print(r.stdout.decode(errors='replace'))
        return 1
    checker = os.path.join(args.work, 'json')

    rnd = random.Random(5)
    cases = []
    for path in machine_files(args.max):
        try:
            with open(path, 'rb') as f:
                data = f.read()
        except OSError:
            continue
        cases.append((path, data))
        if rnd.random() < 0.3 and data:
            # A broken copy: cut short, a byte changed, or a byte inserted.
            i = rnd.randrange(len(data))
            how = rnd.choice(['cut', 'change', 'insert'])
            if how == 'cut':
                broken = data[:i]
            elif how == 'change':
                broken = data[:i] + bytes([rnd.choice(b'{}[],:"x0-\\\xff')]) + data[i + 1:]
            else:
                broken = data[:i] + bytes([rnd.choice(b'{}[],:"x0-\\\xff')]) + data[i:]
            cases.append(('%s (%s at %d)' % (path, how, i), broken))
    cases += [('empty', b''), ('blank', b' \n'), ('bom', b'\xef\xbb\xbf[1]'), ('nan', b'[NaN]'),
              ('deep', b'[' * 5000 + b']' * 5000), ('control', b'["a\x01"]'), ('lone', b'"\\ud800"'),
              ('exponent', b'[1E+2, -0.5e-3]'), ('leading zero', b'[01]'), ('utf-8', '"\u00e9\U0001F600"'.encode())]

    valid = invalid = differ = 0
    path = os.path.join(args.work, 'input.json')
    for name, data in cases:
        with open(path, 'wb') as f:
            f.write(data)
        r = subprocess.run([checker, path], capture_output=True)
        expected = reference_valid(data)
        ours = r.returncode == 0
        lines = r.stderr.decode('utf-8', errors='replace').splitlines()
        well_formed = (not lines) if ours else (len(lines) == 1 and ERROR.match(lines[0]) is not None)
        if ours != expected or not well_formed or r.returncode not in (0, 1):
            differ += 1
            if differ <= 10:
                print('%s: reference says %s, the checker exit %d: %s'
                      % (name, 'valid' if expected else 'invalid', r.returncode, ' | '.join(lines)[:300]))
        elif expected:
            valid += 1
        else:
            invalid += 1
    print('%d texts (%d valid, %d invalid, agreeing): %d differences' % (len(cases), valid, invalid, differ))
    return 1 if differ else 0


if __name__ == '__main__':
    sys.exit(main())
