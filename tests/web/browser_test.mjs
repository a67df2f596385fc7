// quorvel-pow in headless Chromium: pages served on the loopback interface import the installed
// package and mine with two Web Workers, as the package is (an import map) and as Vite's dev
// server, Vite's build and esbuild give it, each by the recipe of the package's README. The
// event each page gives back is checked here.
import assert from 'node:assert/strict';
import { execFile, execFileSync } from 'node:child_process';
import { mkdir, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { extname, join, normalize } from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { getPow } from 'nostr-tools/nip13';
import { generateSecretKey, getEventHash, getPublicKey } from 'nostr-tools/pure';
import { chromium } from 'playwright-core';
import * as vite from 'vite';

const PROJECT = import.meta.dirname;
const PACKAGE = join(PROJECT, 'node_modules', 'quorvel-pow');
const TYPES = { '.js': 'text/javascript', '.wasm': 'application/wasm', '.html': 'text/html' };
const APP_SCRIPT = `
  import { engine, mine } from 'quorvel-pow';
  window.mineHere = async (unsigned, difficulty, options) => {
    const event = await mine(unsigned, difficulty, { workers: 2, ...options });
    return { event, engine: engine() };
  };
  window.ready = true;
`;
const IMPORT_MAP_PAGE = `<!doctype html>
<meta charset="utf-8">
<title>quorvel-pow</title>
<script type="importmap">{ "imports": { "quorvel-pow": "/quorvel-pow/index.js" } }</script>
<script type="module">${APP_SCRIPT}</script>`;
// A bundled app's page: its script beside it.
const APP_PAGE = `<!doctype html>
<meta charset="utf-8">
<title>quorvel-pow app</title>
<script type="module" src="./app.js"></script>`;

// Chromium on PATH, or where QUORVEL_CHROMIUM says.
function chromiumPath() {
  return (
    process.env.QUORVEL_CHROMIUM ||
    execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim()
  );
}

// Serves the files below root under the prefix, and `page` at /.
function fileServer(root, page, prefix = '/') {
  return async (request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname.replace(prefix, '/');
    if (path === '/' && page !== undefined) {
      response.writeHead(200, { 'content-type': TYPES['.html'] }).end(page);
      return;
    }
    const file = normalize(path === '/' ? '/index.html' : path);
    try {
      const body = await readFile(join(root, file));
      response
        .writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' })
        .end(body);
    } catch {
      response.writeHead(404).end();
    }
  };
}

const servers = [];

async function serve(handler) {
  const server = createServer(handler);
  servers.push(server);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return `http://127.0.0.1:${server.address().port}`;
}

// A scratch app that imports quorvel-pow, in the project so that the import resolves.
async function makeApp(name) {
  const root = join(PROJECT, 'apps', name);
  await rm(root, { recursive: true, force: true });
  await mkdir(root, { recursive: true });
  await writeFile(join(root, 'index.html'), APP_PAGE);
  await writeFile(join(root, 'app.js'), APP_SCRIPT);
  return root;
}

let browser;
let viteDev;

before(async () => {
  browser = await chromium.launch({
    executablePath: chromiumPath(),
    // Chromium's sandbox cannot start as root.
    chromiumSandbox: process.getuid() !== 0,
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
  await viteDev?.close();
  for (const server of servers) server.close();
});

// The page's mining: the event it gave, the worker scripts and WebAssembly files it loaded, and
// what failed.
async function mineOnPage(origin, unsigned, difficulty, options) {
  const page = await browser.newPage();
  const loaded = [];
  const failures = [];
  page.on('worker', (worker) => loaded.push(worker.url()));
  page.on('request', (request) => request.url().endsWith('.wasm') && loaded.push(request.url()));
  page.on('pageerror', (error) => failures.push(error.message));
  page.on('response', (response) => {
    if (!response.ok()) failures.push(`${response.status()} ${response.url()}`);
  });
  await page.goto(origin);
  await page.waitForFunction(() => window.ready === true);
  const result = await page.evaluate(
    ([...args]) => window.mineHere(...args),
    [unsigned, difficulty, options],
  );
  await page.close();
  return { ...result, loaded, failures };
}

function unsignedNote() {
  return {
    pubkey: getPublicKey(generateSecretKey()),
    kind: 1,
    created_at: 0,
    tags: [
      ['nonce', '1', '1'],
      ['t', 'browser'],
    ],
    content: 'mined in Chromium ⛏',
  };
}

// The mined event's id and proof of work by nostr-tools, and what mining kept of the note.
function checkMined(unsigned, event, difficulty) {
  assert.equal(event.id, getEventHash(event));
  assert.ok(getPow(event.id) >= difficulty);
  assert.deepEqual(event.tags.slice(0, -1), [['t', 'browser']]);
  assert.deepEqual([event.tags.at(-1)[0], event.tags.at(-1)[2]], ['nonce', String(difficulty)]);
  assert.equal(event.content, unsigned.content);
  assert.ok(Math.abs(event.created_at - Date.now() / 1000) < 60);
}

test('a page mines with two Web Workers, with either engine', async () => {
  const origin = await serve(fileServer(PACKAGE, IMPORT_MAP_PAGE, /^\/quorvel-pow\//));
  const unsigned = unsignedNote();
  const difficulty = 16;
  for (const wasm of ['simd128', 'scalar']) {
    const options = wasm === 'scalar' ? { engine: 'scalar' } : {};
    const { event, engine, loaded, failures } = await mineOnPage(
      origin,
      unsigned,
      difficulty,
      options,
    );
    assert.deepEqual(failures, []);
    assert.equal(engine, 'simd128');
    const worker = `${origin}/quorvel-pow/worker.js`;
    assert.deepEqual(loaded.sort(), [
      `${origin}/quorvel-pow/quorvel-pow-${wasm}.wasm`,
      worker,
      worker,
    ]);
    checkMined(unsigned, event, difficulty);
  }
});

const execFileAsync = promisify(execFile);

// Each row: a bundler's way to the app's origin, as the README gives it.
const bundlers = [
  {
    name: "Vite's dev server",
    async origin(root) {
      viteDev = await vite.createServer({
        root,
        configFile: false,
        logLevel: 'warn',
        server: { host: '127.0.0.1', port: 0 },
      });
      await viteDev.listen();
      return viteDev.resolvedUrls.local[0];
    },
  },
  {
    name: "Vite's build",
    async origin(root) {
      const outDir = join(root, 'dist');
      await vite.build({ root, configFile: false, logLevel: 'warn', build: { outDir } });
      return serve(fileServer(outDir));
    },
  },
  {
    name: 'esbuild',
    async origin(root) {
      const outDir = join(root, 'dist');
      const from = 'node_modules/quorvel-pow';
      await execFileAsync(
        join(PROJECT, 'node_modules', '.bin', 'esbuild'),
        [
          join(root, 'app.js'),
          `${from}/worker.js`,
          `${from}/quorvel-pow-simd128.wasm`,
          `${from}/quorvel-pow-scalar.wasm`,
          '--bundle',
          '--format=esm',
          '--loader:.wasm=copy',
          '--entry-names=[name]',
          `--outdir=${outDir}`,
          '--log-level=warning',
        ],
        { cwd: PROJECT },
      );
      await writeFile(join(outDir, 'index.html'), APP_PAGE);
      return serve(fileServer(outDir));
    },
  },
];

test('an app bundled from the tarball mines in Chromium', async (t) => {
  for (const bundler of bundlers) {
    await t.test(bundler.name, async () => {
      const origin = await bundler.origin(await makeApp(bundler.name.replace(/\W+/g, '-')));
      const unsigned = unsignedNote();
      const { event, loaded, failures } = await mineOnPage(origin, unsigned, 8, {});
      assert.deepEqual(failures, []);
      assert.equal(loaded.filter((url) => url.endsWith('.wasm')).length, 1, loaded.join(' '));
      assert.equal(loaded.length, 3, loaded.join(' '));
      checkMined(unsigned, event, 8);
    });
  }
});
