// The web page on a phone (playwright's Pixel 7: touch, no keyboard) and its links: every
// screen reached by taps and swipes alone, a link walked to as fast as the machine can and
// Back from it, full screen keeping Esc. Each screen is checked against the native headless
// host's PNG of the same screen, byte for byte.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { KIT_SCRIPT, LINKED_SCRIPT, devices, journeyScript, launch, launchBrowser, nativeRun, serve,
  shows, until } from './harness.mjs';

let server;
let phoneBrowser;
let phone;
let desk;

// The screens of the journey below, made by the native host with the keys the taps stand
// for; each key once the program stands still, as a reader taps once the page stands.
const JOURNEY = journeyScript('key f2\nsettle\nshot tune2.png\nkey f4\nsettle\nshot off.png\n') +
  'key esc\nexit 0\nshot farewell.png\n';
const LINKED = LINKED_SCRIPT;
const KIT = KIT_SCRIPT;
let journey;
let linked;
let kit;

before(async () => {
  for (const [name, script] of [['journey', JOURNEY], ['linked', LINKED], ['kit', KIT]]) {
    const run = nativeRun(script);
    assert.equal(run.status, 0, 'the native ' + name);
    if (name === 'journey') journey = run.shots;
    if (name === 'linked') linked = run.shots;
    if (name === 'kit') kit = run.shots;
  }
  server = await serve();
  phoneBrowser = await launchBrowser();
  phone = { context: await phoneBrowser.newContext({ ...devices['Pixel 7'] }) };
  desk = await launch();
});

after(async () => {
  if (phoneBrowser) await phoneBrowser.close();
  if (desk) await desk.close();
  if (server) server.stop();
});

async function openPage(browser, address = '') {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.url + address);
  await page.evaluate(() => window.tarvendel.ready);
  page.errors = errors;
  return page;
}

const screen = (page) => page.evaluate(() => window.tarvendel.screen());


// Until the program waits for the next key with nothing walking, as a reader waits for the
// page to stand before the next tap.
const standing = (page) => until('the screen to stand', async () => {
  const s = await screen(page);
  return s.ready && !s.walking && s;
});

// The address follows the screen once the program stands.
const addressIs = (page, hash) => until('the address ' + hash, async () =>
  (await page.evaluate(() => location.hash)) === hash);

// Where a point of the picture (its own pixels, 640 x 480) lies on the page.
async function onPage(page, x, y) {
  const rect = await page.locator('#screen').boundingBox();
  return { x: rect.x + ((x + 0.5) / 640) * rect.width, y: rect.y + ((y + 0.5) / 480) * rect.height };
}

async function tapPicture(page, x, y) {
  const at = await onPage(page, x, y);
  await page.touchscreen.tap(at.x, at.y);
}

// The control panel's buttons and key caps, at their middles in the picture.
const PANEL = { down: [236, 455], enter: [364, 455], esc: [300, 455], tune2: [436, 463],
  off: [508, 463] };

async function tapPanel(page, name) {
  await standing(page);
  await tapPicture(page, ...PANEL[name]);
}

// A finger drawn across the picture, as the browser's touch events report it.
async function swipe(page, from, to) {
  const a = await onPage(page, ...from);
  const b = await onPage(page, ...to);
  const cdp = await page.context().newCDPSession(page);
  const touch = (type, p) => cdp.send('Input.dispatchTouchEvent',
    { type, touchPoints: p ? [{ x: p.x, y: p.y }] : [] });
  await touch('touchStart', a);
  for (let i = 1; i <= 8; ++i) {
    await touch('touchMove', { x: a.x + ((b.x - a.x) * i) / 8, y: a.y + ((b.y - a.y) * i) / 8 });
  }
  await touch('touchEnd');
  await cdp.detach();
}

async function tapButton(page, selector) {
  const box = await until(selector, () => page.locator(selector).boundingBox());
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
}

