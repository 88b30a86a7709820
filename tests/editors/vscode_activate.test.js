// The VS Code extension's glue, run in Node against stand-ins for the parts
// of VS Code and of the language client that it uses: what it registers,
// which server it starts, what it asks the server when a view opens, the
// cursor moves or the grammar changes, and what it sends to the webviews and
// does with their messages.
//   node --test tests/editors/vscode_activate.test.js
'use strict';

const path = require('node:path');
const Module = require('node:module');
const test = require('node:test');
const assert = require('node:assert/strict');

const extension = path.join(__dirname, '..', '..', 'editors', 'vscode');
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// --- The stand-ins ---------------------------------------------------------

class EventEmitter {
  constructor() {
    this.listeners = [];
    this.event = (listener) => {
      this.listeners.push(listener);
      return { dispose() {} };
    };
  }

  fire(value) {
    for (const l of this.listeners) l(value);
  }
}

function uri(scheme, p, query = '') {
  return { scheme, path: p, query, fsPath: p, toString: () => `${scheme}://${p}${query ? `?${query}` : ''}` };
}

const events = {
  activeEditor: new EventEmitter(),
  selection: new EventEmitter(),
  documentChange: new EventEmitter(),
  theme: new EventEmitter(),
};
const calls = { requests: [], shown: [], panels: [], commands: new Map(), providers: new Map(), clients: [] };
const settings = { serverPath: '', serverArgs: [], manual: '', nodes: 2 };

const vscode = {
  EventEmitter,
  ViewColumn: { One: 1, Beside: -2 },
  ColorThemeKind: { Light: 1, Dark: 2, HighContrast: 3, HighContrastLight: 4 },
  TextEditorRevealType: { InCenterIfOutsideViewport: 2 },
  Uri: {
    joinPath: (base, ...parts) => uri(base.scheme, path.posix.join(base.path, ...parts)),
    from: ({ scheme, path: p, query }) => uri(scheme, p, query),
  },
  workspace: {
    textDocuments: [],
    getConfiguration: () => ({ get: (key, fallback) => (key in settings ? settings[key] : fallback) }),
    registerTextDocumentContentProvider: (scheme, provider) => {
      calls.providers.set(scheme, provider);
      return { dispose() {} };
    },
    onDidChangeTextDocument: events.documentChange.event,
    openTextDocument: async (u) => {
      const doc = { uri: u, languageId: 'plaintext', isClosed: false };
      vscode.workspace.textDocuments.push(doc);
      return doc;
    },
  },
  window: {
    activeTextEditor: undefined,
    visibleTextEditors: [],
    activeColorTheme: { kind: 2 },
    createOutputChannel: () => ({ appendLine() {}, append() {}, clear() {}, show() {}, dispose() {} }),
    showWarningMessage() {},
    showErrorMessage(m) { calls.errors = (calls.errors || []).concat(m); },
    showInformationMessage() {},
    onDidChangeActiveTextEditor: events.activeEditor.event,
    onDidChangeTextEditorSelection: events.selection.event,
    onDidChangeActiveColorTheme: events.theme.event,
    showTextDocument: async (target, options) => {
      calls.shown.push({ target, options });
      return { revealRange() {} };
    },
    createWebviewPanel: (viewType, title, column, options) => {
      const messages = new EventEmitter();
      const panel = {
        viewType, title, column, options, posted: [],
        webview: {
          html: '',
          cspSource: 'https://cdn.example',
          asWebviewUri: (u) => u,
          postMessage(m) { panel.posted.push(JSON.parse(JSON.stringify(m))); return Promise.resolve(true); },
          onDidReceiveMessage: messages.event,
        },
        receive: (m) => messages.fire(m),
        reveal() {},
        onDidDispose() {},
      };
      calls.panels.push(panel);
      return panel;
    },
  },
  commands: {
    registerCommand: (id, fn) => {
      calls.commands.set(id, fn);
      return { dispose() {} };
    },
  },
  languages: { setTextDocumentLanguage: async (doc, language) => Object.assign(doc, { languageId: language }) },
};

// The replies of the server, by method; a counter makes each parser new.
let parsers = 0;
const replies = {
  'korvane/diagram': () => ({ production: 'Expr', inside: true, svg: '<svg/>', boxes: [],
    range: { start: { line: 55, character: 2 }, end: { line: 55, character: 6 } } }),
  'korvane/try': (params) => ({ accepted: params.input === 'A', handWritten: [], failure: null, words: ['A'],
    tree: { production: 'S', children: [{ token: 'A', text: 'A', index: 1, line: 1, column: 1 }] } }),
  'korvane/generatedParser': () => ({ text: `program calc; { ${++parsers} }` }),
};

class LanguageClient {
  constructor(id, name, serverOptions, clientOptions) {
    Object.assign(this, { id, name, serverOptions, clientOptions });
    this.code2ProtocolConverter = { asPosition: (p) => ({ line: p.line, character: p.character }) };
    this.protocol2CodeConverter = { asRange: (r) => ({ converted: r }) };
    calls.clients.push(this);
  }

  async start() {}

  async stop() {}

  async sendRequest(method, params) {
    calls.requests.push({ method, params: JSON.parse(JSON.stringify(params)) });
    return replies[method](params);
  }
}

const load = Module._load;
Module._load = function (request, ...rest) {
  if (request === 'vscode') return vscode;
  if (request === 'vscode-languageclient/node') return { LanguageClient, TransportKind: { stdio: 0 } };
  return load.call(this, request, ...rest);
};

