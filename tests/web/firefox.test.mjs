// The web edition in Debian's Firefox ESR, headless, driven by playwright-core over WebDriver
// BiDi, served both cross-origin isolated (scripts/serve) and as a plain static server sends
// it. Firefox has no renderQuantumSize, so its worklet's calls never pace the machine: it
// runs by timer on both servings, through shared memory only where the page is isolated.
// Its sound goes to a PulseAudio null sink the test starts for it.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { HOLD_MILLIS, assertSameShots, launch, nativeRun, serve, shows, silentMod,
  startSoundServer, tourScript, until } from './harness.mjs';

// The native host's screens for the keys below: the prompt, Y to the menu, Enter to the
// first article, Right to its second page, Esc back to the menu. Each key is held 300 ms, so
// that its release finds the program waiting for keys (as in web.test.mjs).
const TOUR = tourScript([['enter', 'article.png'], ['right', 'page2.png'], ['esc', 'back.png']]);
// The driver's Enter reaches the page as the keypad's (playwright-core sends WebDriver's
// key U+E007, which Firefox gives the code NumpadEnter); the reader takes both, and the main
// Enter is web.test.mjs's in Chromium.
const KEYS = [['Enter', 'article.png'], ['ArrowRight', 'page2.png'], ['Escape', 'back.png']];

let tour;
let sound;
let browser;

before(async () => {
  tour = nativeRun(TOUR);
  assert.equal(tour.status, 0, 'the native tour');
  sound = await startSoundServer();
  browser = await launch([], { engine: 'firefox', env: sound.env });
});

after(async () => {
  if (browser) await browser.close();
  if (sound) await sound.stop();
});

// What the page reports of its sound once it plays: running, and louder than silence.
const playing = (page) => until('sound', async () => {
  const a = await page.evaluate(() => window.tarvendel.audio());
  return a.running && a.level > 0.001 && a;
});
const level = (page) => page.evaluate(() => window.tarvendel.audio().level || 0);


// A page of `server`'s in `context` with its faults noted: errors the driver reports, and
// errors and rejections no code handled, as the page's window saw them.
async function openPageIn(context, server, isolated) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.addInitScript(() => {
    window.faults = [];
    window.addEventListener('error', (e) => window.faults.push('error: ' + e.message));
    window.addEventListener('unhandledrejection', (e) =>
      window.faults.push('unhandled rejection: ' + e.reason));
  });
  await page.goto(server.url);
  await page.evaluate(() => window.tarvendel.ready);
  assert.equal(await page.evaluate(() => window.crossOriginIsolated), isolated);
  return page;
}

async function noFaults(page) {
  assert.deepEqual(page.errors, []);
  assert.deepEqual(await page.evaluate(() => window.faults), []);
}

// Holds each key and waits for the screen the native host shot after it.
async function readWith(page, keys) {
  for (const [key, shot] of keys) {
    await page.keyboard.down(key);
    await page.waitForTimeout(HOLD_MILLIS);
    await page.keyboard.up(key);
    await shows(page, tour.shots, shot);
  }
}

for (const isolated of [true, false]) {
  describe(isolated ? 'served cross-origin isolated' : 'served with no isolation headers', () => {
    let server;

    before(async () => {
      server = await serve(undefined, { isolated });
    });

    after(() => server && server.stop());

    const openPage = () => openPageIn(browser.context, server, isolated);

    test('a script gives the native headless host\'s frames byte for byte', async () => {
      const page = await openPage();
      const result = await page.evaluate((s) => window.tarvendel.run(s), TOUR);
      assertSameShots(result, tour.shots);
      await noFaults(page);
      await page.close();
    });

    test('the driver\'s keys read the menu, an article and its second page, with sound',
      async () => {
        const page = await openPage();
        await shows(page, tour.shots, 'prompt.png');
        await page.keyboard.press('KeyY');
        await shows(page, tour.shots, 'menu.png');
        const figures = await playing(page);
        // Shared memory with the worklet exactly where the page is isolated; with no way to
        // size the worklet's calls, the machine paced by timer.
        assert.equal(figures.shared, isolated);
        if (!await page.evaluate(() => 'renderQuantumSize' in BaseAudioContext.prototype)) {
          assert.equal(figures.callFrames, 0);
        }
        await readWith(page, KEYS);
        assert.equal((await page.evaluate(() => window.tarvendel.screen())).screen, 'menu');
        await noFaults(page);
        await page.close();
      });

    // The driver cannot drop a file from outside the page, so the drop is the page's own
    // event with the file in it; the picker takes its file from the driver.
    test('a dropped or picked module becomes the chosen tune', async () => {
      const page = await openPage();
      await page.keyboard.press('KeyY');
      await shows(page, tour.shots, 'menu.png');
      await playing(page);
      await page.keyboard.press('F2');
      await page.evaluate((b) => {
        const data = new DataTransfer();
        data.items.add(new File([new Uint8Array(b)], 'silence.mod'));
        document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, cancelable: true }));
      }, Array.from(silentMod()));
      await until('the new tune', async () => /tune F1/.test(await page.textContent('#status')));
      await page.keyboard.press('F1');
      await until('silence', async () => (await level(page)) < 1e-5, 10000);
      await page.keyboard.press('F3');
      await until('tune 3', async () => (await level(page)) > 0.001);
      await page.selectOption('#slot', '2');
      await page.setInputFiles('#file', { name: 'picked.mod',
        mimeType: 'application/octet-stream', buffer: Buffer.from(silentMod()) });
      await until('the picked tune', async () => /tune F3/.test(await page.textContent('#status')));
      await page.keyboard.press('F2');
      await until('tune 2', async () => (await level(page)) > 0.001);
      await page.keyboard.press('F3');
      await until('silence on F3', async () => (await level(page)) < 1e-5, 10000);
      await noFaults(page);
      await page.close();
    });
  });
}

// Where Firefox finds no sound server its audio context never starts (its resume() neither
// resolves nor rejects): the reader reads on all the same, in silence. (The server named is
// a socket that is not there; where Firefox then finds another way to a sound device, it may
// play.)
test('with no sound server to reach, the keys read on', async () => {
  const nowhere = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvendel-no-pulse-'));
  let silent;
  let server;
  try {
    silent = await launch([], { engine: 'firefox',
      env: { PULSE_SERVER: 'unix:' + path.join(nowhere, 'none') } });
    server = await serve();
    const page = await openPageIn(silent.context, server, true);
    await shows(page, tour.shots, 'prompt.png');
    await page.keyboard.press('KeyY');
    await shows(page, tour.shots, 'menu.png');
    await readWith(page, KEYS);
    await noFaults(page);
  } finally {
    if (server) server.stop();
    if (silent) await silent.close();
    fs.rmSync(nowhere, { recursive: true, force: true });
  }
});
