// The picture: a canvas in the screen area, at a whole multiple where two fit, else as large
// as fits (the layout asked of the program's module, in device pixels, which the web host
// then draws the picture at, resampled where that is no whole multiple), and full screen.
import { reader } from './reader.js';
import { fullscreen, keyboardLock } from './features.js';
import { placeScreenText } from './screen-text.js';
import { startAudio } from './sound.js';

export const area = document.getElementById('screen-area');
const canvas = document.getElementById('screen');
const context = canvas.getContext('2d');
let shownAt = 0; // when a new picture was last drawn, in ms since the navigation

export function layout() {
  const module = reader.module;
  if (!module) return;
  const ratio = window.devicePixelRatio || 1;
  const width = Math.floor(area.clientWidth * ratio);
  const height = Math.floor(area.clientHeight * ratio);
  const rect = module._malloc(16);
  module._web_layout(width, height, rect);
  const r = new Int32Array(module.HEAPU8.buffer, rect, 4).slice();
  module._free(rect);
  canvas.style.left = r[0] / ratio + 'px';
  canvas.style.top = r[1] / ratio + 'px';
  canvas.style.width = r[2] / ratio + 'px';
  canvas.style.height = r[3] / ratio + 'px';
  placeScreenText(r[0] / ratio, r[1] / ratio, r[2] / ratio, r[3] / ratio);
  if (reader.host) module._web_target(reader.host, r[2], r[3]);
}

// Where the browser has full screen for the page's elements (a phone's WebKit has not).
export function toggleFullscreen() {
  if (!fullscreen()) return;
  if (document.fullscreenElement) document.exitFullscreen();
  else area.requestFullscreen().catch(() => {});
}

// In full screen the page takes Esc where the browser lets it (Keyboard Lock; keys.js
// leaves full screen on a long press).
function lockEscape() {
  if (!keyboardLock()) return;
  if (document.fullscreenElement) navigator.keyboard.lock(['Escape']).catch(() => {});
  else navigator.keyboard.unlock();
}

// Draws rows top to before bottom of the picture, which `rgba` holds from the first of them.
export function draw(rgba, width, height, graphics, top, bottom) {
  // A canvas given a new size is clear (black on the page): the host draws what is not
  // black of its first picture.
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  canvas.classList.toggle('text', !graphics);
  // The rows that changed go to the canvas straight from the program's memory, with no copy
  // of their own in the page.
  if (bottom > top) {
    const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
    context.putImageData(new ImageData(pixels, width, bottom - top), 0, top);
  }
  shownAt = performance.now();
}

// Clear, as a new edition's host takes the canvas to be.
export function clearScreen() {
  context.clearRect(0, 0, canvas.width, canvas.height);
  layout();
}

export const lastShownAt = () => shownAt;
// The program starts again, from its prompt: the canvas clear, as a new host takes it.
export const promptAgain = clearScreen;

export function watchScreenArea() {
  area.addEventListener('pointerdown', () => {
    startAudio();
    area.focus();
  });
  // The screen area changes with the window, full screen and the bar's height.
  new ResizeObserver(layout).observe(area);
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  document.addEventListener('fullscreenchange', lockEscape);
}
