// Keys: the reader's keys go to the emulated keyboard by their place on the keyboard, with
// what they typed in the browser's layout for the BIOS's letters; the browser does not act
// on them while the page has the focus. Keys wait while the program cannot take them yet.
import { reader, programRuns } from './reader.js';
import { keyboardLock } from './features.js';
import { SCAN_CODES } from './scan-codes.js';
import { wake } from './pacing.js';
import { toggleFullscreen } from './screen.js';
import { startAudio } from './sound.js';

// Keys the browser keeps for itself (reload, its tools); the program still sees them.
const BROWSER_KEYS = new Set(['F5', 'F12']);
const held = new Set();
let swallowEnter = false;
// In full screen the page takes Esc where the browser lets it (Keyboard Lock): a short
// press goes to the program as a tap when let go, a long one leaves full screen instead.
// Elsewhere Esc is the browser's there, and what the page is given of it goes on as a key.
const LONG_ESC_MILLIS = 1000;
let escTimer = 0;
// Keys wait here (while not null) until the program can take them: until the tunes are in
// its directory and the assets in its memory, which it reads only once the prompt is
// answered, so that the prompt need not wait for them; and while another edition takes over.
let waiting = [];
// The keys handed to the first edition's program (while not null), which the whole program
// is given the same way should it take over (editions.js).
let handed = [];

export function sendKey(code, down, typed = 0, level = 0) {
  const key = SCAN_CODES[code];
  if (!programRuns()) return;
  if (waiting) {
    waiting.push([code, down, typed, level]);
    return;
  }
  reader.module._web_key(reader.host, key[0], key[1] ? 1 : 0, down ? 1 : 0, typed, level);
  if (handed) handed.push([code, down, typed, level]);
  wake();
}

// The whole program takes over from its own prompt: the keys the first edition was given,
// then the keys from now on, wait for it, until handOnKeys().
export function holdKeysForWhole() {
  waiting = handed.concat(waiting || []);
  handed = null;
}

// The program has chosen its sound: it will not ask for the whole edition any more.
export function forgetHandedKeys() {
  handed = null;
}

// A new reading in the first edition: its keys are kept again, for the whole program.
export function keepHandedKeys() {
  handed = [];
}

// The keys that waited go to the reader's program, and the next ones straight to it.
export function handOnKeys() {
  const keys = waiting;
  waiting = null;
  for (const args of keys) sendKey(...args);
}

// What a press typed in the reader's keyboard layout (KeyboardEvent.key), for the BIOS's
// letters: the character and its level (0 plain, 1 Shift, 2 AltGr); none with Ctrl or Alt.
function typedBy(e) {
  const altGr = e.getModifierState && e.getModifierState('AltGraph');
  if (e.ctrlKey && !altGr) return [0, 0];
  if (e.altKey && !altGr) return [0, 0];
  const character = e.key.codePointAt(0);
  if (character === undefined || String.fromCodePoint(character) !== e.key) return [0, 0];
  return [character, altGr ? 2 : e.shiftKey ? 1 : 0];
}

// Keys let go of all at once: the page lost the focus, the tab was hidden, the program ended.
export function releaseAll() {
  for (const code of held) sendKey(code, false);
  held.clear();
}

// A key pressed (by the keyboard, or on the screen: touch.js) by its KeyboardEvent.code,
// with what it typed ([character, level], typedBy); held until releaseKey.
export function pressKey(code, typed = [0, 0]) {
  if (!SCAN_CODES[code] || held.has(code)) return;
  held.add(code);
  sendKey(code, true, ...typed);
}

export function releaseKey(code) {
  if (held.delete(code)) sendKey(code, false);
}

// Pressed and let go at once: the web host holds it down long enough for the program.
export function tapKey(code, typed) {
  pressKey(code, typed);
  releaseKey(code);
}

function escInFullscreen(e) {
  e.preventDefault();
  if (e.type === 'keydown') {
    if (!e.repeat && !escTimer) {
      escTimer = setTimeout(() => {
        escTimer = -1;
        document.exitFullscreen().catch(() => {});
      }, LONG_ESC_MILLIS);
    }
    return;
  }
  if (escTimer > 0) {
    clearTimeout(escTimer);
    tapKey('Escape');
  }
  escTimer = 0;
}

export function listenForKeys() {
  window.addEventListener('keydown', (e) => {
    startAudio();
    if (e.code === 'Escape' && keyboardLock() && (document.fullscreenElement || escTimer)) {
      escInFullscreen(e);
      return;
    }
    if (e.code === 'Enter' && e.altKey) {
      e.preventDefault();
      swallowEnter = true;
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (e.code === 'Pause') {
      e.preventDefault();
      if (programRuns() && !e.repeat) reader.module._web_pause(reader.host);
      wake();
      return;
    }
    if (!SCAN_CODES[e.code]) return;
    if (!BROWSER_KEYS.has(e.code) && !(e.ctrlKey && e.code !== 'ControlLeft' &&
        e.code !== 'ControlRight') && !e.metaKey) {
      e.preventDefault();
    }
    // Held keys repeat through the keyboard's own typematic repeat, not the browser's.
    if (e.repeat) return;
    pressKey(e.code, typedBy(e));
  });
  window.addEventListener('keyup', (e) => {
    if (e.code === 'Enter' && swallowEnter) {
      swallowEnter = false;
      e.preventDefault();
      return;
    }
    if (e.code === 'Escape' && escTimer) {
      escInFullscreen(e);
      return;
    }
    if (!held.has(e.code)) return;
    e.preventDefault();
    releaseKey(e.code);
  });
  // Keys let go while the page had no focus must not stay down in the machine.
  window.addEventListener('blur', releaseAll);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) releaseAll();
  });
}
