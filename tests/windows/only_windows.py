"""What only korvanec.exe shows, after tests/windows/run.sh has run it: names
with backslashes and drives, SARIF URIs and links of Windows paths, outputs
that another program holds open or that are read-only. Prints "ok" or
"FAIL: WHAT: DETAIL" for each check.

Usage: only_windows.py WORK ONLY PROGRAMS (ONLY and PROGRAMS as Windows paths)
"""
import json
import os
import sys
import urllib.parse

work, only, programs = sys.argv[1:4]


def read(path):
    with open(os.path.join(work, path), encoding="utf-8", newline="") as f:
        return f.read()


def check(what, ok, detail=""):
    print("ok" if ok else ("FAIL: %s: %s" % (what, detail)).replace("\n", " | "))


def win(name, part):
    return read("windows-results/%s.%s" % (name, part))


def uris(name):
    log = json.loads(win(name, "err"))
    return {loc["physicalLocation"]["artifactLocation"]["uri"]
            for result in log["runs"][0]["results"] for loc in result["locations"]}


def file_uri(windows_path):
    return "file:///" + urllib.parse.quote(windows_path.replace("\\", "/"), safe="/:")


# Named as the user wrote it: with backslashes, with the drive.
linux_text = read("linux-results/unicode-text.err")
want = linux_text.replace("Zoë/Grammatik größe.grm", "Zoë\\Grammatik größe.grm")
check("the findings of 'Zoë\\Grammatik größe.grm'", win("only-backslash", "err") == want, win("only-backslash", "err"))
check("'Zoë\\Grammatik größe.grm' compiled to 'Zoë\\Grammatik größe.pas'",
      read("only/Zoë/Grammatik größe.pas") == read("linux/extra/Zoë/Grammatik größe.pas"))
absolute = only + "\\Zoë\\Grammatik größe.grm"
want = linux_text.replace("Zoë/Grammatik größe.grm", absolute)
check("the findings of " + absolute, win("only-drive-text", "err") == want, win("only-drive-text", "err"))

# SARIF: a file:// URI with the drive outside the working folder, a relative
# one inside it, links to the manual beside the program.
drive = file_uri(only) + "/Zo%C3%AB/Grammatik%20gr%C3%B6%C3%9Fe.grm"
check("the SARIF URI with the drive", uris("only-drive-sarif") == {drive},
      "%s instead of %s" % (uris("only-drive-sarif"), drive))
check("the SARIF URI inside the working folder",
      uris("only-inside-sarif") == {"Zo%C3%AB/Grammatik%20gr%C3%B6%C3%9Fe.grm"}, uris("only-inside-sarif"))
manual = file_uri(programs) + "/readme.htm#w-"
rules = json.loads(win("only-drive-sarif", "err"))["runs"][0]["tool"]["driver"]["rules"]
links = [rule.get("helpUri", "") for rule in rules]
check("SARIF links to the manual beside the program", links and all(link.startswith(manual) for link in links),
      "%s do not start with %s" % (links, manual))
try:
    json.loads(win("unicode-json", "err"))
    check("JSON findings", True)
except ValueError as e:
    check("JSON findings", False, e)

# A failing output leaves the old file as it was and nothing beside it.
for name, output, reason in [("only-read-only", "read-only.pas", "Permission denied"),
                             ("only-held-read", "held-read.pas", "Device or resource busy"),
                             ("only-held-write", "held-write.pas", "Device or resource busy")]:
    want = 'g.grm: error: Cannot create file "%s": %s.\n' % (output, reason)
    check(name + ": the message", win(name, "err") == want, win(name, "err"))
    check(name + ": exit status 1", win(name, "status") == "1\n", win(name, "status"))
    check(name + ": the old file", read("only/guard/" + output) == "old\r\n", read("only/guard/" + output))
check("writing to NUL", win("only-null", "status") == "0\n", win("only-null", "err"))
left = sorted(os.listdir(os.path.join(work, "only/guard")))
check("nothing left beside the outputs", left == ["g.grm", "held-read.pas", "held-write.pas", "read-only.pas"], left)
