// Links and the browser's history. The address names what is on the screen: #menu=P on a
// menu page, #article=N&page=M in an article, counted from 1 as the issue builder's dump
// counts them (the program counts from 0). Opening such an address asks the sound prompt as
// usual, then the web host walks there by the keys a reader would press, as fast as the
// machine can; Back and Forward walk to the screens visited the same way. Any other address
// (?article=3, #3) is left alone.
import { wake } from './pacing.js';
import { reader } from './reader.js';
import { say } from './status.js';
import { onView } from './view.js';

const MENU_PAGES = 2;
// The screen the address asked for, until it is reached: handed to each program the page
// starts (the whole program, after N at the prompt, starts from its own prompt).
let goal = null;

// What `hash` asks for ({article, page} or {menuPage}, counted from 0); null where it names
// no screen of the reader.
function parseAddress(hash) {
  const params = new URLSearchParams(hash.replace(/^#/, ''));
  const number = (name, fallback) => {
    const text = params.get(name);
    if (text === null) return fallback;
    return /^\d{1,6}$/.test(text) ? Number(text) - 1 : null;
  };
  if (params.has('article')) {
    const article = number('article', null);
    const page = number('page', 0);
    return article === null || page === null ? null : { article, page };
  }
  if (params.has('menu')) {
    const menuPage = number('menu', null);
    return menuPage === null ? null : { menuPage };
  }
  return null;
}

function addressOf(screen) {
  if (screen.article !== undefined) {
    return '#article=' + (screen.article + 1) + '&page=' + (screen.page + 1);
  }
  return '#menu=' + (screen.menuPage + 1);
}

// A screen the issue has: one it lacks becomes the menu, or the article's first page, with
// a note for the bar once there.
function checked(screen) {
  const module = reader.module;
  if (screen.article === undefined) {
    if (screen.menuPage >= 0 && screen.menuPage < MENU_PAGES) return screen;
    return { menuPage: 0, note: 'The contents have no page ' + (screen.menuPage + 1) +
      ': here is their first.' };
  }
  const pages = module._web_article_pages(screen.article);
  if (pages === 0) {
    return { menuPage: 0, note: 'This issue has no article ' + (screen.article + 1) +
      ': here are its contents.' };
  }
  if (screen.page < 0 || screen.page >= pages) {
    return { article: screen.article, page: 0, note: 'Article ' + (screen.article + 1) +
      ' has no page ' + (screen.page + 1) + ': here is its first.' };
  }
  return screen;
}

// Has the reader's program walk to `screen` by its keys; with `fast`, as fast as the
// machine can until it is there.
export function walkTo(screen, fast) {
  if (!reader.host) return;
  const article = screen.article === undefined ? -1 : screen.article;
  reader.module._web_walk(reader.host, screen.menuPage || 0, article, screen.page || 0,
    fast ? 1 : 0);
  wake();
}

// The screen `hash` asks for, checked; null where it names none.
function asked(hash) {
  const screen = parseAddress(hash);
  return screen && checked(screen);
}

// A program has started: it goes to the screen the address asked for, once past its prompt.
// At the first, the history gets the menu page before a linked article, so that Back from
// it goes to the contents.
let firstStart = true;
export function linkStarted() {
  if (firstStart) {
    firstStart = false;
    goal = asked(location.hash);
    if (goal && goal.article !== undefined) {
      const menuPage = reader.module._web_menu_page_of(goal.article);
      history.replaceState(null, '', addressOf({ menuPage }));
      history.pushState(null, '', addressOf(goal));
    } else if (goal) {
      history.replaceState(null, '', addressOf(goal));
    }
  }
  if (goal) walkTo(goal, true);
}

// The address follows the screen: a new entry in the history for each screen the reader
// goes to, none for the steps of a walk.
function follow(view) {
  if (!view.ready || view.walking || (view.kind !== 'menu' && view.kind !== 'article')) return;
  const screen = view.kind === 'menu' ? { menuPage: view.menuPage } :
    { article: view.item, page: view.page };
  const address = addressOf(screen);
  if (goal && address === addressOf(goal)) {
    if (goal.note) say(goal.note);
    goal = null;
  }
  if (address === location.hash) return;
  if (parseAddress(location.hash)) history.pushState(null, '', address);
  else history.replaceState(null, '', address);
}

export function followLinks() {
  onView(follow);
  window.addEventListener('popstate', () => {
    if (!reader.host) return;
    goal = asked(location.hash);
    if (goal) walkTo(goal, true);
  });
}
