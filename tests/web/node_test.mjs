// quorvel-pow in Node, installed from its packed tarball: every mined event is checked and signed
// with nostr-tools.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';

import { engine, mine } from 'quorvel-pow';
import { getPow } from 'nostr-tools/nip13';
import {
  finalizeEvent,
  generateSecretKey,
  getEventHash,
  getPublicKey,
  verifyEvent,
} from 'nostr-tools/pure';

const PUBKEY = getPublicKey(generateSecretKey());
const NUL = 'Event holds a \\u0000 (NUL) character, which the search cannot carry';
const NOT_FOUND_SOON = 200;

function unsignedNote(overrides = {}) {
  return {
    pubkey: PUBKEY,
    kind: 1,
    created_at: 1700000000,
    tags: [
      ['t', 'quorvel'],
      ['nonce', '999', '3'],
      ['p', PUBKEY],
      ['nonce', 'stale'],
    ],
    content: 'mined by quorvel-pow ✓',
    ...overrides,
  };
}

// The mined event's id, proof of work and tags, then a signature by a fresh key over the same id.
function checkMined(unsigned, mined, difficulty) {
  assert.equal(mined.id, getEventHash(mined));
  assert.ok(getPow(mined.id) >= difficulty, `${mined.id} has fewer than ${difficulty} zero bits`);
  const kept = unsigned.tags.filter((tag) => tag[0] !== 'nonce');
  assert.deepEqual(mined.tags.slice(0, -1), kept);
  const [name, nonce, committed, ...rest] = mined.tags.at(-1);
  assert.deepEqual([name, committed, rest], ['nonce', String(difficulty), []]);
  assert.match(nonce, /^(0|[1-9][0-9]*)$/);
  assert.equal(mined.kind, unsigned.kind);
  assert.equal(mined.content, unsigned.content);
  assert.equal(mined.pubkey, unsigned.pubkey);

  const secretKey = generateSecretKey();
  const template = { ...mined, pubkey: getPublicKey(secretKey) };
  delete template.id;
  const signed = finalizeEvent(template, secretKey);
  assert.ok(verifyEvent(signed));
}

test('engine() finds WebAssembly SIMD in Node', () => {
  assert.equal(engine(), 'simd128');
});

// A vector engine that failed its self-test would leave the module searching on, slower, with
// the next engine in line: each module names the one it runs.
test('each module searches with its own engine', async () => {
  const expected = { simd128: 'wasm_simd128', scalar: 'scalar' };
  for (const [name, engineName] of Object.entries(expected)) {
    const file = new URL(`quorvel-pow-${name}.wasm`, import.meta.resolve('quorvel-pow'));
    const module = await WebAssembly.compile(await readFile(file));
    const imports = {};
    for (const { module: from, name: field } of WebAssembly.Module.imports(module)) {
      imports[from] = { ...imports[from], [field]: () => 52 };
    }
    // The engines are timed against the clock.
    let exports;
    imports.wasi_snapshot_preview1.clock_time_get = (id, precision, out) => {
      const nanoseconds = BigInt(Math.round(performance.now() * 1e6));
      new DataView(exports.memory.buffer).setBigUint64(out, nanoseconds, true);
      return 0;
    };
    ({ exports } = await WebAssembly.instantiate(module, imports));
    exports._initialize();
    const text = new Uint8Array(exports.memory.buffer, exports.quorvel_pow_engine());
    assert.equal(new TextDecoder().decode(text.subarray(0, text.indexOf(0))), engineName);
  }
});

for (const engineName of ['simd128', 'scalar']) {
  for (const workers of [1, 3]) {
    test(`mines with the ${engineName} engine and ${workers} worker(s)`, async () => {
      for (const difficulty of [1, 8, 13]) {
        const unsigned = unsignedNote();
        const copy = structuredClone(unsigned);
        const before = Math.floor(Date.now() / 1000);
        const mined = await mine(unsigned, difficulty, { workers, engine: engineName });
        const after = Math.ceil(Date.now() / 1000);
        assert.deepEqual(unsigned, copy, 'the input was changed');
        checkMined(unsigned, mined, difficulty);
        assert.ok(mined.created_at >= before && mined.created_at <= after, `${mined.created_at}`);
      }
    });
  }
}

