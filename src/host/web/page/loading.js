// Loading: while an edition's file comes, the status shows its bytes so far and in all, as
// index.html counts them (tarvendelLoading).
import { say } from './status.js';

const kilobytes = (bytes) => Math.round(bytes / 1024).toLocaleString('en') + ' KB';

function soFar(file) {
  const load = window.tarvendelLoading && window.tarvendelLoading[file];
  if (!load || !load.done) return '';
  // A compressed transfer's size is not known.
  return load.total >= load.done ? kilobytes(load.done) + ' of ' + kilobytes(load.total) :
    kilobytes(load.done);
}

// Says `what` with the bytes of `file` until `done` settles; what comes next says its own.
export function showLoading(what, file, done) {
  const status = document.getElementById('status');
  const show = () => {
    const bytes = soFar(file);
    const text = bytes ? what + ' ' + bytes : what;
    if (status.textContent !== text) say(text);
  };
  show();
  const timer = setInterval(show, 250);
  const stop = () => {
    clearInterval(timer);
    if (status.textContent.startsWith(what)) say('');
  };
  done.then(stop, stop);
}
