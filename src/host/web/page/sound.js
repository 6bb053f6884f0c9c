// The sound: an AudioWorklet (worklet.js) at the context's own rate, started by the first
// key or click, as browsers let a page make sound only then. The web host makes the frames
// at that rate; they go to the worklet through a ring in shared memory where the browser
// shares memory with it (no message either way, ring.js), in posted blocks where it does not.
import { asyncWait, atomics, audioWorklet, renderSize, sharedMemory } from './features.js';
import { CALLS, LEVEL, PLAYED, READ, UNDERRUNS, WRITTEN, newRing, ringViews } from './ring.js';
import { siteUrl } from './site.js';
import { say, unsay } from './status.js';

// A phone has no keys to press: there the prompt's own buttons start it.
const START_HINT = matchMedia('(pointer: coarse)').matches
  ? 'Tap Y or N to start; the sound comes with the first tap.'
  : 'Press a key to start; the sound comes with the first key or click.';
// Should the worklet not call for this long with the context running, the device has stopped.
const STALLED_CALL_MILLIS = 200;
let audio = null;

function ringSound() {
  const shared = newRing();
  const { words, floats, ring } = ringViews(shared);
  const capacity = ring.length / 2;
  let lastCalls = 0;
  let lastCallAt = performance.now();
  const queuedFrames = () => (Atomics.load(words, WRITTEN) - Atomics.load(words, READ)) | 0;
  return {
    shared,
    listen() {},
    queuedFrames,
    // What does not fit is let go: the pacer never lets that much be queued.
    write(frames) {
      const written = Atomics.load(words, WRITTEN);
      const count = Math.min(frames.length / 2, capacity - queuedFrames());
      const at = ((written >>> 0) % capacity) * 2;
      const first = Math.min(count * 2, ring.length - at);
      ring.set(frames.subarray(0, first), at);
      ring.set(frames.subarray(first, count * 2), 0);
      Atomics.store(words, WRITTEN, (written + count) | 0);
    },
    state: () => ({ level: floats[LEVEL], underruns: Atomics.load(words, UNDERRUNS),
      frames: Atomics.load(words, PLAYED) >>> 0 }),
    // Calls `wake` at the worklet's next call. (A wait with a timeout would cost the page's
    // thread a timer task for every call.)
    waitCall(wake) {
      const waiting = Atomics.waitAsync(words, CALLS, Atomics.load(words, CALLS));
      if (waiting.async) waiting.value.then(wake);
      else wake();
    },
    // Whether the worklet called lately.
    calling() {
      const calls = Atomics.load(words, CALLS);
      const now = performance.now();
      if (calls !== lastCalls) {
        lastCalls = calls;
        lastCallAt = now;
      }
      return now - lastCallAt < STALLED_CALL_MILLIS;
    },
  };
}

function blockSound() {
  // From the worklet's last report, moved on by the context's time since then while it
  // plays.
  const heard = { taken: 0, at: 0, playing: false, level: 0, underruns: 0, frames: 0 };
  let posted = 0;
  let port = null;
  return {
    shared: undefined,
    listen(node) {
      port = node.port;
      port.onmessage = (e) => Object.assign(heard, e.data);
    },
    queuedFrames() {
      let taken = heard.taken;
      if (heard.playing) {
        taken += Math.max(0, audio.ctx.currentTime - heard.at) * audio.ctx.sampleRate;
      }
      return Math.max(0, posted - taken);
    },
    write(frames) {
      const block = frames.slice();
      posted += block.length / 2;
      port.postMessage(block, [block.buffer]);
    },
    state: () => heard,
    calling: () => false,
  };
}