// Each row: an event whose text and members stress the id's serialization or the copying.
const shapes = [
  {
    name: 'quotes and backslashes',
    kind: 0,
    tags: [],
    content: '{"name":"a \\"quoted\\" \\\\ name"}',
  },
  {
    name: 'control characters, U+2028, emoji, accents',
    kind: 65535,
    content: 'line\nbreak\ttab\u0001\u001f\u007f \u2028 😀 é',
    tags: [['e', 'x', '', 'ü'], ['a']],
  },
  {
    name: 'empty content, stale id and sig, other members',
    kind: 1,
    tags: [],
    content: '',
    id: '0'.repeat(64),
    sig: 'old',
    extra: { kept: [1, 2] },
  },
  { name: 'no created_at', kind: 1, created_at: undefined },
  {
    name: 'backslashes before u0000, which is no NUL',
    kind: 1,
    content: 'a\\u0000 b\\\\u0000',
    tags: [['t', '\\u0000']],
  },
];

test('mines events of every shape', async (t) => {
  for (const { name, ...shape } of shapes) {
    await t.test(name, async () => {
      const unsigned = unsignedNote(shape);
      const mined = await mine(unsigned, 8, { workers: 2 });
      checkMined(unsigned, mined, 8);
      assert.ok(Number.isInteger(mined.created_at));
      assert.equal(mined.sig, undefined);
      assert.deepEqual(mined.extra, unsigned.extra);
    });
  }
});

// A short reply's layout leaves room to move the changing digits into the last block: the
// nonce is then long, its leading digits fixed.
test('places the nonces of a short reply', async () => {
  const unsigned = unsignedNote({
    tags: [['e', 'ab'.repeat(32), '', 'root'], ['p', PUBKEY]],
    content: 'gm',
  });
  const mined = await mine(unsigned, 10, { workers: 2 });
  checkMined(unsigned, mined, 10);
  assert.ok(mined.tags.at(-1)[1].length >= 13, mined.tags.at(-1)[1]);
});

test('mines an event signed with its own key after mining', async () => {
  const secretKey = generateSecretKey();
  const unsigned = unsignedNote({ pubkey: getPublicKey(secretKey) });
  const mined = await mine(unsigned, 10, { workers: 2 });
  const { id, ...template } = mined;
  const signed = finalizeEvent(template, secretKey);
  assert.equal(signed.id, id);
  assert.ok(verifyEvent(signed));
});

test("keepCreatedAt mines with the event's own created_at", async () => {
  for (const engineName of ['simd128', 'scalar']) {
    const unsigned = unsignedNote({ created_at: 1234567890 });
    const mined = await mine(unsigned, 10, { keepCreatedAt: true, workers: 2, engine: engineName });
    assert.equal(mined.created_at, 1234567890);
    checkMined(unsigned, mined, 10);
  }
});

// Each row: a shard and the workers dividing it; every nonce found must be in the shard.
const shards = [
  { shard: { index: 0, count: 1 }, workers: 2 },
  { shard: { index: 2, count: 5 }, workers: 3 },
  { shard: { index: 1, count: 2 }, workers: 1 },
  { shard: { index: 2 ** 32 - 1, count: 2 ** 32 }, workers: 2 },
];

test('a shard mines only its own nonces', async (t) => {
  for (const { shard, workers } of shards) {
    await t.test(`shard ${shard.index}/${shard.count}, ${workers} worker(s)`, async () => {
      for (const engineName of ['simd128', 'scalar']) {
        const unsigned = unsignedNote();
        const mined = await mine(unsigned, 10, { shard, workers, engine: engineName });
        checkMined(unsigned, mined, 10);
        const nonce = BigInt(mined.tags.at(-1)[1]);
        assert.equal(nonce % BigInt(shard.count), BigInt(shard.index), `nonce ${nonce}`);
      }
    });
  }
});

// The limit is on the UTF-8 bytes of the event's JSON, not on its characters.
test('mines an event of 1 MiB as JSON and refuses one byte more', async () => {
  const limit = 1048576;
  const empty = new TextEncoder().encode(JSON.stringify(unsignedNote({ content: '' })));
  const room = limit - empty.length;
  const full = unsignedNote({ content: 'x'.repeat(room) });
  checkMined(full, await mine(full, 1, { workers: 1 }), 1);
  for (const content of ['x'.repeat(room + 1), 'é'.repeat(Math.floor(room / 2) + 1)]) {
    await assert.rejects(mine(unsignedNote({ content }), 1, { workers: 1 }), RangeError);
  }
});

test('mines with any AbortSignal-like object and with the most workers', async () => {
  const signal = { aborted: false, addEventListener() {}, removeEventListener() {} };
  const unsigned = unsignedNote();
  checkMined(unsigned, await mine(unsigned, 8, { workers: 2, signal }), 8);
  checkMined(unsigned, await mine(unsigned, 4, { workers: 256 }), 4);
});

