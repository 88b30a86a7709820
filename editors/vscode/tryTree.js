// The reply of korvane/try as the Try panel shows it: the tree as a flat list
// of rows in the order of the text (a parent before its children, each with
// its depth), so that no tree of any depth is walked with recursion, here
// or in the panel, or passed to it as deeply nested data. No dependency on
// VS Code.
'use strict';

// At most this many rows; the rest is counted (as the desktop program's pane does).
const MaxRows = 20000;

function flattenTry(reply, maxRows = MaxRows) {
  const out = {
    error: typeof (reply && reply.error) === 'string' ? reply.error : null,
    accepted: !!(reply && reply.accepted),
    failure: (reply && reply.failure) || null,
    words: Array.isArray(reply && reply.words) ? reply.words.filter((w) => typeof w === 'string') : [],
    // The input is text that the grammar's scanner section reads (not words);
    // the places of its tokens count columns in code points.
    text: !!(reply && reply.text),
    handWritten: Array.isArray(reply && reply.handWritten) ? reply.handWritten : [],
    rows: [],
    hidden: 0, // rows past maxRows
    tokens: 0, // token nodes in the tree
  };
  const tree = reply && reply.tree;
  if (!tree || typeof tree !== 'object') return out;
  const stack = [{ node: tree, depth: 0, parent: -1 }];
  while (stack.length > 0) {
    const { node, depth, parent } = stack.pop();
    const isToken = typeof node.token === 'string';
    if (isToken) out.tokens += 1;
    let id = -1;
    if (out.rows.length < maxRows) {
      id = out.rows.length;
      out.rows.push(isToken
        ? { kind: 'token', depth, parent, name: node.token, text: String(node.text), index: node.index,
          line: node.line, column: node.column, range: node.range || null, first: node.index, last: node.index }
        : { kind: 'production', depth, parent, name: String(node.production), slot: node.slot || 0,
          handWritten: !!node.handWritten, range: node.range || null, first: null, last: null });
    } else {
      out.hidden += 1;
    }
    const children = Array.isArray(node.children) ? node.children : [];
    for (let i = children.length - 1; i >= 0; i -= 1) {
      if (children[i] && typeof children[i] === 'object') stack.push({ node: children[i], depth: depth + 1, parent: id });
    }
  }
  // The tokens each production covers: children come after their parents.
  for (let i = out.rows.length - 1; i > 0; i -= 1) {
    const row = out.rows[i];
    if (row.first === null || row.parent < 0) continue;
    const up = out.rows[row.parent];
    up.first = up.first === null ? row.first : Math.min(up.first, row.first);
    up.last = up.last === null ? row.last : Math.max(up.last, row.last);
  }
  return out;
}

// The message that brings a run to the Try panel (media/try.js).
function resultMessage(input, reply) {
  return { type: 'result', input, ...flattenTry(reply) };
}

module.exports = { flattenTry, resultMessage, MaxRows };
