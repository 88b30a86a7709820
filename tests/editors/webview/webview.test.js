// The webviews of the VS Code extension (editors/vscode/media) in headless
// Chromium, outside VS Code: each page is built as the extension builds it
// (webview.js: the same markup and Content-Security-Policy), with a stand-in
// for acquireVsCodeApi (stub.js) and the variables of VS Code's light or
// dark theme (vscode-theme.css); it is fed the messages the extension would
// send, made of replies recorded from korvane-lsp on a real grammar. The
// checks read the DOM and the messages the page posts; the screenshots are
// kept in OUT for review by eye (and for the manual).
//
//   node webview.test.js TOP SERVER OUT
//
// TOP is the top of the tree, SERVER korvane-lsp. Exits with 77 when the
// server or Chromium is missing.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { pathToFileURL } = require('node:url');
const test = require('node:test');
const assert = require('node:assert/strict');

const [topArg, serverPath, outArg] = process.argv.slice(2);
if (!topArg || !serverPath || !outArg) {
  console.error('usage: node webview.test.js TOP SERVER OUT');
  process.exit(2);
}
const { Browser, findChromium } = require('./cdp');
const chromium = findChromium();
if (!chromium) {
  console.log('SKIP: no Chromium');
  process.exit(77);
}
if (!fs.existsSync(serverPath)) {
  console.log(`SKIP: ${serverPath} has not been built`);
  process.exit(77);
}
const top = path.resolve(topArg);
const extension = path.join(top, 'editors', 'vscode');
const { webviewHtml, nonce } = require(path.join(extension, 'webview.js'));
const { resultMessage } = require(path.join(extension, 'tryTree.js'));
const out = path.resolve(outArg);
fs.mkdirSync(out, { recursive: true });

// --- korvane-lsp, asked as the extension asks it ------------------------

