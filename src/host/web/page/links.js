// Links and the browser's history, in the script that comes with the bar (later.js hands it
// what it may do with the page). The address names what is on the screen: #menu=P on a menu
// page, #article=N&page=M in an article, counted from 1 as the issue builder's dump counts
// them (the program counts from 0). Opening such an address asks the sound prompt as usual,
// then the web host walks there by the keys a reader would press, as fast as the machine
// can; Back and Forward walk to the screens visited the same way. Any other address
// (?article=3, #3) is left alone.
const MENU_PAGES = 2;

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

export function followLinks(api) {
  // The screen the address asked for, until it is reached: handed to each program the page
  // starts (the whole program, after N at the prompt, starts from its own prompt).
  let goal = null;
  let firstStart = true;

  // A screen the issue has: one it lacks becomes the menu, or the article's first page,
  // with a note for the bar once there.
  const checked = (screen) => {
    if (screen.article === undefined) {
      if (screen.menuPage >= 0 && screen.menuPage < MENU_PAGES) return screen;
      return { menuPage: 0, note: 'The contents have no page ' + (screen.menuPage + 1) +
        ': here is their first.' };
    }
    const pages = api.articlePages(screen.article);
    if (pages === 0) {
      return { menuPage: 0, note: 'This issue has no article ' + (screen.article + 1) +
        ': here are its contents.' };
    }
    if (screen.page < 0 || screen.page >= pages) {
      return { article: screen.article, page: 0, note: 'Article ' + (screen.article + 1) +
        ' has no page ' + (screen.page + 1) + ': here is its first.' };
    }
    return screen;
  };
  const asked = (hash) => {
    const screen = parseAddress(hash);
    return screen && checked(screen);
  };
  const walkTo = (screen) => {
    const article = screen.article === undefined ? -1 : screen.article;
    api.walk(screen.menuPage || 0, article, screen.page || 0, true);
  };

  // The address follows the screen: a new entry in the history for each screen the reader
  // goes to, none for the steps of a walk. (Followed before a walk is asked for: the machine
  // may run on at once, as fast as it can, and be there before the call returns.)
  api.onView((view) => {
    if (!view.ready || view.walking || (view.kind !== 'menu' && view.kind !== 'article')) return;
    const screen = view.kind === 'menu' ? { menuPage: view.menuPage } :
      { article: view.item, page: view.page };
    const address = addressOf(screen);
    // The walk is over, there or ended by the reader's own key.
    if (goal && goal.note && address === addressOf(goal)) api.say(goal.note);
    goal = null;
    if (address === location.hash) return;
    if (parseAddress(location.hash)) history.pushState(null, '', address);
    else history.replaceState(null, '', address);
  });

  // A program has started: it goes to the screen the address asked for, once past its
  // prompt. At the first, the history gets the menu page before a linked article, so that
  // Back from it goes to the contents.
  api.onStart(() => {
    if (firstStart) {
      firstStart = false;
      goal = asked(location.hash);
      if (goal && goal.article !== undefined) {
        history.replaceState(null, '', addressOf({ menuPage: api.menuPageOf(goal.article) }));
        history.pushState(null, '', addressOf(goal));
      } else if (goal) {
        history.replaceState(null, '', addressOf(goal));
      }
    }
    if (goal) walkTo(goal);
  });

  window.addEventListener('popstate', () => {
    goal = asked(location.hash);
    if (goal) walkTo(goal);
  });
}
