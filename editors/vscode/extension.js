// The Korvane Grammar extension: starts korvane-lsp for *.grm files and adds
// the workbench around it: the commands "Compile Grammar" and "Show Generated
// Parser" (a read-only Pascal document that follows the edits), the railroad
// diagram of the production at the cursor, and the Try panel, which runs the
// grammar's parser on tokens typed into it.
'use strict';

const path = require('node:path');
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');
const { serverCommand, ensureExecutable } = require('./server');
const { webviewHtml, nonce } = require('./webview');
const { resultMessage } = require('./tryTree');

const Language = 'korvane-grammar';
const FollowPause = 150; // ms after the last edit or cursor move before a view follows
const ParserPause = 300; // ms after the last edit before the generated parser is made again

let client;

function isGrammar(document) {
  return !!document && document.languageId === Language;
}

function serverOptions(context, log) {
  const config = vscode.workspace.getConfiguration('korvane');
  const server = serverCommand({ setting: config.get('serverPath'), extensionPath: context.extensionPath });
  if (server.source === 'bundled') ensureExecutable(server.command);
  log.appendLine(`Korvane: language server ${server.command} (${server.source})`);
  return { command: server.command, args: config.get('serverArgs') || [], transport: TransportKind.stdio };
}

// A range of the protocol, as a message from a webview gives it.
function isRange(range) {
  const position = (p) => p && Number.isInteger(p.line) && Number.isInteger(p.character);
  return !!range && position(range.start) && position(range.end);
}

// Selects a place in a grammar, in the editor that shows it or a new one.
async function revealInGrammar(uri, range) {
  if (!uri || !isRange(range)) return;
  const selection = client.protocol2CodeConverter.asRange(range);
  const shown = vscode.window.visibleTextEditors.find((e) => e.document.uri.toString() === uri.toString());
  const editor = await vscode.window.showTextDocument(shown ? shown.document : uri, {
    viewColumn: shown ? shown.viewColumn : vscode.ViewColumn.One,
    selection,
  });
  editor.revealRange(selection, vscode.TextEditorRevealType.InCenterIfOutsideViewport);
}

// One webview panel beside the editor: its page, the messages from it, and
// the grammar it follows (the active grammar editor, or the last one).
class Panel {
  constructor(context, kind, title) {
    this.context = context;
    this.kind = kind;
    this.title = title;
    this.panel = undefined;
    this.editor = undefined;
    this.timer = undefined;
  }

  get open() {
    return this.panel !== undefined;
  }

  show(editor) {
    if (editor) this.editor = editor;
    if (this.panel) {
      this.panel.reveal(undefined, true);
      this.schedule(0);
      return;
    }
    const media = vscode.Uri.joinPath(this.context.extensionUri, 'media');
    this.panel = vscode.window.createWebviewPanel(`korvane.${this.kind}`, this.title,
      { viewColumn: vscode.ViewColumn.Beside, preserveFocus: this.kind === 'diagram' },
      { enableScripts: true, localResourceRoots: [media] });
    const webview = this.panel.webview;
    webview.html = webviewHtml({
      kind: this.kind,
      script: webview.asWebviewUri(vscode.Uri.joinPath(media, `${this.kind}.js`)).toString(),
      style: webview.asWebviewUri(vscode.Uri.joinPath(media, 'webview.css')).toString(),
      cspSource: webview.cspSource,
      nonce: nonce(),
    });
    webview.onDidReceiveMessage((m) => this.receive(m), undefined, this.context.subscriptions);
    this.panel.onDidDispose(() => {
      this.panel = undefined;
      clearTimeout(this.timer);
    }, undefined, this.context.subscriptions);
  }

  post(message) {
    if (this.panel) this.panel.webview.postMessage(message);
  }

  schedule(pause = FollowPause) {
    if (!this.panel) return;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.update().catch((e) => this.post({ type: 'empty', text: `Korvane: ${e.message || e}` }));
    }, pause);
  }

  receive(message) {
    if (!message || typeof message !== 'object') return;
    if (message.type === 'ready') this.schedule(0);
    else if (message.type === 'reveal' && this.editor) revealInGrammar(this.editor.document.uri, message.range);
  }

  // The editor of a grammar that became active, or the one whose document changed.
  follow(editor) {
    if (!editor || !isGrammar(editor.document)) return;
    this.editor = editor;
    this.schedule();
  }

  async update() {}
}

