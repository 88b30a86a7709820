// The pages of the webviews (the railroad diagram and the Try panel): static
// markup, one style sheet and one script of the extension's media folder,
// and a Content-Security-Policy that lets nothing else in: no remote
// content, no inline script or style, scripts only with the page's nonce.
// Whatever a grammar says reaches the page later, as data in messages, and
// the scripts put it in as text. No dependency on VS Code: the tests build
// the same pages for a browser.
'use strict';

const crypto = require('node:crypto');

function nonce() {
  return crypto.randomBytes(18).toString('base64').replace(/[^A-Za-z0-9]/g, '');
}

const Bodies = {
  diagram: `<header class="bar"><span id="title" class="title"></span><span id="note" class="note"></span></header>
<main id="diagram" class="diagram"></main>
<p id="empty" class="empty">Put the cursor in a production of a grammar.</p>`,
  try: `<header class="bar"><span id="title" class="title">Try tokens</span><span id="note" class="note"></span></header>
<div class="input">
<label for="input" class="label">Tokens, separated by blanks: names such as NUMBER or literals such as '+'</label>
<textarea id="input" rows="3" spellcheck="false" autocomplete="off" aria-autocomplete="list" aria-controls="words"></textarea>
<ul id="words" class="words" role="listbox" aria-label="Tokens" hidden></ul>
</div>
<div id="status" class="status" role="status"></div>
<div id="tree" class="tree" role="tree" tabindex="0" aria-label="Parse tree"></div>`,
};

const Titles = { diagram: 'Railroad Diagram', try: 'Try Tokens' };

function escapeAttribute(text) {
  return String(text).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

// kind: 'diagram' or 'try'; script and style: the URIs of media/<kind>.js and
// media/webview.css as the webview loads them; cspSource: where the
// webview's own resources come from (webview.cspSource).
function webviewHtml({ kind, script, style, cspSource, nonce: n }) {
  if (!Bodies[kind]) throw new Error(`no webview ${kind}`);
  const csp = [
    "default-src 'none'",
    `style-src ${cspSource}`,
    `script-src 'nonce-${n}'`,
  ].join('; ');
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${escapeAttribute(csp)}">
<meta name="viewport" content="width=device-width, initial-scale=1">
<link rel="stylesheet" href="${escapeAttribute(style)}">
<title>${Titles[kind]}</title>
</head>
<body class="korvane-${kind}">
${Bodies[kind]}
<script nonce="${escapeAttribute(n)}" src="${escapeAttribute(script)}"></script>
</body>
</html>
`;
}

module.exports = { webviewHtml, nonce };
