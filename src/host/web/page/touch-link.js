// The touch interface's link to the page: touch.js is a script of its own, loaded with the
// bar once the first pictures are up (so that nothing of it comes before the prompt), and
// given here what it may do with the page.
import { loadScript, readAgain } from './editions.js';
import { pressKey, releaseKey, tapKey } from './keys.js';
import { walkTo } from './links.js';
import { reader } from './reader.js';
import { area } from './screen.js';
import { say } from './status.js';
import { onView, view } from './view.js';

export function loadTouch() {
  loadScript('tarvendel-touch.js').then(() => window.tarvendelTouch({
    area,
    canvas: document.getElementById('screen'),
    view: () => view,
    onView,
    press: pressKey,
    release: releaseKey,
    tap: tapKey,
    // A tapped menu row: the highlight walks there by Up and Down, and Enter opens it.
    openItem: (item) => walkTo({ article: item, page: 0 }, false),
    itemAtRow: (menuPage, row) => (reader.module ? reader.module._web_item_at_row(menuPage, row) :
      -1),
    readAgain,
    ended: () => reader.ended !== null,
  })).catch((e) => say('No touch controls: ' + e.message));
}
