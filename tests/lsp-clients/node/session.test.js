// Drives korvane-lsp the way an editor built on vscode-jsonrpc does: whole
// sessions over stdin/stdout, from initialize to exit.
//
//   node session.test.js SERVER GRAMMAR [KORVANEC]
//
// SERVER is build/bin/korvane-lsp, GRAMMAR example/calc.grm, KORVANEC the
// command-line compiler (optional: the generated-parser checks compare with
// its output). Exits with 77 when the server or the npm packages are missing.
//
// KORVANE_LSP_URIS=windows makes the client name files as an editor on
// Windows does, "file:///z%3A/..." (for a server run under Wine, where
// drive Z: is the root folder).
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const { spawn, execFileSync } = require('node:child_process');

const [serverPath, grammarPath, korvanecPath] = process.argv.slice(2);
if (!serverPath || !grammarPath) {
  console.error('usage: node session.test.js SERVER GRAMMAR [KORVANEC]');
  process.exit(2);
}
if (!fs.existsSync(serverPath)) {
  console.log(`skipped: ${serverPath} has not been built`);
  process.exit(77);
}
let rpc;
let lsp;
try {
  rpc = require('vscode-jsonrpc/node');
  lsp = require('vscode-languageserver-protocol/node');
} catch (e) {
  console.log(`skipped: npm packages missing (run script/bootstrap): ${e.message}`);
  process.exit(77);
}

const test = require('node:test');
const assert = require('node:assert/strict');

const STEP_MS = 10000; // no single exchange may take longer
const windowsUris = process.env.KORVANE_LSP_URIS === 'windows';

