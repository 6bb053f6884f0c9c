// The web edition's figures beside js-dos, in the same Chromium in the same run: what the
// page transfers until its first picture, the time from navigation to that picture, the
// CPU all of Chromium's processes use while the program runs with music, and their peak
// memory (PSS) beside an empty page's. Then the navigation and the CPU in each other engine
// (ENGINES, and WebKit over its WebDriver) beside Chromium's. Prints the figures and their
// ratios to the goals; asserts nothing.
//
// Environment: TARV_WEB_DIR (the built page, default build/web), TARV_NODE_MODULES (where
// playwright-core and emulators are installed), CHROMIUM (default: chromium on PATH),
// TARV_BENCH_SECONDS (the CPU window, default 20), TARV_BENCH_THROTTLED_SECONDS (the music
// under a throttled CPU, default 60; 0 leaves that out).
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { FIREFOX, startSoundServer } from '../../tests/web/harness.mjs';
import { press, reserve, startWebKit, startXvfb, webkitMissing } from '../../tests/web/webdriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const webDir = process.env.TARV_WEB_DIR || path.join(root, 'build/web');
const nodeModules = path.resolve(process.env.TARV_NODE_MODULES || path.join(root, 'build/web-bench/node_modules'));
const cpuSeconds = Number(process.env.TARV_BENCH_SECONDS || 20);
const require = createRequire(path.join(nodeModules, 'noop.js'));
const { chromium, firefox } = require('playwright-core');
const emulatorsDir = path.dirname(require.resolve('emulators/package.json'));

// Navigation is timed in this many fresh browsers, the median taken.
const NAVIGATIONS = 5;
// The goals: each figure of the page at most this share of js-dos's.
const GOALS = { transfer: 1 / 4, navigation: 1 / 5, cpu: 1 / 20, memory: 1 / 4 };

const sleep = (millis) => new Promise((resolve) => setTimeout(resolve, millis));

// ---- The files, served on 127.0.0.1: the page at /, js-dos's page and files at /peer/.
// Every response is logged with the moment it was sent in full, so that the transfer
// until a picture counts everything any of the page's contexts (workers, worklets) asked
// for, whatever the browser reports.
function peerFiles() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvendel-peer-'));
  execFileSync('nasm', ['-f', 'bin', path.join(here, 'gusplay.asm'), '-o', path.join(dir, 'GUSPLAY.COM')]);
  return dir;
}

// Where the server sends the web edition without cross-origin isolation.
const OPEN = '/open/';

