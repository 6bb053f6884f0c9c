// The assets for the web page: the generated source (from the issue builder) with
// every array the program reads only once the sound prompt is answered moved out into a
// file of its own, which the page fetches once the prompt is on the screen and copies into
// the program's memory before it hands on the first key. The program keeps only what it
// places in its data segment at its start.
//
//   node defer_assets.mjs ASSETS.cpp OUT.cpp OUT.dat
import fs from 'node:fs';

const [input, outSource, outData] = process.argv.slice(2);
// What the program reads before the prompt is answered (its start puts them in memory).
const KEPT = new Set(['kTuneFileNames', 'kLoadFailedMessage', 'kEgaPaletteMap', 'kStartupPrompt']);
// Each array starts on a 16-byte boundary, as the generated ones do.
const ALIGN = 16;

const text = fs.readFileSync(input, 'utf8');
const array = /^alignas\(16\) constexpr uint8_t (k\w+)\[(\d+)\] = \{([^}]*)\};\n/gm;
const chunks = [];
let size = 0;
const source = text.replace(array, (whole, name, length, body) => {
  if (KEPT.has(name)) return whole;
  const values = (body.match(/0x[0-9A-Fa-f]{2}/g) || []).map((h) => parseInt(h, 16));
  if (values.length > Number(length)) throw new Error(`${input}: ${name} holds more than ${length} bytes`);
  const at = Math.ceil(size / ALIGN) * ALIGN;
  const data = Buffer.alloc(Number(length));
  Buffer.from(values).copy(data);
  chunks.push({ at, data });
  size = at + data.length;
  return `constexpr uint8_t* ${name} = kIssueData + ${at};\n`;
});
if (!chunks.length) throw new Error(`${input}: no arrays found`);

const file = Buffer.alloc(size);
for (const { at, data } of chunks) data.copy(file, at);

const first = source.search(/^(alignas\(16\) )?constexpr uint8_t\*? ?k/m);
const storage = `// Filled by the page (web_issue_data) before the program reads any of it.\n` +
  `alignas(16) uint8_t kIssueData[${size}];\n`;
const close = source.lastIndexOf('}  // namespace tarv');
if (close < 0) throw new Error(`${input}: the end of namespace tarv was not found`);
const out = '// The issue\'s assets for the web page (defer_assets.mjs), from:\n' +
  source.slice(0, first).replace('#include', '#include <emscripten.h>\n\n#include') + storage + source.slice(first, close) +
  `// Where the page puts the contents of the assets' file, and its size.\n` +
  `extern "C" EMSCRIPTEN_KEEPALIVE uint8_t* web_issue_data(int* size) {\n` +
  `  *size = ${size};\n  return kIssueData;\n}\n\n` + source.slice(close);
fs.writeFileSync(outSource, out);
fs.writeFileSync(outData, file);
