// The last step of the site's build, once every other file of it is there:
//  - sw.js, the service worker that keeps the site for visits with no network
//    (page/service-worker.js, as the build bundled it beside the site's files), with the names of the site's files and a cache named by a hash
//    of their contents, so that a new build is a new cache;
//  - tarvendel.html, the whole page in one file that opens from disk: index.html with the
//    page's script in it and every file the page fetches (both editions, the PNG writer, the
//    worklet, the data and the tunes) in base64, which the page takes through
//    window.tarvendelUrl as data: URLs.
// node finish_site.mjs SITE_DIR
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const [siteDir] = process.argv.slice(2);
const WORKER = 'sw.js';
const WORKER_SCRIPT = 'service-worker.js';
const SINGLE = 'tarvendel.html';
const PAGE = 'index.html';
const PAGE_SCRIPT = 'tarvendel-page.js';
// What only an installed page or a served one needs: the single file leaves them out.
const SERVED_ONLY = new Set([WORKER, SINGLE, PAGE, PAGE_SCRIPT, 'manifest.webmanifest']);
const TYPES = { '.js': 'text/javascript', '.wasm': 'application/wasm' };

// Writes a file only where its contents change, so that what depends on it is not rebuilt.
function writeIfChanged(file, text) {
  if (fs.existsSync(file) && fs.readFileSync(file, 'utf8') === text) return;
  fs.writeFileSync(file, text);
}

const files = fs.readdirSync(siteDir).filter((name) => ![WORKER, WORKER_SCRIPT, SINGLE]
  .includes(name) && fs.statSync(path.join(siteDir, name)).isFile()).sort();

// ---- sw.js
const hash = crypto.createHash('sha256');
for (const name of files) {
  hash.update(name + '\0');
  hash.update(fs.readFileSync(path.join(siteDir, name)));
}
const site = { cache: 'tarvendel-' + hash.digest('hex').slice(0, 16), files };
writeIfChanged(path.join(siteDir, WORKER), `self.tarvendelSite = ${JSON.stringify(site)};\n` +
  fs.readFileSync(path.join(siteDir, WORKER_SCRIPT), 'utf8'));

// ---- tarvendel.html
// A script's text inside the page's own <script> element: the HTML parser would end the
// element at "</script" and read "<!--" as a comment's start, so neither may occur.
function inlineScript(name) {
  const text = fs.readFileSync(path.join(siteDir, name), 'utf8');
  if (/<\/script|<!--/i.test(text)) throw new Error(name + ' cannot go into a <script> element');
  return '<script>' + text + '</script>';
}

const embedded = {};
for (const name of files.filter((f) => !SERVED_ONLY.has(f) && !f.startsWith('icon-'))) {
  embedded[name] = { type: TYPES[path.extname(name)] || 'application/octet-stream',
    data: fs.readFileSync(path.join(siteDir, name)).toString('base64') };
}
// Each file as a data: URL. (From a file:// page a Blob's URL is of an opaque origin, from
// which the sound worklet does not load.)
const fileScript = `<script>(() => {
  const files = ${JSON.stringify(embedded)};
  window.tarvendelUrl = (name) => {
    const file = files[name];
    return file ? 'data:' + file.type + ';base64,' + file.data : name;
  };
})();</script>
`;

let html = fs.readFileSync(path.join(siteDir, PAGE), 'utf8');
const served = html;
// No preloads of files that are not there.
html = html.replace(/^<link rel="preload"[^>]*>\n/gm, '');
const head = html.indexOf('<script>');
html = html.slice(0, head) + fileScript + html.slice(head);
const pageTag = `<script src="${PAGE_SCRIPT}"></script>`;
if (!html.includes(pageTag) || html === served) throw new Error(PAGE + ' is not laid out as expected');
html = html.replace(pageTag, () => inlineScript(PAGE_SCRIPT));
writeIfChanged(path.join(siteDir, SINGLE), html);
