// What the reader's program shows, as its web host reports it at frame ends (ReaderView in
// host/common/reader_walk.h): the kind of screen, and in the menu and the articles the menu
// page, the item highlighted or the article shown, its page and pages, each counted from 0
// as the program counts them; `ready` once the program waits for the next key, `walking`
// while the host walks to a screen it was asked for.
const KINDS = ['starting', 'prompt', 'kit', 'opening', 'menu', 'article', 'farewell'];

export const view = { kind: 'starting', menuPage: 0, item: 0, page: 0, pages: 0, ready: false,
  walking: false };
const listeners = [];
const starts = [];

// `listener` is called with the view at each change.
export function onView(listener) {
  listeners.push(listener);
}

export function viewChanged(kind, menuPage, item, page, pages, ready, walking) {
  Object.assign(view, { kind: KINDS[kind] || 'starting', menuPage, item, page, pages,
    ready: ready !== 0, walking: walking !== 0 });
  for (const listener of listeners) listener(view);
}

// `listener` is called at each start of a program.
export function onStart(listener) {
  starts.push(listener);
}

// A program has started: nothing on its screen yet.
export function viewStarted() {
  viewChanged(0, 0, 0, 0, 0, 0, 0);
  for (const listener of starts) listener();
}
