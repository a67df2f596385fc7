// quorvel-pow in headless Chromium: a page served on the loopback interface imports the installed
// package and mines with two Web Workers; the event it gives back is checked here.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { after, before, test } from 'node:test';

import { getPow } from 'nostr-tools/nip13';
import { generateSecretKey, getEventHash, getPublicKey } from 'nostr-tools/pure';
import { chromium } from 'playwright-core';

const PACKAGE = join(import.meta.dirname, 'node_modules', 'quorvel-pow');
const TYPES = { '.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html' };
const PAGE = `<!doctype html>
<meta charset="utf-8">
<title>quorvel-pow</title>
<script type="importmap">{ "imports": { "quorvel-pow": "/quorvel-pow/index.js" } }</script>
<script type="module">
  import { engine, mine } from 'quorvel-pow';
  window.mineHere = async (unsigned, difficulty, options) => {
    const event = await mine(unsigned, difficulty, { workers: 2, ...options });
    return { event, engine: engine() };
  };
  window.ready = true;
</script>`;

// Chromium on PATH, or where QUORVEL_CHROMIUM says.
function chromiumPath() {
  return (
    process.env.QUORVEL_CHROMIUM ||
    execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim()
  );
}

async function serve(request, response) {
  const path = new URL(request.url, 'http://127.0.0.1').pathname;
  if (path === '/') {
    response.writeHead(200, { 'content-type': TYPES['.html'] }).end(PAGE);
    return;
  }
  const file = normalize(path.replace(/^\/quorvel-pow\//, '/'));
  try {
    const body = await readFile(join(PACKAGE, file));
    response
      .writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' })
      .end(body);
  } catch {
    response.writeHead(404).end();
  }
}

let server;
let browser;
let origin;

before(async () => {
  server = createServer(serve);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// The page's mining with each engine: the event it gave, the worker scripts and WebAssembly files
// it loaded, and what failed.
async function mineOnPage(unsigned, difficulty, options) {
  const page = await browser.newPage();
  const loaded = [];
  const failures = [];
  page.on('worker', (worker) => loaded.push(worker.url()));
  page.on('request', (request) => request.url().endsWith('.wasm') && loaded.push(request.url()));
  page.on('pageerror', (error) => failures.push(error.message));
  await page.goto(origin);
  await page.waitForFunction(() => window.ready === true);
  const result = await page.evaluate(
    ([...args]) => window.mineHere(...args),
    [unsigned, difficulty, options],
  );
  await page.close();
  return { ...result, loaded, failures };
}

test('a page mines with two Web Workers, with either engine', async () => {
  const unsigned = {
    pubkey: getPublicKey(generateSecretKey()),
    kind: 1,
    created_at: 0,
    tags: [
      ['nonce', '1', '1'],
      ['t', 'browser'],
    ],
    content: 'mined in Chromium ⛏',
  };
  const difficulty = 16;
  for (const wasm of ['simd128', 'scalar']) {
    const options = wasm === 'scalar' ? { engine: 'scalar' } : {};
    const { event, engine, loaded, failures } = await mineOnPage(unsigned, difficulty, options);
    assert.deepEqual(failures, []);
    assert.equal(engine, 'simd128');
    const worker = `${origin}/quorvel-pow/worker.js`;
    assert.deepEqual(loaded.sort(), [
      `${origin}/quorvel-pow/quorvel-pow-${wasm}.wasm`,
      worker,
      worker,
    ]);
    assert.equal(event.id, getEventHash(event));
    assert.ok(getPow(event.id) >= difficulty);
    assert.deepEqual(event.tags.slice(0, -1), [['t', 'browser']]);
    assert.deepEqual([event.tags.at(-1)[0], event.tags.at(-1)[2]], ['nonce', String(difficulty)]);
    assert.equal(event.content, unsigned.content);
    assert.ok(Math.abs(event.created_at - Date.now() / 1000) < 60);
  }
});