function startServer(peerDir) {
  const log = [];
  // Single files by their path, then folders by their path's start.
  const files = {
    '/peer/': path.join(here, 'jsdos.html'),
    '/peer/GUSPLAY.COM': path.join(peerDir, 'GUSPLAY.COM'),
  };
  const folders = [['/peer/emulators/', path.join(emulatorsDir, 'dist')], [OPEN, webDir],
    ['/', webDir]];
  const types = {
    '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
    '.wasm': 'application/wasm', '.json': 'application/json',
  };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let file = files[url.pathname];
    if (!file) {
      const [prefix, folder] = folders.find(([p]) => url.pathname.startsWith(p));
      file = path.join(folder, path.normalize(decodeURIComponent(url.pathname.slice(prefix.length - 1))));
      if (url.pathname.endsWith('/')) file = path.join(file, 'index.html');
    }
    let body;
    try {
      body = fs.readFileSync(file);
    } catch {
      res.writeHead(404).end();
      log.push({ path: url.pathname, bytes: 0, body: Buffer.alloc(0), at: Date.now(), status: 404 });
      return;
    }
    // The web edition cross-origin isolated, as scripts/serve serves it, and also without it
    // under OPEN, as a static server sends it with no headers of its own; js-dos's page
    // without it.
    const isolation = url.pathname.startsWith('/peer/') || url.pathname.startsWith(OPEN) ? {} : {
      'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp',
    };
    res.writeHead(200, {
      'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      // Cacheable, as a static server's files are: a file asked for twice in one visit counts once.
      'Content-Length': body.length, 'Cache-Control': 'max-age=3600', ...isolation,
    });
    res.end(body, () => log.push({ path: url.pathname, bytes: body.length, body, at: Date.now(), status: 200 }));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}`, log, stop: () => server.close(),
  })));
}

// ---- Chromium: Debian's, headless, with a fresh profile and nothing of its own going to
// the network. Every request that leaves 127.0.0.1 is counted as foreign.
function chromiumPath() {
  return process.env.CHROMIUM ||
    execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

// Chromium, or with `engine` 'firefox' Debian's Firefox ESR over WebDriver BiDi, its sound
// to the server `env` names.
async function launch(origin, { engine = 'chromium', env = {} } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `tarvendel-bench-${engine}-`));
  const context = engine === 'firefox'
    ? await firefox.launchPersistentContext(profile, { channel: 'moz-firefox',
      executablePath: FIREFOX, headless: true, env: { ...process.env, ...env } })
    : await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath(), headless: true,
      args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
      // As root Chromium runs only without its sandbox; playwright-core adds --no-sandbox.
      chromiumSandbox: process.getuid() !== 0,
    });
  const foreign = [];
  context.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(origin + '/') && !/^(blob|data|about):/.test(url)) foreign.push(url);
  });
  await context.addInitScript(noteAudio);
  const page = context.pages()[0] || await context.newPage();
  const processes = new BrowserProcesses(engine, profile);
  return {
    context, page, foreign, processes,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Every process's parent, from /proc; `visit(pid)` is called for each as it is read, and may
// read more of it.
function processParents(visit = () => {}) {
  const parents = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      visit(Number(name));
    } catch {
      // The process ended while we looked.
    }
  }
  return parents;
}

// `root` and all its descendants, by `parents`.
function descendantsOf(root, parents) {
  const found = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (!found.has(pid) && found.has(parent)) {
        found.add(pid);
        grew = true;
      }
    }
  }
  return [...found];
}

// CPU time so far (user and system) of each of `pids`, in clock ticks, each with its kind:
// `kind(pid, name)`, given the process's name as the kernel has it.
function cpuTicks(pids, kind) {
  const ticks = new Map();
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      ticks.set(pid, { ticks: Number(fields[11]) + Number(fields[12]), kind: kind(pid, name) });
    } catch {
      // Ended.
    }
  }
  return ticks;
}

// A browser's processes, from /proc: the browser (the one given our profile) and all its
// descendants (Chromium's zygotes, renderers, GPU and utility processes and audio service;
// Firefox's fork server and its content, socket and media processes).
class BrowserProcesses {
  constructor(engine, profile) {
    // Chromium's children are given the profile too, with their --type.
    this.isBrowser = engine === 'firefox'
      ? (command) => command.includes(profile) && !command.includes('-contentproc')
      : (command) => command.includes('--user-data-dir=' + profile) &&
        !command.some((a) => a.startsWith('--type='));
  }

  list() {
    let browser = null;
    const parents = processParents((pid) => {
      if (browser !== null) return;
      const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      if (this.isBrowser(command)) browser = pid;
    });
    return browser === null ? [] : descendantsOf(browser, parents);
  }

  // CPU time so far (user and system) of each process, in clock ticks.
  ticks() {
    return cpuTicks(this.list(), (pid) => kindOf(pid));
  }

  // The sums of their proportional set sizes, in bytes: all of it, and without the pages of
  // files (the binary, its libraries, fonts), whose share moves whenever another Chromium on
  // the machine starts or ends; the rest (anonymous and shared memory) is this browser's own.
  pss() {
    const sum = { pss: 0, own: 0 };
    for (const p of this.each()) {
      sum.pss += p.pss;
      sum.own += p.own;
    }
    return sum;
  }

  // Each process's kind (its --type, or browser) and proportional set sizes in bytes.
  each() {
    const found = [];
    for (const pid of this.list()) {
      try {
        const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
        const field = (name) => Number((rollup.match(new RegExp(`^${name}:\\s+(\\d+)`, 'm')) || [0, 0])[1]) * 1024;
        found.push({ pid, kind: kindOf(pid), pss: field('Pss'),
          own: field('Pss') - field('Pss_File') });
      } catch {
        // Ended.
      }
    }
    return found;
  }
}

// A browser process's kind: Chromium's --type (with a utility's service), Firefox's child
// kind (the last word of its command line), or browser.
function kindOf(pid) {
  // Chromium's children rewrite their command line as one string.
  const command = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
  if (command.includes('-contentproc')) return command.filter((a) => a).pop();
  const option = (name) => (command.find((a) => a.startsWith(name)) || '').slice(name.length);
  const type = option('--type=');
  if (type !== 'utility') return type || 'browser';
  return option('--utility-sub-type=').replace(/^.*\.mojom\./, '').replace(/Service$/, '') || type;
}

const TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// The PSS sum of a browser on its empty page (about:blank, where it starts): the highest of
// a few samples over a second. Other Chromiums on the machine share its files' pages and so
// move every PSS, so each page's memory is taken against its own browser's empty page.
async function emptyPss(browser) {
  await browser.page.goto('about:blank');
  const peak = { pss: 0, own: 0 };
  for (let i = 0; i < 5; ++i) {
    await sleep(200);
    const now = browser.processes.pss();
    peak.pss = Math.max(peak.pss, now.pss);
    peak.own = Math.max(peak.own, now.own);
  }
  return peak;
}

// Samples the PSS sums every 200 ms until stopped; stop() resolves to their peaks.
function watchMemory(processes) {
  const peak = { pss: 0, own: 0 };
  let breakdown = '';
  let running = true;
  const done = (async () => {
    while (running) {
      const each = processes.each();
      const pss = each.reduce((total, p) => total + p.pss, 0);
      if (pss > peak.pss) {
        peak.pss = pss;
        breakdown = each.map((p) => `${p.kind} ${mb(p.pss)}`).join(', ');
      }
      peak.own = Math.max(peak.own, each.reduce((total, p) => total + p.own, 0));
      await sleep(200);
    }
    if (process.env.TARV_BENCH_VERBOSE) console.log('    at the peak: ' + breakdown);
    return peak;
  })();
  return () => {
    running = false;
    return done;
  };
}

// Cores used by all of Chromium's processes over `seconds`: CPU ticks of every process
// alive at the end, less what those of them alive at the start had then; in all and by the
// kind of process.
async function cpuCores(processes, seconds) {
  const before = processes.ticks();
  const start = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const after = processes.ticks();
  const elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  const byKind = {};
  let used = 0;
  for (const [pid, { ticks, kind }] of after) {
    const cores = (ticks - (before.get(pid)?.ticks || 0)) / TICKS_PER_SECOND / elapsed;
    used += cores;
    byKind[kind] = (byKind[kind] || 0) + cores;
  }
  const parts = Object.entries(byKind).filter(([, c]) => c >= 0.0005).sort((a, b) => b[1] - a[1]);
  return { cores: used, byKind: parts.map(([k, c]) => `${k} ${c.toFixed(3)}`).join(', ') };
}

// What the server sent in full before the wall-clock moment `until`: bytes as sent and as
// gzip -9 would make each file, and the files.
function transferBefore(log, from, until) {
  const files = log.slice(from).filter((entry) => entry.at <= until && entry.status === 200);
  let bytes = 0;
  let gzip = 0;
  for (const entry of files) {
    bytes += entry.bytes;
    gzip += zlib.gzipSync(entry.body, { level: 9 }).length;
  }
  return { bytes, gzip, until, files: files.map((entry) => `${entry.path} ${entry.bytes}`) };
}

// ---- The three pages.

async function measureEmpty(origin) {
  const browser = await launch(origin);
  try {
    const stopMemory = watchMemory(browser.processes);
    await browser.page.goto('about:blank');
    await sleep(1000);
    const cpu = await cpuCores(browser.processes, cpuSeconds);
    return { cpu, pss: await stopMemory() };
  } finally {
    await browser.close();
  }
}

// Times a picture by the page's clock (ms since navigation) and turns it into wall time.
async function wallTime(page, millis) {
  return page.evaluate((m) => performance.timeOrigin + m, millis);
}

// Opens js-dos's page; resolves when its mode-12h picture is on the canvas.
async function loadPeer(browser, server) {
  const { page } = browser;
  const from = server.log.length;
  await page.goto(server.url + '/peer/');
  await page.waitForFunction(() => window.peer.picture !== null || window.peer.error !== null,
    null, { timeout: 60000 });
  const { picture, error } = await page.evaluate(() => window.peer);
  if (error) throw new Error('js-dos: ' + error);
  return { navigation: picture, transfer: transferBefore(server.log, from, await wallTime(page, picture)) };
}

async function measurePeer(server) {
  const browser = await launch(server.url);
  const { page } = browser;
  try {
    const empty = await emptyPss(browser);
    const stopMemory = watchMemory(browser.processes);
    const loaded = await loadPeer(browser, server);
    // Its audio worklet starts with the first key, as a browser allows.
    await page.keyboard.press('Space');
    await sleep(2000);
    const audio = await audioState(page);
    const cpu = await cpuCores(browser.processes, cpuSeconds);
    return { ...loaded, cpu, empty, pss: await stopMemory(), audio, foreign: browser.foreign };
  } finally {
    await browser.close();
  }
}

// Navigation times once more in a fresh browser each time, the loads taking turns so that
// both see the machine alike.
async function navigations(server, loads, times) {
  const found = loads.map(() => []);
  for (let i = 0; i < times; ++i) {
    for (const [k, load] of loads.entries()) {
      const browser = await launch(server.url);
      try {
        found[k].push((await load(browser, server)).navigation);
      } finally {
        await browser.close();
      }
    }
  }
  return found;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

// Keeps each audio context the page makes, and listens to each worklet node's output with
// an analyser of its own, to tell whether the page's sound runs and is not silent.
function noteAudio() {
  const Context = window.AudioContext;
  const Worklet = window.AudioWorkletNode;
  window.benchAudio = { contexts: [], analysers: [] };
  window.AudioContext = class extends Context {
    constructor(...args) {
      super(...args);
      window.benchAudio.contexts.push(this);
    }
  };
  window.AudioWorkletNode = class extends Worklet {
    constructor(...args) {
      super(...args);
      const analyser = this.context.createAnalyser();
      analyser.fftSize = 8192;
      this.connect(analyser);
      window.benchAudio.analysers.push(analyser);
    }
  };
}

// The page's audio contexts, and the loudest RMS level of its worklets' output just now.
function audioState(page) {
  return page.evaluate(() => {
    const { contexts, analysers } = window.benchAudio;
    let level = 0;
    for (const analyser of analysers) {
      const samples = new Float32Array(analyser.fftSize);
      analyser.getFloatTimeDomainData(samples);
      level = Math.max(level, Math.sqrt(samples.reduce((sum, x) => sum + x * x, 0) / samples.length));
    }
    const states = contexts.map((c) => `${c.state} at ${c.sampleRate} Hz`).join(', ') || 'none';
    return `audio context ${states}, output RMS ${level.toFixed(3)}`;
  });
}

// Notes each put on a canvas: when (as the put returns) and the pixels it put, copied, and
// whether any of them is lit; until window.benchPictures is set to null, so that noting
// costs nothing in the CPU figure. The page puts only the rows that changed, or bands of
// them: what the canvas held after each put is made up afterwards (canvasHashes), so that
// no hashing holds back the puts that follow.
function notePictures() {
  window.benchPictures = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, dx, dy, ...dirty) {
    put.call(this, image, dx, dy, ...dirty);
    const at = performance.now();
    if (!window.benchPictures || window.benchPictures.length >= 100000) return;
    const [x0 = 0, y0 = 0, w = image.width, h = image.height] = dirty;
    const words = new Uint32Array(image.data.buffer, image.data.byteOffset, image.data.length >> 2);
    let lit = false;
    for (let y = y0; y < y0 + h && !lit; ++y) {
      for (let x = x0; x < x0 + w; ++x) lit = lit || (words[y * image.width + x] & 0xffffff) !== 0;
    }
    window.benchPictures.push({ at, lit, dx, dy, x0, y0, w, h, width: image.width,
      canvasWidth: this.canvas.width, canvasHeight: this.canvas.height, words: words.slice() });
  };
}

// A hash of what the canvas held after each noted put, in the page.
function canvasHashes(puts) {
  let copy = null;
  return puts.map((p) => {
    // A canvas given a new size is clear.
    if (!copy || copy.width !== p.canvasWidth || copy.height !== p.canvasHeight) {
      copy = { width: p.canvasWidth, height: p.canvasHeight,
        words: new Uint32Array(p.canvasWidth * p.canvasHeight) };
    }
    for (let y = Math.max(p.y0, -p.dy); y < Math.min(p.y0 + p.h, copy.height - p.dy); ++y) {
      for (let x = Math.max(p.x0, -p.dx); x < Math.min(p.x0 + p.w, p.width, copy.width - p.dx);
        ++x) {
        copy.words[(y + p.dy) * copy.width + x + p.dx] = p.words[y * p.width + x];
      }
    }
    let hash = 0x811c9dc5;
    for (let i = 0; i < copy.words.length; ++i) hash = Math.imul(hash ^ copy.words[i], 0x01000193);
    return { at: p.at, hash };
  });
}

// The page's first picture of the prompt: it is drawn at once and then only its cursor
// blinks, so the pictures of the last second (after the screen has settled) are the
// prompt's, and the first time any of them was drawn is when the prompt was on the canvas.
async function promptPicture(page) {
  await page.waitForFunction(() => window.benchPictures.some((p) => p.lit), null, { timeout: 60000 });
  await sleep(2500);
  const pictures = await page.evaluate((hashes) => {
    const noted = window.benchPictures;
    window.benchPictures = null;
    return eval(hashes)(noted);
  }, '(' + canvasHashes.toString() + ')');
  const last = pictures[pictures.length - 1].at;
  const settled = new Set(pictures.filter((p) => p.at >= last - 1000).map((p) => p.hash));
  return pictures.find((p) => settled.has(p.hash)).at;
}

// Opens the web edition; resolves when its prompt is on the canvas.
async function loadPage(browser, server, where = '/') {
  const { context, page } = browser;
  await context.addInitScript(notePictures);
  const from = server.log.length;
  await page.goto(server.url + where);
  const prompt = await promptPicture(page);
  const transfer = transferBefore(server.log, from, await wallTime(page, prompt));
  return { navigation: prompt, transfer, from };
}

async function measurePage(server) {
  const browser = await launch(server.url);
  const { page } = browser;
  try {
    const empty = await emptyPss(browser);
    const stopMemory = watchMemory(browser.processes);
    const loaded = await loadPage(browser, server);
    // Y: the soundtrack on the emulated card; the title, then the menu with its tune.
    await page.keyboard.press('KeyY');
    await sleep(9000);
    const audio = await audioState(page);
    if (process.env.TARV_BENCH_SHOT) {
      const png = await page.evaluate(() => window.tarvendel.shown());
      fs.writeFileSync(process.env.TARV_BENCH_SHOT, Buffer.from(png, 'base64'));
    }
    // The page's own account of its sound, read only before and after the CPU window, since
    // each look wakes the page.
    const worklet = () => page.evaluate(() => window.tarvendel.audio());
    const before = await worklet();
    const cpu = await cpuCores(browser.processes, cpuSeconds);
    const after = await worklet();
    const sound = { ...after, underruns: after.underruns - before.underruns };
    return {
      ...loaded, cpu, empty, pss: await stopMemory(), audio, sound, foreign: browser.foreign,
      later: server.log.slice(loaded.from).filter((e) => e.at > loaded.transfer.until).map((e) => e.path),
    };
  } finally {
    await browser.close();
  }
}

// What the page fetches once N (the sound kit's path) is chosen at the prompt.
async function measureKitPath(server) {
  const browser = await launch(server.url);
  try {
    const loaded = await loadPage(browser, server);
    await browser.page.keyboard.press('KeyN');
    await sleep(5000);
    const fetched = server.log.slice(loaded.from).filter((e) => e.at > loaded.transfer.until);
    return { bytes: fetched.reduce((sum, e) => sum + e.bytes, 0), files: fetched.map((e) => `${e.path} ${e.bytes}`) };
  } finally {
    await browser.close();
  }
}

// ---- The other engines, each beside Chromium: the page's navigation to the prompt in fresh
// browsers, served isolated and not, and the CPU of all the engine's processes (and of what
// it needs beside it) over the window on the menu with music, served isolated. An engine
// starts what it needs (start) and then launches browsers as launch() does.
const ENGINES = [
  {
    name: 'Firefox',
    version: () => execFileSync(FIREFOX, ['--version'], { encoding: 'utf8' }).trim() +
      ', headless, over WebDriver BiDi',
    // Firefox plays only through a sound server: a PulseAudio null sink of the bench's own.
    async start() {
      const sound = await startSoundServer();
      return { launch: (origin) => launch(origin, { engine: 'firefox', env: sound.env }),
        beside: { 'its sound server': [sound.pid] }, stop: sound.stop };
    },
  },
];

async function measureEngine(server, engine) {
  const around = await engine.start();
  try {
    const isolated = [];
    const open = [];
    for (let i = 0; i < NAVIGATIONS; ++i) {
      for (const [where, into] of [['/', isolated], [OPEN, open]]) {
        const browser = await around.launch(server.url);
        try {
          into.push((await loadPage(browser, server, where)).navigation);
        } finally {
          await browser.close();
        }
      }
    }
    const browser = await around.launch(server.url);
    try {
      await loadPage(browser, server);
      await browser.page.keyboard.press('KeyY');
      await sleep(9000);
      const audio = await audioState(browser.page);
      const worklet = () => browser.page.evaluate(() => window.tarvendel.audio());
      const before = await worklet();
      // The processes beside the browser, counted as BrowserProcesses counts its own.
      const beside = Object.entries(around.beside || {}).map(([what, pids]) =>
        [what, cpuCores({ list: () => pids, ticks: BrowserProcesses.prototype.ticks }, cpuSeconds)]);
      const cpu = await cpuCores(browser.processes, cpuSeconds);
      const besideCpu = await Promise.all(beside.map(async ([what, cores]) => [what, await cores]));
      const after = await worklet();
      const sound = { ...after, underruns: after.underruns - before.underruns };
      return { isolated, open, cpu, besideCpu, audio, sound, foreign: browser.foreign };
    } finally {
      await browser.close();
    }
  } finally {
    await around.stop();
  }
}

function printEngines(chromiumVersion, ours, others) {
  console.log(`The web edition in each engine: navigation to the prompt (median of ${NAVIGATIONS} fresh ` +
    `browsers), served isolated and not; CPU over ${cpuSeconds} s on the menu with music (isolated):`);
  const row = (name, isolated, open, cpu) => console.log(`  ${name}\n    navigation ${median(isolated).toFixed(0)} ms ` +
    `isolated, ${median(open).toFixed(0)} ms not; CPU ${cpu.cores.toFixed(3)} cores (${cpu.byKind})`);
  row(chromiumVersion, ours.navigations, ours.open, ours.cpu);
  for (const [engine, figures] of others) {
    row(engine.version(), figures.isolated, figures.open, figures.cpu);
    console.log(`    navigations isolated ${spread(figures.isolated)}, not ${spread(figures.open)}`);
    for (const [what, cpu] of figures.besideCpu) console.log(`    ${what} meanwhile ${cpu.cores.toFixed(3)} cores`);
    const { sound } = figures;
    console.log(`    ${figures.audio}; its worklet ${sound.shared ? 'fed through shared memory' : 'fed by messages'}, ` +
      `${sound.callFrames ? 'its calls pacing the machine' : 'the machine paced by timer'}, ` +
      `${sound.queued.toFixed(1)} ms queued at the end, ${sound.underruns} underruns in the ${cpuSeconds} s`);
    if (figures.foreign.length) console.log(`    asked for foreign addresses: ${figures.foreign.join(' ')}`);
  }
}

// ---- Under a slow CPU: Chromium's throttling of the page's main thread (CDP
// Emulation.setCPUThrottlingRate; workers and the audio worklet's thread run as they are),
// the navigation to the prompt (js-dos: its picture) and then a minute of music: the
// worklet's underruns (the page's own count), and for both the share of looks, twice a
// second, at which their output was silent.
const THROTTLE_RATES = [4, 6];
const throttledSeconds = Number(process.env.TARV_BENCH_THROTTLED_SECONDS || 60);

async function throttle(page, rate) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate });
}

// The share of looks over `seconds` at which the worklets' output was silent.
async function silentShare(page, seconds) {
  let silent = 0;
  let looks = 0;
  for (const end = Date.now() + seconds * 1000; Date.now() < end; ++looks) {
    await sleep(500);
    const level = await page.evaluate(() => Math.max(0, ...window.benchAudio.analysers.map((a) => {
      const samples = new Float32Array(2048);
      a.getFloatTimeDomainData(samples);
      return Math.sqrt(samples.reduce((sum, x) => sum + x * x, 0) / samples.length);
    })));
    if (level < 1e-4) ++silent;
  }
  return silent / Math.max(looks, 1);
}

async function throttledPage(server, rate) {
  const browser = await launch(server.url);
  try {
    await throttle(browser.page, rate);
    const { navigation } = await loadPage(browser, server);
    await browser.page.keyboard.press('KeyY');
    await sleep(9000 * rate / 2);
    const worklet = () => browser.page.evaluate(() => window.tarvendel.audio());
    const before = await worklet();
    const silent = await silentShare(browser.page, throttledSeconds);
    const after = await worklet();
    return { navigation, underruns: after.underruns - before.underruns, silent };
  } finally {
    await browser.close();
  }
}

async function throttledPeer(server, rate) {
  const browser = await launch(server.url);
  try {
    await throttle(browser.page, rate);
    const { navigation } = await loadPeer(browser, server);
    await browser.page.keyboard.press('Space');
    await sleep(2000);
    return { navigation, silent: await silentShare(browser.page, throttledSeconds) };
  } finally {
    await browser.close();
  }
}

async function printThrottled(server, haveWeb) {
  console.log(`Under a slow CPU (the page's main thread throttled), ${throttledSeconds} s of music:`);
  for (const rate of THROTTLE_RATES) {
    const peer = await throttledPeer(server, rate);
    console.log(`  ${rate}x  js-dos: navigation to its picture ${peer.navigation.toFixed(0)} ms, ` +
      `silent at ${(peer.silent * 100).toFixed(0)} % of the looks`);
    if (!haveWeb) continue;
    const ours = await throttledPage(server, rate);
    console.log(`  ${rate}x  the web edition: navigation to the prompt ${ours.navigation.toFixed(0)} ms, ` +
      `${ours.underruns} underruns on the menu, silent at ${(ours.silent * 100).toFixed(0)} % of the looks`);
  }
}

