// The picture: a canvas in the screen area, at a whole multiple where one fits (the window's
// layout, asked of the program's module), and full screen.
import { reader } from './reader.js';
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
  module._web_layout(width, height, canvas.width, canvas.height, rect);
  const r = new Int32Array(module.HEAPU8.buffer, rect, 4).slice();
  module._free(rect);
  canvas.style.left = r[0] / ratio + 'px';
  canvas.style.top = r[1] / ratio + 'px';
  canvas.style.width = r[2] / ratio + 'px';
  canvas.style.height = r[3] / ratio + 'px';
}

export function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else area.requestFullscreen().catch(() => {});
}

// Draws the picture, of which the rows from top to before bottom changed.
export function draw(rgba, width, height, graphics, top, bottom) {
  // A canvas given a new size is clear (black on the page): the host draws what is not
  // black of its first picture.
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
    layout();
  }
  canvas.classList.toggle('text', !graphics);
  // The picture goes to the canvas straight from the program's memory, with no copy of its
  // own in the page, and only the rows that changed.
  const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
  context.putImageData(new ImageData(pixels, width, height), 0, 0, 0, top, width, bottom - top);
  shownAt = performance.now();
}

// Clear, as a new edition's host takes the canvas to be.
export function clearScreen() {
  context.clearRect(0, 0, canvas.width, canvas.height);
  layout();
}

export const lastShownAt = () => shownAt;

export function watchScreenArea() {
  area.addEventListener('pointerdown', () => {
    startAudio();
    area.focus();
  });
  // The screen area changes with the window, full screen and the bar's height.
  new ResizeObserver(layout).observe(area);
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
}
