// Tokenizes grammars with the VS Code extension's TextMate grammar (through
// vscode-textmate, the engine VS Code uses) and checks the scope at the
// places listed in fixtures/expected.txt.
//   node textmate.test.js <top of the tree>
'use strict';
const fs = require('fs');
const path = require('path');
const top = path.resolve(process.argv[2] || path.join(__dirname, '..', '..'));
let vsctm, oniguruma;
try {
  vsctm = require('vscode-textmate');
  oniguruma = require('vscode-oniguruma');
} catch (e) {
  console.log('SKIP: vscode-textmate is not installed (npm ci in tests/editors)');
  process.exit(77);
}

// The scope each class of text must carry (a prefix of one of its scopes).
const scopeOf = {
  comment: 'comment.line.double-slash.korvane',
  keyword: 'keyword.control.section.korvane',
  token: 'entity.name.constant.token.korvane',
  production: 'entity.name.function.production.korvane',
  symbol: 'variable.other.symbol.korvane',
  literal: 'string.quoted.single.korvane',
  code: 'source.pascal',
  operator: 'keyword.operator',
  dollar: 'keyword.other.hand-written.korvane',
  invalid: 'invalid.illegal',
  ignored: 'comment.block.ignored.korvane',
  // The scanner section.
  scanword: 'keyword.control.scanner.korvane',
  rule: 'entity.name.function.rule.korvane',
  class: 'string.regexp.class.korvane',
};
// Scopes that tell one class from another: no place may carry two of them.
const exclusive = Object.values(scopeOf);

async function main() {
  const wasm = fs.readFileSync(path.join(path.dirname(require.resolve('vscode-oniguruma')), 'onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const grammarPath = path.join(top, 'editors', 'vscode', 'syntaxes', 'korvane.tmLanguage.json');
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (sources) => new oniguruma.OnigScanner(sources),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (scope) => scope === 'source.korvane'
      ? vsctm.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath)
      : null,
  });
  const grammar = await registry.loadGrammar('source.korvane');

  // The scopes of every character of a file, tokenized from its start.
  const tokenized = new Map();
  function scopesAt(file, line, col) {
    if (!tokenized.has(file)) {
      const lines = fs.readFileSync(file, 'utf8').split(/\r?\n/);
      let stack = vsctm.INITIAL;
      const out = [];
      for (const text of lines) {
        const r = grammar.tokenizeLine(text, stack);
        out.push(r.tokens);
        stack = r.ruleStack;
      }
      tokenized.set(file, out);
    }
    const tokens = tokenized.get(file)[line - 1] || [];
    const t = tokens.find((k) => k.startIndex <= col - 1 && col - 1 < k.endIndex);
    return t ? t.scopes : [];
  }

  let failures = 0;
  const cases = require('./expected').read(top);
  for (const c of cases) {
    const scopes = scopesAt(c.file, c.line, c.col);
    const want = scopeOf[c.kind];
    const has = (s) => scopes.some((x) => x.startsWith(s));
    const others = exclusive.filter((s) => s !== want && has(s) && !(c.kind === 'code' && s.startsWith('keyword')));
    if (!has(want) || others.length) {
      console.log(`FAIL ${c.name}:${c.line}:${c.col}: expected ${c.kind} (${want}), got ${scopes.join(' ')}`);
      failures++;
    }
  }
  // A grammar with no line breaks at the end and an unclosed code block
  // must tokenize without error to its end.
  const r = grammar.tokenizeLine('top {* never closed', vsctm.INITIAL);
  if (!r.tokens.length || !r.tokens[r.tokens.length - 1].scopes.includes('source.pascal')) {
    console.log('FAIL: an unclosed code block does not run to the end');
    failures++;
  }
  console.log(`${cases.length} places checked, ${failures} failures`);
  process.exit(failures ? 1 : 0);
}

main().catch((e) => { console.error(e); process.exit(1); });
