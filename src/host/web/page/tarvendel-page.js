//# allFunctionsCalledOnLoad
// (Chromium compiles every function of a file so marked while it loads, not each at its first
// call on the page's thread.)
//
// The page around the web host: the canvas, the keyboard, the sound worklet, your own
// modules, and window.tarvendel for tests and automation. Nothing is fetched but the page's
// own files.
(function () {
  'use strict';

  // KeyboardEvent.code (the key's place, whatever its layout) to the PC keyboard's set-1
  // scan code, and whether E0h comes first.
  const KEYS = {
    Escape: [0x01], Digit1: [0x02], Digit2: [0x03], Digit3: [0x04], Digit4: [0x05],
    Digit5: [0x06], Digit6: [0x07], Digit7: [0x08], Digit8: [0x09], Digit9: [0x0a],
    Digit0: [0x0b], Minus: [0x0c], Equal: [0x0d], Backspace: [0x0e], Tab: [0x0f],
    KeyQ: [0x10], KeyW: [0x11], KeyE: [0x12], KeyR: [0x13], KeyT: [0x14], KeyY: [0x15],
    KeyU: [0x16], KeyI: [0x17], KeyO: [0x18], KeyP: [0x19], BracketLeft: [0x1a],
    BracketRight: [0x1b], Enter: [0x1c], ControlLeft: [0x1d], KeyA: [0x1e], KeyS: [0x1f],
    KeyD: [0x20], KeyF: [0x21], KeyG: [0x22], KeyH: [0x23], KeyJ: [0x24], KeyK: [0x25],
    KeyL: [0x26], Semicolon: [0x27], Quote: [0x28], Backquote: [0x29], ShiftLeft: [0x2a],
    Backslash: [0x2b], KeyZ: [0x2c], KeyX: [0x2d], KeyC: [0x2e], KeyV: [0x2f],
    KeyB: [0x30], KeyN: [0x31], KeyM: [0x32], Comma: [0x33], Period: [0x34], Slash: [0x35],
    ShiftRight: [0x36], NumpadMultiply: [0x37], AltLeft: [0x38], Space: [0x39],
    CapsLock: [0x3a], F1: [0x3b], F2: [0x3c], F3: [0x3d], F4: [0x3e], F5: [0x3f],
    F6: [0x40], F7: [0x41], F8: [0x42], F9: [0x43], F10: [0x44], NumLock: [0x45],
    ScrollLock: [0x46], Numpad7: [0x47], Numpad8: [0x48], Numpad9: [0x49],
    NumpadSubtract: [0x4a], Numpad4: [0x4b], Numpad5: [0x4c], Numpad6: [0x4d],
    NumpadAdd: [0x4e], Numpad1: [0x4f], Numpad2: [0x50], Numpad3: [0x51], Numpad0: [0x52],
    NumpadDecimal: [0x53], IntlBackslash: [0x56], F11: [0x57], F12: [0x58],
    NumpadEnter: [0x1c, 1], ControlRight: [0x1d, 1], NumpadDivide: [0x35, 1],
    AltRight: [0x38, 1], Home: [0x47, 1], ArrowUp: [0x48, 1], PageUp: [0x49, 1],
    ArrowLeft: [0x4b, 1], ArrowRight: [0x4d, 1], End: [0x4f, 1], ArrowDown: [0x50, 1],
    PageDown: [0x51, 1], Insert: [0x52, 1], Delete: [0x53, 1], MetaLeft: [0x5b, 1],
    MetaRight: [0x5c, 1], ContextMenu: [0x5d, 1],
  };
  // Keys the browser keeps for itself (reload, its tools); the program still sees them.
  const BROWSER_KEYS = new Set(['F5', 'F12']);
  const DIRECTORY = '/tarvendel';
  const START_HINT = 'Press a key to start; the sound comes with the first key or click.';
  const TUNES = ['zarnetix.000', 'zarnetix.001', 'zarnetix.002'];
  const ISSUE_DATA = 'issue.dat';
  const MOD_TAGS = ['M.K.', 'M!K!', 'FLT4', '4CHN', '6CHN', '8CHN', 'OCTA', 'FLT8', '16CH'];

  // The site's files beside the page, or in tarvendel.html, the whole site in one file, the
  // page itself (index.html).
  const siteUrl = window.tarvendelUrl || ((name) => name);

  const area = document.getElementById('screen-area');
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const statusLine = document.getElementById('status');
  // The program and its machine the reader sees, and the page object their callbacks reach.
  let module = null;
  let host = 0;
  let page = null;
  // The prompt is up until the first graphics picture: an N typed then switches editions.
  let promptUp = true;
  let switching = false;
  let ended = null;
  let audio = null;
  const held = new Set();
  let swallowEnter = false;
  let runs = 0;
  let shownAt = 0; // when the page last drew a new picture, in ms since the navigation

  function say(text) {
    if (statusLine.textContent !== text) statusLine.textContent = text;
  }

  // ---- Loading: while an edition's file comes, the status shows its bytes so far and in
  // all, as index.html counts them (tarvendelLoading).
  const kilobytes = (bytes) => Math.round(bytes / 1024).toLocaleString('en') + ' KB';
  function loadedSoFar(file) {
    const load = window.tarvendelLoading && window.tarvendelLoading[file];
    if (!load || !load.done) return '';
    return load.total >= load.done ? kilobytes(load.done) + ' of ' + kilobytes(load.total) :
      kilobytes(load.done);
  }

  // Shows `what` with the bytes of `file` until `done` settles, when what comes next says
  // its own.
  function showLoading(what, file, done) {
    const show = () => {
      const bytes = loadedSoFar(file);
      say(bytes ? what + ' ' + bytes : what);
    };
    show();
    const timer = setInterval(show, 250);
    const stop = () => {
      clearInterval(timer);
      if (statusLine.textContent.startsWith(what)) say('');
    };
    done.then(stop, stop);
  }

  // The bar comes a little after the first picture, once the program's first pictures are
  // up (its style and layout would hold them back), or after a while should the page load
  // slowly (index.html): its controls are made then.
  const bar = document.getElementById('bar');
  function showBar() {
    if (!bar.classList.contains('waiting')) return;
    bar.insertBefore(document.getElementById('controls').content.cloneNode(true), statusLine);
    document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
    const picker = document.getElementById('file');
    document.getElementById('pick').addEventListener('click', () => picker.click());
    picker.addEventListener('change', () => {
      if (picker.files.length) takeFile(picker.files[0]);
      picker.value = '';
    });
    bar.classList.remove('waiting');
    layout();
  }
  const barTimer = setTimeout(showBar, 500);
  let barSoon = false;
  function showBarSoon() {
    if (barSoon) return;
    barSoon = true;
    clearTimeout(barTimer);
    setTimeout(showBar, 200);
  }

  function wake() {
    if (page && page.wake) page.wake();
  }

  // ---- The picture.
  function layout() {
    if (!module) return;
    const ratio = window.devicePixelRatio || 1;
    const width = Math.floor(area.clientWidth * ratio);
    const height = Math.floor(area.clientHeight * ratio);
    const rect = module._malloc(16);
    module._web_layout(width, height, canvas.width, canvas.height, rect);
    const r = new Int32Array(module.HEAPU8.buffer, rect, 4).slice();
    module._free(rect);
    canvas.style.left = r[0] / ratio + 'px';
    canvas.style.top = r[1] / ratio + 'px';
    canvas.style.width = r[2] / ratio + 'px';
    canvas.style.height = r[3] / ratio + 'px';
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else area.requestFullscreen().catch(() => {});
  }

  // ---- The sound: an AudioWorklet at the context's own rate, started by the first key or
  // click, as browsers let a page make sound only then. The web host makes the frames at
  // that rate; they go to the worklet through a ring in shared memory where the page is
  // cross-origin isolated (no message either way), in posted blocks where it is not.
  const RING_FRAMES = 8192; // about 170 ms, far more than is ever queued
  // The shared words, as worklet.js lays them out.
  const WRITTEN = 0;
  const READ = 1;
  const PLAYING = 2;
  const UNDERRUNS = 3;
  const PLAYED = 4;
  const LEVEL = 5;
  const CALLS = 6;
  const RING_AT = 32;

  function ringSound() {
    const shared = new SharedArrayBuffer(RING_AT + RING_FRAMES * 8);
    const words = new Int32Array(shared, 0, RING_AT / 4);
    const floats = new Float32Array(shared, 0, RING_AT / 4);
    const ring = new Float32Array(shared, RING_AT);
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
        const count = Math.min(frames.length / 2, RING_FRAMES - queuedFrames());
        const at = ((written >>> 0) % RING_FRAMES) * 2;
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
      // Whether the worklet called lately: should the device stop calling with the context
      // still running, the machine goes back to waking by timer.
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
    };
  }

  // Where the browser lets the page choose how many frames the worklet makes a call, and the
  // sound goes through the shared ring, each call is one whole buffer of the sound device, of
  // about 20 ms: the device then wakes the browser's audio threads half as often as with its
  // shortest buffer, and each call wakes the machine to make the next buffer's sound, with no
  // timer. The queue holds at most a buffer and a little more. Elsewhere the device's buffer
  // is its shortest, and the machine wakes by timer.
  const CALL_LATENCY = 0.02;
  const STALLED_CALL_MILLIS = 200;
  function newContext() {
    if (window.crossOriginIsolated && Atomics.waitAsync &&
        'renderQuantumSize' in BaseAudioContext.prototype) {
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

  // Should the worklet stop calling, the machine waiting for its call is woken by this and
  // then waits by timer.
  let callWaiter = null;
  function watchCalls() {
    if (callWaiter && !audio.sound.calling()) callWaiter();
  }

  function startAudio() {
    if (audio || !window.AudioContext) return;
    const { ctx, callFrames } = newContext();
    if (callFrames) setInterval(watchCalls, 500);
    audio = { ctx, callFrames, node: null,
      sound: window.crossOriginIsolated ? ringSound() : blockSound() };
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
      if (statusLine.textContent === START_HINT) say('');
    }).catch((e) => say('No sound: ' + e.message));
  }

  const audioRunning = () => audio && audio.node && audio.ctx.state === 'running';

  // The sound queued and not yet played, in milliseconds; -1 while there is no sound.
  function audioQueuedMillis() {
    if (!audioRunning()) return -1;
    return (audio.sound.queuedFrames() * 1000) / audio.ctx.sampleRate;
  }

  // ---- Keys.
  // Keys wait here until the tunes are in the program's directory and the issue's assets in
  // its memory: the program reads them only once the prompt is answered, so the prompt need
  // not wait for them.
  let keysWaiting = [];
  function sendKey(code, down, typed = 0, level = 0) {
    const key = KEYS[code];
    if (!host || ended !== null) return;
    if (keysWaiting) {
      keysWaiting.push([code, down, typed, level]);
      return;
    }
    module._web_key(host, key[0], key[1] ? 1 : 0, down ? 1 : 0, typed, level);
    wake();
  }

  // What a press typed in the reader's keyboard layout (KeyboardEvent.key), for the BIOS's
  // letters: the character and its level (0 plain, 1 Shift, 2 AltGr); none with Ctrl or Alt.
  function typedBy(e) {
    const altGr = e.getModifierState && e.getModifierState('AltGraph');
    if (e.ctrlKey && !altGr) return [0, 0];
    if (e.altKey && !altGr) return [0, 0];
    const character = e.key.codePointAt(0);
    if (character === undefined || String.fromCodePoint(character) !== e.key) return [0, 0];
    return [character, altGr ? 2 : e.shiftKey ? 1 : 0];
  }

  function releaseAll() {
    for (const code of held) sendKey(code, false);
    held.clear();
  }

  window.addEventListener('keydown', (e) => {
    startAudio();
    if (e.code === 'Enter' && e.altKey) {
      e.preventDefault();
      swallowEnter = true;
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (e.code === 'Pause') {
      e.preventDefault();
      if (host && ended === null && !e.repeat) module._web_pause(host);
      wake();
      return;
    }
    if (!KEYS[e.code]) return;
    if (!BROWSER_KEYS.has(e.code) && !(e.ctrlKey && e.code !== 'ControlLeft' &&
        e.code !== 'ControlRight') && !e.metaKey) {
      e.preventDefault();
    }
    // Held keys repeat through the keyboard's own typematic repeat, not the browser's.
    if (e.repeat || held.has(e.code)) return;
    held.add(e.code);
    if (e.code === 'F4' && !promptUp) playingSlot = -1;
    const typed = typedBy(e);
    // N at the prompt takes the sound kit, which only the whole program has.
    if (promptUp && !switching && edition.current === GUS && (typed[0] === 0x6e ||
        typed[0] === 0x4e)) {
      switchToWhole();
    }
    sendKey(e.code, true, ...typed);
  });
  window.addEventListener('keyup', (e) => {
    if (e.code === 'Enter' && swallowEnter) {
      swallowEnter = false;
      e.preventDefault();
      return;
    }
    if (!held.delete(e.code)) return;
    e.preventDefault();
    sendKey(e.code, false);
  });
  // Keys let go while the page had no focus must not stay down in the machine.
  window.addEventListener('blur', releaseAll);
  area.addEventListener('pointerdown', () => {
    startAudio();
    area.focus();
  });
  document.addEventListener('visibilitychange', () => {
    if (audio && audio.node) document.hidden ? audio.ctx.suspend() : audio.ctx.resume();
    if (document.hidden) releaseAll();
    wake();
  });
  // The screen area changes with the window, full screen and the bar's height.
  new ResizeObserver(layout).observe(area);
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);

  // ---- Your own modules: a dropped or chosen MOD or MTM file becomes tune F1, F2 or F3 for
  // this visit.
  function moduleKind(bytes) {
    const text = (from, to) => String.fromCharCode(...bytes.subarray(from, to));
    if (bytes.length >= 66 && text(0, 3) === 'MTM') return 'MTM';
    if (bytes.length >= 1084 && MOD_TAGS.includes(text(1080, 1084))) return 'MOD';
    return null;
  }

  // Why the GUS player cannot play `bytes`, as its own loader finds in the program (on a
  // machine of its own, web_check_module), or null where it loads them.
  const CHECK_DIRECTORY = '/check';
  function whyUnplayable(m, slot, bytes) {
    if (!m.checkDirectory) {
      m.FS.mkdir(CHECK_DIRECTORY);
      m.checkDirectory = true;
    }
    const path = CHECK_DIRECTORY + '/' + TUNES[slot];
    m.FS.writeFile(path, bytes);
    try {
      const why = callWithString(m, m._web_check_module, path);
      return why ? m.UTF8ToString(why) : null;
    } finally {
      m.FS.unlink(path);
    }
  }

  function useModule(slot, bytes, name) {
    if (!module) throw new Error('the page is still loading');
    const why = whyUnplayable(module, slot, bytes);
    if (why) {
      say(name + ' cannot be played: ' + why);
      return false;
    }
    tuneData[slot] = bytes;
    for (const m of loaded) m.FS.writeFile(DIRECTORY + '/' + TUNES[slot], bytes);
    say(name + ' (' + (moduleKind(bytes) || 'module') + ') is now tune F' + (slot + 1) +
      ' for this visit');
    if (slot === playingSlot) playAgain(slot);
    return true;
  }

  // The tune the program plays, as the page sees it: the tune file it opened last, none once
  // music is turned off (F4).
  let playingSlot = -1;
  function opened(path) {
    const slot = TUNES.findIndex((name) => path === DIRECTORY + '/' + name);
    if (slot >= 0) playingSlot = slot;
  }

  // The machine's time between the two keys.
  const AGAIN_GAP_MILLIS = 100;
  // A new module for the tune that plays is heard at once: music off and that tune's key, as
  // the reader would type them (its key alone does nothing while that tune plays).
  async function playAgain(slot) {
    const key = 'F' + (slot + 1);
    const virtualMillis = () => module._web_virtual_millis(host);
    const at = virtualMillis();
    sendKey('F4', true);
    sendKey('F4', false);
    // The program takes the last key byte at each frame: the tune's key comes only once F4
    // has been let go in the machine (the host holds a key down for 50 ms at least) and
    // taken, or it would hide F4's press.
    await until(() => virtualMillis() > at + AGAIN_GAP_MILLIS);
    sendKey(key, true);
    sendKey(key, false);
  }

  function takeFile(file) {
    // Tune F1 until the bar, with its choice, is there.
    const choice = document.getElementById('slot');
    const slot = choice ? Number(choice.value) : 0;
    file.arrayBuffer().then((data) => useModule(slot, new Uint8Array(data), file.name))
      .catch((e) => say(file.name + ': ' + e.message));
  }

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

  // ---- What the web host calls (library.js): one object for each edition's module. Only the
  // module the reader sees is heard and shown; another one stands still, as in a hidden tab.
  function makePage() {
    const p = {
      module: null,
      live: () => p.module === module,
      wake: null,
      hidden: () => !p.live() || document.hidden,
      audioQueuedMillis,
      audioRate: () => (audio ? audio.ctx.sampleRate : 0),
      // The sound device's buffer in milliseconds where each of the worklet's calls takes
      // one and can wake the machine, else 0.
      audioCallMillis: () => (audioRunning() && audio.callFrames && audio.sound.calling() ?
        (audio.callFrames * 1000) / audio.ctx.sampleRate : 0),
      // Calls `wake` at the worklet's next call; false where the worklet's calls cannot
      // wake it.
      waitCall(wake) {
        if (!p.audioCallMillis()) return false;
        audio.sound.waitCall(wake);
        callWaiter = wake;
        return true;
      },
      // The picture, of which the rows from top to before bottom changed; says whether it
      // was drawn.
      show(rgba, width, height, graphics, top, bottom) {
        if (!p.live()) return false;
        if (graphics && promptUp) {
          promptUp = false;
          keepSite();
        }
        // A canvas given a new size is clear (black on the page): the host draws what is
        // not black of its first picture.
        if (canvas.width !== width || canvas.height !== height) {
          canvas.width = width;
          canvas.height = height;
          layout();
        }
        canvas.classList.toggle('text', !graphics);
        // The picture goes to the canvas straight from the program's memory, with no copy of
        // its own in the page, and only the rows that changed.
        const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length);
        context.putImageData(new ImageData(pixels, width, height), 0, 0, 0, top, width, bottom - top);
        shownAt = performance.now();
        fetchTunes();
        showBarSoon();
        return true;
      },
      sound(frames) {
        if (p.live() && audioRunning()) audio.sound.write(frames);
      },
      opened(path) {
        if (p.live()) opened(path);
      },
      started(machineHost) {
        if (!p.live()) return;
        host = machineHost;
        if (!audio) say(START_HINT);
      },
      ended(code) {
        if (!p.live()) return;
        ended = code;
        releaseAll();
        say('The program has ended (return code ' + code + '). Reload the page to read again.');
      },
    };
    return p;
  }

  // ---- window.tarvendel: scripts of the headless host's language, for tests and automation.
  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  function collect(m, directory, prefix, into) {
    for (const name of m.FS.readdir(directory)) {
      if (name === '.' || name === '..') continue;
      const path = directory + '/' + name;
      if (m.FS.isDirectory(path)) {
        collect(m, path, prefix + name + '/', into);
      } else {
        into[prefix + name] = base64(m.FS.readFile(path));
        m.FS.unlink(path);
      }
    }
  }

  function callWithString(m, fn, text, ...rest) {
    const size = m.lengthBytesUTF8(text) + 1;
    const pointer = m._malloc(size);
    m.stringToUTF8(text, pointer, size);
    try {
      return fn(...rest, pointer);
    } finally {
      m._free(pointer);
    }
  }

  let resolveReady;
  const ready = new Promise((resolve) => (resolveReady = resolve));

  window.tarvendel = {
    ready,
    // Runs a script on a machine of its own, as the headless host does; resolves to the
    // exit status and each shot's PNG (base64) by the name the script gave it.
    async run(scriptText) {
      await ready;
      const m = await edition(WHOLE);
      await m.tunesIn;
      const directory = '/run' + ++runs;
      m.FS.mkdir(directory);
      const previous = m.FS.cwd();
      m.FS.chdir(directory);
      let exitCode;
      try {
        exitCode = callWithString(m, m._web_run_script, scriptText);
      } finally {
        m.FS.chdir(previous);
      }
      const shots = {};
      collect(m, directory, '', shots);
      return { exitCode, shots };
    },
    // The picture the page shows now, as a PNG (base64) the headless host would write, by
    // a PNG writer of its own that comes only when a picture is asked for.
    async shown() {
      await ready;
      const writer = await pngWriter();
      const size = module._malloc(8);
      const at = module._web_shown_picture(host, size);
      const [width, height] = new Int32Array(module.HEAPU8.buffer, size, 2);
      module._free(size);
      const bytes = width * height * 4;
      const pixels = writer._malloc(bytes);
      writer.HEAPU8.set(module.HEAPU8.subarray(at, at + bytes), pixels);
      const path = '/shown.png';
      try {
        if (callWithString(writer, writer._web_write_png, path, pixels, width, height) !== 0) {
          return null;
        }
      } finally {
        writer._free(pixels);
      }
      const png = writer.FS.readFile(path);
      writer.FS.unlink(path);
      return base64(png);
    },
    // The sound worklet's figures: whether the page shares memory with it, its queue, the
    // level of what it played last, underruns.
    audio() {
      if (!audio || !audio.node) return { running: false };
      const { level, underruns, frames } = audio.sound.state();
      return { running: audio.ctx.state === 'running', rate: audio.ctx.sampleRate,
        shared: audio.sound.shared !== undefined, queued: audioQueuedMillis(), level, underruns,
        frames, callFrames: audio.callFrames,
        latency: (audio.ctx.baseLatency || 0) + (audio.ctx.outputLatency || 0) };
    },
    ended: () => ended,
    // The machine's virtual time, in milliseconds.
    virtualMillis: () => (host ? module._web_virtual_millis(host) : 0),
    shownAt: () => shownAt,
    useModule,
  };

  // ---- The editions: the page starts with the one without the sound kit's library and
  // loads the whole program only when the kit is chosen (or a script is to run).
  const GUS = 'tarvendel-gus';
  const WHOLE = 'tarvendel';
  const FACTORIES = { [GUS]: 'createTarvendelGus', [WHOLE]: 'createTarvendel' };
  const loaded = [];
  const tuneData = [];
  let issueData = null;
  // The tunes and the issue's assets for after the prompt are asked for once the first
  // picture is up, so they do not hold it back.
  let fetchTunes;
  const tunes = new Promise((resolve) => (fetchTunes = resolve)).then(() =>
    Promise.all([...TUNES, ISSUE_DATA].map((name) => fetch(siteUrl(name)).then((r) => {
      if (!r.ok) throw new Error(name + ': ' + r.status);
      return r.arrayBuffer();
    })))).then((data) => {
    issueData = new Uint8Array(data.pop());
    data.forEach((bytes, i) => (tuneData[i] = new Uint8Array(bytes)));
  });

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = siteUrl(src);
      script.onload = resolve;
      script.onerror = () => reject(new Error(src + ' did not load'));
      document.head.appendChild(script);
    });
  }

  function pngWriter() {
    if (!pngWriter.module) {
      pngWriter.module = loadScript('tarvendel-png.js')
        .then(() => window.createTarvendelPng({ locateFile: siteUrl }));
    }
    return pngWriter.module;
  }

  // The issue's assets into an edition's memory, where the program expects them.
  function putIssueData(m) {
    const size = m._malloc(4);
    const at = m._web_issue_data(size);
    const expected = new Int32Array(m.HEAPU8.buffer, size, 1)[0];
    m._free(size);
    if (expected !== issueData.length) {
      throw new Error(ISSUE_DATA + ' holds ' + issueData.length + ' bytes, not ' + expected);
    }
    m.HEAPU8.set(issueData, at);
  }

  // An edition's compiled code: its file is compiled while it streams in, at the same time
  // as its script loads (index.html asks for the first edition's file at once, and has the
  // browser fetch its script beside it).
  function compiled(name) {
    return name === GUS ? window.tarvendelFirstCode : window.tarvendelCompile(name + '.wasm');
  }

  // The module of an edition, with the program's directory; the tunes and the issue's
  // assets go in as they come.
  function edition(name) {
    if (!edition.modules[name]) {
      const p = makePage();
      const code = compiled(name);
      // The module's own loader would fetch its file only once its script has run.
      const instantiateWasm = (imports, receive) => {
        code.then((c) => WebAssembly.instantiate(c, imports).then((i) => receive(i, c)))
          .catch((e) => say(name + ' did not start: ' + e.message));
        return {};
      };
      edition.modules[name] = loadScript(name + '.js')
        .then(() => window[FACTORIES[name]]({ page: p, instantiateWasm }))
        .then((m) => {
          p.module = m;
          m.page = p;
          m.FS.mkdir(DIRECTORY);
          loaded.push(m);
          m.tunesIn = tunes.then(() => {
            tuneData.forEach((bytes, i) => m.FS.writeFile(DIRECTORY + '/' + TUNES[i], bytes));
            putIssueData(m);
          });
          return m;
        });
    }
    return edition.modules[name];
  }
  edition.modules = {};
  edition.current = null;

  // Runs an edition's program as the one the reader sees.
  function begin(name, m) {
    module = m;
    page = m.page;
    host = 0;
    edition.current = name;
    // Clear, as the new edition's host takes it to be.
    context.clearRect(0, 0, canvas.width, canvas.height);
    layout();
    m.callMain([]);
  }

  // Keys that wait are handed on once the program can take them.
  function flushKeys() {
    const waiting = keysWaiting;
    keysWaiting = null;
    for (const args of waiting) sendKey(...args);
  }

  // The reader typed N at the prompt: the whole program takes over, from its own prompt,
  // and the keys typed meanwhile (the N first) go to it once that prompt is up.
  function switchToWhole() {
    switching = true;
    keysWaiting = keysWaiting || [];
    const whole = edition(WHOLE);
    showLoading('Loading the sound kit…', WHOLE + '.wasm', whole);
    whole.then(async (m) => {
      await m.tunesIn;
      begin(WHOLE, m);
      await until(() => host && m._web_virtual_millis(host) > 300);
      flushKeys();
      say('');
    }).catch((e) => say('The sound kit could not start: ' + e.message));
  }

  function until(done) {
    return new Promise((resolve) => {
      const look = () => (done() ? resolve() : setTimeout(look, 10));
      look();
    });
  }

  // ---- Kept for visits with no network: the service worker (service-worker.js, built as
  // sw.js) keeps the site's files once the prompt is answered and the edition it chose is
  // running (its first graphics picture), so that its fetches hold back nothing the reader
  // waits for. Not for tarvendel.html, which is the site in one file.
  function keepSite() {
    if (window.tarvendelUrl || !navigator.serviceWorker || !/^https?:$/.test(location.protocol)) {
      return;
    }
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }

  // ---- Start: the program runs as soon as it is there; the tunes come meanwhile, and keys
  // wait for them (the program reads them only once the prompt is answered).
  const first = edition(GUS);
  showLoading('Loading…', GUS + '.wasm', first);
  first.then((m) => {
    begin(GUS, m);
    return m.tunesIn;
  }).then(() => {
    if (!switching) flushKeys();
    resolveReady();
  }).catch((e) => say('The page could not start: ' + e.message));
  area.focus();
})();
