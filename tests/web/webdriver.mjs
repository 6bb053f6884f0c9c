// WebKit for the web edition's tests and figures: Debian's WebKitWebDriver starting its
// MiniBrowser in automation mode on an Xvfb display of its own, driven over WebDriver by
// plain HTTP; and the page as the site's server serves it, with or without cross-origin
// isolation, with a script of the test's own run before the page's (WebDriver has no init
// scripts).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';

export const WEBDRIVER = '/usr/bin/WebKitWebDriver';
// Where Debian's libwebkit2gtk puts the browser the driver runs by default.
export const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// Why WebKit cannot be tested here, or null.
export function webkitMissing() {
  for (const [file, pkg] of [[WEBDRIVER, 'webkit2gtk-driver'], [MINIBROWSER, 'libwebkit2gtk-4.1-0'],
    ['/usr/bin/Xvfb', 'xvfb']]) {
    if (!fs.existsSync(file)) return file + ' is missing (Debian package ' + pkg + ')';
  }
  return null;
}

// A child that goes with this process, however it ends.
function child(file, args, options) {
  const p = spawn(file, args, { stdio: ['ignore', 'ignore', 'inherit'], ...options });
  const kill = () => p.kill();
  process.on('exit', kill);
  const exited = new Promise((resolve) => p.on('exit', resolve));
  return { process: p, exited, stop: async () => {
    process.off('exit', kill);
    if (p.exitCode === null && p.signalCode === null) p.kill();
    await exited;
  } };
}

// An X server of its own on a display it picks itself; resolves to { display, pid, stop }.
export function startXvfb(screen = '1024x768x24') {
  return new Promise((resolve, reject) => {
    const args = ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp'];
    const x = child('/usr/bin/Xvfb', args, { stdio: ['ignore', 'ignore', 'inherit', 'pipe'] });
    let text = '';
    x.process.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        resolve({ display: ':' + text.trim(), pid: x.process.pid, stop: x.stop });
      }
    });
    x.exited.then((code) => reject(new Error('Xvfb ended with ' + code)));
  });
}