// The URI of an absolute path, and the path the server makes of it.
function uriOf(file) {
  const encoded = file.split('/').map(encodeURIComponent).join('/');
  return windowsUris ? 'file:///z%3A' + encoded : 'file://' + encoded;
}
function pathOnServer(file) {
  return windowsUris ? 'z:' + file.replace(/\//g, '\\') : file;
}

const calcText = fs.readFileSync(grammarPath, 'utf8');
const calcUri = uriOf(path.resolve(grammarPath));

// The edits that bring a FIRST/FOLLOW conflict into calc.grm: two tokens
// (one of them with non-ASCII text) and a production whose loop always takes
// the 'a' meant to follow it, after a comment in three scripts.
const tokenLines = "  a 'a'\n  b 'größer ≥ 😀'\n";
const conflictLines = "// größer ≥ 😀\n  S -> 'größer ≥ 😀' ( a )* a ;\n";

function lineIndex(text, prefix) {
  const i = text.split('\n').findIndex((l) => l.startsWith(prefix));
  assert.ok(i >= 0, `no line starts with ${JSON.stringify(prefix)}`);
  return i;
}

const eoiLine = lineIndex(calcText, '  EOI ');
const constantLine = lineIndex(calcText, '  Constant ');
// Line numbers once both insertions are in: the token lines go after EOI,
// the conflict after Constant (which the token lines push down by two).
const sLine = constantLine + 2 + 2;
const sText = "  S -> 'größer ≥ 😀' ( a )* a ;";
const loopU16 = sText.indexOf('(');                 // UTF-16 code units
const loopU8 = Buffer.byteLength(sText.slice(0, loopU16)); // UTF-8 bytes
const followU16 = sText.lastIndexOf(' a ;') + 1;
const followU8 = Buffer.byteLength(sText.slice(0, followU16));

function conflictedText() {
  const lines = calcText.split('\n');
  lines.splice(constantLine + 1, 0, ...conflictLines.slice(0, -1).split('\n'));
  lines.splice(eoiLine + 1, 0, ...tokenLines.slice(0, -1).split('\n'));
  return lines.join('\n');
}

function withTimeout(promise, what, ms = STEP_MS) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

// One server process with a client connection and the diagnostics it has
// published, per document.
class Session {
  constructor() {
    this.proc = spawn(serverPath, [], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.stderr = '';
    this.proc.stderr.on('data', (d) => { this.stderr += d; });
    this.exited = new Promise((resolve) => {
      this.proc.on('exit', (code, signal) => resolve({ code, signal }));
    });
    this.conn = lsp.createProtocolConnection(
      new rpc.StreamMessageReader(this.proc.stdout),
      new rpc.StreamMessageWriter(this.proc.stdin));
    this.diagnostics = new Map();
    this.waiters = [];
    this.conn.onNotification(lsp.PublishDiagnosticsNotification.type, (p) => {
      this.diagnostics.set(p.uri, p.diagnostics);
      for (const w of [...this.waiters]) w();
    });
    // Requests a server may send to its client; this client supports none.
    this.conn.onRequest(() => null);
    this.conn.onNotification(() => {});
    this.conn.onError(() => {});
    this.conn.listen();
  }

  async initialize(positionEncodings) {
    const result = await withTimeout(this.conn.sendRequest(lsp.InitializeRequest.type, {
      processId: process.pid,
      rootUri: null,
      workspaceFolders: null,
      capabilities: {
        general: { positionEncodings },
        textDocument: {
          synchronization: { dynamicRegistration: false },
          publishDiagnostics: { relatedInformation: true },
          completion: { completionItem: { snippetSupport: false } },
          hover: { contentFormat: ['markdown', 'plaintext'] },
          semanticTokens: {
            requests: { full: true },
            tokenTypes: [], tokenModifiers: [], formats: ['relative'],
          },
        },
      },
    }), 'initialize');
    await this.conn.sendNotification(lsp.InitializedNotification.type, {});
    return result;
  }

  // Resolves with the diagnostics of uri as soon as a publication for it
  // satisfies accept.
  waitDiagnostics(uri, accept, what) {
    return withTimeout(new Promise((resolve) => {
      const check = () => {
        const d = this.diagnostics.get(uri);
        if (d !== undefined && accept(d)) {
          this.waiters = this.waiters.filter((w) => w !== check);
          resolve(d);
        }
      };
      this.waiters.push(check);
      check();
    }), `diagnostics: ${what}`);
  }

  request(type, params, what) {
    return withTimeout(this.conn.sendRequest(type, params), what || String(type.method || type));
  }

  async shutdown() {
    const r = await this.request(lsp.ShutdownRequest.type, undefined, 'shutdown');
    assert.equal(r, null);
    await this.conn.sendNotification(lsp.ExitNotification.type);
    const { code, signal } = await withTimeout(this.exited, 'process exit after exit');
    this.conn.dispose();
    return { code, signal };
  }

  kill() {
    this.conn.dispose();
    if (this.proc.exitCode === null) this.proc.kill('SIGKILL');
  }
}

function firstFollow(diags) {
  return diags.filter((d) => d.code === 'first-follow');
}

function stringify(contents) {
  if (typeof contents === 'string') return contents;
  if (Array.isArray(contents)) return contents.map(stringify).join('\n');
  return contents.value;
}

test('utf-16 client: positions count UTF-16 code units, in diagnostics and in edits', async (t) => {
  const s = new Session();
  t.after(() => s.kill());
  const init = await s.initialize(['utf-16']);
  const enc = init.capabilities.positionEncoding;
  assert.ok(enc === undefined || enc === 'utf-16', `positionEncoding ${enc} was not offered`);

  const uri = uriOf(path.join(os.tmpdir(), 'korvane-lsp-utf16.grm'));
  const text = conflictedText();
  await s.conn.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
    textDocument: { uri, languageId: 'korvane', version: 1, text },
  });
  const diags = await s.waitDiagnostics(uri, (d) => firstFollow(d).length > 0, 'first-follow on open');
  const [ff] = firstFollow(diags);
  assert.deepEqual(ff.range.start, { line: sLine, character: loopU16 });
  assert.equal(ff.severity, lsp.DiagnosticSeverity.Warning);

  // Delete "( a )* " (starts after the emoji, which is two code units).
  await s.conn.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
    textDocument: { uri, version: 2 },
    contentChanges: [{
      range: { start: { line: sLine, character: loopU16 },
        end: { line: sLine, character: followU16 } },
      text: '',
    }],
  });
  const after = await s.waitDiagnostics(uri, (d) => firstFollow(d).length === 0, 'conflict removed');
  assert.deepEqual(after.filter((d) => d.severity === lsp.DiagnosticSeverity.Error), [],
    'the edit landed elsewhere than the client meant');

  const { code } = await s.shutdown();
  assert.equal(code, 0);
});

