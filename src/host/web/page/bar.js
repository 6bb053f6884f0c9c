// The bar below the picture: its controls (full screen, your own module) and the status line
// (status.js). It comes a little after the first picture, once the program's first pictures
// are up (its style and layout would hold them back), or after a while should the page load
// slowly (index.html): its controls are made then.
import { takeFile } from './own-tunes.js';
import { fullscreen } from './features.js';
import { layout, toggleFullscreen } from './screen.js';
import { loadLater } from './later.js';

const bar = document.getElementById('bar');
let barTimer = 0;
let barSoon = false;

function showBar() {
  if (!bar.classList.contains('waiting')) return;
  bar.insertBefore(document.getElementById('controls').content.cloneNode(true),
    document.getElementById('status'));
  const fullscreenButton = document.getElementById('fullscreen');
  fullscreenButton.addEventListener('click', toggleFullscreen);
  fullscreenButton.hidden = !fullscreen();
  const picker = document.getElementById('file');
  document.getElementById('pick').addEventListener('click', () => picker.click());
  picker.addEventListener('change', () => {
    if (picker.files.length) takeFile(picker.files[0]);
    picker.value = '';
  });
  bar.classList.remove('waiting');
  layout();
  loadLater();
}

// The bar comes after a while, whatever happens.
export function prepareBar() {
  barTimer = setTimeout(showBar, 500);
}

// The first picture is up: the bar comes soon.
export function showBarSoon() {
  if (barSoon) return;
  barSoon = true;
  clearTimeout(barTimer);
  setTimeout(showBar, 200);
}
