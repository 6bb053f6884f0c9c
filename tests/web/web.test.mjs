// The web edition in a real browser: Debian's Chromium, headless, driven by playwright-core,
// on the page as scripts/serve serves it. The pictures are checked against the native
// headless host's PNGs of the same screens, byte for byte.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { HOLD_MILLIS, assertSameShots, KIT_SCRIPT, canvasShowsPicture, launch, nativeRun, serve,
  shows, silentMod, tourScript, until } from './harness.mjs';

let server;
let browser;
const requests = [];

// The screens a reader passes through, made by the native headless host: the GUS path, an
// article with its second page, tune 2 and music off, back to the menu and the farewell.
const TOUR = tourScript([['enter', 'article.png'], ['right', 'page2.png'], ['f2', 'tune2.png'],
  ['f4', 'off.png'], ['esc', 'back.png']]) + 'key esc\nexit 0\nshot farewell.png\n';
const KIT = KIT_SCRIPT;
let tour;
let kit;

before(async () => {
  tour = nativeRun(TOUR);
  assert.equal(tour.status, 0, 'the native tour');
  kit = nativeRun(KIT);
  assert.equal(kit.status, 0, 'the native kit path');
  server = await serve();
  browser = await launch();
  browser.context.on('request', (r) => requests.push(r.url()));
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
  // Nothing but the page's own files was asked for.
  const foreign = requests.filter((u) => !u.startsWith(server.url) && !u.startsWith('data:'));
  assert.deepEqual(foreign, []);
});

async function openPage(init) {
  const page = await browser.context.newPage();
  if (init) await page.addInitScript(init);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.fetched = [];
  page.on('request', (r) => page.fetched.push(new URL(r.url()).pathname));
  await page.goto(server.url);
  await page.evaluate(() => window.tarvendel.ready);
  page.errors = errors;
  return page;
}


// Waits until the canvas holds the picture the page shows, as large as the page shows it.
async function canvasHolds(page, what) {
  await until(what + ' on the canvas', () => canvasShowsPicture(page));
}

test('a script gives the native headless host\'s frames byte for byte', async () => {
  const page = await openPage();
  const result = await page.evaluate((s) => window.tarvendel.run(s), TOUR);
  assertSameShots(result, tour.shots);
  // A script that does not parse, and one whose run fails, as the headless host reports them.
  assert.equal((await page.evaluate(() => window.tarvendel.run('jump 3\n'))).exitCode, 2);
  assert.equal((await page.evaluate(() => window.tarvendel.run('exit 5\n'))).exitCode, 1);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a reader types Y and reads an article, with sound, then quits', async () => {
  const page = await openPage();
  await shows(page, tour.shots, 'prompt.png');
  assert.deepEqual(await page.evaluate(() => window.tarvendel.audio()), { running: false });
  await canvasHolds(page, 'the prompt');
  // The bar comes after the first picture, with the hint, and the picture stays inside the
  // screen area above it.
  await until('the bar', async () => /Press a key/.test(await page.textContent('#status')));
  const fits = await page.evaluate(() => {
    const area = document.getElementById('screen-area').getBoundingClientRect();
    const picture = document.getElementById('screen').getBoundingClientRect();
    return picture.top >= area.top && picture.bottom <= area.bottom && picture.width > 0;
  });
  assert.ok(fits, 'the picture lies outside its area');
  // The bar's Full screen button takes the screen area to full screen; Alt+Enter leaves it.
  await page.click('#fullscreen');
  await until('full screen', () => page.evaluate(() =>
    document.fullscreenElement === document.getElementById('screen-area')));
  await page.keyboard.press('Alt+Enter');
  await until('full screen left', () => page.evaluate(() => document.fullscreenElement === null));
  await page.keyboard.press('KeyY');
  await shows(page, tour.shots, 'title.png');
  await shows(page, tour.shots, 'menu.png');
  await canvasHolds(page, 'the menu');
  // The first key started the sound: the worklet plays the tune.
  const sound = await until('sound', async () => {
    const a = await page.evaluate(() => window.tarvendel.audio());
    return a.running && a.level > 0.001 && a;
  });
  assert.ok(sound.queued < 50, 'sound queued ' + sound.queued + ' ms');
  assert.equal(sound.shared, true, 'the sound goes through shared memory');
  // Each of the worklet's calls takes one buffer of the sound device and wakes the machine.
  assert.ok(sound.callFrames >= 128, 'the worklet\'s calls do not wake the machine');
  // The hint has been followed and goes.
  assert.equal(await page.textContent('#status'), '');
  // The browser does not act on the reader's keys: a listener after the page's sees each
  // of them kept from it.
  await page.evaluate(() => {
    window.leftToBrowser = [];
    window.addEventListener('keydown', (e) => {
      if (!e.defaultPrevented) window.leftToBrowser.push(e.code);
    });
  });
  for (const [key, shot] of [['Enter', 'article.png'], ['ArrowRight', 'page2.png'],
    ['F2', 'tune2.png'], ['F4', 'off.png'], ['Escape', 'back.png']]) {
    await page.keyboard.down(key);
    await page.waitForTimeout(HOLD_MILLIS);
    await page.keyboard.up(key);
    await shows(page, tour.shots, shot);
  }
  await page.keyboard.press('Escape');
  await shows(page, tour.shots, 'farewell.png');
  assert.deepEqual(await page.evaluate(() => window.leftToBrowser), []);
  await until('the end', () => page.evaluate(() => window.tarvendel.ended() === 0));
  // The GUS path never needs the whole program with the sound kit's library.
  assert.ok(page.fetched.includes('/tarvendel-gus.wasm'));
  assert.ok(!page.fetched.includes('/tarvendel.wasm'), 'the kit\'s edition was fetched');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a page that is not cross-origin isolated posts its sound to the worklet', async () => {
  // As on a static server that sends no isolation headers: no memory shared with the worklet.
  const page = await openPage(() => Object.defineProperty(window, 'crossOriginIsolated',
    { value: false }));
  await page.keyboard.press('KeyY');
  const sound = await until('sound', async () => {
    const a = await page.evaluate(() => window.tarvendel.audio());
    return a.running && a.level > 0.001 && a;
  });
  assert.equal(sound.shared, false);
  assert.equal(sound.callFrames, 0);
  assert.ok(sound.queued < 50, 'sound queued ' + sound.queued + ' ms');
  assert.deepEqual(page.errors, []);
  await page.close();
});

