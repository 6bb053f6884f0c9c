// The web edition in WebKit: Debian's MiniBrowser (WebKitGTK) started by WebKitWebDriver on
// an Xvfb display of its own, driven over WebDriver, on the page served with cross-origin
// isolation and without it. WebKitGTK has no SharedArrayBuffer by default (isolated or not);
// with TARV_WEBKIT_SHARED=1 the browser gets JSC_useSharedArrayBuffer=1, and has it, as
// Safari does, so that the page's shared ring is taken here too. The pictures are checked
// against the native headless host's PNGs of the same screens, byte for byte.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { HOLD_MILLIS, assertSameShots, KIT_SCRIPT, LINKED_SCRIPT, journeyScript, nativeRun, serve,
  shows, silentMod, tourScript, until } from './harness.mjs';
import { COLLECT_ERRORS, press, reserve, startWebKit, startXvfb, webkitMissing }
  from './webdriver.mjs';

const SHARED = process.env.TARV_WEBKIT_SHARED === '1';
const missing = webkitMissing();

const TOUR = tourScript([['enter', 'article.png'], ['right', 'page2.png'], ['esc', 'back.png']]);
// The phone's journey and the deep link of the touch suite.
const JOURNEY = journeyScript();
const LINKED = LINKED_SCRIPT;
const native = {};
let x;
let webkit;
let upstream;
const sites = {};

before(async () => {
  if (missing) return;
  for (const [name, script] of [['tour', TOUR], ['journey', JOURNEY], ['linked', LINKED],
    ['kit', KIT_SCRIPT]]) {
    const run = nativeRun(script);
    assert.equal(run.status, 0, 'the native ' + name);
    native[name] = run.shots;
  }
  upstream = await serve();
  for (const isolated of [true, false]) {
    sites[isolated] = await reserve(upstream.url, { isolated, initScript: COLLECT_ERRORS });
  }
  x = await startXvfb();
  webkit = await startWebKit(x.display, { JSC_useSharedArrayBuffer: SHARED ? '1' : undefined });
});

after(async () => {
  if (webkit) await webkit.stop();
  if (x) await x.stop();
  for (const site of Object.values(sites)) await site.stop();
  if (upstream) upstream.stop();
});

// Runs `body` on a browser window on the page at `address`, once keys go to the program; then
// checks that the page had no error nor unhandled rejection. The window goes however the test
// ends (the driver runs one at a time).
async function withPage(isolated, address, body) {
  const s = await webkit.newSession();
  try {
    await s.goto(sites[isolated].url + address);
    await s.evaluate(() => window.tarvendel.ready);
    await body(s);
    assert.deepEqual(await s.evaluate(() => window.pageErrors), []);
  } finally {
    await s.close();
  }
}

const audio = (s) => s.evaluate(() => window.tarvendel.audio());
const level = async (s) => (await audio(s)).level || 0;
const status = (s) => s.evaluate(() => document.getElementById('status').textContent);
const screen = (s) => s.evaluate(() => window.tarvendel.screen());
const standing = (s) => until('the screen to stand', async () => {
  const at = await screen(s);
  return at.ready && !at.walking && at;
});

// Where a point of the picture (its own pixels, 640 x 480) lies in the window.
async function onPage(s, px, py) {
  const r = await s.evaluate(() => {
    const b = document.getElementById('screen').getBoundingClientRect();
    return { x: b.x, y: b.y, width: b.width, height: b.height };
  });
  return [Math.round(r.x + ((px + 0.5) / 640) * r.width),
    Math.round(r.y + ((py + 0.5) / 480) * r.height)];
}

// The driver's touch: a finger put down at a point, moved through `path`, and lifted.
async function finger(s, [from, ...path]) {
  const actions = [{ type: 'pointerMove', x: from[0], y: from[1] },
    { type: 'pointerDown', button: 0 }];
  for (const [px, py] of path) actions.push({ type: 'pointerMove', duration: 20, x: px, y: py });
  actions.push({ type: 'pause', duration: 50 }, { type: 'pointerUp', button: 0 });
  await s.pointer('touch', actions);
}

