// Your own modules: a dropped or chosen MOD or MTM file becomes tune F1, F2 or F3 for this
// visit.
import { replaceTune } from './files.js';
import { reader } from './reader.js';
import { area } from './screen.js';
import { say } from './status.js';

const MOD_TAGS = ['M.K.', 'M!K!', 'FLT4', '4CHN', '6CHN', '8CHN', 'OCTA', 'FLT8', '16CH'];

function moduleKind(bytes) {
  const text = (from, to) => String.fromCharCode(...bytes.subarray(from, to));
  if (bytes.length >= 66 && text(0, 3) === 'MTM') return 'MTM';
  if (bytes.length >= 1084 && MOD_TAGS.includes(text(1080, 1084))) return 'MOD';
  return null;
}

// Makes `bytes` tune `slot` (0 to 2) if they are a module; says what became of them.
export function useModule(slot, bytes, name) {
  if (!reader.module) throw new Error('the page is still loading');
  const kind = moduleKind(bytes);
  if (!kind) {
    say(name + ' is not a MOD or MTM module');
    return false;
  }
  replaceTune(slot, bytes);
  say(name + ' (' + kind + ') is now tune F' + (slot + 1) + ' for this visit');
  return true;
}

export function takeFile(file) {
  // Tune F1 until the bar, with its choice, is there.
  const choice = document.getElementById('slot');
  const slot = choice ? Number(choice.value) : 0;
  file.arrayBuffer().then((data) => useModule(slot, new Uint8Array(data), file.name))
    .catch((e) => say(file.name + ': ' + e.message));
}

export function acceptDroppedTunes() {
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    area.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => area.classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    area.classList.remove('dragging');
    if (e.dataTransfer.files.length) takeFile(e.dataTransfer.files[0]);
  });
}