test('utf-8 client: a whole editing session', async (t) => {
  const s = new Session();
  t.after(() => s.kill());
  const init = await s.initialize(['utf-8', 'utf-16']);
  const caps = init.capabilities;
  assert.equal(caps.positionEncoding, 'utf-8');
  const sync = typeof caps.textDocumentSync === 'number'
    ? caps.textDocumentSync : caps.textDocumentSync.change;
  assert.equal(sync, lsp.TextDocumentSyncKind.Incremental);

  await s.conn.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
    textDocument: { uri: calcUri, languageId: 'korvane', version: 1, text: calcText },
  });

  // Two edits in quick succession: the tokens, then the production.
  const tokensAt = { line: eoiLine + 1, character: 0 };
  const conflictAt = { line: constantLine + 3, character: 0 };
  await s.conn.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
    textDocument: { uri: calcUri, version: 2 },
    contentChanges: [{ range: { start: tokensAt, end: tokensAt }, text: tokenLines }],
  });
  await s.conn.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
    textDocument: { uri: calcUri, version: 3 },
    contentChanges: [{ range: { start: conflictAt, end: conflictAt }, text: conflictLines }],
  });

  await t.test('the conflict is published with its code, place and notes', async () => {
    const diags = await s.waitDiagnostics(calcUri, (d) => firstFollow(d).length > 0, 'first-follow');
    const ff = firstFollow(diags);
    assert.equal(ff.length, 1, JSON.stringify(diags));
    assert.deepEqual(ff[0].range.start, { line: sLine, character: loopU8 });
    assert.equal(ff[0].severity, lsp.DiagnosticSeverity.Warning);
    const related = ff[0].relatedInformation || [];
    assert.ok(related.some((r) => r.location.uri === calcUri
      && r.location.range.start.line === sLine
      && r.location.range.start.character === followU8),
    `no note at the 'a' that follows the loop: ${JSON.stringify(related)}`);
  });

  await t.test('completion in a right-hand side offers the declared tokens', async () => {
    const r = await s.request(lsp.CompletionRequest.type, {
      textDocument: { uri: calcUri },
      position: { line: sLine, character: followU8 },
    }, 'completion');
    const items = Array.isArray(r) ? r : (r && r.items) || [];
    const labels = items.map((i) => i.label);
    for (const name of ['NUMBER', 'SEPARATOR', 'EOI', 'a', 'Expr']) {
      assert.ok(labels.includes(name), `${name} missing from ${JSON.stringify(labels)}`);
    }
  });

  await t.test('hover on a production name shows its FIRST set', async () => {
    const exprLine = lineIndex(calcText, '  Expr ') + 2;
    const r = await s.request(lsp.HoverRequest.type, {
      textDocument: { uri: calcUri }, position: { line: exprLine, character: 3 },
    }, 'hover');
    assert.ok(r && r.contents, 'no hover');
    assert.match(stringify(r.contents), /FIRST/);
  });

  await t.test('semantic tokens come in groups of five', async () => {
    assert.ok(caps.semanticTokensProvider && caps.semanticTokensProvider.legend,
      'no semanticTokensProvider legend');
    const r = await s.request(lsp.SemanticTokensRequest.type, {
      textDocument: { uri: calcUri },
    }, 'semanticTokens/full');
    assert.ok(r.data.length > 0);
    assert.equal(r.data.length % 5, 0);
    const types = caps.semanticTokensProvider.legend.tokenTypes.length;
    for (let i = 3; i < r.data.length; i += 5) assert.ok(r.data[i] < types, 'token type outside the legend');
  });

  await t.test('a cancelled request is answered, with a result or -32800', async () => {
    const source = new rpc.CancellationTokenSource();
    const pending = s.conn.sendRequest(lsp.SemanticTokensRequest.type,
      { textDocument: { uri: calcUri } }, source.token);
    source.cancel();
    try {
      const r = await withTimeout(pending, 'cancelled request');
      assert.ok(r === null || Array.isArray(r.data));
    } catch (e) {
      assert.ok(e instanceof rpc.ResponseError, String(e));
      assert.equal(e.code, lsp.LSPErrorCodes.RequestCancelled);
    }
    // Cancelling what is long answered, or never was, changes nothing.
    await s.conn.sendNotification(new rpc.NotificationType('$/cancelRequest'), { id: 987654 });
    const r = await s.request(lsp.DocumentSymbolRequest.type, { textDocument: { uri: calcUri } });
    assert.ok(Array.isArray(r) && r.length > 0);
  });

  await t.test('an unknown method is answered with -32601', async () => {
    await assert.rejects(
      s.request(new rpc.RequestType('korvane/noSuchMethod'), {}, 'unknown method'),
      (e) => e instanceof rpc.ResponseError && e.code === rpc.ErrorCodes.MethodNotFound);
  });

  await t.test('undoing the edits clears the diagnostics', async () => {
    const conflictEnd = { line: constantLine + 5, character: 0 };
    const tokensEnd = { line: eoiLine + 3, character: 0 };
    await s.conn.sendNotification(lsp.DidChangeTextDocumentNotification.type, {
      textDocument: { uri: calcUri, version: 4 },
      contentChanges: [
        { range: { start: conflictAt, end: conflictEnd }, text: '' },
        { range: { start: tokensAt, end: tokensEnd }, text: '' },
      ],
    });
    await s.waitDiagnostics(calcUri, (d) => d.length === 0, 'empty after undo');
  });

  await t.test('the generated parser is the one korvanec writes', async (tt) => {
    if (!korvanecPath || !fs.existsSync(korvanecPath)) return tt.skip('no korvanec');
    const r = await s.request(new rpc.RequestType('korvane/generatedParser'),
      { textDocument: { uri: calcUri } }, 'korvane/generatedParser');
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-lsp-'));
    try {
      const out = path.join(dir, 'calc.pas');
      execFileSync(korvanecPath, ['-q', '-o', out, grammarPath]);
      const want = fs.readFileSync(out, 'utf8');
      assert.equal(typeof r.text, 'string');
      if (r.text !== want) {
        let i = 0;
        while (i < want.length && r.text[i] === want[i]) i++;
        assert.fail(`differs from korvanec's output at character ${i}: `
          + `${JSON.stringify(r.text.slice(i, i + 60))} instead of ${JSON.stringify(want.slice(i, i + 60))}`);
      }
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  const { code, signal } = await s.shutdown();
  assert.equal(signal, null);
  assert.equal(code, 0, s.stderr);
});

// The workbench's requests, korvane/diagram and korvane/try, answer what
// korvanec draws and prints for the same grammar.
test('korvane/diagram and korvane/try: the pictures and runs of korvanec', async (t) => {
  if (!korvanecPath || !fs.existsSync(korvanecPath)) return t.skip('no korvanec');
  const s = new Session();
  t.after(() => s.kill());
  const init = await s.initialize(['utf-16']);
  const own = (init.capabilities.experimental || {}).korvane || {};
  assert.ok(own.diagram && own.try, `not advertised: ${JSON.stringify(init.capabilities.experimental)}`);
  await s.conn.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
    textDocument: { uri: calcUri, languageId: 'korvane', version: 1, text: calcText },
  });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-lsp-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const lines = calcText.split('\n');
  const diagram = (position, theme) => s.request(new rpc.RequestType('korvane/diagram'),
    { textDocument: { uri: calcUri }, position, theme }, 'korvane/diagram');

  await t.test('the diagram at the cursor is the SVG file of korvanec, in the colours asked for', async () => {
    execFileSync(korvanecPath, ['--diagrams', path.join(dir, 'svg'), '--diagrams-format=svg', grammarPath]);
    const exprLine = lineIndex(calcText, '  Expr ');
    // On the second line of Expr's definition, inside it.
    const r = await diagram({ line: exprLine + 1, character: 8 });
    assert.equal(r.production, 'Expr');
    assert.equal(r.inside, true);
    assert.deepEqual(r.range.start, { line: exprLine, character: 2 });
    assert.equal(r.svg, fs.readFileSync(path.join(dir, 'svg', 'Expr.svg'), 'utf8'));
    // One entry per box, in the order the SVG draws them; a call and a
    // token lead to their definitions.
    assert.equal(r.boxes.length, (r.svg.match(/<g class="rr-box/g) || []).length);
    const term = r.boxes.find((b) => b.kind === 'call' && b.name === 'Term');
    assert.ok(term, JSON.stringify(r.boxes));
    assert.deepEqual(term.definition.start, { line: lineIndex(calcText, '  Term '), character: 2 });
    assert.equal(lines[term.range.start.line].slice(term.range.start.character, term.range.end.character), 'Term');
    const plus = r.boxes.find((b) => b.kind === 'literal' && b.text === "'+'");
    assert.equal(plus.name, 'PLUS');
    assert.equal(plus.definition.start.line, lineIndex(calcText, '  PLUS '));

    // Light and dark: the same drawing under a style sheet without the
    // rule for the reader's preference.
    const light = await diagram({ line: exprLine, character: 3 }, 'light');
    const dark = await diagram({ line: exprLine, character: 3 }, 'dark');
    const unstyled = (svg) => svg.replace(/<style>[^]*<\/style>/, '<style/>');
    for (const x of [light, dark]) {
      assert.doesNotMatch(x.svg, /prefers-color-scheme/);
      assert.equal(unstyled(x.svg), unstyled(r.svg));
    }
    assert.doesNotMatch(light.svg, /#1a1d23/);
    assert.match(dark.svg, /\.rr-bg\{fill:#1a1d23\}/);
  });

  await t.test('outside every production: the one before the cursor, else the first', async () => {
    const before = await diagram({ line: 0, character: 0 });
    assert.equal(before.production, 'Calculation');
    assert.equal(before.inside, false);
    const after = await diagram({ line: lines.length + 5, character: 0 });
    assert.equal(after.production, 'Constant');
    assert.equal(after.inside, false);
  });

  await t.test('a try answers the JSON of korvanec --try --tree=json, with places in the grammar', async () => {
    // Drops what only the server adds (the reply's "text": whether the input is text for a scanner section).
    const strip = (v) => JSON.parse(JSON.stringify(v, (k, x) => (k === 'range' || k === 'allowed' || k === 'words'
      || (k === 'text' && typeof x === 'boolean') ? undefined : x)));
    for (const input of ["NUMBER '+' NUMBER ';' EOI", "NUMBER '+' ';' EOI", "'(' NUMBER\n  ')' ')'", '']) {
      let printed;
      try {
        printed = execFileSync(korvanecPath, ['--try', '--tree=json', grammarPath], { input, stdio: 'pipe' });
      } catch (e) {
        printed = e.stdout; // status 1: the input fails
      }
      const r = await s.request(new rpc.RequestType('korvane/try'),
        { textDocument: { uri: calcUri }, input }, 'korvane/try');
      assert.deepEqual(strip(r), JSON.parse(printed.toString()), input);
      assert.ok(r.words.includes('NUMBER') && r.words.includes("'+'"), JSON.stringify(r.words));
      assert.equal(r.text, false); // words: the grammar has no scanner section
      if (r.tree) {
        assert.equal(lines[r.tree.range.start.line].slice(r.tree.range.start.character,
          r.tree.range.end.character), 'Calculation');
      }
      if (input === "NUMBER '+' ';' EOI") {
        assert.equal(r.failure.kind, 'no-alternative');
        assert.deepEqual(r.failure.allowed, ['NUMBER', "'-'", "'('"]);
        assert.equal(r.failure.range.start.line, lineIndex(calcText, '  Factor '));
      }
    }
  });

  await t.test('malformed params get an error reply and the server goes on', async () => {
    const doc = { uri: calcUri };
    const bad = [
      ['korvane/diagram', { textDocument: doc }],
      ['korvane/diagram', { textDocument: doc, position: { line: 'x', character: 0 } }],
      ['korvane/diagram', { textDocument: doc, position: { line: 0, character: 0 }, theme: 'purple' }],
      ['korvane/diagram', { position: { line: 0, character: 0 } }],
      ['korvane/try', { textDocument: doc }],
      ['korvane/try', { textDocument: doc, input: ['NUMBER'] }],
      ['korvane/try', { textDocument: { uri: 'file:///not/open.grm' }, input: '' }],
      ['korvane/try', null],
    ];
    for (const [method, params] of bad) {
      await assert.rejects(s.request(new rpc.RequestType(method), params, method),
        (e) => e instanceof rpc.ResponseError && e.code === rpc.ErrorCodes.InvalidParams,
        `${method} ${JSON.stringify(params)}`);
    }
    const r = await diagram({ line: 0, character: 0 }, 'dark');
    assert.equal(r.production, 'Calculation');
  });

  await t.test('a grammar with errors has no parser to try, but its diagrams', async () => {
    const uri = 'file://' + path.join(dir, 'broken.grm');
    await s.conn.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
      textDocument: { uri, languageId: 'korvane', version: 1, text: "tokens\n  a 'a'\ngrammar\n  S -> a B ;\n" },
    });
    const r = await s.request(new rpc.RequestType('korvane/try'), { textDocument: { uri }, input: 'a' });
    assert.match(r.error, /no parser/);
    assert.deepEqual(r.words, ["'a'", 'a']);
    const d = await s.request(new rpc.RequestType('korvane/diagram'), { textDocument: { uri }, position: { line: 3, character: 4 } });
    assert.equal(d.production, 'S');
    assert.deepEqual(d.boxes.map((b) => b.kind), ['token', 'undefined']);
  });

  const { code } = await s.shutdown();
  assert.equal(code, 0, s.stderr);
});

test('korvane.compile writes the parser beside a grammar in a folder named in three scripts', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-lsp-'));
  const s = new Session();
  t.after(() => {
    s.kill();
    fs.rmSync(dir, { recursive: true, force: true });
  });
  const folder = path.join(dir, 'größer ≥ 😀');
  fs.mkdirSync(folder);
  const grammar = path.join(folder, 'calc 1.grm');
  fs.copyFileSync(grammarPath, grammar);
  await s.initialize(['utf-16']);
  const r = await s.request(lsp.ExecuteCommandRequest.type,
    { command: 'korvane.compile', arguments: [uriOf(grammar)] }, 'korvane.compile');
  const pas = path.join(folder, 'calc 1.pas');
  assert.equal(r.succeeded, true, r.log);
  assert.equal(r.output, pathOnServer(pas));
  assert.equal(r.log, 'Parsing...\nGenerating code...\nDone.\n\n');
  if (korvanecPath && fs.existsSync(korvanecPath)) {
    const want = path.join(dir, 'want.pas');
    execFileSync(korvanecPath, ['-q', '-o', want, grammarPath]);
    assert.ok(fs.readFileSync(pas).equals(fs.readFileSync(want)), "differs from korvanec's output");
  }
  const { code } = await s.shutdown();
  assert.equal(code, 0);
});

test('the server exits when its input closes', async (t) => {
  const s = new Session();
  t.after(() => s.kill());
  await s.initialize(['utf-16']);
  s.proc.stdin.end();
  const { signal } = await withTimeout(s.exited, 'exit on end of input');
  assert.equal(signal, null);
});
