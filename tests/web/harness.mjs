// What the web edition's tests and figures share: the page served by scripts/serve, Debian's
// Chromium or Firefox ESR driven headless by playwright-core (with a sound server of the
// test's own for Firefox), and the native headless host for reference.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const webDir = process.env.TARV_WEB_DIR || path.join(root, 'build/web');
export const runDir = process.env.TARV_RUN_DIR || path.join(root, 'build/run');
export const tarvendel = process.env.TARV_EXE || path.join(root, 'build/bin/tarvendel');
const nodeModules = process.env.TARV_NODE_MODULES || path.join(root, 'build/npm/web-tests/node_modules');
const require = createRequire(path.join(nodeModules, 'noop.js'));
const { chromium, firefox, devices } = require('playwright-core');
// Playwright's phones and tablets: their viewports, device pixels, touch.
export { devices };

// Serves `dir` on 127.0.0.1 with scripts/serve, cross-origin isolated unless `isolated` is
// false; resolves to { url, stop }.
export function serve(dir = webDir, { isolated = true } = {}) {
  const args = [path.join(root, 'scripts/serve'), dir, '--port', '0'];
  if (!isolated) args.push('--no-isolation');
  return new Promise((resolve, reject) => {
    const server = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let text = '';
    // The server goes with this process, however it ends.
    process.on('exit', () => server.kill());
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const found = text.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (found) resolve({ url: found[0], stop: () => server.kill() });
    });
    server.on('exit', (code) => reject(new Error('scripts/serve ended with ' + code)));
  });
}

// The chromium on PATH, headless, with nothing of its own going to the network.
export function chromiumPath() {
  return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
}

const chromiumArgs = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

// A fresh browser with one context: { context, close }. Chromium takes `extraArgs`; Firefox
// takes `env` (its sound server, say) over this process's environment.
export async function launch(extraArgs = [], { engine = 'chromium', env = {} } = {}) {
  if (engine === 'firefox') return launchFirefox(env);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvendel-chromium-'));
  const args = [...chromiumArgs, ...extraArgs];
  // As root Chromium runs only without its sandbox; playwright-core adds --no-sandbox.
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(), headless: true, args,
    chromiumSandbox: process.getuid() !== 0,
  });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context: browser, close };
}

// Debian's Firefox ESR, headless, over WebDriver BiDi: playwright-core speaks BiDi to a
// stock Firefox on its moz-firefox channel (its plain `firefox` wants Playwright's own
// patched build). Its profile is playwright-core's, which keeps Firefox's own services off
// the network.
export const FIREFOX = '/usr/bin/firefox-esr';

async function launchFirefox(env) {
  const browser = await firefox.launch({ channel: 'moz-firefox', executablePath: FIREFOX,
    headless: true, env: { ...process.env, ...env } });
  try {
    return { context: await browser.newContext(), close: () => browser.close() };
  } catch (e) {
    await browser.close();
    throw e;
  }
}

