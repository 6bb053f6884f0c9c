// Keys: the reader's keys go to the emulated keyboard by their place on the keyboard, with
// what they typed in the browser's layout for the BIOS's letters; the browser does not act
// on them while the page has the focus. Keys wait while the program cannot take them yet.
import { reader, programRuns } from './reader.js';
import { wake } from './pacing.js';
import { toggleFullscreen } from './screen.js';
import { startAudio } from './sound.js';

// KeyboardEvent.code (the key's place, whatever its layout) to the PC keyboard's set-1
// scan code, and whether E0h comes first.
const KEYS = {
  Escape: [0x01], Digit1: [0x02], Digit2: [0x03], Digit3: [0x04], Digit4: [0x05],
  Digit5: [0x06], Digit6: [0x07], Digit7: [0x08], Digit8: [0x09], Digit9: [0x0a],
  Digit0: [0x0b], Minus: [0x0c], Equal: [0x0d], Backspace: [0x0e], Tab: [0x0f],
  KeyQ: [0x10], KeyW: [0x11], KeyE: [0x12], KeyR: [0x13], KeyT: [0x14], KeyY: [0x15],
  KeyU: [0x16], KeyI: [0x17], KeyO: [0x18], KeyP: [0x19], BracketLeft: [0x1a],
  BracketRight: [0x1b], Enter: [0x1c], ControlLeft: [0x1d], KeyA: [0x1e], KeyS: [0x1f],
  KeyD: [0x20], KeyF: [0x21], KeyG: [0x22], KeyH: [0x23], KeyJ: [0x24], KeyK: [0x25],
  KeyL: [0x26], Semicolon: [0x27], Quote: [0x28], Backquote: [0x29], ShiftLeft: [0x2a],
  Backslash: [0x2b], KeyZ: [0x2c], KeyX: [0x2d], KeyC: [0x2e], KeyV: [0x2f],
  KeyB: [0x30], KeyN: [0x31], KeyM: [0x32], Comma: [0x33], Period: [0x34], Slash: [0x35],
  ShiftRight: [0x36], NumpadMultiply: [0x37], AltLeft: [0x38], Space: [0x39],
  CapsLock: [0x3a], F1: [0x3b], F2: [0x3c], F3: [0x3d], F4: [0x3e], F5: [0x3f],
  F6: [0x40], F7: [0x41], F8: [0x42], F9: [0x43], F10: [0x44], NumLock: [0x45],
  ScrollLock: [0x46], Numpad7: [0x47], Numpad8: [0x48], Numpad9: [0x49],
  NumpadSubtract: [0x4a], Numpad4: [0x4b], Numpad5: [0x4c], Numpad6: [0x4d],
  NumpadAdd: [0x4e], Numpad1: [0x4f], Numpad2: [0x50], Numpad3: [0x51], Numpad0: [0x52],
  NumpadDecimal: [0x53], IntlBackslash: [0x56], F11: [0x57], F12: [0x58],
  NumpadEnter: [0x1c, 1], ControlRight: [0x1d, 1], NumpadDivide: [0x35, 1],
  AltRight: [0x38, 1], Home: [0x47, 1], ArrowUp: [0x48, 1], PageUp: [0x49, 1],
  ArrowLeft: [0x4b, 1], ArrowRight: [0x4d, 1], End: [0x4f, 1], ArrowDown: [0x50, 1],
  PageDown: [0x51, 1], Insert: [0x52, 1], Delete: [0x53, 1], MetaLeft: [0x5b, 1],
  MetaRight: [0x5c, 1], ContextMenu: [0x5d, 1],
};
// Keys the browser keeps for itself (reload, its tools); the program still sees them.
const BROWSER_KEYS = new Set(['F5', 'F12']);
const held = new Set();
let swallowEnter = false;
// In full screen the page takes Esc (where the browser lets it, Keyboard Lock): a short
// press goes to the program as a tap when let go, a long one leaves full screen instead.
const LONG_ESC_MILLIS = 1000;
let escTimer = 0;
// Keys wait here (while not null) until the program can take them: until the tunes are in
// its directory and the assets in its memory, which it reads only once the prompt is
// answered, so that the prompt need not wait for them; and while another edition takes over.
let waiting = [];

function sendKey(code, down, typed = 0, level = 0) {
  const key = KEYS[code];
  if (!programRuns()) return;
  if (waiting) {
    waiting.push([code, down, typed, level]);
    return;
  }
  reader.module._web_key(reader.host, key[0], key[1] ? 1 : 0, down ? 1 : 0, typed, level);
  wake();
}

// Keys wait from now on, until handOnKeys().
export function holdKeys() {
  waiting = waiting || [];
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

// `pressed` sees each new press before the program does (listenForKeys).
let pressed = () => {};

// A key pressed (by the keyboard, or on the screen: touch.js) by its KeyboardEvent.code,
// with what it typed ([character, level], typedBy); held until releaseKey.
export function pressKey(code, typed = [0, 0]) {
  if (!KEYS[code] || held.has(code)) return;
  held.add(code);
  pressed(code, typed);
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

// `seen` sees each new press (its code and what it typed) before the program does.
export function listenForKeys(seen) {
  pressed = seen;
  window.addEventListener('keydown', (e) => {
    startAudio();
    if (e.code === 'Escape' && (document.fullscreenElement || escTimer)) {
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
    if (!KEYS[e.code]) return;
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
