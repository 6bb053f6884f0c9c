// The tune the program plays, as the page sees it: the tune file the program opened last
// (library.js tells of the files opened for reading), none once music is turned off (F4). A new module
// for that tune is heard at once: the page types music off and the tune's key, as the
// reader would (the tune's key alone does nothing while that tune plays).
import { tunePath } from './files.js';
import { sendKey } from './keys.js';
import { reader } from './reader.js';

// The machine's time between the two keys: the program takes the last key byte at each
// frame, so the tune's key comes only once F4 has been let go in the machine (the host holds
// a key down for 50 ms at least) and taken, or it would hide F4's press.
const GAP_MILLIS = 100;
let playing = -1;

// The program opened the file at `path`.
export function fileOpened(path) {
  for (let slot = 0; slot < 3; ++slot) {
    if (path === tunePath(slot)) playing = slot;
  }
}

export const playingSlot = () => playing;

export function followPlayingTune() {
  window.addEventListener('keydown', (e) => {
    if (e.code === 'F4') playing = -1;
  });
}

// Has the program load tune `slot` (0 to 2) again.
export function playAgain(slot) {
  const key = 'F' + (slot + 1);
  const virtualMillis = () => reader.module._web_virtual_millis(reader.host);
  const until = virtualMillis() + GAP_MILLIS;
  sendKey('F4', true);
  sendKey('F4', false);
  const look = () => {
    if (virtualMillis() <= until) {
      setTimeout(look, 10);
      return;
    }
    sendKey(key, true);
    sendKey(key, false);
  };
  look();
}
