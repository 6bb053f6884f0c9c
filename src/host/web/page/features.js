// What the browser has, each feature asked for by itself, for the paths that need it. Where
// one is missing the page takes its plain path, and says nothing about it: the engines differ
// (WebKitGTK reports itself cross-origin isolated yet has no shared memory; only Chromium
// chooses the worklet's call size or locks keys), and a flag for one thing says nothing of
// another.

// Memory shared with the sound worklet: the type must be there, and the page isolated, or
// the memory cannot be posted to the worklet.
export const sharedMemory = () => typeof SharedArrayBuffer === 'function' &&
  window.crossOriginIsolated === true;

export const atomics = () => typeof Atomics === 'object' && Atomics !== null;

// A wait on shared memory that does not block the page's thread.
export const asyncWait = () => atomics() && typeof Atomics.waitAsync === 'function';

// An audio context whose calls of the worklet take as many frames as the page asks.
export const renderSize = () => typeof BaseAudioContext === 'function' &&
  'renderQuantumSize' in BaseAudioContext.prototype;

export const audioWorklet = () => typeof AudioContext === 'function' &&
  typeof AudioWorkletNode === 'function';

// Keyboard Lock: the page can take Esc in full screen.
export const keyboardLock = () => !!navigator.keyboard &&
  typeof navigator.keyboard.lock === 'function';

export const fullscreen = () => typeof Element.prototype.requestFullscreen === 'function' &&
  typeof document.exitFullscreen === 'function';

export const serviceWorker = () => 'serviceWorker' in navigator && !!navigator.serviceWorker;