// ---- WebKit: Debian's MiniBrowser started by WebKitWebDriver on an Xvfb of its own, each
// page in a fresh browser, driven over WebDriver (tests/web/webdriver.mjs). The pictures are
// noted by the same script as in Chromium, put first into the page by the server in front
// (WebDriver has no init scripts); the CPU is that of the driver's descendants (MiniBrowser
// and its web, network and GPU processes), with the X server's beside it, which draws
// what headless Chromium does not.
class Descendants {
  constructor(pid) {
    this.pid = pid;
  }

  list() {
    return descendantsOf(this.pid, processParents());
  }

  // CPU ticks so far of each, by its name as the kernel has it (WebKitWebProces, ...).
  ticks() {
    return cpuTicks(this.list(), (pid, name) => name);
  }
}

async function webkitFigures(server, env) {
  const x = await startXvfb();
  const webkit = await startWebKit(x.display, env);
  const init = '(' + notePictures + ')();';
  const sites = { isolated: await reserve(server.url + '/', { isolated: true, initScript: init }),
    open: await reserve(server.url + '/', { isolated: false, initScript: init }) };
  // In a fresh browser, and once more in the same one after an empty page, with its files in
  // the browser's cache and its processes started.
  const navigation = async (site) => {
    const s = await webkit.newSession();
    try {
      await s.goto(site.url);
      const fresh = await promptPicture(s);
      await s.goto('about:blank');
      await s.goto(site.url);
      return [fresh, await promptPicture(s)];
    } finally {
      await s.close();
    }
  };
  try {
    const found = { isolated: [], open: [], again: [] };
    for (let i = 0; i < NAVIGATIONS; ++i) {
      for (const name of ['isolated', 'open']) {
        const [fresh, again] = await navigation(sites[name]);
        found[name].push(fresh);
        if (name === 'isolated') found.again.push(again);
      }
    }
    const s = await webkit.newSession();
    try {
      await s.goto(sites.isolated.url);
      await promptPicture(s);
      await press(s, 'y');
      await sleep(9000);
      const worklet = () => s.evaluate(() => window.tarvendel.audio());
      const before = await worklet();
      const [cpu, xCpu] = await Promise.all([cpuCores(new Descendants(webkit.pid), cpuSeconds),
        cpuCores(new Descendants(x.pid), cpuSeconds)]);
      const after = await worklet();
      return { found, cpu, xCpu, sound: { ...after, underruns: after.underruns - before.underruns } };
    } finally {
      await s.close();
    }
  } finally {
    for (const site of Object.values(sites)) await site.stop();
    await webkit.stop();
    await x.stop();
  }
}

