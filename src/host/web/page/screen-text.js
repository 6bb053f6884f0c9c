// What the screen says, in the page's document: the web host reads it from the machine's
// screen (web_screen.cpp) and hands it over when it changes. It lies over the canvas as
// transparent text, row by row where the rows are (so that find in page marks the place,
// and text can be selected and copied), in a live region, which screen readers announce
// when it changes; the canvas's label says which screen it is. screenShown() tells scripts
// what is on the screen (for links into the issue, say).
const canvas = document.getElementById('screen');
const textLayer = document.getElementById('screen-text');
// By the web host's ScreenKind.
const KINDS = ['blank', 'prompt', 'kit', 'farewell', 'text', 'title', 'main', 'menu', 'article'];
const TEXT_MODE = new Set(['blank', 'prompt', 'kit', 'farewell', 'text']);
const LABELS = {
  blank: '', prompt: 'the sound prompt', kit: 'the sound kit\'s setup',
  farewell: 'the farewell screen', text: '', title: 'the title', main: '',
};
let shown = { screen: 'blank', text: '' };
let box = null; // the canvas's place, in CSS pixels
let advance = 0; // a monospace letter's width at a font size of 1px

function describe(s) {
  if (s.screen === 'menu') {
    const item = s.article ? ', article ' + s.article + ' selected: ' + s.title : '';
    return 'contents, page ' + s.menu + ' of 2' + item;
  }
  if (s.screen === 'article') {
    return 'article ' + s.article + ', ' + s.title + ', page ' + s.page + ' of ' + s.pages;
  }
  return LABELS[s.screen];
}

// The text's rows over those of the picture: in text mode 25 rows over all of it, in the
// graphics mode the pages' 20 rows from line 96 of 480; 80 columns across either way.
function placeText() {
  if (!box) return;
  const textMode = TEXT_MODE.has(shown.screen);
  const rowHeight = box.height / (textMode ? 25 : 30);
  const top = textMode ? 0 : rowHeight * 6;
  if (!advance) {
    const measure = document.createElement('canvas').getContext('2d');
    measure.font = '100px monospace';
    advance = measure.measureText('M').width / 100 || 0.6;
  }
  const fontSize = rowHeight * 0.8;
  const style = textLayer.style;
  style.left = box.left + 'px';
  style.top = box.top + top + 'px';
  style.width = box.width + 'px';
  style.height = rowHeight * (textMode ? 25 : 20) + 'px';
  style.fontSize = fontSize + 'px';
  style.lineHeight = rowHeight + 'px';
  style.letterSpacing = box.width / 80 - advance * fontSize + 'px';
}

// The canvas has been laid out at `rect` (x, y, width, height in CSS pixels).
export function placeScreenText(left, top, width, height) {
  box = { left, top, width, height };
  placeText();
}

// From the web host: the screen's text and which screen it is.
export function showScreenText(text, kind, menu, article, page, pages, title) {
  const screen = KINDS[kind] || 'blank';
  const next = { screen, text };
  if (screen === 'menu') Object.assign(next, { menu, article, title });
  if (screen === 'article') Object.assign(next, { article, page, pages, title });
  const modeChanged = TEXT_MODE.has(screen) !== TEXT_MODE.has(shown.screen);
  shown = next;
  if (textLayer.textContent !== text) textLayer.textContent = text;
  const what = describe(next);
  canvas.setAttribute('aria-label', 'Tarvendel' + (what ? ': ' + what : ''));
  if (modeChanged) placeText();
}

// What the screen shows: { screen, text } with, on a menu page, `menu` (from 1) and the
// selected `article` (0 for none) with its `title`; on an article's page `article` (its number
// in the menu), `page` (from 1), `pages` and `title`.
export const screenShown = () => ({ ...shown });
