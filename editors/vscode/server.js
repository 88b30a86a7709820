// Which korvane-lsp the extension starts: the setting korvane.serverPath when
// it is set; else the server packed into the extension for its platform
// (server/korvane-lsp, server/korvane-lsp.exe on Windows); else korvane-lsp
// found on the PATH. No dependency on VS Code, so that tests run it in Node.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

function bundledServer(extensionPath, platform) {
  return path.join(extensionPath, 'server', platform === 'win32' ? 'korvane-lsp.exe' : 'korvane-lsp');
}

// { command, source: 'setting' | 'bundled' | 'path' }. exists(file) tells
// whether a file is there (fs.existsSync by default).
function serverCommand({ setting, extensionPath, platform = process.platform, exists = fs.existsSync }) {
  if (typeof setting === 'string' && setting.trim() !== '') return { command: setting.trim(), source: 'setting' };
  const bundled = bundledServer(extensionPath, platform);
  if (exists(bundled)) return { command: bundled, source: 'bundled' };
  return { command: platform === 'win32' ? 'korvane-lsp.exe' : 'korvane-lsp', source: 'path' };
}

// A package's files may lose their mode on the way (an unpacker that ignores
// it): the packed server is made executable again where that matters.
function ensureExecutable(file, platform = process.platform) {
  if (platform === 'win32') return;
  try {
    const mode = fs.statSync(file).mode;
    if ((mode & 0o111) === 0) fs.chmodSync(file, mode | 0o755);
  } catch {
    // Starting it reports what is wrong.
  }
}

module.exports = { serverCommand, bundledServer, ensureExecutable };