async function printWebKit(server, ours) {
  const missing = webkitMissing();
  if (missing) {
    console.log(`WebKit has no figures: ${missing}`);
    return;
  }
  const chromiumCpu = ours.cpu.cores.toFixed(3);
  const ms = (values) => `${median(values).toFixed(0)} ms (median of ${values.length}: ` +
    `${values.map((v) => v.toFixed(0)).join(', ')})`;
  for (const [what, env] of [["WebKit's default, no shared memory", {}],
    ['shared memory on (JSC_useSharedArrayBuffer=1), as Safari has it',
      { JSC_useSharedArrayBuffer: '1' }]]) {
    const f = await webkitFigures(server, env);
    console.log(`WebKit (Debian's MiniBrowser by WebKitWebDriver on Xvfb), ${what}:`);
    console.log(`  navigation to the prompt            ${ms(f.found.isolated)}; Chromium ${ours.navigation.toFixed(0)} ms`);
    console.log(`    served without cross-origin isolation: ${ms(f.found.open)}; Chromium ${median(ours.open).toFixed(0)} ms`);
    console.log(`    again in the same browser, after an empty page: ${ms(f.found.again)}`);
    console.log(`  CPU over ${cpuSeconds} s on the menu with music ${f.cpu.cores.toFixed(3)} cores (${f.cpu.byKind}), ` +
      `the X server ${f.xCpu.cores.toFixed(3)}; Chromium ${chromiumCpu}`);
    const { sound } = f;
    console.log(`  its worklet at the end               ${sound.running ? 'running' : 'not running'}, level ${(sound.level || 0).toFixed(3)}, ` +
      `${(sound.queued || 0).toFixed(1)} ms queued, ${sound.underruns} underruns in the ${cpuSeconds} s, ` +
      `${sound.shared ? 'fed through shared memory' : 'fed by messages'}, ${sound.callFrames ? 'paced by its calls' : 'paced by timer'}`);
  }
}