// Where the browser lets the page choose how many frames the worklet makes a call, and the
// sound goes through the shared ring, each call is one whole buffer of the sound device, of
// about 20 ms: the device then wakes the browser's audio threads half as often as with its
// shortest buffer, and each call wakes the machine to make the next buffer's sound, with no
// timer (pacing.js). The queue holds at most a buffer and a little more. Elsewhere the
// device's buffer is its shortest, and the machine wakes by timer.
const CALL_LATENCY = 0.02;
function newContext(ring) {
  if (ring && asyncWait() && renderSize()) {
    try {
      // The device's buffer for that latency is known only from a context.
      const probe = new AudioContext({ latencyHint: CALL_LATENCY });
      const frames = Math.round(probe.baseLatency * probe.sampleRate);
      probe.close();
      const ctx = new AudioContext({ latencyHint: CALL_LATENCY, renderSizeHint: frames });
      if (ctx.renderQuantumSize === frames &&
          Math.round(ctx.baseLatency * ctx.sampleRate) === frames) {
        return { ctx, callFrames: frames };
      }
      ctx.close();
    } catch (e) {
      // A size the browser does not take: the shortest buffer, as elsewhere.
    }
  }
  return { ctx: new AudioContext({ latencyHint: 'interactive' }), callFrames: 0 };
}

// The ring needs memory the worklet can be given, and atomics on both sides of it.
const ringPath = () => sharedMemory() && atomics();

// Starts the sound, once; where the browser has no audio worklet, there is none.
export function startAudio() {
  if (audio || !audioWorklet()) return;
  const ring = ringPath();
  const { ctx, callFrames } = newContext(ring);
  audio = { ctx, callFrames, node: null, sound: ring ? ringSound() : blockSound() };
  ctx.audioWorklet.addModule(siteUrl('worklet.js')).then(() => {
    const node = new AudioWorkletNode(ctx, 'tarvendel-sound', {
      numberOfInputs: 0, outputChannelCount: [2],
      processorOptions: { shared: audio.sound.shared },
    });
    audio.sound.listen(node);
    node.connect(ctx.destination);
    audio.node = node;
    if (!document.hidden) ctx.resume();
    // The hint has been followed.
    unsay(START_HINT);
  }).catch((e) => say('No sound: ' + e.message));
}

// Asks for the first key or click while the sound has not been started.
export function hintSound() {
  if (!audio) say(START_HINT);
}

export const audioRunning = () => audio !== null && audio.node !== null &&
  audio.ctx.state === 'running';
export const audioRate = () => (audio ? audio.ctx.sampleRate : 0);

// The sound queued and not yet played, in milliseconds; -1 while there is no sound.
export function audioQueuedMillis() {
  if (!audioRunning()) return -1;
  return (audio.sound.queuedFrames() * 1000) / audio.ctx.sampleRate;
}

// The sound device's buffer in milliseconds where each of the worklet's calls takes one
// (and the worklet called lately), else 0.
export function callMillis() {
  if (!audioRunning() || !audio.callFrames || !audio.sound.calling()) return 0;
  return (audio.callFrames * 1000) / audio.ctx.sampleRate;
}

// Calls `wake` at the worklet's next call (callMillis() above 0).
export function waitCall(wake) {
  audio.sound.waitCall(wake);
}

// Whether the worklet's calls stopped (the context running, or not).
export const callsStalled = () => audio !== null && !audio.sound.calling();

export function play(frames) {
  if (audioRunning()) audio.sound.write(frames);
}

// The worklet's figures for window.tarvendel.audio().
export function soundFigures() {
  if (!audio || !audio.node) return { running: false };
  const { level, underruns, frames } = audio.sound.state();
  return { running: audio.ctx.state === 'running', rate: audio.ctx.sampleRate,
    shared: audio.sound.shared !== undefined, queued: audioQueuedMillis(), level, underruns,
    frames, callFrames: audio.callFrames,
    latency: (audio.ctx.baseLatency || 0) + (audio.ctx.outputLatency || 0) };
}

// A hidden tab's sound stops; it goes on when the tab is shown.
export function followVisibility() {
  document.addEventListener('visibilitychange', () => {
    if (audio && audio.node) document.hidden ? audio.ctx.suspend() : audio.ctx.resume();
  });
}
