// An issue of your own: an issue file (as tarvendel-issue build writes it) dropped on the
// page or chosen like a module, or named in the page's address (?issue=FILE: a file of this
// site, its name relative to the page). The program then starts afresh with that issue and
// its tunes, in whichever edition runs (each reading takes the page's issue as it starts,
// web_host.cpp), and the page's title becomes the issue's. A file the reader cannot run is
// refused with the loader's reason in the status line, and the issue read so far stays.
import { wake } from './pacing.js';
import { reader } from './reader.js';
import { promptAgain } from './screen.js';
import { siteUrl } from './site.js';
import { say } from './status.js';

const MAGIC = 'TARVENDEL-ISSUE\x1a';
// The loader's reasons are short; a longer one is cut.
const REASON_ROOM = 512;
let issue = null;  // the issue file's bytes, none for the program's own issue
let issueName = '';
// What became of the last issue given, said again as the next reading starts (the page's
// start-up says its own things in the status line first).
let note = '';

function tell(text) {
  note = text;
  say(text);
}

// A reading has started: what became of the issue given for it stays in the status line.
export function repeatIssueNote() {
  if (note) say(note);
  note = '';
}

// The page's issue file, for a reading that starts (library.js).
export const pageIssue = () => issue;

export function isIssueFile(bytes) {
  return bytes.length >= MAGIC.length &&
    String.fromCharCode(...bytes.subarray(0, MAGIC.length)) === MAGIC;
}

// The loader's reason for refusing `bytes` in edition module `m`, or '' for an issue it runs.
function whyRefused(m, bytes) {
  const at = m._malloc(bytes.length + REASON_ROOM);
  try {
    m.HEAPU8.set(bytes, at);
    const why = at + bytes.length;
    const length = m._web_check_issue(at, bytes.length, why, REASON_ROOM);
    return length ? new TextDecoder().decode(m.HEAPU8.slice(why, why + length)) : '';
  } finally {
    m._free(at);
  }
}

// The reading under way ends; the next starts with the page's issue.
function startAfresh() {
  const host = reader.host;
  if (!host) return;  // between two readings: the next takes it
  reader.ended = null;
  reader.host = 0;
  promptAgain();
  reader.module._web_new_issue(host);
  wake();
}

// Makes `bytes` the issue the page reads, if the reader can run them; says what became of
// them.
export function useIssue(bytes, name) {
  if (!reader.module) {
    say('The page is still loading: ' + name + ' can be given once the prompt is up');
    return false;
  }
  const why = whyRefused(reader.module, bytes);
  if (why) {
    say(name + ' is no issue the reader can run: ' + why);
    return false;
  }
  issue = bytes;
  issueName = name;
  tell(name + ' is the issue now');
  startAfresh();
  return true;
}

// An issue a reading could not take even so (its host printed the reason): the program's own.
export function issueRefused(why) {
  tell(issueName + ' is no issue the reader can run: ' + why);
  issue = null;
}

export function showIssueTitle(title) {
  if (title) document.title = title;
}

// The issue the address names, or else the one the page opens by default (a site of one
// issue, tarvendel-issue web, names it in a meta element), fetched before the program
// starts, so that it starts with it. Resolves in any case: without one (or with one that
// cannot be had, as the status line then says) the program reads its own.
export function issueFromAddress() {
  const byDefault = document.querySelector('meta[name="tarvendel-issue"]');
  const name = new URLSearchParams(location.search).get('issue') ||
    (byDefault && byDefault.getAttribute('content'));
  if (!name) return Promise.resolve();
  // The page in one file (tarvendel.html) holds its issue file as a data: URL.
  if (siteUrl(name) !== name) return fetchIssue(siteUrl(name), name);
  let url;
  try {
    url = new URL(name, location.href);
  } catch (e) {
    url = null;
  }
  // Only this site's files: an address may not have the page fetch from elsewhere.
  if (!url || url.origin !== location.origin || !/^https?:$/.test(url.protocol)) {
    tell('?issue= names a file of this site, not ' + name);
    return Promise.resolve();
  }
  return fetchIssue(url, name);
}

function fetchIssue(url, name) {
  return fetch(url).then((r) => {
    if (!r.ok) throw new Error(String(r.status));
    return r.arrayBuffer();
  }).then((data) => {
    const bytes = new Uint8Array(data);
    if (!isIssueFile(bytes)) throw new Error('not an issue file');
    issue = bytes;
    issueName = name;
  }).catch((e) => tell(name + ' could not be read: ' + e.message));
}
