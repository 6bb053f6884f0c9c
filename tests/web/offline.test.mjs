// The web page for every reader, in Debian's Chromium: a second visit with no network, an
// update of the site, the whole page in one file opened from disk, loading shown with its
// bytes, and a reader's own modules checked by the GUS player's loader. Pictures are checked
// against the native headless host's, byte for byte; the loader's refusals against what the
// native tarvendel-gusplay says of the same file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { KIT_SCRIPT, launch, nativeRun, root, serve, shows as showsShot, silentMod, until, webDir }
  from './harness.mjs';

const gusplay = process.env.TARV_GUSPLAY || path.join(root, 'build/bin/tarvendel-gusplay');
const finishSite = path.join(root, 'src/host/web/project/finish_site.mjs');

// The GUS path to the menu, and the sound kit's dialogue (Sound Blaster with its defaults)
// to its menu, as the native headless host shows them.
const Y_PATH = `
wait 10
shot prompt.png
key y
settle
wait 400
settle
shot menu.png
`;
const N_PATH = KIT_SCRIPT;
let shots;
let browser;

before(async () => {
  const y = nativeRun(Y_PATH);
  const n = nativeRun(N_PATH);
  assert.equal(y.status, 0, 'the native GUS path');
  assert.equal(n.status, 0, 'the native kit path');
  shots = { ...y.shots, ...n.shots };
  browser = await launch();
});

after(async () => {
  if (browser) await browser.close();
});

// A new page at `url` with its errors and the addresses it asked for.
async function open(url, beforeGo) {
  const page = await browser.context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  page.fetched = [];
  page.on('request', (r) => page.fetched.push(r.url()));
  if (beforeGo) await beforeGo(page);
  await page.goto(url);
  await page.evaluate(() => window.tarvendel.ready);
  return page;
}

const shows = (page, name, millis) => showsShot(page, shots, name, millis);

// Y at the prompt to the menu, with the GUS's music heard.
async function gusPath(page) {
  await shows(page, 'prompt.png');
  await page.keyboard.press('KeyY');
  await shows(page, 'menu.png');
  await until('music', async () => (await level(page)) > 0.001);
}

// N at the prompt through the kit's dialogue to its menu.
async function kitPath(page) {
  await shows(page, 'prompt.png');
  for (const key of ['KeyN', 'Digit1', 'Enter', 'Enter', 'Enter']) {
    await page.keyboard.press(key);
    await page.waitForTimeout(150);
  }
  await shows(page, 'kitmenu.png', 40000);
  await until('music', async () => (await level(page)) > 0.001);
}

const level = (page) => page.evaluate(() => window.tarvendel.audio().level || 0);

// The site's files in a directory of their own, for a server that can stop or a site that
// changes.
function copyOfSite() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvendel-site-'));
  for (const name of fs.readdirSync(webDir)) fs.copyFileSync(path.join(webDir, name), path.join(dir, name));
  return dir;
}

// Once the page's service worker has kept the site and serves the page.
async function kept(page) {
  await until('the service worker', () => page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    return Boolean(registration && registration.active && navigator.serviceWorker.controller);
  }), 30000);
}