// A PulseAudio of the test's own with one null sink, for a browser on a machine with no
// sound server (Firefox's sound then never starts): its socket, cookie and runtime files in
// a temporary folder, no other module, no idle exit. It runs as root too (a CI container),
// where it only warns. Resolves to { env, pid, stop }: env (PULSE_SERVER) for the browser;
// stop ends it and removes the folder. Should stop not be reached, it is ended as this
// process exits; it shares the process group, which Ctrl+C and ctest's timeout end.
export function startSoundServer() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvendel-pulse-'));
  const socket = path.join(dir, 'native');
  const runtime = path.join(dir, 'runtime');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const server = spawn('pulseaudio', ['--daemonize=no', '--exit-idle-time=-1', '-n',
    '--use-pid-file=false', '--disable-shm=true', '--realtime=false', '--high-priority=false',
    '--log-target=stderr', '--log-level=error',
    '--load=module-null-sink sink_name=tarvendel',
    `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`],
  { stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, HOME: dir, XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: dir } });
  let log = '';
  server.stderr.on('data', (chunk) => { log += chunk; });
  // Not installed, say: said when the socket is waited for.
  server.on('error', (e) => { log += e.message; });
  // (A pulseaudio that did not start has no pid and sends no exit.)
  const ended = server.pid === undefined ? Promise.resolve()
    : new Promise((resolve) => server.on('exit', resolve));
  const kill = () => server.kill();
  process.on('exit', kill);
  const stop = async () => {
    process.off('exit', kill);
    server.kill();
    await ended;
    fs.rmSync(dir, { recursive: true, force: true });
  };
  const env = { PULSE_SERVER: 'unix:' + socket };
  // Ready once its socket takes connections.
  return until('the sound server', async () => {
    if (server.exitCode !== null || server.pid === undefined) {
      throw new Error('pulseaudio ended: ' + log);
    }
    return new Promise((resolve) => {
      const probe = net.connect(socket, () => {
        probe.end();
        resolve(true);
      });
      probe.on('error', () => resolve(false));
    });
  }, 10000, 50).then(() => ({ env, pid: server.pid, stop }), async (e) => {
    await stop();
    throw e;
  });
}

// The same Chromium as a browser that makes contexts of their own (a phone's, say).
export function launchBrowser() {
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args: chromiumArgs,
    chromiumSandbox: process.getuid() !== 0 });
}

// A key held for 300 ms, as the tests hold the reader's keys: long enough for the screen it
// brings to be drawn, so that its release finds the program waiting for keys and the screen
// at rest is the same however the key's moments fall on the frames.
export const HOLD_MILLIS = 300;
const hold = (name) => `down ${name}\nwait 18\nup ${name}\nsettle`;

// The native host's script of a reader's tour: the prompt, the GUS path's title and menu,
// then each [key, shot] of `steps` in turn, the key held and the screen it brings shot.
export const tourScript = (steps) => `
wait 10
shot prompt.png
key y
settle
shot title.png
wait 400
settle
shot menu.png
${steps.map(([key, shot]) => `${hold(key)}\nshot ${shot}\n`).join('')}`;

// A key once the program stands still, as a reader taps once the page stands.
const tap = (name) => `key ${name}\nsettle`;

// The phone's journey as the native host shows it with the keys the taps stand for: down the
// menu, into the second article and back, to the fifth and its second page, where `onPage2`
// (script lines) runs, and back to the menu.
export const journeyScript = (onPage2 = '') => `
wait 10
shot prompt.png
key y
settle
wait 400
settle
shot menu.png
${tap('down')}
shot down.png
${tap('enter')}
shot article2.png
${tap('esc')}
shot back.png
${tap('down')}
${tap('down')}
${tap('down')}
${tap('enter')}
shot article5.png
${tap('right')}
shot page2.png
${onPage2}${tap('esc')}
shot menu5.png
`;

// Article 4's second page, reached by keys, and the menu that Esc from it shows.
export const LINKED_SCRIPT = `
wait 10
key y
settle
wait 400
settle
${tap('down')}
${tap('down')}
${tap('down')}
${tap('enter')}
${tap('right')}
shot linked.png
${tap('esc')}
shot linkedback.png
`;

// Checks that a page's `tarvendel.run` result ended well with the very shots `native` (name to
// PNG bytes) the native headless host took of the same script.
export function assertSameShots(result, native) {
  assert.equal(result.exitCode, 0);
  assert.deepEqual(Object.keys(result.shots).sort(), Object.keys(native).sort());
  for (const [name, png] of Object.entries(native)) {
    assert.ok(Buffer.from(result.shots[name], 'base64').equals(png), name + ' differs');
  }
}

// A MOD with one empty pattern and no samples: it plays as silence.
export function silentMod() {
  const bytes = new Uint8Array(1084 + 1024);
  bytes.set(new TextEncoder().encode('silence'), 0);
  bytes[950] = 1; // song length
  bytes[951] = 127;
  bytes.set(new TextEncoder().encode('M.K.'), 1080);
  return bytes;
}

