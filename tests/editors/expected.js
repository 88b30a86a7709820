// Reads fixtures/expected.txt: the class of text each highlighter must show
// at a place in a grammar.
'use strict';
const fs = require('fs');
const path = require('path');

exports.read = function read(top) {
  const cases = [];
  const text = fs.readFileSync(path.join(__dirname, 'fixtures', 'expected.txt'), 'utf8');
  for (const line of text.split('\n')) {
    if (!line.trim() || line.startsWith('#')) continue;
    const [file, row, col, kind] = line.trim().split(/\s+/);
    cases.push({ file: path.join(top, file), name: file, line: Number(row), col: Number(col), kind });
  }
  return cases;
};
