// Your own modules: a dropped or chosen MOD or MTM file becomes tune F1, F2 or F3 for this
// visit.
import { replaceTune } from './files.js';
import { isIssueFile, useIssue } from './own-issue.js';
import { playAgain, playingSlot } from './playing-tune.js';
import { reader } from './reader.js';
import { area } from './screen.js';
import { say } from './status.js';
import { whyUnplayable } from './tune-check.js';

const MOD_TAGS = ['M.K.', 'M!K!', 'FLT4', '4CHN', '6CHN', '8CHN', 'OCTA', 'FLT8', '16CH'];

function moduleKind(bytes) {
  const text = (from, to) => String.fromCharCode(...bytes.subarray(from, to));
  if (bytes.length >= 66 && text(0, 3) === 'MTM') return 'MTM';
  if (bytes.length >= 1084 && MOD_TAGS.includes(text(1080, 1084))) return 'MOD';
  return null;
}

// Makes `bytes` tune `slot` (0 to 2) if the GUS player can play them, heard at once where
// that tune plays; says what became of them.
export function useModule(slot, bytes, name) {
  if (!reader.module) throw new Error('the page is still loading');
  const why = whyUnplayable(reader.module, bytes);
  if (why) {
    say(name + ' cannot be played: ' + why);
    return false;
  }
  replaceTune(slot, bytes);
  say(name + ' (' + (moduleKind(bytes) || 'module') + ') is now tune F' + (slot + 1) +
    ' for this visit');
  if (slot === playingSlot()) playAgain(slot);
  return true;
}

export function takeFile(file) {
  // Tune F1 until the bar, with its choice, is there.
  const choice = document.getElementById('slot');
  const slot = choice ? Number(choice.value) : 0;
  file.arrayBuffer().then((data) => {
    const bytes = new Uint8Array(data);
    // An issue file is an issue to read (own-issue.js), anything else a module.
    if (isIssueFile(bytes)) return useIssue(bytes, file.name);
    return useModule(slot, bytes, file.name);
  }).catch((e) => say(file.name + ': ' + e.message));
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
