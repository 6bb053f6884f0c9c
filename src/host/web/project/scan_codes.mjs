// Makes the page's table of keys, page/scan-codes.js, from the one table of the PC
// keyboard's keys (src/platform/pc_keys.def): node scan_codes.mjs PC_KEYS_DEF OUT.
// Every line of the table that is not a comment must be an entry as the table describes;
// anything else, or a browser key code given twice, stops the build.
import fs from 'node:fs';

const [input, output] = process.argv.slice(2);
const ENTRY = /^PC_KEY\((0x[0-9A-Fa-f]{2}), ([01]), SDL_SCANCODE_\w+, "(\w*)", "([\w.]*)"\)$/;
const entries = [];
const seen = new Set();
fs.readFileSync(input, 'utf8').split('\n').forEach((line, i) => {
  const text = line.trim();
  if (text === '' || text.startsWith('//')) return;
  const found = ENTRY.exec(text);
  if (!found) throw new Error(`${input}:${i + 1}: not an entry of the table: ${text}`);
  const [, make, extended, code] = found;
  if (code === '') return;
  if (seen.has(code)) throw new Error(`${input}:${i + 1}: ${code} is given twice`);
  seen.add(code);
  const value = extended === '1' ? `${make.toLowerCase()}, 1` : make.toLowerCase();
  entries.push(`  ${code}: [${value}],`);
});
fs.writeFileSync(output, `// Made from src/platform/pc_keys.def by src/host/web/project/scan_codes.mjs.
// KeyboardEvent.code (the key's place, whatever its layout) to the PC keyboard's set-1
// make code, and 1 where E0h comes first.
export const SCAN_CODES = {
${entries.join('\n')}
};
`);