test('a phone reads the issue by taps and swipes alone, and reads it again', async () => {
  const page = await openPage(phone);
  assert.equal(await page.evaluate(() => navigator.maxTouchPoints > 0), true);
  await shows(page, journey, 'prompt.png');
  await tapButton(page, '#touch .answers.shown button[data-code=KeyY]');
  await shows(page, journey, 'menu.png');
  // The Y and N buttons are gone once the prompt is answered.
  assert.equal(await page.locator('#touch .answers.shown').count(), 0);
  await tapPanel(page, 'down');
  await shows(page, journey, 'down.png');
  await tapPanel(page, 'enter');
  await shows(page, journey, 'article2.png');
  await addressIs(page, '#article=2&page=1');
  await tapPanel(page, 'esc');
  await shows(page, journey, 'back.png');
  // Article 5's row on the first menu page: the highlight walks there, Enter opens it.
  await standing(page);
  await tapPicture(page, 300, 96 + 9 * 16 + 8);
  await shows(page, journey, 'article5.png');
  await standing(page);
  await swipe(page, [500, 250], [150, 260]);
  await shows(page, journey, 'page2.png');
  await addressIs(page, '#article=5&page=2');
  await tapPanel(page, 'tune2');
  await shows(page, journey, 'tune2.png');
  await tapPanel(page, 'off');
  await shows(page, journey, 'off.png');
  await tapPanel(page, 'esc');
  await shows(page, journey, 'menu5.png');
  await tapPanel(page, 'esc');
  await shows(page, journey, 'farewell.png');
  await until('the end', () => page.evaluate(() => window.tarvendel.ended() === 0));
  // Reading again starts the program afresh in the page, from its prompt.
  await tapButton(page, '#touch .again.shown button');
  await shows(page, journey, 'prompt.png');
  assert.equal((await screen(page)).screen, 'prompt');
  assert.equal(await page.evaluate(() => window.tarvendel.ended()), null);
  await tapButton(page, '#touch .answers.shown button[data-code=KeyY]');
  await shows(page, journey, 'menu.png');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the sound kit\'s dialogue is answered by its row of keys', async () => {
  const page = await openPage(phone);
  await shows(page, journey, 'prompt.png');
  assert.equal(await page.locator('#touch .kit.shown').count(), 0);
  await tapButton(page, '#touch .answers.shown button[data-code=KeyN]');
  await until('the dialogue', async () => (await screen(page)).screen === 'kit', 30000);
  for (const code of ['Digit1', 'Enter', 'Enter', 'Enter']) {
    await tapButton(page, `#touch .kit.shown button[data-code=${code}]`);
    await page.waitForTimeout(150);
  }
  await shows(page, kit, 'kitmenu.png', 30000);
  assert.equal(await page.locator('#touch .kit.shown').count(), 0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a link to an article\'s page reaches the frame its keys would, fast; Back goes to the menu',
  async () => {
    const page = await openPage(phone, '#article=4&page=2');
    await shows(page, journey, 'prompt.png');
    await until('the Y button', () => page.locator('#touch .answers.shown').count());
    const wallFrom = Date.now();
    const virtualFrom = await page.evaluate(() => window.tarvendel.virtualMillis());
    await tapButton(page, '#touch .answers.shown button[data-code=KeyY]');
    const there = await until('article 4, page 2', async () => {
      const s = await screen(page);
      return s.screen === 'article' && s.article === 4 && s.page === 2 && s.ready && !s.walking &&
        s;
    }, 30000, 20);
    assert.equal(there.pages, 7);
    // The title and the walk ran faster than the wall clock (they take 8 s of virtual time).
    const virtual = (await page.evaluate(() => window.tarvendel.virtualMillis())) - virtualFrom;
    const wall = Date.now() - wallFrom;
    assert.ok(virtual > 2 * wall, `${virtual} ms of virtual time took ${wall} ms`);
    await shows(page, linked, 'linked.png');
    await addressIs(page, '#article=4&page=2');
    await page.goBack();
    await shows(page, linked, 'linkedback.png');
    await addressIs(page, '#menu=1');
    // Forward goes back to the article's page, by its keys.
    await page.goForward();
    await shows(page, linked, 'linked.png');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

test('a link to what the issue lacks opens the menu or the article, and says so', async () => {
  for (const [address, note, reached] of [
    ['#article=99', /no article 99/, '#menu=1'],
    ['#article=4&page=9', /no page 9/, '#article=4&page=1'],
    ['#menu=3', /no page 3/, '#menu=1'],
    // Addresses that name no screen of the reader are left alone.
    ['?article=3#3', /^$/, '#menu=1'],
  ]) {
    const page = await openPage(desk, address);
    await shows(page, journey, 'prompt.png');
    await page.keyboard.press('KeyY');
    await until(address + ' reached', async () => {
      const s = await screen(page);
      return s.ready && !s.walking && (await page.evaluate(() => location.hash)) === reached;
    }, 30000);
    assert.match(await page.textContent('#status'), note,
      address + ' ' + JSON.stringify(await screen(page)));
    assert.deepEqual(page.errors, [], address);
    await page.close();
  }
});

test('in full screen the page takes Esc; a long press leaves full screen', async () => {
  const page = await openPage(desk, '#article=2&page=1');
  await page.evaluate(() => {
    window.locked = [];
    if (navigator.keyboard) {
      const lock = navigator.keyboard.lock.bind(navigator.keyboard);
      navigator.keyboard.lock = (keys) => {
        window.locked.push(keys);
        return lock(keys);
      };
    }
  });
  await page.keyboard.press('KeyY');
  await shows(page, journey, 'article2.png');
  await page.click('#fullscreen');
  await until('full screen', () => page.evaluate(() => document.fullscreenElement !== null));
  await until('Esc locked', () => page.evaluate(() => window.locked.length > 0));
  assert.deepEqual(await page.evaluate(() => window.locked), [['Escape']]);
  // A short press is the program's Esc: back to the menu, still in full screen.
  await standing(page);
  await page.keyboard.press('Escape');
  await shows(page, journey, 'back.png');
  assert.equal(await page.evaluate(() => document.fullscreenElement !== null), true);
  // A long one leaves full screen, and the program does not see it.
  await standing(page);
  await page.keyboard.down('Escape');
  await page.waitForTimeout(1300);
  await page.keyboard.up('Escape');
  await until('full screen left', () => page.evaluate(() => document.fullscreenElement === null));
  await page.waitForTimeout(500);
  assert.equal((await screen(page)).screen, 'menu');
  // The button over the picture leaves full screen too.
  await page.click('#fullscreen');
  await until('full screen again', () => page.evaluate(() => document.fullscreenElement !== null));
  await page.click('#touch .leave');
  await until('full screen left by the button', () =>
    page.evaluate(() => document.fullscreenElement === null));
  assert.deepEqual(page.errors, []);
  await page.close();
});