// The native host's script through the sound kit's dialogue (N, then the Sound Blaster with
// its defaults) to the title and the menu, shot as kitmenu.png.
export const KIT_SCRIPT = `
wait 10
key n
wait 5
key 1
key enter
key enter
key enter
wait 120
wait 400
settle
shot kitmenu.png
`;

// Runs the native headless host on `script` in a fresh directory; resolves to the shots
// (name to PNG bytes) and the exit status.
export function nativeRun(script, extra = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvendel-native-'));
  try {
    let status = 0;
    try {
      execFileSync(tarvendel, ['--headless', '--dir', runDir, '--script', '-', ...extra],
        { cwd: dir, input: script, stdio: ['pipe', 'ignore', 'inherit'] });
    } catch (e) {
      status = e.status;
    }
    const shots = {};
    for (const name of fs.readdirSync(dir)) shots[name] = fs.readFileSync(path.join(dir, name));
    return { status, shots };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Waits until the page shows the screen the native host shot as `name` (shots: name to PNG
// bytes, as nativeRun gives them); on a timeout, what the page showed and the native picture
// are left in a folder the error names, for a look.
export async function shows(page, shots, name, millis = 20000) {
  const want = shots[name].toString('base64');
  let last = null;
  try {
    await until(name, async () => (last = await page.evaluate(() => window.tarvendel.shown())) ===
      want, millis);
  } catch (e) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvendel-web-'));
    fs.writeFileSync(path.join(dir, 'shown-' + name), Buffer.from(last || '', 'base64'));
    fs.writeFileSync(path.join(dir, 'native-' + name), shots[name]);
    e.message += ' (the pictures are in ' + dir + ')';
    throw e;
  }
}

// Waits until `probe` resolves to something true; fails after `millis`.
export async function until(what, probe, millis = 20000, every = 100) {
  const end = Date.now() + millis;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, every));
  }
}

// Whether the page's canvas holds the picture the page shows (window.tarvendel.shown): at
// the picture's own size to the pixel (clear counts as black, as the page shows it), at any
// other the picture's mean over the area each canvas pixel covers, worked out here in
// floating point, to within 1 of each colour's 255 (the host's sums are fixed point).
export function canvasShowsPicture(page) {
  return page.evaluate(async () => {
    const image = new Image();
    image.src = 'data:image/png;base64,' + await window.tarvendel.shown();
    await image.decode();
    const screen = document.getElementById('screen');
    const scratch = document.createElement('canvas');
    scratch.width = image.width;
    scratch.height = image.height;
    const context = scratch.getContext('2d');
    context.drawImage(image, 0, 0);
    const source = context.getImageData(0, 0, image.width, image.height).data;
    const got = screen.getContext('2d').getImageData(0, 0, screen.width, screen.height).data;
    const [w, h, sw, sh] = [screen.width, screen.height, image.width, image.height];
    const sx = sw / w;
    const sy = sh / h;
    const same = w === sw && h === sh;
    for (let y = 0; y < h; ++y) {
      for (let x = 0; x < w; ++x) {
        const at = (y * w + x) * 4;
        const seen = got[at + 3] === 0 ? 0 : 1;
        for (let c = 0; c < 3; ++c) {
          let want = source[at + c];
          if (!same) {
            let sum = 0;
            for (let j = Math.floor(y * sy); j < Math.min(sh, (y + 1) * sy); ++j) {
              const dy = Math.min(j + 1, (y + 1) * sy) - Math.max(j, y * sy);
              for (let i = Math.floor(x * sx); i < Math.min(sw, (x + 1) * sx); ++i) {
                const dx = Math.min(i + 1, (x + 1) * sx) - Math.max(i, x * sx);
                sum += source[(j * sw + i) * 4 + c] * dx * dy;
              }
            }
            want = sum / (sx * sy);
          }
          if (Math.abs(got[at + c] * seen - want) > (same ? 0 : 1)) return false;
        }
      }
    }
    return true;
  });
}
