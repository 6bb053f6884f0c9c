// The sound of the page: plays the stereo frames the web host makes, already at the audio
// context's rate. They come one of two ways:
// - through a ring in memory shared with the page (where the page is cross-origin
//   isolated, as scripts/serve serves it): the page writes frames at one end and the worklet
//   reads them at the other, with no message either way; the worklet keeps its position,
//   whether it plays, the level of what it played and its underruns in the shared words, where
//   the page reads them;
// - otherwise in blocks of interleaved frames posted to the worklet; the worklet then tells
//   the page now and then, and whenever it stops or starts playing, how many frames it has
//   taken and at what time, from which the page works out the queue.
// Playing begins, and after running dry begins again, once 10 ms (and at least one call's
// frames) are queued.
// Over the shared ring the worklet also counts its calls and wakes whoever waits on that
// count: where each call takes one whole buffer of the sound device, the page wakes the
// machine just after the device has taken its sound, to make the next buffer's.

import { WRITTEN, READ, PLAYING, UNDERRUNS, PLAYED, LEVEL, CALLS, ringViews } from './ring.js';

// Frames from the shared ring.
class RingQueue {
  constructor(shared) {
    ({ words: this.words, floats: this.floats, ring: this.ring } = ringViews(shared));
    this.capacity = this.ring.length / 2;
  }

  queued() {
    return (Atomics.load(this.words, WRITTEN) - Atomics.load(this.words, READ)) | 0;
  }

  // Copies `count` queued frames to the outputs from `at` on; returns their sum of squares.
  take(left, right, at, count) {
    const read = Atomics.load(this.words, READ);
    const ring = this.ring;
    let r = (read >>> 0) % this.capacity * 2;
    let sum = 0;
    for (let i = at, end = at + count; i < end; ++i) {
      const l = ring[r];
      const rr = ring[r + 1];
      left[i] = l;
      right[i] = rr;
      sum += l * l + rr * rr;
      r += 2;
      if (r === ring.length) r = 0;
    }
    Atomics.store(this.words, READ, (read + count) | 0);
    return sum;
  }

  called() {
    Atomics.add(this.words, CALLS, 1);
    Atomics.notify(this.words, CALLS);
  }

  report(state) {
    Atomics.store(this.words, PLAYING, state.playing ? 1 : 0);
    Atomics.store(this.words, UNDERRUNS, state.underruns);
    Atomics.store(this.words, PLAYED, state.frames | 0);
    this.floats[LEVEL] = state.level;
  }
}

// Frames from blocks posted by the page.
class BlockQueue {
  constructor(port) {
    this.port = port;
    this.blocks = [];
    this.block = null;
    this.read = 0; // the next sample of `block`
    this.frames = 0;
    this.taken = 0; // frames taken since the start
    port.onmessage = (e) => {
      this.blocks.push(e.data);
      this.frames += e.data.length / 2;
    };
  }

  queued() {
    return this.frames;
  }

  called() {}

  take(left, right, at, count) {
    let sum = 0;
    for (let done = 0; done < count;) {
      if (!this.block || this.read >= this.block.length) {
        this.block = this.blocks.shift();
        this.read = 0;
      }
      const block = this.block;
      let r = this.read;
      const n = Math.min(count - done, (block.length - r) >> 1);
      for (let i = at + done, end = i + n; i < end; ++i, r += 2) {
        const l = block[r];
        const rr = block[r + 1];
        left[i] = l;
        right[i] = rr;
        sum += l * l + rr * rr;
      }
      this.read = r;
      done += n;
    }
    this.frames -= count;
    this.taken += count;
    return sum;
  }

  report(state) {
    this.port.postMessage({ taken: this.taken, ...state });
  }
}

class TarvendelSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const shared = options.processorOptions.shared;
    this.queue = shared ? new RingQueue(shared) : new BlockQueue(this.port);
    this.underruns = 0;
    this.started = false;
    this.prime = Math.round(sampleRate / 100);
    this.priming = true;
    this.played = 0;
    this.sumSquares = 0;
    this.counted = 0;
    this.sinceReport = 0;
    // Reports go to shared words as often as the level is taken; as messages they wake
    // the page, so they are fewer.
    this.reportEvery = Math.round(sampleRate / (shared ? 10 : 4));
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1];
    const frames = left.length;
    const wasPriming = this.priming;
    const queued = this.queue.queued();
    if (this.priming && queued >= Math.max(this.prime, frames)) this.priming = false;
    const filled = this.priming ? 0 : Math.min(queued, frames);
    if (filled > 0) {
      this.sumSquares += this.queue.take(left, right, 0, filled);
      this.counted += filled;
      this.started = true;
    }
    if (filled < frames) {
      left.fill(0, filled);
      right.fill(0, filled);
      if (!this.priming) {
        if (this.started) ++this.underruns;
        this.priming = true;
      }
    }
    this.played += frames;
    this.sinceReport += frames;
    if (this.sinceReport >= this.reportEvery || this.priming !== wasPriming) {
      this.sinceReport = 0;
      this.queue.report({
        at: currentTime + frames / sampleRate, // the context's time at the end of these frames
        playing: !this.priming,
        level: this.counted ? Math.sqrt(this.sumSquares / (2 * this.counted)) : 0,
        underruns: this.underruns,
        frames: this.played,
      });
      this.sumSquares = 0;
      this.counted = 0;
    }
    this.queue.called();
    return true;
  }
}

registerProcessor('tarvendel-sound', TarvendelSound);