// ---- The report.

const mb = (bytes) => (bytes / 1e6).toFixed(2) + ' MB';
const kb = (bytes) => (bytes / 1e3).toFixed(0) + ' KB';

const spread = (values) => `(median of ${values.length} fresh browsers: ${values.map((v) => v.toFixed(0)).join(', ')})`;

function ratioLine(what, ours, theirs, goal) {
  const ratio = ours / theirs;
  const verdict = ratio <= goal ? 'goal met' : 'goal missed';
  return `  ${what.padEnd(34)} ${ratio.toFixed(3).padStart(7)}  (goal <= ${goal.toFixed(3)}: ${verdict})`;
}

function printCpu(figures) {
  console.log(`  CPU over ${cpuSeconds} s, all processes        ${figures.cpu.cores.toFixed(3)} cores (${figures.cpu.byKind})`);
  console.log(`  sound meanwhile                     ${figures.audio}`);
}

function printMemory(figures) {
  const { pss, empty } = figures;
  console.log(`  peak PSS, all processes             ${mb(pss.pss)}, ${mb(pss.pss - empty.pss)} above its browser's empty page (${mb(empty.pss)})`);
  console.log(`  the same without file pages         ${mb(pss.own)}, ${mb(pss.own - empty.own)} above (${mb(empty.own)})`);
}

