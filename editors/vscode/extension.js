// The Korvane Grammar extension: starts korvane-lsp for *.grm files and adds
// the commands "Compile Grammar" and "Show Generated Parser".
'use strict';

const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

function serverOptions() {
  const config = vscode.workspace.getConfiguration('korvane');
  const command = config.get('serverPath') || 'korvane-lsp';
  const args = config.get('serverArgs') || [];
  return { command, args, transport: TransportKind.stdio };
}

async function activate(context) {
  const clientOptions = {
    documentSelector: [
      { scheme: 'file', language: 'korvane-grammar' },
      { scheme: 'untitled', language: 'korvane-grammar' },
    ],
    synchronize: { configurationSection: 'korvane' },
    // The manual that warnings link to, and the node variables of grammars
    // that do not say; later changes come with the configuration section.
    initializationOptions: {
      manual: vscode.workspace.getConfiguration('korvane').get('manual') || '',
      nodes: vscode.workspace.getConfiguration('korvane').get('nodes', 2),
    },
  };
  client = new LanguageClient('korvane', 'Korvane Language Server', serverOptions(), clientOptions);

  // The generated parser opens read-only beside the grammar, as Pascal.
  const previews = new Map();
  const log = vscode.window.createOutputChannel('Korvane');
  context.subscriptions.push(log);
  const scheme = 'korvane-parser';
  context.subscriptions.push(vscode.workspace.registerTextDocumentContentProvider(scheme, {
    provideTextDocumentContent: (uri) => previews.get(uri.toString()) || '',
  }));

  function activeGrammar() {
    const editor = vscode.window.activeTextEditor;
    if (!editor || editor.document.languageId !== 'korvane-grammar') {
      vscode.window.showWarningMessage('Korvane: open a grammar (*.grm) first.');
      return undefined;
    }
    return editor.document;
  }

  context.subscriptions.push(vscode.commands.registerCommand('korvane.compile', async () => {
    const doc = activeGrammar();
    if (!doc) return;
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
    const doc = activeGrammar();
    if (!doc) return;
    const result = await client.sendRequest('korvane/generatedParser', {
      textDocument: { uri: doc.uri.toString() },
    });
    // { text } or, when the grammar has an error, { text: "", error }.
    if (result && result.error) {
      vscode.window.showErrorMessage(`Korvane: no parser: ${result.error}`);
      return;
    }
    const text = (result && result.text) || '';
    const name = doc.uri.path.replace(/^.*\//, '').replace(/\.grm$/i, '') + '.pas';
    const uri = vscode.Uri.from({ scheme, path: '/' + name, query: doc.uri.toString() });
    previews.set(uri.toString(), text);
    const shown = await vscode.workspace.openTextDocument(uri);
    await vscode.languages.setTextDocumentLanguage(shown, 'pascal').catch(() => shown);
    await vscode.window.showTextDocument(shown, { viewColumn: vscode.ViewColumn.Beside, preview: true });
  }));

  await client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
