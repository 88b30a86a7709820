// The railroad diagram webview. It talks to the extension only by messages:
//   in:  {type: 'diagram', grammar, production, inside, svg, boxes}
//                                                           the diagram to show (grammar: the file's name)
//        {type: 'empty', text}                              nothing to show, and why
//   out: {type: 'ready'}                                    the page can take messages
//        {type: 'reveal', range, name}                      a box was clicked: go there
// The SVG is the one korvanec draws: its boxes, in the order they are drawn,
// are the entries of boxes, each with the place it leads to (definition, or
// the element itself). It is parsed as XML, never as HTML; only the elements
// and attributes of a diagram are kept, and its style sheet is adopted as a
// constructed sheet (the page's policy allows no inline style element).
(function () {
  'use strict';

  const vscode = acquireVsCodeApi();
  const title = document.getElementById('title');
  const note = document.getElementById('note');
  const view = document.getElementById('diagram');
  const empty = document.getElementById('empty');
  let boxes = [];

  const Elements = new Set(['svg', 'title', 'desc', 'rect', 'path', 'text', 'g', 'a']);
  const Attributes = new Set(['class', 'x', 'y', 'width', 'height', 'rx', 'd', 'viewBox', 'text-anchor',
    'href', 'xlink:href', 'xmlns', 'xmlns:xlink']);

  // The SVG element and its style sheet, or null when the text is no SVG.
  function parseSvg(text) {
    // The style sheet is taken out of the text before it is parsed: a style
    // element, even in a document that is never shown, is what the policy
    // refuses.
    let style = '';
    const svgText = String(text).replace(/<style(?:\s[^>]*)?>([^<]*)<\/style>/g, (all, sheet) => {
      style += sheet;
      return '';
    });
    const doc = new DOMParser().parseFromString(svgText, 'image/svg+xml');
    const root = doc.documentElement;
    if (!root || root.localName !== 'svg' || doc.getElementsByTagName('parsererror').length > 0) return null;
    for (const element of Array.from(root.querySelectorAll('*')).concat([root])) {
      if (!Elements.has(element.localName)) {
        element.remove();
        continue;
      }
      for (const attribute of Array.from(element.attributes)) {
        // Links lead to the files of other diagrams, never to another scheme.
        const link = attribute.name.endsWith('href') && attribute.value.includes(':');
        if (!Attributes.has(attribute.name) || link) element.removeAttribute(attribute.name);
      }
    }
    return { svg: document.importNode(root, true), style };
  }

  function adopt(style) {
    try {
      const sheet = new CSSStyleSheet();
      sheet.replaceSync(style);
      document.adoptedStyleSheets = [sheet];
    } catch {
      document.adoptedStyleSheets = [];
    }
  }

  function clear(text) {
    boxes = [];
    view.replaceChildren();
    title.textContent = '';
    note.textContent = '';
    empty.textContent = text || 'Nothing to show.';
    empty.hidden = false;
  }

  function show(message) {
    const parsed = parseSvg(message.svg);
    if (!parsed) {
      clear('The diagram could not be read.');
      return;
    }
    boxes = Array.isArray(message.boxes) ? message.boxes : [];
    adopt(parsed.style);
    view.replaceChildren(parsed.svg);
    title.textContent = String(message.grammar || '');
    note.textContent = message.inside === false
      ? `${String(message.production || '')}: the production nearest the cursor` : '';
    empty.hidden = true;
    for (const [i, g] of Array.from(view.querySelectorAll('g.rr-box')).entries()) {
      const box = boxes[i];
      if (box && box.definition) g.classList.add('rr-target');
    }
  }

  window.addEventListener('message', (event) => {
    const message = event.data;
    if (!message || typeof message !== 'object') return;
    if (message.type === 'diagram') {
      show(message);
      vscode.setState({ last: message });
    } else if (message.type === 'empty') {
      clear(message.text);
      vscode.setState({ last: message });
    }
  });

  view.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    // A call's box sits in a link to the file of its diagram: not followed
    // here. The link itself is the target of a key press (Enter).
    const link = target && target.closest('a');
    if (link) event.preventDefault();
    const g = target && (target.closest('g.rr-box') || (link && link.querySelector('g.rr-box')));
    if (!g) return;
    const index = Array.prototype.indexOf.call(view.querySelectorAll('g.rr-box'), g);
    const box = boxes[index];
    if (!box) return;
    const range = box.definition || box.range;
    if (range) vscode.postMessage({ type: 'reveal', range, name: box.name || box.text });
  });

  const state = vscode.getState();
  if (state && state.last) {
    if (state.last.type === 'diagram') show(state.last);
    else clear(state.last.text);
  }
  vscode.postMessage({ type: 'ready' });
}());