function printPeer(peer) {
  const version = JSON.parse(fs.readFileSync(path.join(emulatorsDir, 'package.json'))).version;
  console.log(`js-dos (emulators ${version}, its DOSBox core in a worker) running gusplay.com:`);
  console.log(`  transfer until the mode-12h picture ${mb(peer.transfer.bytes)} (gzip -9 ${kb(peer.transfer.gzip)}): ${peer.transfer.files.join(', ')}`);
  console.log(`  navigation to the mode-12h picture  ${peer.navigation.toFixed(0)} ms ${spread(peer.navigations)}`);
  printCpu(peer);
  printMemory(peer);
  if (peer.foreign.length) console.log(`  asked for foreign addresses: ${peer.foreign.join(' ')}`);
}

function printPage(ours) {
  console.log('The web edition (Y, then the menu with its tune on the emulated card):');
  console.log(`  transfer until the prompt           ${mb(ours.transfer.bytes)} (gzip -9 ${kb(ours.transfer.gzip)}): ${ours.transfer.files.join(', ')}`);
  if (ours.later.length) console.log(`  fetched after the prompt (Y)        ${ours.later.join(', ')}`);
  console.log(`  fetched after the prompt (N)        ${mb(ours.kit.bytes)}: ${ours.kit.files.join(', ') || 'nothing'}`);
  console.log(`  navigation to the prompt            ${ours.navigation.toFixed(0)} ms ${spread(ours.navigations)}`);
  console.log(`    served without cross-origin isolation (its sound then by messages): ${median(ours.open).toFixed(0)} ms ` +
    `(median of ${ours.open.length}: ${ours.open.map((m) => m.toFixed(0)).join(', ')})`);
  printCpu(ours);
  const { sound } = ours;
  console.log(`  its worklet at the end               ${sound.queued.toFixed(1)} ms queued, the context's own latency ${(sound.latency * 1000).toFixed(0)} ms, ` +
    `${sound.underruns} underruns in the ${cpuSeconds} s, ${sound.shared ? 'fed through shared memory' : 'fed by messages'}`);
  printMemory(ours);
  if (ours.foreign.length) console.log(`  asked for foreign addresses: ${ours.foreign.join(' ')}`);
}

