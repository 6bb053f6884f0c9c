// The memory the page shares with its sound worklet where it is cross-origin isolated, as
// both sides lay it out (sound.js writes, worklet.js reads): 32-bit words, then the ring of
// interleaved stereo frames. Positions count frames from the start and may wrap around 32
// bits.
export const WRITTEN = 0; // the page's position
export const READ = 1; // the worklet's
export const PLAYING = 2;
export const UNDERRUNS = 3;
export const PLAYED = 4; // frames the worklet has put out, sound or silence
export const LEVEL = 5; // a float: the RMS level over the last tenth of a second or so
export const CALLS = 6; // calls of the worklet's process(), waited on by the page
const RING_AT = 32; // bytes
// About 170 ms at 48 kHz, far more than the page ever queues.
const RING_FRAMES = 8192;

// A new shared memory of that layout.
export function newRing() {
  return new SharedArrayBuffer(RING_AT + RING_FRAMES * 8);
}

// The views of a shared memory: its words (as integers and as floats) and its frames.
export function ringViews(shared) {
  return {
    words: new Int32Array(shared, 0, RING_AT / 4),
    floats: new Float32Array(shared, 0, RING_AT / 4),
    ring: new Float32Array(shared, RING_AT),
  };
}