// As in WebKitGTK, which reports itself cross-origin isolated but has no SharedArrayBuffer: the
// page posts its sound, and so cannot have the worklet's calls wake the machine, whatever else
// the browser has; with no error, and the first key still reaches the program.
test('an isolated page in a browser without shared memory posts its sound', async () => {
  const page = await openPage(() => delete window.SharedArrayBuffer);
  assert.equal(await page.evaluate(() => window.crossOriginIsolated), true);
  await page.keyboard.press('KeyY');
  await shows(page, tour.shots, 'title.png');
  const sound = await until('sound', async () => {
    const a = await page.evaluate(() => window.tarvendel.audio());
    return a.running && a.level > 0.001 && a;
  });
  assert.equal(sound.shared, false);
  assert.equal(sound.callFrames, 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a sound device that stops taking sound does not stop the machine', async () => {
  // The page's audio contexts, to stop the one that plays as a failing device would.
  const page = await openPage(() => {
    const Context = window.AudioContext;
    window.contexts = [];
    window.AudioContext = class extends Context {
      constructor(options) {
        super(options);
        window.contexts.push(this);
      }
    };
  });
  await page.keyboard.press('KeyY');
  await until('sound', async () => (await page.evaluate(() => window.tarvendel.audio())).running);
  await page.evaluate(() => window.contexts.forEach((c) => c.state === 'running' && c.suspend()));
  const now = () => page.evaluate(() => window.tarvendel.virtualMillis());
  await page.waitForTimeout(200);
  const stoppedAt = await now();
  await page.waitForTimeout(1500);
  assert.ok((await now()) - stoppedAt > 700, 'virtual time stopped with the sound device');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('N runs the sound kit\'s dialogue to the menu, however fast it is typed', async () => {
  const answers = [['KeyN', 'n'], ['Digit1', '1'], ['Enter', 'Enter'], ['Enter', 'Enter'],
    ['Enter', 'Enter']];
  const typings = {
    'a key at a time': async (page) => {
      for (const [code] of answers) {
        await page.keyboard.press(code);
        await page.waitForTimeout(150);
      }
    },
    // All while the machine stands still (the tab hidden): the dialogue's answers reach the
    // first edition's program before it asks for the kit, and the whole program must be
    // given them too.
    'all at once': (page) => page.evaluate((keys) => {
      const setHidden = (hidden) => {
        Object.defineProperty(document, 'hidden', { value: hidden, configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
      };
      setHidden(true);
      for (const [code, key] of keys) {
        for (const type of ['keydown', 'keyup']) {
          window.dispatchEvent(new KeyboardEvent(type, { code, key, cancelable: true }));
        }
      }
      setHidden(false);
    }, answers),
  };
  for (const [how, type] of Object.entries(typings)) {
    const page = await openPage();
    await shows(page, tour.shots, 'prompt.png');
    assert.ok(!page.fetched.includes('/tarvendel.wasm'), 'the kit\'s edition came before N');
    await type(page);
    await shows(page, kit.shots, 'kitmenu.png', 30000);
    await until('the kit\'s sound, ' + how, async () => {
      const a = await page.evaluate(() => window.tarvendel.audio());
      return a.running && a.level > 0.001;
    });
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test('an N the program takes on its GUS path does not load the sound kit', async () => {
  const page = await openPage();
  await shows(page, tour.shots, 'prompt.png');
  // Y, then at once N, which comes while the program still shows its prompt's text screen
  // but is past it, starting the GUS player.
  await page.keyboard.press('KeyY');
  await page.keyboard.press('KeyN');
  await shows(page, tour.shots, 'title.png');
  await shows(page, tour.shots, 'menu.png');
  assert.ok(!page.fetched.includes('/tarvendel.wasm'), 'the kit\'s edition was fetched');
  assert.deepEqual(page.errors, []);
  await page.close();
});


test('a dropped or picked module becomes the chosen tune', async () => {
  const page = await openPage();
  await page.keyboard.press('KeyY');
  await shows(page, tour.shots, 'menu.png');
  const level = () => page.evaluate(() => window.tarvendel.audio().level || 0);
  await until('tune 1', async () => (await level()) > 0.001);
  await page.keyboard.press('F2');
  const drop = (name, bytes) => page.evaluate(([n, b]) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array(b)], n));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: data, cancelable: true }));
  }, [name, bytes]);
  // Something that is not a module is refused, with the player's reason; the silent module
  // takes F1's place.
  await drop('notes.txt', Array.from(new TextEncoder().encode('not a module')));
  await until('the refusal', async () =>
    /notes\.txt cannot be played: no MOD signature/.test(await page.textContent('#status')));
  await drop('silence.mod', Array.from(silentMod()));
  await until('the new tune', async () => /tune F1/.test(await page.textContent('#status')));
  await page.keyboard.press('F1');
  await until('silence', async () => (await level()) < 1e-5, 10000);
  await page.keyboard.press('F3');
  await until('tune 3', async () => (await level()) > 0.001);
  // The bar's own picker, with F3 chosen.
  await page.selectOption('#slot', '2');
  await page.setInputFiles('#file', { name: 'picked.mod', mimeType: 'application/octet-stream',
    buffer: Buffer.from(silentMod()) });
  await until('the picked tune', async () => /tune F3/.test(await page.textContent('#status')));
  await page.keyboard.press('F2');
  await until('tune 2', async () => (await level()) > 0.001);
  await page.keyboard.press('F3');
  await until('silence on F3', async () => (await level()) < 1e-5, 10000);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a hidden tab stops the machine; the letters follow the page\'s layout', async () => {
  const page = await openPage();
  await shows(page, tour.shots, 'prompt.png');
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { value: h, configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  const now = () => page.evaluate(() => window.tarvendel.virtualMillis());
  await setHidden(true);
  await page.waitForTimeout(300);
  const hiddenAt = await now();
  await page.waitForTimeout(1000);
  assert.ok((await now()) - hiddenAt < 300, 'virtual time ran on in a hidden tab');
  await setHidden(false);
  await page.waitForTimeout(1000);
  assert.ok((await now()) - hiddenAt > 500, 'virtual time did not go on when shown');
  // A German keyboard: the key in Z's place types y, and y answers the prompt.
  await page.evaluate(() => {
    for (const type of ['keydown', 'keyup']) {
      window.dispatchEvent(new KeyboardEvent(type, { code: 'KeyZ', key: 'y', cancelable: true }));
    }
  });
  await shows(page, tour.shots, 'title.png');
  assert.deepEqual(page.errors, []);
  await page.close();
});
