// scripts/serve against requests a browser never sends: bad escapes and paths that climb out
// of the folder served. Each gets its status, and the server goes on serving.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const serveScript = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../scripts/serve');

// A folder to serve, and beside it one whose name starts with the served folder's.
function makeSite() {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'serve-test-'));
  const site = path.join(top, 'site');
  fs.mkdirSync(path.join(site, 'a'), { recursive: true });
  fs.writeFileSync(path.join(site, 'index.html'), 'the page\n');
  fs.writeFileSync(path.join(site, 'a', 'b.txt'), 'inside\n');
  fs.mkdirSync(path.join(top, 'site-private'));
  fs.writeFileSync(path.join(top, 'site-private', 'secret.txt'), 'secret\n');
  fs.writeFileSync(path.join(top, 'secret.txt'), 'secret\n');
  return { top, site };
}

function startServer(dir, extra = []) {
  return new Promise((resolve, reject) => {
    const server = spawn(process.execPath, [serveScript, dir, '--port', '0', ...extra],
      { stdio: ['ignore', 'pipe', 'inherit'] });
    let output = '';
    server.stdout.on('data', (chunk) => {
      output += chunk;
      const found = output.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (found) resolve({ server, port: Number(found[1]) });
    });
    server.on('exit', (code) => reject(new Error('scripts/serve ended with ' + code)));
  });
}

// The request's path goes out exactly as written, escapes and all.
function get(port, rawPath) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: rawPath }, (res) => {
      let body = '';
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, body, headers: res.headers }));
    }).on('error', reject);
  });
}

test('bad requests get 400, paths outside the folder 403 or 404, and it keeps serving',
  async () => {
    const { top, site } = makeSite();
    const { server, port } = await startServer(site);
    let exited = false;
    server.on('exit', () => { exited = true; });
    try {
      const cases = [
        ['/', [200], 'the page\n'],
        ['/a/b.txt', [200], 'inside\n'],
        ['/a/', [404]],
        ['/missing.txt', [404]],
        ['/%', [400]],
        ['/%zz', [400]],
        ['/%ff', [400]],
        ['/%c0%ae', [400]],
        ['/%00', [400]],
        ['/a%00.txt', [400]],
        ['/..%2fsite-private/secret.txt', [403, 404]],
        ['/..%2f..%2fsite-private%2fsecret.txt', [403, 404]],
        ['/..%2fsecret.txt', [403, 404]],
        ['/a/..%2f..%2fsecret.txt', [403, 404]],
        ['/%2e%2e/site-private/secret.txt', [403, 404]],
        ['/../site-private/secret.txt', [403, 404]],
      ];
      for (const [rawPath, statuses, body] of cases) {
        const reply = await get(port, rawPath);
        assert.ok(statuses.includes(reply.status), `${rawPath}: status ${reply.status}`);
        assert.doesNotMatch(reply.body, /secret/, rawPath);
        if (body !== undefined) assert.equal(reply.body, body, rawPath);
      }
      assert.equal((await get(port, '/')).status, 200, 'still serving after them all');
      assert.equal(exited, false);
    } finally {
      server.kill();
      fs.rmSync(top, { recursive: true, force: true });
    }
  });

test('a port that is no whole number from 0 to 65535 is refused with status 2', () => {
  const { top, site } = makeSite();
  try {
    for (const port of ['nan', 'NaN', 'inf', 'Infinity', '-Infinity', '1e400', '0.5', '-1',
      '65536', 'x']) {
      const run = spawnSync(process.execPath, [serveScript, site, '--port', port],
        { encoding: 'utf8', timeout: 10000 });
      assert.equal(run.status, 2, `--port ${port}: ${run.stderr}`);
      assert.match(run.stderr, /--port must be a whole number from 0 to 65535/, port);
    }
  } finally {
    fs.rmSync(top, { recursive: true, force: true });
  }
});

test('the page goes out cross-origin isolated, and with --no-isolation as a plain server sends it',
  async () => {
    const { top, site } = makeSite();
    try {
      for (const [extra, isolated] of [[[], true], [['--no-isolation'], false]]) {
        const { server, port } = await startServer(site, extra);
        try {
          const { headers } = await get(port, '/');
          const want = isolated ? ['same-origin', 'require-corp'] : [undefined, undefined];
          assert.deepEqual([headers['cross-origin-opener-policy'],
            headers['cross-origin-embedder-policy']], want, extra.join(' '));
        } finally {
          server.kill();
        }
      }
    } finally {
      fs.rmSync(top, { recursive: true, force: true });
    }
  });