// The processes below `pid`: { pid, name, state } (R, S, D, Z...).
function processesBelow(pid) {
  const found = [];
  const walk = (parent) => {
    let children = '';
    try {
      children = fs.readFileSync(`/proc/${parent}/task/${parent}/children`, 'utf8');
    } catch {
      return;
    }
    for (const child of children.split(' ').filter(Boolean).map(Number)) {
      try {
        const stat = fs.readFileSync(`/proc/${child}/stat`, 'utf8');
        const close = stat.lastIndexOf(')');
        found.push({ pid: child, name: stat.slice(stat.indexOf('(') + 1, close),
          state: stat[close + 2] });
      } catch {
        continue;
      }
      walk(child);
    }
  };
  walk(pid);
  return found;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A WebDriver error as an Error, its message naming the command.
async function answer(response, what) {
  const body = await response.json();
  if (!response.ok) {
    const v = body.value || {};
    throw new Error(what + ': ' + (v.error || response.status) + ': ' + (v.message || ''));
  }
  return body.value;
}

// The longest a WebDriver command may take (a new browser, a script waiting for a picture).
const COMMAND_MILLIS = 60000;

// WebKitWebDriver with `environment`, answering on a port of its own; resolves to
// { request, process, stop }, stop ending the browser it started too.
async function startDriver(environment) {
  const port = await freePort();
  // What the browser says on its standard error (no sound card, no session bus) is left out.
  const driver = child(WEBDRIVER, ['--port=' + port], { stdio: 'ignore', env: environment });
  const base = `http://127.0.0.1:${port}`;
  // A command the browser never answers fails, naming itself, rather than holding the test.
  const request = async (method, path, body, millis = COMMAND_MILLIS) => {
    const what = method + ' ' + path;
    let response;
    try {
      response = await fetch(base + path, {
        method, headers: { 'Content-Type': 'application/json; charset=utf-8' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(millis),
      });
    } catch (e) {
      throw new Error(what + ': ' + e.message);
    }
    return answer(response, what);
  };
  // Ready once it answers its status.
  const end = Date.now() + 10000;
  for (;;) {
    try {
      if ((await request('GET', '/status')).ready) break;
    } catch (e) {
      if (Date.now() > end) throw new Error('WebKitWebDriver did not start: ' + e.message);
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  // The browser first, while the driver is there to reap it.
  const stop = async () => {
    for (const p of processesBelow(driver.process.pid)) {
      try {
        process.kill(p.pid, 'SIGKILL');
      } catch {
        // It had ended.
      }
    }
    await new Promise((r) => setTimeout(r, 100));
    await driver.stop();
  };
  return { request, process: driver.process, stop };
}

// A new browser starts in a second or two; now and then, on a loaded machine, WebKitGTK's
// never answers the driver (once in ten runs or so of the suite, both WebKit runs and the
// rest of it at once). Such a browser and its driver are ended and another tried, once.
const SESSION_MILLIS = 30000;
const CAPABILITIES = { capabilities: { alwaysMatch: {
  'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] },
} } };

// WebKitWebDriver on `display`, with `env` set in the environment it gives MiniBrowser (and
// so the browser's web processes; a variable set to undefined is taken out); resolves to
// { newSession, pid, stop } (the browsers it starts are below the driver's pid).
export async function startWebKit(display, env = {}) {
  const environment = { ...process.env, DISPLAY: display, ...env };
  for (const [name, value] of Object.entries(env)) {
    if (value === undefined) delete environment[name];
  }
  let driver = await startDriver(environment);
  return {
    // A browser window of its own.
    async newSession() {
      for (let tries = 1; ; ++tries) {
        try {
          const created = await driver.request('POST', '/session', CAPABILITIES, SESSION_MILLIS);
          return session(driver.request, '/session/' + created.sessionId);
        } catch (e) {
          const below = processesBelow(driver.process.pid).map((p) => p.name + ':' + p.state);
          e.message += ' (the driver\'s processes: ' + (below.join(' ') || 'none') + ')';
          if (tries === 2) throw e;
          console.error('# a new WebKit session failed, tried again: ' + e.message);
          await driver.stop();
          driver = await startDriver(environment);
        }
      }
    },
    get pid() {
      return driver.process.pid;
    },
    stop: () => driver.stop(),
  };
}

// WebDriver's keys that are no characters.
export const KEYS = { Enter: '\uE007', Escape: '\uE00C', ArrowRight: '\uE014', ArrowDown: '\uE015',
  ArrowLeft: '\uE012', ArrowUp: '\uE013', F1: '\uE031', F2: '\uE032', F3: '\uE033',
  F4: '\uE034' };

function session(request, at) {
  const command = (method, path, body) => request(method, at + path, body);
  return {
    // Runs `fn(arg)` in the page, as playwright's page.evaluate does (so that the harness's
    // helpers take a session as a page); resolves to what it resolves to.
    async evaluate(fn, arg) {
      const script = `const done = arguments[arguments.length - 1];
        Promise.resolve().then(() => (${fn})(arguments[0]))
          .then((value) => done({ value }), (e) => done({ error: String(e && e.stack || e) }));`;
      const result = await command('POST', '/execute/async', { script, args: [arg ?? null] });
      if (result && 'error' in result) throw new Error('in the page: ' + result.error);
      return result ? result.value : undefined;
    },
    // Resolves once `fn(arg)` is true in the page, as playwright's page.waitForFunction.
    async waitForFunction(fn, arg, { timeout = 30000 } = {}) {
      for (const end = Date.now() + timeout; !(await this.evaluate(fn, arg));) {
        if (Date.now() > end) throw new Error('timed out waiting for ' + fn);
        await new Promise((r) => setTimeout(r, 20));
      }
    },
    goto: (url) => command('POST', '/url', { url }),
    back: () => command('POST', '/back', {}),
    forward: () => command('POST', '/forward', {}),
    setWindowRect: (rect) => command('POST', '/window/rect', rect),
    timeouts: (t) => command('POST', '/timeouts', t),
    // Keys down, pauses (a number of milliseconds) and keys up, from the driver's own
    // keyboard: ['y', 300, 'y'] holds Y for 300 ms. A key is pressed by a name of KEYS or
    // its character.
    async keys(steps) {
      const held = new Set();
      const actions = steps.map((step) => {
        if (typeof step === 'number') return { type: 'pause', duration: step };
        const value = KEYS[step] || step;
        const up = held.delete(value);
        if (!up) held.add(value);
        return { type: up ? 'keyUp' : 'keyDown', value };
      });
      await command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    },
    // Clicks the element the CSS selector finds first, as the driver's mouse would.
    async click(selector) {
      const found = await command('POST', '/element', { using: 'css selector', value: selector });
      await command('POST', `/element/${Object.values(found)[0]}/click`, {});
    },
    // Gives the file input the selector finds the file at `file`, as the reader's choice.
    async chooseFile(selector, file) {
      const found = await command('POST', '/element', { using: 'css selector', value: selector });
      await command('POST', `/element/${Object.values(found)[0]}/value`, { text: file });
    },
    // Pointer actions of `kind` (mouse, touch) as WebDriver takes them.
    pointer: (kind, actions) => command('POST', '/actions', { actions: [{ type: 'pointer',
      id: kind, parameters: { pointerType: kind }, actions }] }),
    command,
    close: () => command('DELETE', ''),
  };
}

// Presses (down, held `millis`, up) a key.
export const press = (s, key, millis = 50) => s.keys([key, millis, key]);

// The site served by scripts/serve at `upstream` again on a port of its own, with the
// cross-origin isolation headers it sends or without them (as a static server would), and
// with `initScript` put first into each HTML document's head; resolves to { url, stop }.
export function reserve(upstream, { isolated, initScript = '' }) {
  const server = http.createServer((req, res) => {
    const forward = http.request(new URL(req.url, upstream), { method: req.method,
      headers: req.headers }, (reply) => {
      const headers = { ...reply.headers };
      if (!isolated) {
        delete headers['cross-origin-opener-policy'];
        delete headers['cross-origin-embedder-policy'];
      }
      if (!/^text\/html/.test(headers['content-type'] || '') || !initScript) {
        res.writeHead(reply.statusCode, headers);
        reply.pipe(res);
        return;
      }
      const chunks = [];
      reply.on('data', (c) => chunks.push(c));
      reply.on('end', () => {
        const html = Buffer.concat(chunks).toString('utf8')
          .replace('<head>', '<head>\n<script>' + initScript + '</script>');
        headers['content-length'] = Buffer.byteLength(html);
        res.writeHead(reply.statusCode, headers);
        res.end(html);
      });
    });
    forward.on('error', (e) => res.writeHead(502).end(String(e)));
    req.pipe(forward);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${server.address().port}/`,
    stop: () => new Promise((r) => server.close(r)),
  })));
}

// A page's errors and unhandled rejections, kept in window.pageErrors from its first script.
export const COLLECT_ERRORS = `window.pageErrors = [];
addEventListener('error', (e) => pageErrors.push('error: ' + e.message));
addEventListener('unhandledrejection', (e) => pageErrors.push('unhandled rejection: ' +
  (e.reason && e.reason.message || e.reason)));`;