// Each row: the unsigned event or difficulty given, and the error the promise rejects with.
const refusals = [
  {
    name: 'kind above 65535',
    event: { kind: 65536 },
    error: 'Event "kind" is not from 0 to 65535',
  },
  { name: 'negative kind', event: { kind: -1 }, error: 'Event "kind" is not from 0 to 65535' },
  { name: 'kind not whole', event: { kind: 1.5 }, error: 'Event "kind" is not an integer' },
  {
    name: 'empty tag',
    event: { tags: [['t', 'a'], []] },
    error: 'Event "tags" holds an empty tag',
  },
  {
    name: 'tag with a number',
    event: { tags: [['t', 1]] },
    error: 'Event "tags" holds a tag that is not an array of strings',
  },
  { name: 'tags not an array', event: { tags: {} }, error: 'Event "tags" is not an array' },
  { name: 'content not a string', event: { content: 7 }, error: 'Event "content" is not a string' },
  { name: 'no kind', event: { kind: undefined }, error: 'Event has no "kind" member' },
  {
    name: 'pubkey not hex',
    event: { pubkey: 'z'.repeat(64) },
    error: 'pubkey must be 64 lower-case hexadecimal digits',
  },
  {
    name: 'created_at not whole with keepCreatedAt',
    event: { created_at: 1.5 },
    options: { keepCreatedAt: true },
    error: 'keepCreatedAt needs a created_at that is a whole number of seconds',
  },
  {
    name: 'lone surrogate, which JSON carries as an escape',
    event: { content: 'a \ud800 b' },
    error: 'The event holds a lone UTF-16 surrogate, which UTF-8 cannot carry, or memory ran out',
  },
  {
    name: 'names differing in case',
    event: { Kind: 2 },
    error: 'Event has more than one "kind" member (names differing in letter case)',
  },
  {
    name: 'upper-case pubkey',
    event: { pubkey: PUBKEY.toUpperCase() },
    error: 'pubkey must be 64 lower-case hexadecimal digits',
  },
  { name: 'array for an event', unsigned: [], error: 'Event is not a JSON object' },
  { name: 'NUL in content', event: { content: 'pay alice\u0000 and bob' }, error: NUL },
  { name: 'NUL in a tag', event: { tags: [['t', 'x\u0000y']] }, error: NUL },
  { name: 'NUL in a member name', event: { 'a\u0000': 1 }, error: NUL },
  { name: 'NUL after a backslash', event: { content: 'a\\\u0000' }, error: NUL },
  {
    name: 'keepCreatedAt without created_at',
    event: { created_at: undefined },
    options: { keepCreatedAt: true },
    error: 'keepCreatedAt needs a created_at that is a whole number of seconds',
  },
  { name: 'difficulty 0', difficulty: 0, error: RangeError },
  { name: 'difficulty 257', difficulty: 257, error: RangeError },
  { name: 'difficulty not whole', difficulty: 2.5, error: TypeError },
  { name: 'difficulty as text', difficulty: '8', error: TypeError },
  { name: 'no workers', options: { workers: 0 }, error: RangeError },
  { name: 'workers above 256', options: { workers: 257 }, error: RangeError },
  { name: 'workers 2^30', options: { workers: 2 ** 30 }, error: RangeError },
  { name: 'workers not whole', options: { workers: 1.5 }, error: TypeError },
  { name: 'workers as text', options: { workers: '2' }, error: TypeError },
  { name: 'unknown engine', options: { engine: 'gpu' }, error: RangeError },
  { name: 'engine not text', options: { engine: 1 }, error: TypeError },
  { name: 'onProgress not a function', options: { onProgress: 5 }, error: TypeError },
  { name: 'signal not an AbortSignal', options: { signal: {} }, error: TypeError },
  { name: 'keepCreatedAt as text', options: { keepCreatedAt: 'yes' }, error: TypeError },
  { name: 'options not an object', options: 5, error: TypeError },
  { name: 'shard not an object', options: { shard: '1/2' }, error: TypeError },
  { name: 'shard index not whole', options: { shard: { index: 0.5, count: 2 } }, error: TypeError },
  { name: 'shard count missing', options: { shard: { index: 0 } }, error: TypeError },
  { name: 'shard index = count', options: { shard: { index: 2, count: 2 } }, error: RangeError },
  { name: 'shard index negative', options: { shard: { index: -1, count: 2 } }, error: RangeError },
  { name: 'shard count 0', options: { shard: { index: 0, count: 0 } }, error: RangeError },
  {
    name: 'shard count above 2^32',
    options: { shard: { index: 0, count: 2 ** 32 + 1 } },
    error: RangeError,
  },
  { name: '50 MB of content', event: { content: 'x'.repeat(50e6) }, error: RangeError },
  { name: '50 MB of tags', event: { tags: new Array(2e6).fill(['t']) }, error: RangeError },
  { name: 'null for an event', unsigned: null, error: TypeError },
  { name: 'text for an event', unsigned: '{"kind":1}', error: TypeError },
  { name: 'BigInt kind', event: { kind: 1n }, error: TypeError },
  { name: 'cycle', cyclic: true, error: TypeError },
];

