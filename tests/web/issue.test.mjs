// An issue of one's own in the web page: the site tarvendel-issue web writes for it opens it
// by default, titled by it, served or as its page in one file from disk; an address names another issue file of the site (?issue=FILE);
// an issue file chosen on the page starts the program afresh with it; a file the reader
// cannot run, or an address off the site, is refused with a reason and the page runs on.
// Each picture is the native headless host's of the same issue (--issue), byte for byte.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch, nativeRun, root, serve, shows, until, webDir } from './harness.mjs';

const issueTool = process.env.TARV_ISSUE_TOOL || path.join(root, 'build/bin/tarvendel-issue');
const TITLE = 'An Issue of Our Own';
// The prompt, the menu, then the first article as a reader opens it.
const READ = `
wait 10
shot prompt.png
key y
settle
wait 400
settle
shot menu.png
down enter
wait 18
up enter
settle
shot article.png
`;

let work;
let server;
let browser;
let own;
let other;
const requests = [];

// A copy of Issue #4 with its title and a sentence of its first article's first page changed.
function makeIssue(dir, title, word) {
  fs.cpSync(path.join(root, 'content/issue4'), dir, { recursive: true });
  const strings = path.join(dir, 'strings.txt');
  fs.writeFileSync(strings, fs.readFileSync(strings, 'utf8')
    .replace('title = Tarvendel Issue #4', 'title = ' + title));
  const article = path.join(dir, 'articles/00.txt');
  fs.writeFileSync(article, fs.readFileSync(article, 'utf8').replace('Hello, reader,', word));
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvendel-issue-web-'));
  makeIssue(path.join(work, 'own'), TITLE, 'Howdy, reader,');
  makeIssue(path.join(work, 'other'), 'Another', 'Hi all, reader');
  const site = path.join(work, 'site');
  execFileSync(issueTool, ['web', path.join(work, 'own'), site]);
  execFileSync(issueTool, ['build', path.join(work, 'other'), path.join(site, 'other.tvi')]);
  // The header of an issue file, then nothing that fits it.
  fs.writeFileSync(path.join(site, 'bad.tvi'), Buffer.concat([
    Buffer.from('TARVENDEL-ISSUE\x1a\0', 'latin1'), Buffer.alloc(40, 0xEE)]));
  own = nativeRun(READ, ['--issue', path.join(work, 'own')]);
  other = nativeRun(READ, ['--issue', path.join(work, 'other')]);
  assert.equal(own.status, 0, 'the native run of the issue');
  assert.equal(other.status, 0, 'the native run of the other issue');
  assert.ok(!own.shots['article.png'].equals(other.shots['article.png']));
  server = await serve(site);
  browser = await launch();
  browser.context.on('request', (r) => requests.push(r.url()));
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.stop();
  // Nothing but the site's own files was asked for, whatever an address named.
  const foreign = requests.filter((u) => !u.startsWith(server.url) &&
    !u.startsWith(pathToFileURL(work).href) && !u.startsWith('data:'));
  if (work) fs.rmSync(work, { recursive: true, force: true });
  assert.deepEqual(foreign, []);
});

async function openPage(address, url = server.url) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(url + address);
  await page.evaluate(() => window.tarvendel.ready);
  return page;
}

// Y, the menu, Enter held as a reader holds it: the first article.
async function readFirstArticle(page, shots) {
  await shows(page, shots, 'prompt.png');
  await page.keyboard.press('KeyY');
  await shows(page, shots, 'menu.png');
  await page.keyboard.down('Enter');
  await new Promise((r) => setTimeout(r, 300));
  await page.keyboard.up('Enter');
  await shows(page, shots, 'article.png');
}

test('the site of an issue opens it, titled by it, and a chosen issue file starts afresh',
  async () => {
    const page = await openPage('');
    await readFirstArticle(page, own.shots);
    assert.equal(await page.title(), TITLE);
    // Chosen on the page (as a dropped one is taken): the program starts again with it.
    await until('the bar', () => page.$('#file'));
    await page.setInputFiles('#file', path.join(work, 'site', 'other.tvi'));
    await until('the new issue', async () => /other\.tvi is the issue now/.test(
      await page.textContent('#status')));
    await readFirstArticle(page, other.shots);
    assert.equal(await page.title(), 'Another');
    assert.deepEqual(page.errors, []);
    await page.close();
  });

test('the site\'s page in one file opens from disk with the issue in it', async () => {
  const page = await openPage('', pathToFileURL(path.join(work, 'site', 'tarvendel.html')).href);
  await readFirstArticle(page, own.shots);
  assert.equal(await page.title(), TITLE);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the site installs as the issue: its manifest names it, its icons are its title\'s', () => {
  const site = path.join(work, 'site');
  const manifest = JSON.parse(fs.readFileSync(path.join(site, 'manifest.webmanifest'), 'utf8'));
  assert.equal(manifest.name, TITLE);
  assert.equal(manifest.short_name, TITLE);
  assert.equal(manifest.icons.length, 2);
  for (const icon of manifest.icons) {
    const png = fs.readFileSync(path.join(site, icon.src));
    const side = png.readUInt32BE(16);
    assert.equal(`${side}x${png.readUInt32BE(20)}`, icon.sizes);
    // Not the edition's own icon, cut from Issue #4's title.
    assert.ok(!png.equals(fs.readFileSync(path.join(webDir, icon.src))), icon.src);
  }
});

test('the address names another issue file of the site', async () => {
  const page = await openPage('?issue=other.tvi');
  await readFirstArticle(page, other.shots);
  assert.equal(await page.title(), 'Another');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a file the reader cannot run, or one off the site, is refused with a reason', async () => {
  for (const [address, said] of [
    ['?issue=bad.tvi', /bad\.tvi is no issue the reader can run: /],
    ['?issue=' + encodeURIComponent('http://192.0.2.1/x.tvi'), /names a file of this site/],
    ['?issue=missing.tvi', /missing\.tvi could not be read: 404/],
  ]) {
    const page = await openPage(address);
    // The program runs on, with an issue: its prompt comes up.
    await until('the prompt', () => page.evaluate(() => window.tarvendel.screen().screen ===
      'prompt'));
    await until(address + ' refused', async () => said.test(await page.textContent('#status')));
    assert.deepEqual(page.errors, [], address);
    await page.close();
  }
});