test('the page is installable, and a second visit works with no network, on both paths',
  async () => {
  const dir = copyOfSite();
  const server = await serve(dir);
  try {
    const first = await open(server.url);
    await gusPath(first);
    await kept(first);
    // Every file of the site is kept, under a cache named by their hash.
    const site = JSON.parse(/self\.tarvendelSite = (.*);/.exec(fs.readFileSync(path.join(dir, 'sw.js'),
      'utf8'))[1]);
    const cached = await first.evaluate(async (name) => {
      const cache = await caches.open(name);
      return (await cache.keys()).map((r) => new URL(r.url).pathname.slice(1)).sort();
    }, site.cache);
    assert.deepEqual(cached, site.files);
    // Installable: the manifest and its icons as the browser reads them.
    const cdp = await browser.context.newCDPSession(first);
    const manifest = await cdp.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, []);
    assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
    await first.close();
  } finally {
    server.stop();
  }
  // No server and no network.
  await browser.context.setOffline(true);
  try {
    for (const walk of [gusPath, kitPath]) {
      const page = await open(server.url);
      await walk(page);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  } finally {
    await browser.context.setOffline(false);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('an update of the site replaces the kept files on the next visit', async () => {
  const dir = copyOfSite();
  const server = await serve(dir);
  const title = (page) => page.evaluate(() => document.title);
  try {
    const first = await open(server.url);
    await gusPath(first);
    await kept(first);
    await first.close();
    // A new build: the page's title changes, and with it the worker's cache.
    const index = path.join(dir, 'index.html');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<title>Tarvendel',
      '<title>Tarvendel, updated'));
    execFileSync(process.execPath, [finishSite, dir]);
    const site = JSON.parse(/self\.tarvendelSite = (.*);/.exec(fs.readFileSync(path.join(dir, 'sw.js'),
      'utf8'))[1]);
    // The visit that finds the update is served what was kept, and keeps the new files in
    // place of the old.
    const second = await open(server.url);
    assert.equal(await title(second), 'Tarvendel');
    await until('the new files kept, the old let go', () => second.evaluate(async (name) =>
      JSON.stringify(await caches.keys()) === JSON.stringify([name]), site.cache), 30000);
    await second.close();
    const third = await open(server.url);
    assert.equal(await title(third), 'Tarvendel, updated');
    await third.close();
  } finally {
    server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('tarvendel.html opens from disk and plays both paths', async () => {
  const url = pathToFileURL(path.join(webDir, 'tarvendel.html')).href;
  for (const walk of [gusPath, kitPath]) {
    const page = await open(url);
    await walk(page);
    const audio = await page.evaluate(() => window.tarvendel.audio());
    // Not isolated: the sound goes to the worklet in posted blocks, paced by timer.
    assert.equal(audio.shared, false);
    assert.equal(audio.running, true);
    // Nothing but the file itself and what it holds.
    assert.deepEqual(page.fetched.filter((u) => !/^(file|blob|data):/.test(u)), []);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test('loading shows the bytes done and to do, for both editions', async () => {
  const server = await serve();
  // About 200 KB/s, with a little room for the test's own look.
  const slow = async (page) => {
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('Network.enable');
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0,
      downloadThroughput: 200 * 1024, uploadThroughput: -1 });
    page.cdp = cdp;
  };
  const statuses = [];
  const watch = (page) => page.exposeFunction('seen', (text) => statuses.push(text))
    .then(() => page.addInitScript(() => {
      window.addEventListener('DOMContentLoaded', () => {
        new MutationObserver(() => window.seen(document.getElementById('status').textContent))
          .observe(document.getElementById('status'), { childList: true, characterData: true,
            subtree: true });
      });
    }));
  try {
    const page = await open(server.url, async (p) => {
      await watch(p);
      await slow(p);
    });
    const kb = (name) => Math.round(fs.statSync(path.join(webDir, name)).size / 1024)
      .toLocaleString('en');
    const progress = (what, name) => statuses.filter((s) => s.startsWith(what) &&
      s.endsWith(' of ' + kb(name) + ' KB'));
    // Several steps of the first edition's file on the way, each larger.
    const first = progress('Loading… ', 'tarvendel-gus.wasm');
    assert.ok(first.length >= 2, JSON.stringify(statuses));
    const done = first.map((s) => Number(s.slice('Loading… '.length).split(' KB')[0]
      .replace(/,/g, '')));
    assert.deepEqual(done, [...done].sort((a, b) => a - b));
    await shows(page, 'prompt.png');
    statuses.length = 0;
    await page.keyboard.press('KeyN');
    await until('the kit\'s edition\'s bytes', async () =>
      progress('Loading the sound kit… ', 'tarvendel.wasm').length >= 3, 30000);
    await page.cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0,
      downloadThroughput: -1, uploadThroughput: -1 });
    await until('the kit', async () => !/Loading/.test(await page.textContent('#status')),
      30000);
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    server.stop();
  }
});


// What the native tarvendel-gusplay says of a file it cannot play.
function nativeRefusal(bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvendel-module-'));
  const file = path.join(dir, 'tune.mod');
  fs.writeFileSync(file, bytes);
  try {
    execFileSync(gusplay, ['--wav', path.join(dir, 'out.wav'), '--seconds', '0.1', file],
      { stdio: ['ignore', 'ignore', 'pipe'] });
    return null;
  } catch (e) {
    return /tune\.mod: (?:not a module: )?(.*)/.exec(e.stderr.toString())[1];
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const drop = (page, name, bytes) => page.evaluate(([n, b]) => {
  const data = new DataTransfer();
  data.items.add(new File([new Uint8Array(b)], n));
  document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, cancelable: true }));
}, [name, Array.from(bytes)]);

test('a module the player cannot load is refused with the loader\'s reason', async () => {
  const server = await serve();
  try {
    const page = await open(server.url);
    await gusPath(page);
    const mtm = new Uint8Array(40);
    mtm.set(new TextEncoder().encode('MTM\x10'), 0);
    const cases = [
      ['cut.mod', silentMod().subarray(0, 1084 + 500), /the file ends inside the patterns/],
      ['cut.mtm', mtm, /the file ends inside the MTM header/],
      ['notes.mod', new TextEncoder().encode('not a module at all'), /no MOD signature/],
      ['area.mod', Uint8Array.from({ length: 400 }, (_, i) => 'Extended Module: area'.charCodeAt(i) || 0),
        /^an XM module \(FastTracker 2\), which this player does not play$/],
    ];
    for (const [name, bytes, reason] of cases) {
      const native = nativeRefusal(bytes);
      assert.match(native, reason);
      await drop(page, name, bytes);
      await until(name + ' refused', async () => (await page.textContent('#status')) ===
        name + ' cannot be played: ' + native);
    }
    // The tune that played before goes on.
    await page.waitForTimeout(500);
    assert.ok((await level(page)) > 0.001);
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    server.stop();
  }
});

test('a module given to the tune that plays is heard at once, on both paths', async () => {
  const server = await serve();
  try {
    for (const walk of [gusPath, kitPath]) {
      const page = await open(server.url);
      await walk(page);
      // Tune F1 plays. A module for F2 waits until F2 is chosen.
      await page.selectOption('#slot', '1');
      await drop(page, 'silence.mod', silentMod());
      await until('F2', async () => /tune F2/.test(await page.textContent('#status')));
      await page.waitForTimeout(1500);
      assert.ok((await level(page)) > 0.001, 'a tune that does not play took its place');
      // One for F1 is heard at once, with no key from the reader.
      await page.selectOption('#slot', '0');
      await drop(page, 'silence.mod', silentMod());
      await until('silence after ' + walk.name, async () => (await level(page)) < 1e-5, 10000);
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  } finally {
    server.stop();
  }
});