const tapPicture = async (s, px, py) => finger(s, [await onPage(s, px, py)]);

async function tapButton(s, selector) {
  const at = await until(selector, () => s.evaluate((sel) => {
    const e = document.querySelector(sel);
    const b = e && e.getBoundingClientRect();
    return b && b.width > 0 ? [Math.round(b.x + b.width / 2), Math.round(b.y + b.height / 2)] :
      null;
  }, selector));
  await finger(s, [at]);
}

// The control panel's buttons in the picture, as the touch suite taps them.
const PANEL = { down: [236, 455], enter: [364, 455], esc: [300, 455] };
async function tapPanel(s, name) {
  await standing(s);
  await tapPicture(s, ...PANEL[name]);
}


for (const isolated of [true, false]) {
  const served = (isolated ? 'isolated' : 'not isolated') + (SHARED ? ', shared memory on' : '');
  const options = { skip: missing || false };

  test(`${served}: a script gives the native headless host's frames byte for byte`, options,
    () => withPage(isolated, '', async (s) => {
      const result = await s.evaluate((script) => window.tarvendel.run(script), TOUR);
      assertSameShots(result, native.tour);
    }));

  test(`${served}: the driver's keys read the menu, an article and its second page, with sound`,
    options, () => withPage(isolated, '', async (s) => {
      // The browser is the one this run is for.
      const has = await s.evaluate(() => ({ shared: typeof SharedArrayBuffer === 'function',
        isolated: window.crossOriginIsolated,
        renderSize: 'renderQuantumSize' in BaseAudioContext.prototype }));
      assert.equal(has.shared, SHARED, 'SharedArrayBuffer');
      assert.equal(has.isolated, isolated, 'crossOriginIsolated');
      await shows(s, native.tour, 'prompt.png');
      await press(s, 'y');
      await shows(s, native.tour, 'title.png');
      await shows(s, native.tour, 'menu.png');
      // The first key started the sound; with no sound card WebKitGTK plays to a sink of its
      // own, at the pace of a device.
      const sound = await until('sound', async () => {
        const a = await audio(s);
        return a.running && a.level > 0.001 && a;
      });
      assert.equal(sound.shared, has.shared && has.isolated, 'the path of the sound');
      if (!has.renderSize) assert.equal(sound.callFrames, 0, 'the worklet\'s calls pace it');
      assert.ok(sound.queued < 80, 'sound queued ' + sound.queued + ' ms');
      for (const [name, shot] of [['Enter', 'article.png'], ['ArrowRight', 'page2.png'],
        ['Escape', 'back.png']]) {
        await press(s, name, HOLD_MILLIS);
        await shows(s, native.tour, shot);
      }
      assert.equal((await screen(s)).screen, 'menu');
    }));

  test(`${served}: N runs the sound kit's dialogue to the menu, with its sound`, options,
    () => withPage(isolated, '', async (s) => {
      await shows(s, native.tour, 'prompt.png');
      for (const name of ['n', '1', 'Enter', 'Enter', 'Enter']) {
        await press(s, name);
        await new Promise((r) => setTimeout(r, 150));
      }
      await shows(s, native.kit, 'kitmenu.png', 30000);
      await until('the kit\'s sound', async () => {
        const a = await audio(s);
        return a.running && a.level > 0.001;
      });
    }));

  test(`${served}: a dropped or picked module becomes the chosen tune`, options,
    () => withPage(isolated, '', async (s) => {
    await press(s, 'y');
    await shows(s, native.tour, 'menu.png');
    await until('tune 1', async () => (await level(s)) > 0.001);
    await press(s, 'F2');
    // WebDriver cannot drag a file from outside the browser: the drop is the page's event.
    const drop = (name, bytes) => s.evaluate(([n, b]) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(b)], n));
      document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, cancelable: true }));
    }, [name, Array.from(bytes)]);
    await drop('notes.txt', new TextEncoder().encode('not a module'));
    await until('the refusal', async () =>
      /notes\.txt cannot be played: no MOD signature/.test(await status(s)));
    await drop('silence.mod', silentMod());
    await until('the new tune', async () => /tune F1/.test(await status(s)));
    await press(s, 'F1');
    await until('silence', async () => (await level(s)) < 1e-5, 10000);
    // The bar's own picker, given a file by the driver, with F3 chosen.
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvendel-webkit-'));
    try {
      const file = path.join(dir, 'picked.mod');
      fs.writeFileSync(file, silentMod());
      await s.click('#slot option[value="2"]');
      await s.chooseFile('#file', file);
      await until('the picked tune', async () => /tune F3/.test(await status(s)));
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
    await press(s, 'F2');
    await until('tune 2', async () => (await level(s)) > 0.001);
    await press(s, 'F3');
    await until('silence on F3', async () => (await level(s)) < 1e-5, 10000);
  }));

  // WebKitGTK's driver takes touch actions, but the page is given them as a mouse's pointer
  // events (no touch events, navigator.maxTouchPoints 0, no coarse pointer): the journey's
  // taps and swipes reach the touch interface as pointers, not as a phone's fingers.
  test(`${served}: the phone's journey by the driver's taps and swipes`, options,
    () => withPage(isolated, '', async (s) => {
    const j = native.journey;
    await shows(s, j, 'prompt.png');
    await tapButton(s, '#touch .answers.shown button[data-code=KeyY]');
    await shows(s, j, 'menu.png');
    await tapPanel(s, 'down');
    await shows(s, j, 'down.png');
    await tapPanel(s, 'enter');
    await shows(s, j, 'article2.png');
    await until('the address', async () =>
      (await s.evaluate(() => location.hash)) === '#article=2&page=1');
    await tapPanel(s, 'esc');
    await shows(s, j, 'back.png');
    await standing(s);
    await tapPicture(s, 300, 96 + 9 * 16 + 8);
    await shows(s, j, 'article5.png');
    await standing(s);
    const from = await onPage(s, 500, 250);
    const to = await onPage(s, 150, 260);
    const steps = [1, 2, 3, 4, 5, 6, 7, 8].map((i) =>
      [0, 1].map((c) => Math.round(from[c] + ((to[c] - from[c]) * i) / 8)));
    await finger(s, [from, ...steps]);
    await shows(s, j, 'page2.png');
    await tapPanel(s, 'esc');
    await shows(s, j, 'menu5.png');
  }));

  test(`${served}: a link to an article's page, and Back to the menu`, options,
    () => withPage(isolated, '#article=4&page=2', async (s) => {
    await press(s, 'y');
    const there = await until('article 4, page 2', async () => {
      const at = await screen(s);
      return at.screen === 'article' && at.article === 4 && at.page === 2 && at.ready &&
        !at.walking && at;
    }, 30000);
    assert.equal(there.pages, 7);
    await shows(s, native.linked, 'linked.png');
    await s.back();
    await shows(s, native.linked, 'linkedback.png');
    await until('the menu\'s address', async () =>
      (await s.evaluate(() => location.hash)) === '#menu=1');
    await s.forward();
    await shows(s, native.linked, 'linked.png');
  }));

  // WebKit has no Keyboard Lock: in full screen Esc is the browser's, which leaves full screen
  // and gives the page only the key's release; the program does not see it.
  test(`${served}: in full screen Esc leaves it, and the program stays where it was`, options,
    () => withPage(isolated, '#article=2&page=1', async (s) => {
      assert.equal(await s.evaluate(() => 'keyboard' in navigator), false);
      await press(s, 'y');
      await shows(s, native.journey, 'article2.png');
      await s.click('#fullscreen');
      await until('full screen', () => s.evaluate(() => document.fullscreenElement !== null));
      await standing(s);
      await press(s, 'Escape', 100);
      await until('full screen left', () => s.evaluate(() => document.fullscreenElement === null));
      await new Promise((r) => setTimeout(r, 1000));
      assert.equal((await screen(s)).screen, 'article');
      await shows(s, native.journey, 'article2.png');
    }));
}