// --- The extension ---------------------------------------------------------

const grammar = { uri: uri('file', '/g/calc.grm'), languageId: 'korvane-grammar', isClosed: false };
const editor = { document: grammar, selection: { active: { line: 56, character: 8 } }, viewColumn: 1 };
const memory = new Map();
const context = {
  subscriptions: [],
  extensionPath: '/nowhere/korvane-grammar',
  extensionUri: uri('file', '/nowhere/korvane-grammar'),
  workspaceState: { get: (k, d) => (memory.has(k) ? memory.get(k) : d), update: async (k, v) => { memory.set(k, v); } },
};

function take(method) {
  const found = calls.requests.filter((r) => r.method === method);
  calls.requests = calls.requests.filter((r) => r.method !== method);
  return found.map((r) => r.params);
}

test('activation: the commands, the parser documents, and korvane-lsp from the PATH', async () => {
  const { activate } = require(path.join(extension, 'extension.js'));
  await activate(context);
  assert.deepEqual([...calls.commands.keys()].sort(),
    ['korvane.compile', 'korvane.showDiagram', 'korvane.showGeneratedParser', 'korvane.tryTokens']);
  assert.ok(calls.providers.has('korvane-parser'));
  assert.equal(calls.clients.length, 1);
  assert.equal(calls.clients[0].serverOptions.command, 'korvane-lsp');
});

test('the diagram follows the cursor in the colours of the theme; a click reveals the place', async () => {
  vscode.window.activeTextEditor = editor;
  vscode.window.visibleTextEditors = [editor];
  await calls.commands.get('korvane.showDiagram')();
  const panel = calls.panels.at(-1);
  assert.equal(panel.viewType, 'korvane.diagram');
  assert.match(panel.webview.html, /script-src 'nonce-[A-Za-z0-9]+'/);
  assert.match(panel.webview.html, /src="file:\/\/\/nowhere\/korvane-grammar\/media\/diagram\.js"/);
  panel.receive({ type: 'ready' });
  await pause(60);
  assert.deepEqual(take('korvane/diagram').at(-1),
    { textDocument: { uri: 'file:///g/calc.grm' }, position: { line: 56, character: 8 }, theme: 'dark' });
  assert.equal(panel.posted.at(-1).type, 'diagram');
  assert.equal(panel.posted.at(-1).grammar, 'calc.grm');
  assert.equal(panel.title, 'Diagram: Expr');

  // Moves of the cursor in quick succession: one request, at the last place.
  vscode.window.activeColorTheme = { kind: vscode.ColorThemeKind.HighContrastLight };
  for (const line of [10, 20, 30]) {
    events.selection.fire({ textEditor: { ...editor, selection: { active: { line, character: 0 } } } });
  }
  await pause(250);
  const asked = take('korvane/diagram');
  assert.equal(asked.length, 1);
  assert.deepEqual([asked[0].position.line, asked[0].theme], [30, 'light']);

  const range = { start: { line: 3, character: 2 }, end: { line: 3, character: 6 } };
  panel.receive({ type: 'reveal', range: 'not a range' });
  panel.receive({ type: 'reveal', range });
  await pause(10);
  assert.equal(calls.shown.length, 1);
  assert.deepEqual(calls.shown[0].options.selection, { converted: range });
});

test('the Try panel: the tokens kept per grammar, each change run, the tree sent flat', async () => {
  await calls.commands.get('korvane.tryTokens')();
  const panel = calls.panels.at(-1);
  assert.equal(panel.viewType, 'korvane.try');
  panel.receive({ type: 'ready' });
  await pause(20);
  assert.deepEqual(panel.posted[0], { type: 'grammar', name: 'calc.grm', input: '' });
  panel.receive({ type: 'input', text: 'A' });
  await pause(20);
  assert.equal(memory.get('korvane.try:file:///g/calc.grm'), 'A');
  assert.deepEqual(take('korvane/try').at(-1), { textDocument: { uri: 'file:///g/calc.grm' }, input: 'A' });
  const result = panel.posted.at(-1);
  assert.deepEqual([result.type, result.input, result.accepted, result.tokens], ['result', 'A', true, 1]);
  assert.deepEqual(result.rows.map((r) => [r.kind, r.name, r.depth]), [['production', 'S', 0], ['token', 'A', 1]]);
  assert.equal(typeof panel.receive({ type: 'input', text: 42 }), 'undefined'); // ignored
});

test('the generated parser: a read-only document made again after edits of its grammar', async () => {
  await calls.commands.get('korvane.showGeneratedParser')();
  const provider = calls.providers.get('korvane-parser');
  const doc = vscode.workspace.textDocuments.at(-1);
  assert.equal(doc.uri.toString(), 'korvane-parser:///calc.pas?file:///g/calc.grm');
  assert.equal(doc.languageId, 'pascal');
  assert.equal(provider.provideTextDocumentContent(doc.uri), 'program calc; { 1 }');
  const changed = [];
  provider.onDidChange((u) => changed.push(u.toString()));
  for (let i = 0; i < 3; i += 1) events.documentChange.fire({ document: grammar, contentChanges: [{}] });
  await pause(450);
  assert.equal(take('korvane/generatedParser').length, 2); // on opening, then once after the edits
  assert.deepEqual(changed, [doc.uri.toString()]);
  assert.equal(provider.provideTextDocumentContent(doc.uri), 'program calc; { 2 }');
});