class DiagramPanel extends Panel {
  constructor(context) {
    super(context, 'diagram', 'Railroad Diagram');
  }

  async update() {
    const editor = this.editor;
    if (!editor || editor.document.isClosed) {
      this.post({ type: 'empty', text: 'Put the cursor in a production of a grammar.' });
      return;
    }
    const kind = vscode.window.activeColorTheme.kind;
    const theme = kind === vscode.ColorThemeKind.Light || kind === vscode.ColorThemeKind.HighContrastLight
      ? 'light' : 'dark';
    const reply = await client.sendRequest('korvane/diagram', {
      textDocument: { uri: editor.document.uri.toString() },
      position: client.code2ProtocolConverter.asPosition(editor.selection.active),
      theme,
    });
    if (this.editor !== editor || !this.panel) return; // another grammar meanwhile: its turn comes
    if (!reply) {
      this.post({ type: 'empty', text: 'The grammar cannot be read, or it has no production: see Problems.' });
      return;
    }
    this.panel.title = `Diagram: ${reply.production}`;
    this.post({ type: 'diagram', grammar: path.posix.basename(editor.document.uri.path), ...reply });
  }
}

class TryPanel extends Panel {
  constructor(context) {
    super(context, 'try', 'Try Tokens');
    this.inputs = context.workspaceState; // the tokens last tried, per grammar
    this.announced = undefined;
  }

  key() {
    return `korvane.try:${this.editor.document.uri.toString()}`;
  }

  receive(message) {
    if (message && message.type === 'ready') this.announced = undefined;
    if (message && message.type === 'input' && typeof message.text === 'string' && this.editor) {
      this.inputs.update(this.key(), message.text);
      this.schedule(0);
      return;
    }
    super.receive(message);
  }

  async update() {
    const editor = this.editor;
    if (!editor || editor.document.isClosed) {
      this.post({ type: 'result', error: 'Open a grammar (*.grm) to try its parser.', rows: [], words: [] });
      return;
    }
    const uri = editor.document.uri.toString();
    const input = this.inputs.get(this.key(), '');
    if (this.announced !== uri && this.panel) {
      this.announced = uri;
      const name = path.posix.basename(editor.document.uri.path);
      this.panel.title = `Try: ${name}`;
      this.post({ type: 'grammar', name, input });
    }
    const reply = await client.sendRequest('korvane/try', { textDocument: { uri }, input });
    if (this.editor !== editor || !this.panel) return;
    this.post(resultMessage(input, reply));
  }
}

// The generated parser of a grammar as a read-only Pascal document
// (korvane-parser:/NAME.pas?GRAMMAR-URI), made again after the grammar's
// edits while it is open. When the grammar has an error the last parser stays.
class ParserDocuments {
  constructor() {
    this.scheme = 'korvane-parser';
    this.texts = new Map(); // document URI -> text
    this.timers = new Map(); // grammar URI -> timer
    this.changes = new vscode.EventEmitter();
    this.onDidChange = this.changes.event;
  }

  provideTextDocumentContent(uri) {
    return this.texts.get(uri.toString()) || '';
  }

  uriOf(grammar) {
    const name = path.posix.basename(grammar.path).replace(/\.grm$/i, '') + '.pas';
    return vscode.Uri.from({ scheme: this.scheme, path: '/' + name, query: grammar.toString() });
  }

  // The parser, or the message of the error that prevents it.
  async make(grammar) {
    const reply = await client.sendRequest('korvane/generatedParser', { textDocument: { uri: grammar.toString() } });
    if (reply && reply.error) return { error: reply.error };
    return { text: (reply && reply.text) || '' };
  }

  async open(grammar) {
    const made = await this.make(grammar);
    if (made.error) {
      vscode.window.showErrorMessage(`Korvane: no parser: ${made.error}`);
      return;
    }
    const uri = this.uriOf(grammar);
    this.texts.set(uri.toString(), made.text);
    this.changes.fire(uri);
    const shown = await vscode.workspace.openTextDocument(uri);
    await vscode.languages.setTextDocumentLanguage(shown, 'pascal').catch(() => shown);
    await vscode.window.showTextDocument(shown, { viewColumn: vscode.ViewColumn.Beside, preview: true, preserveFocus: true });
  }

