// The page's side of the web host's pacing (web_pacer.cpp), all of it: what the pacer reads
// of the page once a wake-up, from which it takes its state (the tab hidden or another
// edition shown: Hidden; no sound playing: WallClock; sound: AudioByCall where each of the
// worklet's calls can wake the machine, else AudioByTimer), and its waits, which end by
// timer, at the sound worklet's next call, or early when the page wakes the machine (a key,
// the tab hidden or shown, the worklet's calls stopping).
import { reader } from './reader.js';
import { audioQueuedMillis, audioRate, callMillis, callsStalled, waitCall } from './sound.js';

// Should the worklet stop calling, the machine waiting for its call is woken by this and
// then waits by timer.
const CALL_WATCH_MILLIS = 500;
let callWaiter = null;
let watchingCalls = false;

// Ends the wait of the reader's machine now.
export function wake() {
  if (reader.page && reader.page.wake) reader.page.wake();
}

// The pacing part of an edition's page object `p` (host-page.js); only the edition the
// reader sees runs, another one stands still, as in a hidden tab.
export function pacingFor(p) {
  return {
    // Ends the machine's present wait; null while it runs.
    wake: null,
    hidden: () => !p.live() || document.hidden,
    audioQueuedMillis,
    audioRate,
    // The sound device's buffer in milliseconds where each of the worklet's calls takes one
    // and can wake the machine, else 0.
    audioCallMillis: callMillis,
    // Waits up to `millis`, or with `untilCall` until the worklet's next call where its calls
    // can wake the machine; then calls `wakeUp`, once, whatever ended the wait.
    wait(millis, untilCall, wakeUp) {
      let done = false;
      const end = () => {
        if (done) return;
        done = true;
        p.wake = null;
        wakeUp();
      };
      p.wake = end;
      if (untilCall && callMillis() > 0) {
        callWaiter = end;
        watchCalls();
        waitCall(end);
      } else {
        setTimeout(end, millis);
      }
    },
  };
}

function watchCalls() {
  if (watchingCalls) return;
  watchingCalls = true;
  setInterval(() => {
    if (callWaiter && callsStalled()) callWaiter();
  }, CALL_WATCH_MILLIS);
}

// A hidden tab stops the machine at its next wake-up; shown, it goes on at once.
export function followVisibility() {
  document.addEventListener('visibilitychange', wake);
}
