// The web page for every reader, in Chromium: the screen's text in the document (for screen
// readers, find in page, copying) exactly as the issue builder's dump gives each page, and
// the picture's size on phones upright and on their side and on desktops, resampled where
// no whole multiple fits, with every column of the letters kept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { serve, launchBrowser, until, canvasShowsPicture, devices, root } from './harness.mjs';

const issueTool = process.env.TARV_ISSUE_TOOL || path.join(root, 'build/bin/tarvendel-issue');
let server;
let browser;
let dump;

// The dump's pages by name ("menu 1", "article 1 page 2"; menus counted from 1, as the
// reader's page counter shows them, articles as the menu numbers them), each its 20 lines.
function dumpedPages() {
  const text = execFileSync(issueTool, ['dump', path.join(root, 'content/issue4')],
    { encoding: 'utf8' });
  const pages = {};
  let name = null;
  let item = 0;
  for (const line of text.split('\n').slice(0, -1)) {
    let m;
    if ((m = line.match(/^=== menu page (\d+) ===$/))) {
      name = 'menu ' + (Number(m[1]) + 1);
    } else if ((m = line.match(/^=== item (\d+): /))) {
      item = Number(m[1]);
      continue;
    } else if ((m = line.match(/^--- page (\d+) of \d+ ---$/))) {
      name = 'article ' + (item + 1) + ' page ' + m[1];
    } else {
      pages[name] += line + '\n';
      continue;
    }
    pages[name] = '';
  }
  return pages;
}

before(async () => {
  dump = dumpedPages();
  server = await serve();
  browser = await launchBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
});

async function openPage(options = {}) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(server.url);
  await page.evaluate(() => window.tarvendel.ready);
  page.errors = errors;
  page.done = async () => {
    assert.deepEqual(errors, []);
    await context.close();
  };
  return page;
}

const shown = (page) => page.evaluate(() => window.tarvendel.screen());
const documentText = (page) => page.textContent('#screen-text');

// Waits until the screen is `want` (its fields), and returns what it is.
async function screenIs(page, want, millis = 20000) {
  return until(JSON.stringify(want), async () => {
    const s = await shown(page);
    return Object.entries(want).every(([k, v]) => s[k] === v) && s;
  }, millis);
}

// A key of the reader's, once the screen before it has faded in and the key before it is done
// (the text is there from the first frame of the fade).
async function press(page, key) {
  await page.waitForTimeout(700);
  await page.keyboard.down(key);
  await page.waitForTimeout(300);
  await page.keyboard.up(key);
}