async function main() {
  const haveWeb = fs.existsSync(path.join(webDir, 'index.html'));
  const peerDir = peerFiles();
  const server = await startServer(peerDir);
  try {
    const version = execFileSync(chromiumPath(), ['--version'],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
    console.log(`${version}, headless; each page in a fresh browser`);
    const empty = await measureEmpty(server.url);
    console.log('An empty page (about:blank):');
    console.log(`  CPU over ${cpuSeconds} s, all processes        ${empty.cpu.cores.toFixed(3)} cores`);
    console.log(`  peak PSS, all processes             ${mb(empty.pss.pss)} (without file pages ${mb(empty.pss.own)})`);
    const peer = await measurePeer(server);
    const ours = haveWeb ? await measurePage(server) : null;
    if (ours) ours.kit = await measureKitPath(server);
    // The web edition not isolated, timed alongside: a browser starts a process of its own
    // for an isolated page, which its shared-memory sound needs.
    const loadOpen = (browser, s) => loadPage(browser, s, OPEN);
    const loads = haveWeb ? [loadPeer, loadPage, loadOpen] : [loadPeer];
    const [peerMore, oursMore, open] = await navigations(server, loads, NAVIGATIONS - 1);
    if (ours) ours.open = open;
    for (const [figures, more] of [[peer, peerMore], [ours, oursMore]]) {
      if (!figures) continue;
      figures.navigations = [figures.navigation, ...more];
      figures.navigation = median(figures.navigations);
    }
    printPeer(peer);
    if (!haveWeb) {
      console.log(`The web edition is not built (${webDir} has no index.html), so it has no figures: ` +
        'scripts/setup builds it where emscripten is installed.');
      return;
    }
    printPage(ours);
    console.log('Ratios, the web edition to js-dos:');
    console.log(ratioLine('transfer', ours.transfer.bytes, peer.transfer.bytes, GOALS.transfer));
    console.log(ratioLine('transfer, gzip -9', ours.transfer.gzip, peer.transfer.gzip, GOALS.transfer));
    console.log(ratioLine('navigation to the prompt / picture', ours.navigation, peer.navigation, GOALS.navigation));
    console.log(ratioLine('CPU', ours.cpu.cores, peer.cpu.cores, GOALS.cpu));
    console.log(ratioLine('PSS above the empty page', ours.pss.pss - ours.empty.pss, peer.pss.pss - peer.empty.pss, GOALS.memory));
    console.log(ratioLine('the same without file pages', ours.pss.own - ours.empty.own, peer.pss.own - peer.empty.own, GOALS.memory));
    const others = [];
    const failed = [];
    for (const engine of ENGINES) {
      try {
        others.push([engine, await measureEngine(server, engine)]);
      } catch (e) {
        // Not installed, say (scripts/setup installs the engines for the tests).
        failed.push(`  ${engine.name}: no figures, ${e.message.split('\n')[0]}`);
      }
    }
    printEngines(version, ours, others);
    for (const line of failed) console.log(line);
    await printWebKit(server, ours);
    if (throttledSeconds > 0) await printThrottled(server, haveWeb);
  } finally {
    server.stop();
    fs.rmSync(peerDir, { recursive: true, force: true });
  }
}

await main();
