// The Try panel webview: the user types tokens; the extension runs the
// grammar on them (korvane/try) and sends back the tree and the failure. It
// talks to the extension only by messages:
//   in:  {type: 'grammar', name, input}     the grammar tried, and the tokens last tried on it
//        {type: 'result', input, error, accepted, failure, rows, hidden, tokens, words, text}
//                                           the run on input (rows: the tree, flat, with depths;
//                                           text: the input is text read by the grammar's scanner)
//   out: {type: 'ready'}                    the page can take messages
//        {type: 'input', text}              the tokens changed
//        {type: 'reveal', range}            a node or the failure was clicked: its place in the grammar
// Everything from the grammar and the input goes into the page as text.
(function () {
  'use strict';

  const vscode = acquireVsCodeApi();
  const title = document.getElementById('title');
  const note = document.getElementById('note');
  const input = document.getElementById('input');
  const list = document.getElementById('words');
  const status = document.getElementById('status');
  const tree = document.getElementById('tree');

  const Pause = 150; // ms after the last key before the tokens are tried
  const MaxIndent = 40; // deeper rows are indented no further and show their depth
  let words = [];
  let shownWords = [];
  let chosen = -1;
  let timer = null;
  let failure = null;
  let textMode = false; // the input is text for the scanner section, not words

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = String(text);
    return e;
  }

  // --- The input and its completion ------------------------------------

  // The word being typed at the caret, as the input is split into words:
  // blanks part them, and a literal runs from its quote to the next one.
  function wordAtCaret() {
    const text = input.value;
    const caret = input.selectionStart;
    let i = 0;
    let start = caret;
    while (i < caret) {
      if (/\s/.test(text[i])) {
        i += 1;
        continue;
      }
      const begin = i;
      if (text[i] === "'") {
        const close = text.indexOf("'", i + 1);
        const lineEnd = text.slice(i + 1).search(/[\r\n]/);
        const end = close < 0 ? (lineEnd < 0 ? text.length : i + 1 + lineEnd) : close + 1;
        i = Math.max(end, i + 1);
      } else {
        while (i < text.length && !/\s/.test(text[i])) i += 1;
      }
      if (i >= caret) start = begin;
    }
    if (start > caret) start = caret;
    return { start, prefix: text.slice(start, caret) };
  }

  function closeWords() {
    list.hidden = true;
    list.replaceChildren();
    shownWords = [];
    chosen = -1;
    input.removeAttribute('aria-activedescendant');
  }

  function offerWords(always) {
    const { prefix } = wordAtCaret();
    if (!prefix && !always) {
      closeWords();
      return;
    }
    shownWords = words.filter((w) => w.startsWith(prefix) && w !== prefix);
    if (shownWords.length === 0 && prefix) {
      const lower = prefix.toLowerCase();
      shownWords = words.filter((w) => w.toLowerCase().includes(lower) && w !== prefix);
    }
    shownWords = shownWords.slice(0, 200);
    if (shownWords.length === 0) {
      closeWords();
      return;
    }
    list.replaceChildren(...shownWords.map((w, i) => {
      const item = element('li', 'word', w);
      item.id = `word-${i}`;
      item.setAttribute('role', 'option');
      item.dataset.index = String(i);
      return item;
    }));
    list.hidden = false;
    choose(0);
  }

  function choose(i) {
    const items = list.children;
    if (items.length === 0) return;
    chosen = (i + items.length) % items.length;
    for (const [k, item] of Array.from(items).entries()) item.setAttribute('aria-selected', String(k === chosen));
    input.setAttribute('aria-activedescendant', items[chosen].id);
    items[chosen].scrollIntoView({ block: 'nearest' });
  }

  function accept(i) {
    const word = shownWords[i];
    if (word === undefined) return;
    const { start } = wordAtCaret();
    const end = input.selectionStart;
    const text = input.value;
    const after = text.slice(end);
    const insert = word + (after.startsWith(' ') ? '' : ' ');
    input.value = text.slice(0, start) + insert + after;
    const caret = start + insert.length;
    input.setSelectionRange(caret, caret);
    closeWords();
    changed();
  }

  function changed() {
    clearTimeout(timer);
    timer = setTimeout(() => vscode.postMessage({ type: 'input', text: input.value }), Pause);
  }

  input.addEventListener('input', () => {
    offerWords(false);
    changed();
  });
  input.addEventListener('keydown', (event) => {
    const open = !list.hidden;
    if (event.key === ' ' && event.ctrlKey) {
      event.preventDefault();
      offerWords(true);
    } else if (open && event.key === 'ArrowDown') {
      event.preventDefault();
      choose(chosen + 1);
    } else if (open && event.key === 'ArrowUp') {
      event.preventDefault();
      choose(chosen - 1);
    } else if (open && (event.key === 'Enter' || event.key === 'Tab')) {
      event.preventDefault();
      accept(chosen);
    } else if (open && event.key === 'Escape') {
      event.preventDefault();
      closeWords();
    }
  });
  input.addEventListener('blur', () => setTimeout(closeWords, 150));
  list.addEventListener('mousedown', (event) => {
    const item = event.target instanceof Element ? event.target.closest('li.word') : null;
    if (!item) return;
    event.preventDefault(); // the input keeps the focus
    accept(Number(item.dataset.index));
  });

  // The characters of the input from a line and a column of bytes (korvanec
  // counts columns in bytes of UTF-8 for words, in code points for text that
  // the scanner section read).
  function inputOffset(line, column, text = input.value) {
    let at = 0;
    for (let l = 1; l < line; l += 1) {
      const next = text.slice(at).search(/\r\n|\r|\n/);
      if (next < 0) return text.length;
      at += next + (text.startsWith('\r\n', at + next) ? 2 : 1);
    }
    let bytes = column - 1;
    const encoder = new TextEncoder();
    while (bytes > 0 && at < text.length) {
      const ch = String.fromCodePoint(text.codePointAt(at));
      bytes -= textMode ? 1 : encoder.encode(ch).length;
      at += ch.length;
    }
    return at;
  }

  function selectInput(line, column, length) {
    if (!Number.isInteger(line) || !Number.isInteger(column)) return;
    const start = inputOffset(line, column);
    input.setSelectionRange(start, Math.min(input.value.length, start + (length || 0)));
  }

  // --- The result ------------------------------------------------------

  function reveal(range) {
    if (range && typeof range === 'object') vscode.postMessage({ type: 'reveal', range });
  }

  function span(row) {
    if (row.first === null || row.first === undefined) return '';
    return row.first === row.last ? String(row.first) : `${row.first}\u2013${row.last}`;
  }

  function rowElement(row, i) {
    const item = element('div', `row ${row.kind}`);
    item.setAttribute('role', 'treeitem');
    item.setAttribute('aria-level', String(row.depth + 1));
    item.dataset.row = String(i);
    const depth = Math.min(row.depth, MaxIndent);
    item.classList.add(`d${depth % 2}`);
    item.style.setProperty('--depth', String(depth));
    if (row.depth > MaxIndent) item.append(element('span', 'depth', `(${row.depth}) `));
    if (row.kind === 'token' && textMode) {
      item.append(element('span', 'name', row.name));
      item.append(element('span', 'text', JSON.stringify(row.text)));
      item.append(element('span', 'kind', `${row.line}:${row.column}`));
    } else if (row.kind === 'token') {
      item.append(element('span', 'text', row.text));
      if (row.name !== row.text) item.append(element('span', 'kind', row.name));
    } else {
      item.append(element('span', 'name', row.name));
      if (row.handWritten) item.append(element('span', 'kind', '$ run by its right-hand side'));
    }
    item.append(element('span', 'span', span(row)));
    if (row.range) item.title = 'Click to show it in the grammar';
    return item;
  }

  let rows = [];

  // The line of the input that the run failed on, with a caret under the
  // token, as korvanec prints it.
  function excerpt(text, at) {
    const start = inputOffset(at.line, 1, text);
    const rest = text.slice(start);
    const end = rest.search(/\r\n|\r|\n/);
    const line = end < 0 ? rest : rest.slice(0, end);
    const column = inputOffset(at.line, at.column, text) - start;
    const length = at.found === 'the end of the input' ? 1 : Math.max(1, String(at.found || '').length);
    const pre = element('pre', 'excerpt', `${String(at.line).padStart(5)} | ${line}\n${' '.repeat(5)} | `
      + ' '.repeat(Math.max(0, column)));
    pre.append(element('span', 'caret', `^${'~'.repeat(length - 1)}`));
    return pre;
  }

  function showResult(message) {
    textMode = !!message.text;
    words = Array.isArray(message.words) && !textMode ? message.words.map(String) : [];
    const label = document.querySelector('label[for="input"]');
    if (label) {
      if (label.dataset.words === undefined) label.dataset.words = label.textContent;
      label.textContent = textMode ? 'Text, read by the grammar\'s scanner section' : label.dataset.words;
    }
    rows = Array.isArray(message.rows) ? message.rows : [];
    failure = message.failure && typeof message.failure === 'object' ? message.failure : null;
    status.replaceChildren();
    status.className = 'status';
    if (typeof message.error === 'string') {
      status.classList.add('error');
      status.textContent = message.error;
      tree.replaceChildren();
      return;
    }
    if (message.accepted) {
      status.classList.add('accepted');
      status.textContent = message.tokens === 1 ? 'Accepted: 1 token.' : `Accepted: ${message.tokens} tokens.`;
    } else if (failure) {
      status.classList.add('failed');
      const text = element('span', 'message', textMode
        ? `${failure.line}:${failure.column}: ${failure.message}`
        : `Token ${failure.index}: ${failure.message}`);
      status.append(text);
      if (Array.isArray(failure.allowed) && failure.allowed.join() !== (failure.expected || []).join()) {
        status.append(element('span', 'allowed',
          ` (the grammar allows ${failure.allowed.join(', ')} here; the generated parser names only the first alternative's tokens)`));
      }
      if (failure.range) {
        status.classList.add('link');
        status.title = 'Click to show the place in the grammar';
      }
      status.append(excerpt(String(message.input || ''), failure));
    }
    const items = rows.map(rowElement);
    if (message.hidden > 0) items.push(element('div', 'row more', `\u2026 ${message.hidden} more nodes not shown`));
    if (failure) {
      const row = element('div', 'row failure',
        textMode ? `Failed at ${failure.line}:${failure.column}` : `Failed at token ${failure.index}`);
      row.dataset.failure = '1';
      row.title = String(failure.message || '');
      items.push(row);
    }
    tree.replaceChildren(...items);
  }

  function clickRow(item) {
    if (!item) return;
    for (const s of tree.querySelectorAll('.row.selected')) s.classList.remove('selected');
    item.classList.add('selected');
    if (item.dataset.failure) {
      clickFailure();
      return;
    }
    const row = rows[Number(item.dataset.row)];
    if (!row) return;
    if (row.kind === 'token') selectInput(row.line, row.column, row.text.length);
    reveal(row.range);
  }

  function clickFailure() {
    if (!failure) return;
    const found = failure.found === 'the end of the input' ? 0 : String(failure.found || '').length;
    selectInput(failure.line, failure.column, found);
    reveal(failure.range);
  }

  tree.addEventListener('click', (event) => {
    clickRow(event.target instanceof Element ? event.target.closest('.row') : null);
  });
  tree.addEventListener('keydown', (event) => {
    const items = Array.from(tree.querySelectorAll('.row[data-row], .row[data-failure]'));
    if (items.length === 0) return;
    const at = items.findIndex((e) => e.classList.contains('selected'));
    let next = -1;
    if (event.key === 'ArrowDown') next = Math.min(items.length - 1, at + 1);
    else if (event.key === 'ArrowUp') next = Math.max(0, at - 1);
    else if (event.key === 'Enter' && at >= 0) clickRow(items[at]);
    if (next >= 0) {
      event.preventDefault();
      for (const s of tree.querySelectorAll('.row.selected')) s.classList.remove('selected');
      items[next].classList.add('selected');
      items[next].scrollIntoView({ block: 'nearest' });
    }
  });
  status.addEventListener('click', clickFailure);

  window.addEventListener('message', (event) => {
    const message = event.data;
    if (!message || typeof message !== 'object') return;
    if (message.type === 'grammar') {
      title.textContent = `Try tokens on ${String(message.name || 'the grammar')}`;
      note.textContent = '';
      if (typeof message.input === 'string' && message.input !== input.value) input.value = message.input;
    } else if (message.type === 'result') {
      showResult(message);
    }
  });

  vscode.postMessage({ type: 'ready' });
}());
