// The sound of the page: plays the audio timeline's stereo frames, sent from the page in
// blocks, at the audio context's own rate: it steps through the source at the ratio of the
// two rates, linearly between neighbouring frames (at equal rates it plays them as they
// are). Reports its queue, the level of what it played and its underruns to the page, which
// paces the machine by the queue.
class TarvendelSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.step = options.processorOptions.sourceRate / sampleRate;
    this.blocks = [];
    this.block = null;
    this.read = 0; // the next frame of `block`
    this.queuedFrames = 0;
    this.current = null; // the source frame at the position, and the one after it
    this.following = null;
    this.fraction = 0;
    this.underruns = 0;
    this.started = false;
    // Playing begins, and after running dry begins again, once this much is queued.
    this.prime = options.processorOptions.sourceRate / 100; // 10 ms
    this.priming = true;
    this.played = 0;
    this.sumSquares = 0;
    this.counted = 0;
    this.port.onmessage = (e) => {
      this.blocks.push(e.data);
      this.queuedFrames += e.data.length / 2;
    };
  }

  // The next source frame, or null when the queue has run dry.
  take() {
    while (!this.block || this.read >= this.block.length / 2) {
      if (!this.blocks.length) return null;
      this.block = this.blocks.shift();
      this.read = 0;
    }
    const i = this.read++ * 2;
    --this.queuedFrames;
    return [this.block[i], this.block[i + 1]];
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1];
    let dry = false;
    if (this.priming && this.queuedFrames >= this.prime) this.priming = false;
    for (let i = 0; i < left.length; ++i) {
      if (this.priming) {
        left[i] = right[i] = 0;
        continue;
      }
      if (!this.current) this.current = this.take();
      if (this.current && !this.following) this.following = this.take();
      if (!this.following) {
        left[i] = right[i] = 0;
        dry = true;
        continue;
      }
      const f = this.fraction;
      left[i] = this.current[0] + (this.following[0] - this.current[0]) * f;
      right[i] = this.current[1] + (this.following[1] - this.current[1]) * f;
      this.sumSquares += left[i] * left[i] + right[i] * right[i];
      ++this.counted;
      this.started = true;
      this.fraction += this.step;
      while (this.fraction >= 1 && this.following) {
        this.fraction -= 1;
        this.current = this.following;
        this.following = this.take();
      }
    }
    if (dry) {
      if (this.started) ++this.underruns;
      this.priming = true;
    }
    this.played += left.length;
    // About twenty-five reports a second.
    if ((this.played / left.length) % 15 === 0) {
      this.port.postMessage({
        queued: (this.queuedFrames * 1000) / (this.step * sampleRate),
        level: this.counted ? Math.sqrt(this.sumSquares / (2 * this.counted)) : 0,
        underruns: this.underruns,
        frames: this.played,
      });
      this.sumSquares = 0;
      this.counted = 0;
    }
    return true;
  }
}

registerProcessor('tarvendel-sound', TarvendelSound);
