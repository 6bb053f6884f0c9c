// What the web host calls (library.js): one page object for each edition's module. Only the
// module the reader sees is heard and shown; another one stands still, as in a hidden tab.
import { showBarSoon } from './bar.js';
import { askForFiles } from './files.js';
import { forgetHandedKeys, releaseAll } from './keys.js';
import { keepSite } from './offline.js';
import { pacingFor } from './pacing.js';
import { issueRefused, pageIssue, repeatIssueNote, showIssueTitle } from './own-issue.js';
import { fileOpened } from './playing-tune.js';
import { reader } from './reader.js';
import { draw, layout } from './screen.js';
import { revealScreenTextSoon, showScreenText } from './screen-text.js';
import { hintSound, play } from './sound.js';
import { say } from './status.js';
import { viewChanged, viewStarted } from './view.js';

// `wholeNeeded` is called when the program asks for what only the whole program's edition
// has (the sound kit).
export function makePage(wholeNeeded) {
  const p = {
    module: null,
    live: () => p.module === reader.module,
    // Rows top to before bottom of the picture (all that changed, or a band of them), from
    // the first of them on; says whether they were drawn.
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
      revealScreenTextSoon();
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
    // What the screen says and which screen it is (web_screen.h), when that changed.
    screen(text, kind, menu, article, page, pages, title) {
      if (p.live()) showScreenText(text, kind, menu, article, page, pages, title);
    },
    started(machineHost) {
      if (!p.live()) return;
      reader.host = machineHost;
      // The size the picture is shown at, for the host to draw it at.
      layout();
      hintSound();
      repeatIssueNote();
      viewStarted();
    },
    ended(code) {
      if (!p.live()) return;
      reader.ended = code;
      releaseAll();
      say('The program has ended (return code ' + code + ').');
      viewChanged(6, 0, 0, 0, 0, 0, 0);
    },
    // The page's issue file for a reading that starts (own-issue.js), its title, and the
    // reason a reading could not take it.
    issue: pageIssue,
    title(text) {
      if (p.live()) showIssueTitle(text);
    },
    issueRefused(why) {
      if (p.live()) issueRefused(why);
    },
    // What the reader shows now (view.js).
    readerView(kind, menuPage, item, page, pages, ready, walking) {
      if (p.live()) viewChanged(kind, menuPage, item, page, pages, ready, walking);
    },
  };
  return Object.assign(p, pacingFor(p));
}
