// What the web host calls (library.js): one page object for each edition's module. Only the
// module the reader sees is heard and shown; another one stands still, as in a hidden tab.
import { showBarSoon } from './bar.js';
import { askForFiles } from './files.js';
import { forgetHandedKeys, releaseAll } from './keys.js';
import { keepSite } from './offline.js';
import { pacingFor } from './pacing.js';
import { fileOpened } from './playing-tune.js';
import { reader } from './reader.js';
import { draw } from './screen.js';
import { hintSound, play } from './sound.js';
import { say } from './status.js';

// `wholeNeeded` is called when the program asks for what only the whole program's edition
// has (the sound kit).
export function makePage(wholeNeeded) {
  const p = {
    module: null,
    live: () => p.module === reader.module,
    // The picture, of which the rows from top to before bottom changed; says whether it
    // was drawn.
    show(rgba, width, height, graphics, top, bottom) {
      if (!p.live()) return false;
      draw(rgba, width, height, graphics, top, bottom);
      // The program shows graphics only once it has chosen its sound, and its edition runs.
      if (graphics) {
        forgetHandedKeys();
        keepSite();
      }
      askForFiles();
      showBarSoon();
      return true;
    },
    sound(frames) {
      if (p.live()) play(frames);
    },
    opened(path) {
      if (p.live()) fileOpened(path);
    },
    wholeNeeded() {
      if (p.live()) wholeNeeded();
    },
    started(machineHost) {
      if (!p.live()) return;
      reader.host = machineHost;
      hintSound();
    },
    ended(code) {
      if (!p.live()) return;
      reader.ended = code;
      releaseAll();
      say('The program has ended (return code ' + code + '). Reload the page to read again.');
    },
  };
  return Object.assign(p, pacingFor(p));
}
