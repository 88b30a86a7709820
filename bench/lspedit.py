#!/usr/bin/env python3
"""Times korvane-lsp publishing the findings of an edited grammar.

    lspedit.py KORVANE_LSP GRAMMAR [--edits E] [--pause-ms 200]

Starts the language server, opens GRAMMAR, waits for its first findings, then
makes E edits one after another (an incremental change that adds a blank at
the end of the text and, the next time, takes it away again) and times each
from the change sent to its findings published. The server waits on purpose
for the pause (200 ms without changes) before it analyses; the work is the
time beyond that. Prints one line of JSON: the median and largest work in
seconds, the findings per publication, the bytes of a publication and the
peak resident memory of the server (from /proc, in KiB).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time


class Client:
    def __init__(self, cmd):
        self.proc = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.next_id = 1

    def send(self, message):
        body = json.dumps(message).encode()
        self.proc.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.proc.stdin.flush()

    def read(self):
        """The next message: its body's bytes and the time it was read."""
        length = None
        while True:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit("lspedit.py: the server ended")
            line = line.strip()
            if not line:
                break
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        body = self.proc.stdout.read(length)
        return body, time.perf_counter()

    def request(self, method, params):
        rid = self.next_id
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": rid, "method": method, "params": params})
        while True:
            body, _ = self.read()
            message = json.loads(body)
            if message.get("id") == rid:
                return message

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def published(self, version):
        """Waits for the findings of the version: (time read, findings, bytes)."""
        while True:
            body, at = self.read()
            message = json.loads(body)
            if message.get("method") != "textDocument/publishDiagnostics":
                continue
            params = message["params"]
            if params.get("version") == version:
                return at, len(params["diagnostics"]), len(body)


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("server")
    ap.add_argument("grammar")
    ap.add_argument("--edits", type=int, default=5)
    ap.add_argument("--pause-ms", type=float, default=200)
    args = ap.parse_args()

    with open(args.grammar, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    uri = "file://" + os.path.abspath(args.grammar)
    lines = text.split("\n")
    end = {"line": len(lines) - 1, "character": len(lines[-1])}

    client = Client([args.server])
    client.request("initialize", {"processId": None, "rootUri": None, "capabilities": {}})
    client.notify("initialized", {})
    client.notify("textDocument/didOpen",
                  {"textDocument": {"uri": uri, "languageId": "korvane", "version": 1, "text": text}})
    client.published(1)

    work = []
    findings = size = 0
    for version in range(2, args.edits + 2):
        if version % 2 == 0:
            change = {"range": {"start": end, "end": end}, "text": " "}
        else:
            after = {"line": end["line"], "character": end["character"] + 1}
            change = {"range": {"start": end, "end": after}, "text": ""}
        sent = time.perf_counter()
        client.notify("textDocument/didChange",
                      {"textDocument": {"uri": uri, "version": version}, "contentChanges": [change]})
        at, findings, size = client.published(version)
        work.append(at - sent - args.pause_ms / 1000)
    peak = peak_kib(client.proc.pid)
    client.request("shutdown", None)
    client.notify("exit", None)
    client.proc.wait()
    print(json.dumps({"median": statistics.median(work), "max": max(work), "findings": findings, "bytes": size,
                      "peak_kib": peak}))


if __name__ == "__main__":
    main()