class Server {
  constructor() {
    this.proc = spawn(serverPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.chunks = [];
    this.size = 0;
    this.waiting = new Map();
    this.nextId = 0;
    this.proc.stdout.on('data', (d) => {
      this.chunks.push(d);
      this.size += d.length;
      this.drain();
    });
  }

  drain() {
    let buffer = Buffer.concat(this.chunks, this.size);
    for (;;) {
      const head = buffer.indexOf('\r\n\r\n');
      if (head < 0) break;
      const length = Number(/Content-Length: *(\d+)/i.exec(buffer.subarray(0, head).toString())[1]);
      if (buffer.length < head + 4 + length) break;
      const message = JSON.parse(buffer.subarray(head + 4, head + 4 + length).toString('utf8'));
      buffer = buffer.subarray(head + 4 + length);
      if (message.id !== undefined && this.waiting.has(message.id)) {
        this.waiting.get(message.id)(message);
        this.waiting.delete(message.id);
      }
    }
    this.chunks = [buffer];
    this.size = buffer.length;
  }

  send(message) {
    const body = Buffer.from(JSON.stringify({ jsonrpc: '2.0', ...message }), 'utf8');
    this.proc.stdin.write(`Content-Length: ${body.length}\r\n\r\n`);
    this.proc.stdin.write(body);
  }

  async request(method, params) {
    const id = ++this.nextId;
    const reply = new Promise((resolve) => this.waiting.set(id, resolve));
    this.send({ id, method, params });
    const message = await reply;
    if (message.error) throw new Error(`${method}: ${message.error.message}`);
    return message.result;
  }

  open(file) {
    const uri = pathToFileURL(file).toString();
    this.send({ method: 'textDocument/didOpen',
      params: { textDocument: { uri, languageId: 'korvane-grammar', version: 1, text: fs.readFileSync(file, 'utf8') } } });
    return uri;
  }

  async stop() {
    await this.request('shutdown', null);
    this.send({ method: 'exit' });
  }
}

function lineOf(file, prefix) {
  const i = fs.readFileSync(file, 'utf8').split('\n').findIndex((l) => l.startsWith(prefix));
  assert.ok(i >= 0, `no line starts with ${prefix} in ${file}`);
  return i;
}

// --- The pages ------------------------------------------------------------

// A page as the extension makes it, with the stand-in and the theme added
// before its own style sheet and script.
function writePage(kind, theme) {
  const n = nonce();
  const file = (name) => pathToFileURL(name).toString();
  let html = webviewHtml({
    kind,
    script: file(path.join(extension, 'media', `${kind}.js`)),
    style: file(path.join(extension, 'media', 'webview.css')),
    cspSource: 'file:',
    nonce: n,
  });
  html = html.replace('<meta name="viewport"',
    `<link rel="stylesheet" href="${file(path.join(__dirname, 'vscode-theme.css'))}">\n`
    + `<script nonce="${n}" src="${file(path.join(__dirname, 'stub.js'))}"></script>\n<meta name="viewport"`);
  // VS Code puts the theme's variables on the html element and its kind on the body.
  html = html.replace('<html lang="en">', `<html lang="en" class="vscode-${theme}">`);
  html = html.replace(`<body class="korvane-${kind}">`, `<body class="korvane-${kind} vscode-${theme}">`);
  const page = path.join(out, `${kind}-${theme}.html`);
  fs.writeFileSync(page, html);
  return pathToFileURL(page).toString();
}

let browser;
let server;
const replies = {};
const calc = path.join(top, 'example', 'calc.grm');
const hostile = path.join(__dirname, 'hostile.grm');
const calcInput = "NUMBER '+' '('\n  NUMBER '*' ';' EOI";
// Text for a grammar with a scanner section: an error at line 2, after a letter of two bytes.
const scanned = path.join(top, 'tests', 'editors', 'fixtures', 'scanner.grm');
const scannedInput = 'begin 12 x\n \u00e9 @';
const hostileInput = "'<script>alert(1)</script>' '\"' '&amp;' '<img src=x onerror=alert(2)>' TAG 'größer ≥ 😀' '<img src=x onerror=alert(2)>'";

test.before(async () => {
  server = new Server();
  await server.request('initialize', { processId: process.pid, capabilities: {} });
  server.send({ method: 'initialized', params: {} });
  const calcUri = server.open(calc);
  const hostileUri = server.open(hostile);
  const at = (uri, line, character, theme) => server.request('korvane/diagram',
    { textDocument: { uri }, position: { line, character }, theme });
  const exprLine = lineOf(calc, '  Expr ');
  replies.calcLight = await at(calcUri, exprLine, 4, 'light');
  replies.calcDark = await at(calcUri, exprLine, 4, 'dark');
  replies.hostile = await at(hostileUri, lineOf(hostile, '  Quoted '), 4, 'light');
  replies.calcTry = await server.request('korvane/try', { textDocument: { uri: calcUri }, input: calcInput });
  replies.hostileTry = await server.request('korvane/try', { textDocument: { uri: hostileUri }, input: hostileInput });
  replies.scannedTry = await server.request('korvane/try',
    { textDocument: { uri: server.open(scanned) }, input: scannedInput });
  browser = new Browser(chromium);
});

test.after(async () => {
  if (server) await server.stop();
  if (browser) await browser.close();
});

// A page of kind in theme, fed the messages; returns the page.
async function show(kind, theme, messages, size) {
  const page = await browser.newPage(size[0], size[1]);
  await page.open(writePage(kind, theme));
  for (const m of messages) await page.eval(`window.postMessage(${JSON.stringify(m)}, '*')`);
  await page.eval('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
  return page;
}

// What the page posted, refused and alerted, and its own failures.
async function record(page) {
  const r = await page.eval('window.__korvane');
  r.problems = page.problems;
  return r;
}

// The page built nothing from grammar text: its only scripts are its own and
// the stand-in, and no element of the kinds the text names exists.
async function assertNoMarkupFromText(page) {
  const found = await page.eval(`({
    scripts: Array.from(document.scripts).map((s) => s.src.replace(/^.*\\//, '')),
    img: document.querySelectorAll('img').length,
    foreign: document.querySelectorAll('foreignObject, iframe, object, embed').length,
    handlers: Array.from(document.querySelectorAll('*')).filter((e) =>
      Array.from(e.attributes).some((a) => a.name.startsWith('on'))).length,
  })`);
  assert.deepEqual(found, { scripts: ['stub.js', found.scripts[1]], img: 0, foreign: 0, handlers: 0 });
  assert.match(found.scripts[1], /^(diagram|try)\.js$/);
}

test('diagram: the SVG of the server in light and dark, a click on a call goes to its definition', async () => {
  for (const [theme, reply, callFill] of [['light', replies.calcLight, 'rgb(232, 239, 253)'],
    ['dark', replies.calcDark, 'rgb(28, 41, 64)']]) {
    const page = await show('diagram', theme, [{ type: 'diagram', grammar: 'calc.grm', ...reply }], [400, 200]);
    const dom = await page.eval(`({
      title: document.getElementById('title').textContent,
      note: document.getElementById('note').textContent,
      boxes: document.querySelectorAll('#diagram svg g.rr-box').length,
      callFill: getComputedStyle(document.querySelector('#diagram g.rr-call rect')).fill,
      empty: document.getElementById('empty').hidden,
    })`);
    // The style sheet of the SVG applies under the page's policy.
    assert.deepEqual(dom, { title: 'calc.grm', note: '', boxes: reply.boxes.length, callFill, empty: true });
    await page.screenshot(path.join(out, `diagram-${theme}.png`));

    const term = reply.boxes.findIndex((b) => b.kind === 'call' && b.name === 'Term');
    assert.ok(term >= 0);
    await page.click(`#diagram svg > a:nth-of-type(${reply.boxes.slice(0, term + 1).filter((b) => b.kind === 'call').length}) g.rr-box`);
    // The first call by the keyboard: Tab to its link, Enter.
    await page.eval('document.activeElement.blur()');
    await page.key('Tab', 'Tab', 9);
    await page.key('Enter', 'Enter', 13);
    const first = reply.boxes.find((b) => b.kind === 'call');
    const r = await record(page);
    assert.deepEqual(r.posted, [{ type: 'ready' }, { type: 'reveal', range: reply.boxes[term].definition, name: 'Term' },
      { type: 'reveal', range: first.definition, name: first.name }]);
    assert.deepEqual([r.violations, r.problems], [[], []]);
    // Kept for the view that is shown again.
    assert.equal(r.state.last.production, 'Expr');
  }
});

test('diagram: names and literals of the grammar stay text', async () => {
  const page = await show('diagram', 'light', [{ type: 'diagram', ...replies.hostile }], [560, 200]);
  const texts = await page.eval(`Array.from(document.querySelectorAll('#diagram g.rr-box text')).map((t) => t.textContent)`);
  assert.deepEqual(texts, ["'&amp;'", "'<img src=x onerror=alert(2)>'"]);
  await assertNoMarkupFromText(page);
  const r = await record(page);
  assert.deepEqual([r.violations, r.alerts, r.problems], [[], [], []]);

  // Not an SVG at all, and an SVG with a script and a handler in it.
  await page.eval(`window.postMessage({ type: 'diagram', production: '<b>x</b>', svg: '<p>not svg', boxes: [] }, '*')`);
  assert.equal(await page.eval(`document.getElementById('empty').textContent`), 'The diagram could not be read.');
  await page.eval(`window.postMessage({ type: 'diagram', production: 'P', boxes: [], svg:
    '<svg xmlns="http://www.w3.org/2000/svg" onload="alert(3)"><script>alert(4)</script><g class="rr-box" onclick="alert(5)"><a href="javascript:alert(6)"><text>t</text></a></g></svg>' }, '*')`);
  await page.click('#diagram g.rr-box');
  await assertNoMarkupFromText(page);
  assert.equal(await page.eval(`document.querySelectorAll('#diagram script, #diagram [href]').length`), 0);
  // What the policy refused on the way (the handlers of the parsed text,
  // the parser's own error page) ran nowhere.
  const after = await record(page);
  assert.deepEqual([after.alerts, after.problems], [[], []]);
  for (const v of after.violations) assert.match(v, /^(script|style)-src-attr inline/);
});

test('try: the tree and the failure; clicks select the grammar and the input; completion', async () => {
  for (const theme of ['light', 'dark']) {
    const message = resultMessage(calcInput, replies.calcTry);
    const page = await show('try', theme, [{ type: 'grammar', name: 'calc.grm', input: calcInput }, message], [620, 460]);
    const dom = await page.eval(`({
      title: document.getElementById('title').textContent,
      input: document.getElementById('input').value,
      status: document.querySelector('#status .message').textContent
        + document.querySelector('#status .allowed').textContent,
      excerpt: document.querySelector('#status .excerpt').textContent,
      rows: Array.from(document.querySelectorAll('#tree .row')).map((r) => r.textContent),
    })`);
    assert.equal(dom.title, 'Try tokens on calc.grm');
    assert.equal(dom.input, calcInput);
    assert.match(dom.status, /^Token 6: expected NUMBER but found ';' \(the grammar allows NUMBER, '-', '\(' here/);
    assert.equal(dom.excerpt, `    2 |   NUMBER '*' ';' EOI\n      | ${' '.repeat(13)}^~~`);
    assert.equal(dom.rows.length, message.rows.length + 1);
    assert.equal(dom.rows[0], 'Calculation1\u20135');
    assert.equal(dom.rows.at(-1), 'Failed at token 6');
    await page.screenshot(path.join(out, `try-${theme}.png`));

    // The failure: its place in the grammar, and its token in the input.
    await page.click('#status .message');
    const selected = `(() => { const i = document.getElementById('input'); return [i.selectionStart, i.selectionEnd]; })()`;
    const semicolon = calcInput.indexOf("';'");
    assert.deepEqual(await page.eval(selected), [semicolon, semicolon + 3]);
    // A token: the element of the grammar that took it.
    const plus = message.rows.findIndex((row) => row.kind === 'token' && row.text === "'+'");
    await page.click(`#tree .row[data-row="${plus}"]`);
    assert.deepEqual(await page.eval(selected), [calcInput.indexOf("'+'"), calcInput.indexOf("'+'") + 3]);
    const r = await record(page);
    assert.deepEqual(r.posted, [{ type: 'ready' },
      { type: 'reveal', range: message.failure.range }, { type: 'reveal', range: message.rows[plus].range }]);
    assert.deepEqual([r.violations, r.problems], [[], []]);

    if (theme === 'dark') {
      // The failing token was selected in the input, then the '+'; now
      // completion: a word begun at the end, chosen with the keys.
      await page.eval(`(() => { const i = document.getElementById('input'); i.focus();
        i.setSelectionRange(i.value.length, i.value.length); })()`);
      await page.type('\nNUMBER ');
      await page.type("'");
      const offered = await page.eval(`Array.from(document.querySelectorAll('#words li')).map((l) => l.textContent)`);
      assert.deepEqual(offered, ["'('", "')'", "'*'", "'+'", "'-'", "'/'", "';'", "'end of input'", "'number'"]);
      await page.screenshot(path.join(out, 'try-completion.png'));
      await page.key('ArrowDown', 'ArrowDown', 40);
      await page.key('Enter', 'Enter', 13);
      await page.eval('new Promise((r) => setTimeout(r, 300))');
      const typed = await page.eval(`document.getElementById('input').value`);
      assert.equal(typed, `${calcInput}\nNUMBER ')' `);
      const posted = (await record(page)).posted;
      assert.deepEqual(posted.at(-1), { type: 'input', text: typed });
      assert.equal(await page.eval(`document.getElementById('words').hidden`), true);
    }
  }
});

test('try: text read by the scanner section, with places in code points', async () => {
  const message = resultMessage(scannedInput, replies.scannedTry);
  assert.equal(message.text, true);
  const page = await show('try', 'light', [{ type: 'grammar', name: 'scanner.grm', input: scannedInput }, message], [620, 300]);
  const dom = await page.eval(`({
    label: document.querySelector('label[for="input"]').textContent,
    status: document.querySelector('#status .message').textContent,
    leaves: Array.from(document.querySelectorAll('#tree .row.token')).map((r) =>
      Array.from(r.querySelectorAll('.name, .text, .kind')).map((e) => e.textContent).join(' ')),
    failed: document.querySelector('#tree .row.failure').textContent,
  })`);
  assert.equal(dom.label, "Text, read by the grammar's scanner section");
  assert.equal(dom.status, "2:4: unexpected character '@'");
  assert.equal(dom.failed, 'Failed at 2:4');
  assert.deepEqual(dom.leaves, ['BEGINSYM "begin" 1:1', 'NUMBER "12" 1:7', 'IDENT "x" 1:10', 'IDENT "\u00e9" 2:2']);
  // The error's place: a column in code points.
  await page.click('#status');
  const at = scannedInput.indexOf('@');
  assert.deepEqual(await page.eval(`(() => { const i = document.getElementById('input');
    return [i.selectionStart, i.selectionEnd]; })()`), [at, at + 1]);
  await page.screenshot(path.join(out, 'try-scanner.png'));
});

test('try: token texts and messages stay text', async () => {
  const message = resultMessage(hostileInput, replies.hostileTry);
  const page = await show('try', 'light', [{ type: 'grammar', name: '<i>h</i>.grm', input: hostileInput }, message], [620, 300]);
  const dom = await page.eval(`({
    title: document.getElementById('title').textContent,
    status: document.querySelector('#status .message').textContent,
    excerpt: document.querySelector('#status .excerpt').textContent,
    texts: Array.from(document.querySelectorAll('#tree .row.token .text')).map((t) => t.textContent),
  })`);
  assert.equal(dom.title, 'Try tokens on <i>h</i>.grm');
  assert.equal(dom.status, "Token 7: expected DONE but found '<img src=x onerror=alert(2)>'");
  const last = hostileInput.lastIndexOf("'<img");
  assert.equal(dom.excerpt, `    1 | ${hostileInput}\n      | ${' '.repeat(last)}^${'~'.repeat(hostileInput.length - last - 1)}`);
  assert.deepEqual(dom.texts, ["'<script>alert(1)</script>'", "'\"'", "'&amp;'", "'<img src=x onerror=alert(2)>'", 'TAG',
    "'größer ≥ 😀'"]);
  // The failing token, found by its column in bytes after wide characters.
  await page.click('#status');
  const at = hostileInput.lastIndexOf("'<img");
  assert.deepEqual(await page.eval(`(() => { const i = document.getElementById('input');
    return [i.selectionStart, i.selectionEnd]; })()`), [at, hostileInput.length]);
  await assertNoMarkupFromText(page);
  const r = await record(page);
  assert.deepEqual([r.violations, r.alerts, r.problems], [[], [], []]);
});
