// A module given to the page, tried by the GUS player's own loader in the program
// (web_check_module: on a machine and card of their own) before it becomes a tune.
import { callWithString } from './wasm-strings.js';

const CHECK_DIRECTORY = '/check';
const CHECKED = CHECK_DIRECTORY + '/module';

// Why the player cannot play `bytes`, in the loader's words, or null where it loads them.
export function whyUnplayable(m, bytes) {
  if (!m.checkDirectory) {
    m.FS.mkdir(CHECK_DIRECTORY);
    m.checkDirectory = true;
  }
  m.FS.writeFile(CHECKED, bytes);
  try {
    const why = callWithString(m, m._web_check_module, CHECKED);
    return why ? m.UTF8ToString(why) : null;
  } finally {
    m.FS.unlink(CHECKED);
  }
}