  // After an edit of a grammar whose parser is open.
  edited(grammar) {
    const uri = this.uriOf(grammar);
    const open = vscode.workspace.textDocuments.some((d) => d.uri.toString() === uri.toString());
    if (!open) {
      this.texts.delete(uri.toString());
      return;
    }
    const key = grammar.toString();
    clearTimeout(this.timers.get(key));
    this.timers.set(key, setTimeout(async () => {
      this.timers.delete(key);
      try {
        const made = await this.make(grammar);
        if (made.error || this.texts.get(uri.toString()) === made.text) return;
        this.texts.set(uri.toString(), made.text);
        this.changes.fire(uri);
      } catch {
        // The server is gone or restarting: the last parser stays.
      }
    }, ParserPause));
  }
}

async function activate(context) {
  const log = vscode.window.createOutputChannel('Korvane');
  context.subscriptions.push(log);
  const clientOptions = {
    documentSelector: [
      { scheme: 'file', language: Language },
      { scheme: 'untitled', language: Language },
    ],
    synchronize: { configurationSection: 'korvane' },
    // The manual that warnings link to, and the node variables of grammars
    // that do not say; later changes come with the configuration section.
    initializationOptions: {
      manual: vscode.workspace.getConfiguration('korvane').get('manual') || '',
      nodes: vscode.workspace.getConfiguration('korvane').get('nodes', 2),
    },
    outputChannel: log,
  };
  const server = serverOptions(context, log);
  client = new LanguageClient('korvane', 'Korvane Language Server', server, clientOptions);

  const parsers = new ParserDocuments();
  context.subscriptions.push(vscode.workspace.registerTextDocumentContentProvider(parsers.scheme, parsers));
  const diagram = new DiagramPanel(context);
  const tryPanel = new TryPanel(context);
  const panels = [diagram, tryPanel];

  function activeGrammar() {
    const editor = vscode.window.activeTextEditor;
    if (!editor || !isGrammar(editor.document)) {
      vscode.window.showWarningMessage('Korvane: open a grammar (*.grm) first.');
      return undefined;
    }
    return editor;
  }

  context.subscriptions.push(vscode.commands.registerCommand('korvane.compile', async () => {
    const editor = activeGrammar();
    if (!editor) return;
    const doc = editor.document;
    await doc.save();
    // The server compiles the saved file beside it and answers with the
    // outcome: { succeeded, output, log }.
    try {
      const result = await client.sendRequest('workspace/executeCommand', {
        command: 'korvane.compile',
        arguments: [doc.uri.toString()],
      });
      log.clear();
      log.append((result && result.log) || '');
      if (result && result.succeeded) {
        vscode.window.showInformationMessage(`Korvane: wrote ${result.output}`);
      } else {
        log.show(true);
        vscode.window.showErrorMessage('Korvane: the grammar does not compile; see the log and the problems.');
      }
    } catch (e) {
      vscode.window.showErrorMessage(`Korvane: ${e.message || e}`);
    }
  }));

  context.subscriptions.push(vscode.commands.registerCommand('korvane.showGeneratedParser', async () => {
    const editor = activeGrammar();
    if (editor) await parsers.open(editor.document.uri);
  }));
  context.subscriptions.push(vscode.commands.registerCommand('korvane.showDiagram', () => {
    const editor = activeGrammar();
    if (editor) diagram.show(editor);
  }));
  context.subscriptions.push(vscode.commands.registerCommand('korvane.tryTokens', () => {
    const editor = activeGrammar();
    if (editor) tryPanel.show(editor);
  }));

  // The views follow the active grammar editor, its cursor and its edits,
  // and the colour theme.
  context.subscriptions.push(vscode.window.onDidChangeActiveTextEditor((editor) => {
    for (const panel of panels) panel.follow(editor);
  }));
  context.subscriptions.push(vscode.window.onDidChangeTextEditorSelection((event) => {
    if (diagram.open) diagram.follow(event.textEditor);
  }));
  context.subscriptions.push(vscode.workspace.onDidChangeTextDocument((event) => {
    if (!isGrammar(event.document) || event.contentChanges.length === 0) return;
    for (const panel of panels) {
      if (panel.open && panel.editor && panel.editor.document === event.document) panel.schedule();
    }
    parsers.edited(event.document.uri);
  }));
  context.subscriptions.push(vscode.window.onDidChangeActiveColorTheme(() => diagram.schedule(0)));

  try {
    await client.start();
  } catch (e) {
    vscode.window.showErrorMessage(`Korvane: the language server ${server.command} did not start `
      + `(${e.message || e}). Set korvane.serverPath to the full path of korvane-lsp.`);
  }
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
