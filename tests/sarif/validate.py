#!/usr/bin/env python3
"""Checks korvanec's SARIF logs against the schema of the logs it writes.

Usage: validate.py SCHEMA SAMPLES KORVANEC
       validate.py SCHEMA --logs FILE...

SAMPLES prints hand-made logs, one a line; KORVANEC is run with
--diagnostics-format=sarif on grammars that end each way a compilation can
end. With --logs, the logs are files that a korvanec wrote (the Windows one,
run elsewhere). Each log must fit SCHEMA (and the schema a file named by the variable
KORVANE_SARIF_SCHEMA, when it is set), and its rule references must hold.
"""
import json
import os
import subprocess
import sys
import tempfile

import jsonschema


def validators(schema_path):
    # Every format the module knows, not only draft 4's: the URIs are
    # "uri-reference"s, which it checks with the rfc3987 module.
    checker = jsonschema.FormatChecker()
    if "uri-reference" not in checker.checkers:
        raise SystemExit("jsonschema cannot check URI references: install python3-rfc3987")
    found = []
    paths = [schema_path]
    if os.environ.get("KORVANE_SARIF_SCHEMA"):
        paths.append(os.environ["KORVANE_SARIF_SCHEMA"])
    for path in paths:
        with open(path, encoding="utf-8") as f:
            schema = json.load(f)
        cls = jsonschema.validators.validator_for(schema)
        cls.check_schema(schema)
        found.append((path, cls(schema, format_checker=checker)))
    return found


def references(log):
    """What the schema cannot say: rule ids and indexes, location ids, regions."""
    problems = []
    for run in log["runs"]:
        rules = [rule["id"] for rule in run["tool"]["driver"]["rules"]]
        if len(set(rules)) != len(rules):
            problems.append("a rule id is given twice")
        used = set()
        for result in run["results"]:
            if "ruleId" in result:
                used.add(result["ruleId"])
                index = result.get("ruleIndex", -1)
                if index < 0 or index >= len(rules) or rules[index] != result["ruleId"]:
                    problems.append("ruleIndex does not name rule %r" % result["ruleId"])
            ids = [loc["id"] for loc in result.get("relatedLocations", [])]
            if len(set(ids)) != len(ids):
                problems.append("related location ids repeat")
            for loc in result["locations"] + result.get("relatedLocations", []):
                region = loc.get("physicalLocation", {}).get("region")
                if region and (region["endLine"], region["endColumn"]) < (region["startLine"], region["startColumn"]):
                    problems.append("region ends before it starts: %r" % region)
        if used != set(rules):
            problems.append("rules %r, but results use %r" % (rules, sorted(used)))
    return problems


def korvanec_logs(korvanec):
    grammars = {
        "good.grm": "tokens a 'a' grammar S -> a ;",
        "syntax.grm": "tokens\n  A 'a'\ngrammar\n  S -> A ) ;\n",
        "unused token.grm": "tokens a 'a' b 'b' grammar S -> a ;",
        "recursive.grm": "tokens a 'a' grammar P -> P a ;",
        "undefined.grm": "tokens a 'a' grammar S -> a u ;",
    }
    with tempfile.TemporaryDirectory() as folder:
        for name, text in grammars.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        runs = [[name] for name in grammars]
        runs += [[os.path.join(folder, "good.grm")], ["missing.grm"], ["-o", "no/such/dir/x.pas", "good.grm"]]
        runs += [["-Werror", "unused token.grm"], ["--check", "-Wno-unused-token", "unused token.grm"]]
        for args in runs:
            done = subprocess.run([korvanec, "--diagnostics-format=sarif"] + args, cwd=folder,
                                  capture_output=True, check=False)
            if done.returncode not in (0, 1):
                raise SystemExit("korvanec %s exited %d" % (args, done.returncode))
            yield "korvanec %s" % " ".join(args), done.stderr.decode("utf-8")


def main():
    schema_path = sys.argv[1]
    checks = validators(schema_path)
    logs = []
    if sys.argv[2] == "--logs":
        for path in sys.argv[3:]:
            with open(path, encoding="utf-8") as f:
                logs.append((path, f.read()))
    else:
        samples, korvanec = sys.argv[2:4]
        lines = subprocess.run([samples], capture_output=True, check=True).stdout.decode("utf-8").splitlines()
        logs += [("sample %d" % (i + 1), line) for i, line in enumerate(lines)]
        logs += list(korvanec_logs(korvanec))

    failed = 0
    for name, text in logs:
        try:
            log = json.loads(text)
        except json.JSONDecodeError as e:
            print("FAIL %s: not one JSON document: %s\n%s" % (name, e, text))
            failed += 1
            continue
        problems = []
        for path, validator in checks:
            problems += ["%s: %s at %s" % (os.path.basename(path), e.message, "/".join(map(str, e.absolute_path)))
                         for e in validator.iter_errors(log)]
        if not problems:
            problems = references(log)
        if problems:
            print("FAIL %s:\n  %s" % (name, "\n  ".join(problems)))
            failed += 1
    print("%d passed, %d failed" % (len(logs) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
