// The page around the web host: the canvas, the keyboard, the sound worklet, your own
// modules, and window.tarvendel for tests and automation. Nothing is fetched but the page's
// own files.
//
// The page's sources are ES modules, this one their entry; the build bundles them into one
// script of this name (src/host/web/project/CMakeLists.txt: Closure Compiler follows the
// imports from here and keeps only what is reached), which index.html loads as a classic
// script. The modules, each owning its own state:
//   reader.js     the edition the reader sees (module, page object, host, return code)
//   editions.js   the two editions: loading, starting, switching to the whole program
//   host-page.js  the page object each edition's web host calls (library.js)
//   pacing.js     the page's side of the web host's pacing (web_pacer.cpp): its waits
//                 and what it reads
//   screen.js     the canvas, its layout, full screen
//   screen-text.js what the screen says, in the document (screen readers, find, copy)
//   keys.js       the keyboard, and keys held back until the program can take them; its
//                 table, scan-codes.js, is made at build time from platform/pc_keys.def
//   sound.js      the audio context and worklet (worklet.js; the shared ring in ring.js)
//   files.js      the tunes and the issue's assets, fetched after the first picture
//   own-tunes.js  a dropped or chosen module as a tune, checked by the player's loader
//                 (tune-check.js), heard at once for the tune that plays (playing-tune.js)
//   loading.js    an edition's bytes so far while it loads
//   site.js       where the site's files are (beside the page, or in tarvendel.html)
//   features.js   what the browser has (shared memory, Keyboard Lock…), each by itself
//   offline.js    the service worker that keeps the site (service-worker.js)
//   bar.js        the bar and its controls; status.js its status line
//   automation.js window.tarvendel
//   view.js       what the program shows (the web host reports it at frame ends)
//   later.js      loads what comes with the bar, a script of its own (later-entry.js): the
//                 touch interface (touch.js), the address and history (links.js)
//
// A new feature of the page is a module of its own with a function that sets it up (its
// listeners, its part of the page), called below in its place: what must come before the
// program starts (deep links, say, which choose what it is given) before
// startFirstEdition(), what reacts to the reader (touch, gestures) with the listeners, what
// can wait (an offline cache) after it. Keep what runs before the prompt small: everything
// reached from here is fetched, compiled and run before the first picture. Every .js file of
// this folder is a module the build can take; a script the browser loads on its own (a
// worker, a service worker) is another entry, named beside worklet.js in the build, and a
// module made at build time goes beside scan-codes.js there.
import { exposeAutomation } from './automation.js';
import { prepareBar } from './bar.js';
import { startFirstEdition } from './editions.js';
import { listenForKeys } from './keys.js';
import { issueFromAddress } from './own-issue.js';
import { acceptDroppedTunes } from './own-tunes.js';
import * as pacing from './pacing.js';
import { followPlayingTune } from './playing-tune.js';
import { area, watchScreenArea } from './screen.js';
import * as sound from './sound.js';

prepareBar();
// The listeners; on a change of the tab's visibility the sound first, then the keys, then
// the machine's wake-up, which finds the tab as it is now.
sound.followVisibility();
listenForKeys();
pacing.followVisibility();
watchScreenArea();
acceptDroppedTunes();
followPlayingTune();
// An issue named in the address is there before the program starts, which starts with it.
exposeAutomation(issueFromAddress().then(startFirstEdition));
area.focus();