test('refuses what cannot be mined, with the problem in the message', async (t) => {
  for (const row of refusals) {
    await t.test(row.name, async () => {
      let unsigned = 'unsigned' in row ? row.unsigned : unsignedNote(row.event);
      if (row.cyclic) {
        unsigned = unsignedNote();
        unsigned.self = unsigned;
      }
      const options =
        typeof row.options === 'object' ? { workers: 2, ...row.options } : row.options;
      const promise = mine(unsigned, row.difficulty ?? 4, options);
      if (typeof row.error === 'function') {
        await assert.rejects(promise, row.error);
      } else {
        await assert.rejects(promise, (error) => {
          assert.equal(error.constructor, Error);
          if (typeof row.error === 'string') assert.equal(error.message, row.error);
          else assert.match(error.message, row.error);
          return true;
        });
      }
    });
  }
});

test('an aborted signal rejects at once with its AbortError', async () => {
  const controller = new AbortController();
  controller.abort();
  await assert.rejects(mine(unsignedNote(), 4, { signal: controller.signal }), (error) => {
    assert.equal(error, controller.signal.reason);
    assert.equal(error.name, 'AbortError');
    return true;
  });
  const timedOut = AbortSignal.timeout(0);
  await new Promise((resolve) => setTimeout(resolve, 20));
  await assert.rejects(mine(unsignedNote(), 4, { signal: timedOut }), { name: 'AbortError' });
  // Aborted while the module loads and the workers start.
  const early = new AbortController();
  const promise = mine(unsignedNote(), NOT_FOUND_SOON, { workers: 4, signal: early.signal });
  early.abort();
  await assert.rejects(promise, { name: 'AbortError' });
});

test('progress grows while mining, and an abort ends it', async () => {
  const controller = new AbortController();
  const reports = [];
  let settled = false;
  const promise = mine(unsignedNote(), NOT_FOUND_SOON, {
    workers: 2,
    signal: controller.signal,
    onProgress(progress) {
      assert.ok(!settled, 'progress after the promise settled');
      reports.push(progress);
      if (reports.length === 4) controller.abort();
    },
  });
  await assert.rejects(promise, { name: 'AbortError' });
  settled = true;
  await new Promise((resolve) => setTimeout(resolve, 600));
  assert.equal(reports.length, 4);
  for (let i = 1; i < reports.length; i += 1) {
    const [previous, report] = [reports[i - 1], reports[i]];
    assert.ok(
      report.attempts > previous.attempts,
      `attempts ${previous.attempts} then ${report.attempts}`,
    );
    assert.ok(report.elapsedMs > previous.elapsedMs);
    assert.ok(report.bestDifficulty >= previous.bestDifficulty);
    assert.ok(
      Math.abs(report.rate - (report.attempts * 1000) / report.elapsedMs) < 1e-6 * report.rate,
    );
  }
  assert.ok(reports.at(-1).bestDifficulty > 0);
});

// A process that mined, and had a search aborted, ends by itself: no worker or timer is left.
const CHILD = `
import { mine } from 'quorvel-pow';
const event = { pubkey: '${PUBKEY}', kind: 1, created_at: 0, tags: [], content: 'exit' };
const mined = await mine(event, 6, { workers: 3, onProgress() {} });
const controller = new AbortController();
setTimeout(() => controller.abort(), 300);
const error = await mine(event, ${NOT_FOUND_SOON}, { workers: 3, signal: controller.signal,
  onProgress() {} }).catch((e) => e);
console.log(JSON.stringify({ id: mined.id, error: error.name }));
`;

test('the process exits once mining is over', async () => {
  const { stdout } = await new Promise((resolve, reject) => {
    execFile(
      process.execPath,
      ['--input-type=module', '-e', CHILD],
      { cwd: import.meta.dirname, timeout: 20000 },
      (error, out) => (error ? reject(error) : resolve({ stdout: out })),
    );
  });
  const result = JSON.parse(stdout);
  assert.equal(result.error, 'AbortError');
  assert.ok(getPow(result.id) >= 6);
});