test('the screen\'s text is in the document as the dump gives each page', async () => {
  const page = await openPage();
  // The prompt, as the text buffer holds it; the canvas says what it is, the bar's status
  // line is announced.
  await screenIs(page, { screen: 'prompt' });
  const prompt = (await documentText(page)).split('\n');
  assert.equal(prompt.at(-2), 'Use GUS for the Tarvendel Soundtrack?(Y/N)');
  assert.match(prompt[0], /^ +■ Tarvendel Issue #4 ■$/);
  assert.equal(await page.getAttribute('#screen', 'aria-label'), 'Tarvendel: the sound prompt');
  assert.equal(await page.getAttribute('#screen-text', 'aria-live'), 'polite');
  assert.equal(await page.getAttribute('#status', 'role'), 'status');
  // Each change of the live region, as a screen reader would hear it.
  await page.evaluate(() => {
    window.heard = [];
    new MutationObserver(() => window.heard.push(document.getElementById('screen-text')
      .textContent)).observe(document.getElementById('screen-text'),
      { childList: true, characterData: true, subtree: true });
  });
  await page.keyboard.press('KeyY');
  // The page fades in, then its first item is highlighted.
  let s = await screenIs(page, { screen: 'menu', menu: 1, article: 1 });
  assert.equal(s.title, 'Editor Talk');
  assert.equal(await documentText(page), dump['menu 1']);
  assert.equal(s.text, dump['menu 1']);
  assert.equal(await page.getAttribute('#screen', 'aria-label'),
    'Tarvendel: contents, page 1 of 2, article 1 selected: Editor Talk');
  // Down moves the highlight: the text stays, the selected article changes.
  await press(page, 'ArrowDown');
  s = await screenIs(page, { screen: 'menu', article: 2 });
  assert.equal(s.text, dump['menu 1']);
  await press(page, 'Enter');
  s = await screenIs(page, { screen: 'article', article: 2, page: 1 });
  assert.equal(s.pages, 2);
  assert.equal(s.title, 'Scene News & Hot Gossip');
  assert.equal(await documentText(page), dump['article 2 page 1']);
  await press(page, 'ArrowRight');
  await screenIs(page, { screen: 'article', article: 2, page: 2 });
  assert.equal(await documentText(page), dump['article 2 page 2']);
  assert.equal(await page.getAttribute('#screen', 'aria-label'),
    'Tarvendel: article 2, Scene News & Hot Gossip, page 2 of 2');
  // The live region changed with each screen, once, to its whole text.
  const heard = await page.evaluate(() => window.heard);
  for (const name of ['menu 1', 'article 2 page 1', 'article 2 page 2']) {
    assert.equal(heard.filter((t) => t === dump[name]).length, 1, name + ' announced');
  }
  assert.ok(!heard.includes(dump['menu 2']));
  // Find in page finds the page's words, where the text lies over the picture, and the
  // text selected is the page's.
  const words = dump['article 2 page 2'].split('\n').find((l) => /[a-z]{6}/.test(l))
    .trim().slice(0, 20);
  const found = await page.evaluate((w) => {
    const hit = window.find(w);
    const range = window.getSelection().getRangeAt(0);
    const picture = document.getElementById('screen').getBoundingClientRect();
    const box = range.getBoundingClientRect();
    return { hit, inside: box.top >= picture.top && box.bottom <= picture.bottom && box.width > 0,
      selected: window.getSelection().toString() };
  }, words);
  assert.deepEqual(found, { hit: true, inside: true, selected: words });
  const copied = await page.evaluate(() => {
    const selection = window.getSelection();
    selection.selectAllChildren(document.getElementById('screen-text'));
    return selection.toString();
  });
  // (A selection's text leaves out the line break that ends it.)
  assert.equal(copied, dump['article 2 page 2'].slice(0, -1));
  // Back to the menu and out: the farewell screen stays, with its text.
  await press(page, 'Escape');
  await screenIs(page, { screen: 'menu', article: 2 });
  await press(page, 'Escape');
  s = await screenIs(page, { screen: 'farewell' });
  assert.ok(s.text.length > 80 && s.text === await documentText(page));
  assert.equal(await page.getAttribute('#screen', 'aria-label'), 'Tarvendel: the farewell screen');
  await page.done();
});

test('the sound kit\'s dialogue, in the whole program\'s edition, is in the document', async () => {
  const page = await openPage();
  await screenIs(page, { screen: 'prompt' });
  await page.keyboard.press('KeyN');
  const s = await screenIs(page, { screen: 'kit' }, 30000);
  assert.match(s.text, /SOUND SETUP/);
  assert.equal(await documentText(page), s.text);
  assert.equal(await page.getAttribute('#screen', 'aria-label'), 'Tarvendel: the sound kit\'s setup');
  await page.done();
});

// Where the picture goes on a screen area of `w` x `h` device pixels: a whole multiple of
// 640 x 480 where at least two fit, else as large as fits at 4:3.
function expectedSize(w, h) {
  const k = Math.min(Math.floor(w / 640), Math.floor(h / 480));
  if (k >= 2) return { w: 640 * k, h: 480 * k, k };
  const width = Math.min(w, Math.floor((h * 4) / 3));
  return { w: width, h: Math.floor((width * 3) / 4), k: 0 };
}

async function sizes(page) {
  return page.evaluate(() => {
    const area = document.getElementById('screen-area');
    const canvas = document.getElementById('screen');
    const box = canvas.getBoundingClientRect();
    const ratio = window.devicePixelRatio;
    return { ratio, areaW: Math.floor(area.clientWidth * ratio),
      areaH: Math.floor(area.clientHeight * ratio), backingW: canvas.width,
      backingH: canvas.height, shownW: box.width * ratio, shownH: box.height * ratio };
  });
}

// The picture on the canvas is as large as the rule says, in device pixels, and holds the
// picture (resampled by area where the size is no whole multiple).
async function checkSize(page, what, graphics) {
  const m = await sizes(page);
  const want = expectedSize(m.areaW, m.areaH);
  assert.ok(Math.abs(m.shownW - want.w) < 1 && Math.abs(m.shownH - want.h) < 1,
    what + ': shown at ' + m.shownW + 'x' + m.shownH + ', not ' + want.w + 'x' + want.h);
  if (!want.k) {
    // As large as fits: the width filled upright, the height on its side.
    if (m.areaW * 3 < m.areaH * 4) assert.equal(want.w, m.areaW, what + ': the width');
    else assert.ok(m.areaH - want.h <= 1, what + ': the height');
  }
  // A whole multiple of the graphics picture is the canvas's own 640 x 480, scaled up pixel
  // by pixel; anything else is drawn at its size.
  const backing = graphics && want.k ? { w: 640, h: 480 } : want;
  assert.deepEqual([m.backingW, m.backingH], [backing.w, backing.h], what + ': the canvas');
  await until(what + ': the picture on the canvas', () => canvasShowsPicture(page));
  return { ...m, want };
}

const CASES = [
  // name, context options, whether to go on to the menu
  ['Pixel 7', 'Pixel 7'],
  ['Pixel 7 on its side', 'Pixel 7 landscape'],
  ['iPhone 13', 'iPhone 13'],
  ['iPhone 13 on its side', 'iPhone 13 landscape'],
  ['a desktop of 1366 x 768', { viewport: { width: 1366, height: 768 } }, true],
  ['the same at 2 device pixels a pixel', { viewport: { width: 1366, height: 768 },
    deviceScaleFactor: 2 }, true],
  ['a desktop of 1400 x 1050', { viewport: { width: 1400, height: 1050 } }, true],
];

test('the picture fills the width upright and the height on its side, at any scale', async () => {
  for (const [name, options, toMenu] of CASES) {
    const settings = typeof options === 'string' ? { ...devices[options] } : options;
    delete settings.defaultBrowserType;
    const page = await openPage(settings);
    await screenIs(page, { screen: 'prompt' });
    const prompt = await checkSize(page, name + ' (the prompt)', false);
    if (name === 'a desktop of 1366 x 768') {
      // The picture uses the window, not 640 x 480.
      assert.ok(prompt.want.h > 640, name + ': ' + prompt.want.h + ' lines');
    }
    if (toMenu) {
      await page.keyboard.press('KeyY');
      await screenIs(page, { screen: 'menu' });
      await checkSize(page, name + ' (the menu)', true);
    }
    await page.done();
  }
});

// At 500 x 400 the picture is smaller than 1x: a nearest pixel would drop every fifth column
// of the letters ("Demo Review" would read "Damu Review"); the canvas holds the mean of each
// area (checkSize), to which every column gives.
test('at 500 x 400 every column of the letters still shows', async () => {
  const page = await openPage({ viewport: { width: 500, height: 400 } });
  await page.keyboard.press('KeyY');
  await screenIs(page, { screen: 'menu' });
  const m = await checkSize(page, '500 x 400', true);
  assert.ok(m.want.w < 640, 'not below 1x: ' + m.want.w);
  await page.done();
});
