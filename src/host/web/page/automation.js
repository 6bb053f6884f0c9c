// window.tarvendel, for tests and automation: scripts of the headless host's language on a
// machine of their own, the picture shown as the headless host's PNG, the sound's figures.
import { edition, loadScript, WHOLE } from './editions.js';
import { useModule } from './own-tunes.js';
import { reader } from './reader.js';
import { lastShownAt } from './screen.js';
import { screenShown } from './screen-text.js';
import { soundFigures } from './sound.js';
import { view } from './view.js';

let runs = 0;
let pngWriter = null;

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

// The files under `directory` into `into` (by their path below it, in base64), taken out.
function collect(m, directory, prefix, into) {
  for (const name of m.FS.readdir(directory)) {
    if (name === '.' || name === '..') continue;
    const path = directory + '/' + name;
    if (m.FS.isDirectory(path)) {
      collect(m, path, prefix + name + '/', into);
    } else {
      into[prefix + name] = base64(m.FS.readFile(path));
      m.FS.unlink(path);
    }
  }
}

function callWithString(m, fn, text, ...rest) {
  const size = m.lengthBytesUTF8(text) + 1;
  const pointer = m._malloc(size);
  m.stringToUTF8(text, pointer, size);
  try {
    return fn(...rest, pointer);
  } finally {
    m._free(pointer);
  }
}

// The PNG writer of its own, which comes only when a picture is asked for.
function writer() {
  if (!pngWriter) {
    pngWriter = loadScript('tarvendel-png.js').then(() => window.createTarvendelPng());
  }
  return pngWriter;
}

// `ready` resolves once the reader's program takes keys.
export function exposeAutomation(ready) {
  window.tarvendel = {
    ready,
    // Runs a script on a machine of its own, as the headless host does; resolves to the
    // exit status and each shot's PNG (base64) by the name the script gave it.
    async run(scriptText) {
      await ready;
      const m = await edition(WHOLE);
      await m.filesIn;
      const directory = '/run' + ++runs;
      m.FS.mkdir(directory);
      const previous = m.FS.cwd();
      m.FS.chdir(directory);
      let exitCode;
      try {
        exitCode = callWithString(m, m._web_run_script, scriptText);
      } finally {
        m.FS.chdir(previous);
      }
      const shots = {};
      collect(m, directory, '', shots);
      return { exitCode, shots };
    },
    // The picture the page shows now, as a PNG (base64) the headless host would write.
    async shown() {
      await ready;
      // None between two readings (the program starts again).
      if (!reader.host) return null;
      const png = await writer();
      const module = reader.module;
      const size = module._malloc(8);
      const at = module._web_shown_picture(reader.host, size);
      const [width, height] = new Int32Array(module.HEAPU8.buffer, size, 2);
      module._free(size);
      const bytes = width * height * 4;
      const pixels = png._malloc(bytes);
      png.HEAPU8.set(module.HEAPU8.subarray(at, at + bytes), pixels);
      const path = '/shown.png';
      try {
        if (callWithString(png, png._web_write_png, path, pixels, width, height) !== 0) {
          return null;
        }
      } finally {
        png._free(pixels);
      }
      const file = png.FS.readFile(path);
      png.FS.unlink(path);
      return base64(file);
    },
    // The sound worklet's figures: whether the page shares memory with it, its queue, the
    // level of what it played last, underruns.
    audio: soundFigures,
    ended: () => reader.ended,
    // The machine's virtual time, in milliseconds.
    virtualMillis: () => (reader.host ? reader.module._web_virtual_millis(reader.host) : 0),
    shownAt: lastShownAt,
    // What is on the screen: which screen, page or article, and its text (screen-text.js);
    // with `ready` once the program waits for the next key, and `walking` while the page
    // walks to a screen it was asked for (a link, Back; view.js).
    screen: () => ({ ...screenShown(), ready: view.ready, walking: view.walking }),
    useModule,
  };
}
