// What comes with the bar, once the first pictures are up, as a script of its own
// (tarvendel-later.js, bundled from later-entry.js), so that none of it is loaded before the
// prompt: the touch interface (touch.js) and the address and history (links.js). It is given
// here what it may do with the page, by names Closure Compiler keeps in both scripts.
import { loadScript, readAgain } from './editions.js';
import { wake } from './pacing.js';
import { pressKey, releaseKey, tapKey } from './keys.js';
import { reader } from './reader.js';
import { area } from './screen.js';
import { say } from './status.js';
import { onStart, onView, view } from './view.js';

// Has the reader's program walk to a menu page or an article's page (counted from 0) by its
// keys; with `fast`, as fast as the machine can until it is there. False where there is no
// program to walk, or no such page.
function walk(menuPage, article, page, fast) {
  if (!reader.host) return false;
  const refused = reader.module._web_walk(reader.host, menuPage, article, page, fast ? 1 : 0);
  wake();
  return refused === 0;
}

export function loadLater() {
  loadScript('tarvendel-later.js').then(() => window.tarvendelLater({
    area,
    canvas: document.getElementById('screen'),
    view: () => view,
    onView,
    // `listener` is called at each start of a program (the first, the whole program's after
    // N at the prompt, each reading again), and now if one has started.
    onStart: (listener) => {
      onStart(listener);
      if (reader.host) listener();
    },
    press: pressKey,
    release: releaseKey,
    tap: tapKey,
    walk,
    // Of the issue the reading under way shows.
    articlePages: (article) => (reader.host ? reader.module._web_article_pages(reader.host, article) : 0),
    menuPageOf: (article) => (reader.host ? reader.module._web_menu_page_of(reader.host, article) : 0),
    itemAtRow: (menuPage, row) =>
      (reader.host ? reader.module._web_item_at_row(reader.host, menuPage, row) : -1),
    readAgain,
    ended: () => reader.ended !== null,
    say,
  })).catch((e) => say('No touch controls or links: ' + e.message));
}
