// Writes the program's shared words (src/consolidate/messages.h) as an ES module, so that the web
// page says them from the same place as the C++ programs. Run by the web build:
//   node web/make_messages.mjs src/consolidate/messages.h OUT.js
// Every `constexpr char kName[] = "...";` becomes `export const kName = "...";`, and every
// `constexpr size_t kName = 123;` `export const kName = 123;`. A literal may be split over lines;
// an escape other than \" \\ \n \t stops the build rather than be misread.
// The module also gives formatted(format, ...values), which fills the formats among them, and
// pluralEnding(n), the header's Plural; a format with a conversion it does not know, any other
// constexpr, or a Plural of another rule stops the build.
import { readFileSync, writeFileSync } from 'node:fs';

const [header, out] = process.argv.slice(2);
if (!header || !out) {
  console.error('usage: node make_messages.mjs messages.h OUT.js');
  process.exit(2);
}
const kEscapes = { '"': '"', '\\': '\\', n: '\n', t: '\t' };

function fail(why) {
  console.error(`${header}: ${why}`);
  process.exit(1);
}

// The text of one or more adjacent C string literals.
function literalText(literals, name) {
  let text = '';
  for (const [, body] of literals.matchAll(/"((?:[^"\\\n]|\\.)*)"/g)) {
    text += body.replace(/\\(.)/g, (escape, c) => {
      if (!(c in kEscapes)) fail(`${name}: the escape ${escape} is not read here`);
      return kEscapes[c];
    });
  }
  return text;
}

const source = readFileSync(header, 'utf8');
const lines = [
  '// Written by the web build from src/consolidate/messages.h (web/make_messages.mjs).',
];
const definition = /constexpr char (k\w+)\[\]\s*=\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+);/g;
for (const [, name, literals] of source.matchAll(definition)) {
  const text = literalText(literals, name);
  const unknown = text.replace(/%(%|s|d|zu|lld)/g, '').match(/%\S*/);
  if (unknown) fail(`${name}: the conversion ${unknown[0]} is not filled here`);
  lines.push(`export const ${name} = ${JSON.stringify(text)};`);
}
for (const [, name, value] of source.matchAll(/constexpr size_t (k\w+) = (\d+);/g)) {
  lines.push(`export const ${name} = ${value};`);
}
// A definition written in another shape would be left out without a word.
const declared = [...source.matchAll(/\bconstexpr\b/g)].length;
if (declared !== lines.length - 1) fail(`${declared} constants declared, ${lines.length - 1} read`);
const plural = /inline const char\* Plural\(long long n\) \{\s*return n == 1 \? "" : "s";\s*\}/;
if (!plural.test(source)) fail('Plural is not the rule pluralEnding() gives');
// The formats are filled as the programs' printf fills them: %s, %d, %zu and %lld, each taking the
// next value, and %% a percent sign.
lines.push(
  '',
  '// One of the formats above filled with values, as the programs fill it.',
  'export function formatted(format, ...values) {',
  '  let next = 0;',
  "  return format.replace(/%(%|s|d|zu|lld)/g, (spec, kind) => (kind === '%' ? '%' : String(values[next++])));",
  '}',
  '',
  "// The plural ending of a count's noun, as the programs' Plural gives it.",
  'export function pluralEnding(n) {',
  "  return n === 1 ? '' : 's';",
  '}',
);
writeFileSync(out, `${lines.join('\n')}\n`);
