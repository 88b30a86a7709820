// The parts of the VS Code extension that need no VS Code: which server it
// starts, the pages of its webviews, and the Try panel's rows made of a
// reply of any depth; and that every script of it parses.
//   node --test tests/editors/vscode_extension.test.js
'use strict';

const path = require('node:path');
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');

const extension = path.join(__dirname, '..', '..', 'editors', 'vscode');
const { serverCommand } = require(path.join(extension, 'server.js'));
const { webviewHtml } = require(path.join(extension, 'webview.js'));
const { flattenTry, resultMessage, MaxRows } = require(path.join(extension, 'tryTree.js'));

test('the server: the setting, else the one packed for the platform, else the PATH', () => {
  const ext = '/ext';
  const cases = [
    // setting, platform, files there, expected command, source
    ['/opt/k/korvane-lsp', 'linux', ['/ext/server/korvane-lsp'], '/opt/k/korvane-lsp', 'setting'],
    ['  ', 'linux', ['/ext/server/korvane-lsp'], '/ext/server/korvane-lsp', 'bundled'],
    ['', 'win32', ['/ext/server/korvane-lsp.exe'], path.join('/ext', 'server', 'korvane-lsp.exe'), 'bundled'],
    ['', 'win32', ['/ext/server/korvane-lsp'], 'korvane-lsp.exe', 'path'],
    [undefined, 'darwin', [], 'korvane-lsp', 'path'],
  ];
  for (const [setting, platform, files, command, source] of cases) {
    const exists = (f) => files.includes(f.split(path.sep).join('/'));
    assert.deepEqual(serverCommand({ setting, extensionPath: ext, platform, exists }), { command, source },
      JSON.stringify([setting, platform]));
  }
});

test('a webview page lets in only its own style sheet and its script with the nonce', () => {
  const html = webviewHtml({ kind: 'diagram', script: 'vscode-resource:/m/diagram.js?a="b"',
    style: 'vscode-resource:/m/webview.css', cspSource: 'https://x.vscode-cdn.net', nonce: 'N0nce' });
  assert.match(html, /<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src https:\/\/x\.vscode-cdn\.net; script-src 'nonce-N0nce'">/);
  assert.match(html, /<script nonce="N0nce" src="vscode-resource:\/m\/diagram\.js\?a=&quot;b&quot;"><\/script>/);
  // No inline script or style, and nothing remote.
  assert.equal((html.match(/<script/g) || []).length, 1);
  assert.doesNotMatch(html, /<style|style=|https?:\/\/(?!x\.vscode-cdn\.net)/);
  assert.match(webviewHtml({ kind: 'try', script: 's', style: 'c', cspSource: 'c', nonce: 'n' }), /<textarea id="input"/);
  assert.throws(() => webviewHtml({ kind: 'other', script: 's', style: 'c', cspSource: 'c', nonce: 'n' }));
});

test('the rows of a run: flat, in order, with depths and token spans, for a tree of any depth', () => {
  const reply = { accepted: true, handWritten: [], failure: null, words: ['A', "'a'"], tree: {
    production: 'S', range: { start: { line: 1, character: 2 }, end: { line: 1, character: 3 } }, children: [
      { token: 'A', text: "'a'", index: 1, line: 1, column: 1 },
      { production: 'T', slot: 1, children: [{ token: 'A', text: 'A', index: 2, line: 1, column: 5 }] },
      { production: 'E', slot: 2, handWritten: true, children: [] },
    ] } };
  const m = resultMessage('x', reply);
  assert.equal(m.type, 'result');
  assert.equal(m.input, 'x');
  assert.deepEqual(m.rows.map((r) => [r.kind, r.name, r.depth, r.parent, r.first, r.last]), [
    ['production', 'S', 0, -1, 1, 2], ['token', 'A', 1, 0, 1, 1], ['production', 'T', 1, 0, 2, 2],
    ['token', 'A', 2, 2, 2, 2], ['production', 'E', 1, 0, null, null]]);
  assert.equal(m.rows[4].handWritten, true);
  assert.deepEqual([m.accepted, m.tokens, m.hidden, m.words], [true, 2, 0, ['A', "'a'"]]);

  // 100,000 levels: no recursion; the rows stop at MaxRows and the rest is counted.
  const depth = 100000;
  let node = { token: 'N', text: 'N', index: 1, line: 1, column: 1 };
  for (let i = 0; i < depth; i += 1) node = { production: 'P', slot: 1, children: [node] };
  const deep = flattenTry({ accepted: true, tree: node });
  assert.equal(deep.rows.length, MaxRows);
  assert.equal(deep.hidden, depth + 1 - MaxRows);
  assert.equal(deep.tokens, 1);

  // A grammar with errors: the message and the words, no rows.
  assert.deepEqual(flattenTry({ error: 'no parser', words: ['a', 3] }),
    { error: 'no parser', accepted: false, failure: null, words: ['a'], text: false, handWritten: [], rows: [], hidden: 0,
      tokens: 0 });
});

test('every script of the extension parses', () => {
  for (const file of ['extension.js', 'server.js', 'webview.js', 'tryTree.js', 'media/diagram.js', 'media/try.js']) {
    execFileSync(process.execPath, ['--check', path.join(extension, file)]);
  }
});
