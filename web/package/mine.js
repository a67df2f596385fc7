// What both entries share: the checks of mine()'s arguments and the search that divides the
// nonces among workers. Each entry (index.js for browsers, node.js for Node) brings how its
// runtime loads the WebAssembly, counts cores and starts a worker.

// A function of no arguments whose body is `v128.const 0; drop`: only a runtime with SIMD accepts
// it.
const SIMD_PROBE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // header
  0x01, 0x04, 0x01, 0x60, 0x00, 0x00, // type section: () -> ()
  0x03, 0x02, 0x01, 0x00, // function section
  0x0a, 0x17, 0x01, 0x15, 0x00, 0xfd, 0x0c, ...new Array(16).fill(0), 0x1a, 0x0b, // code
]);

// Literal URLs, which bundlers follow and copy.
const WASM_URLS = {
  simd128: () => new URL('./quorvel-pow-simd128.wasm', import.meta.url),
  scalar: () => new URL('./quorvel-pow-scalar.wasm', import.meta.url),
};
const ENGINES = Object.keys(WASM_URLS);
const PROGRESS_INTERVAL_MS = 250;
const MAX_WORKERS = 256;
// quorvel-mine's limit on an event file.
const MAX_EVENT_BYTES = 1048576;
// Far more machines than anyone splits one search among, and count * workers stays far below
// 2^64.
const MAX_SHARD_COUNT = 2 ** 32;
const TOO_LARGE = `The event is more than ${MAX_EVENT_BYTES} bytes (1 MiB) as JSON`;

let detectedEngine;

/** The engine this runtime gets: "simd128" where WebAssembly SIMD is available, else "scalar". */
export function engine() {
  detectedEngine ??= WebAssembly.validate(SIMD_PROBE) ? 'simd128' : 'scalar';
  return detectedEngine;
}

const compiled = new Map();

// Compiled once per engine and posted to every worker, which then only instantiates it.
function compileEngine(runtime, name) {
  if (!compiled.has(name)) {
    const module = runtime.wasmBytes(WASM_URLS[name]()).then((bytes) => WebAssembly.compile(bytes));
    // A failed load is tried again next time.
    module.catch(() => compiled.delete(name));
    compiled.set(name, module);
  }
  return compiled.get(name);
}

function abortError(signal) {
  const reason = signal.reason;
  if (reason instanceof DOMException && reason.name === 'AbortError') {
    return reason;
  }
  return new DOMException('The mining was aborted', 'AbortError');
}

function wholeNumber(value, name, min, max) {
  if (!Number.isInteger(value)) {
    throw new TypeError(`${name} must be a whole number`);
  }
  if (value < min || value > max) {
    throw new RangeError(`${name} must be from ${min} to ${max}`);
  }
  return value;
}

function optional(value, type, name) {
  if (value !== undefined && typeof value !== type) {
    throw new TypeError(`${name} must be a ${type}`);
  }
  return value;
}

function checkSignal(signal) {
  const abortSignalLike =
    typeof signal === 'object' &&
    signal !== null &&
    typeof signal.aborted === 'boolean' &&
    typeof signal.addEventListener === 'function' &&
    typeof signal.removeEventListener === 'function';
  if (signal !== undefined && signal !== null && !abortSignalLike) {
    throw new TypeError('options.signal must be an AbortSignal');
  }
  return signal;
}

function checkEngine(name) {
  if (optional(name, 'string', 'options.engine') !== undefined && !ENGINES.includes(name)) {
    const names = ENGINES.map((e) => `"${e}"`).join(', ');
    throw new RangeError(`options.engine must be one of ${names}`);
  }
  return name;
}

function checkShard(shard) {
  if (shard === undefined) {
    return { index: 0, count: 1 };
  }
  if (typeof shard !== 'object' || shard === null) {
    throw new TypeError('options.shard must be an object { index, count }');
  }
  const count = wholeNumber(shard.count, 'options.shard.count', 1, MAX_SHARD_COUNT);
  const index = wholeNumber(shard.index, 'options.shard.index', 0, count - 1);
  return { index, count };
}

function checkOptions(options) {
  if (typeof options !== 'object' || options === null) {
    throw new TypeError('The options must be an object');
  }
  return {
    workers:
      options.workers === undefined
        ? undefined
        : wholeNumber(options.workers, 'options.workers', 1, MAX_WORKERS),
    onProgress: optional(options.onProgress, 'function', 'options.onProgress'),
    signal: checkSignal(options.signal),
    keepCreatedAt: optional(options.keepCreatedAt, 'boolean', 'options.keepCreatedAt') ?? false,
    engine: checkEngine(options.engine),
    shard: checkShard(options.shard),
  };
}

class EventTooLarge extends Error {}

// The least number of UTF-8 bytes that a value and its member name add to the JSON: every
// character takes at least one.
function leastSize(holder, key, value) {
  if (value === undefined || typeof value === 'function' || typeof value === 'symbol') {
    return 0;
  }
  const name = Array.isArray(holder) ? 0 : key.length;
  return name + (typeof value === 'string' ? value.length + 2 : 1);
}

// The event as JSON, and whether it has a created_at. The writing stops once the event's least
// size passes the limit, so that a huge event is refused before a whole copy of it is made.
function writeJson(unsigned) {
  if (typeof unsigned !== 'object' || unsigned === null) {
    throw new TypeError('The unsigned event must be an object');
  }
  let root;
  let size = 0;
  let hasCreatedAt = false;
  function measure(key, value) {
    if (root === undefined) {
      root = value;
    } else if (this === root && key === 'created_at') {
      hasCreatedAt = value !== undefined;
    }
    size += leastSize(this, key, value);
    if (size > MAX_EVENT_BYTES) {
      throw new EventTooLarge();
    }
    return value;
  }
  try {
    return { json: JSON.stringify(unsigned, measure), hasCreatedAt };
  } catch (error) {
    if (error instanceof EventTooLarge) {
      throw new RangeError(TOO_LARGE);
    }
    throw new TypeError(`The unsigned event cannot be written as JSON: ${error.message}`);
  }
}

// JSON.stringify writes U+0000 as \u0000, and a backslash of the text as two: an odd run of them
// before "u0000" is that escape.
const NUL_ESCAPE = /(?<!\\)(?:\\\\)*\\u0000/;

// The event as the UTF-8 text that the workers search; throws what is wrong with it.
function eventText(unsigned, keepCreatedAt) {
  const { json, hasCreatedAt } = writeJson(unsigned);
  // The search reads the event as C text, which would end at the first NUL.
  if (NUL_ESCAPE.test(json)) {
    throw new Error('Event holds a \\u0000 (NUL) character, which the search cannot carry');
  }
  if (keepCreatedAt && !hasCreatedAt) {
    throw new Error('keepCreatedAt needs a created_at that is a whole number of seconds');
  }
  const bytes = new TextEncoder().encode(json);
  if (bytes.length > MAX_EVENT_BYTES) {
    throw new RangeError(TOO_LARGE);
  }
  return bytes;
}

// The running search of one mine() call: its workers, their summed progress, and the one
// settlement that ends them all.
class Search {
  constructor({ count, onProgress, signal }, resolve, reject) {
    this.workers = [];
    this.attempts = new Array(count).fill(0);
    this.best = 0;
    this.started = performance.now();
    this.settled = false;
    this.resolve = resolve;
    this.reject = reject;
    if (onProgress) {
      this.timer = setInterval(() => this.report(onProgress), PROGRESS_INTERVAL_MS);
    }
    if (signal) {
      this.signal = signal;
      this.onAbort = () => this.fail(abortError(signal));
      signal.addEventListener('abort', this.onAbort, { once: true });
    }
  }

  report(onProgress) {
    const attempts = this.attempts.reduce((sum, n) => sum + n, 0);
    const elapsedMs = performance.now() - this.started;
    const rate = elapsedMs > 0 ? (attempts * 1000) / elapsedMs : 0;
    try {
      onProgress({ attempts, rate, bestDifficulty: this.best, elapsedMs });
    } catch (error) {
      this.fail(error);
    }
  }

  receive(index, message) {
    if (this.settled) {
      return;
    }
    this.attempts[index] = message.attempts;
    this.best = Math.max(this.best, message.best);
    if (message.type === 'found') {
      this.finish(() => this.resolve(JSON.parse(message.event)));
    } else if (message.type === 'error') {
      this.fail(new Error(message.message));
    }
  }

  fail(error) {
    this.finish(() => this.reject(error));
  }

  finish(settle) {
    if (this.settled) {
      return;
    }
    this.settled = true;
    clearInterval(this.timer);
    this.signal?.removeEventListener('abort', this.onAbort);
    for (const worker of this.workers) {
      worker.terminate();
    }
    settle();
  }
}

// Worker j of T in shard K of N tries K + N * (j + T * i), as quorvel-mine's threads do.
async function startAll(runtime, search, count, job, shard) {
  for (let index = 0; index < count && !search.settled; index += 1) {
    try {
      const worker = await runtime.startWorker(
        (message) => search.receive(index, message),
        (error) => search.fail(error),
      );
      search.workers.push(worker);
      if (search.settled) {
        worker.terminate();
        return;
      }
      const start = BigInt(shard.index) + BigInt(shard.count) * BigInt(index);
      worker.post({ ...job, start, step: BigInt(shard.count) * BigInt(count) });
    } catch (error) {
      search.fail(error);
    }
  }
}

/**
 * Mines `unsigned` to `difficulty` leading zero bits of its id with the runtime's workers.
 * Resolves with a new event that has a fresh nonce tag last, created_at and id; unsigned, for
 * the app's signer to sign.
 */
export async function mineWith(runtime, unsigned, difficulty, options = {}) {
  const { workers, onProgress, signal, keepCreatedAt, shard, ...chosen } = checkOptions(options);
  if (signal?.aborted) {
    throw abortError(signal);
  }
  const text = eventText(unsigned, keepCreatedAt);
  wholeNumber(difficulty, 'The difficulty', 1, 256);
  const count = workers ?? Math.min(MAX_WORKERS, await runtime.defaultWorkers());
  const module = await compileEngine(runtime, chosen.engine ?? engine());
  if (signal?.aborted) {
    throw abortError(signal);
  }
  return new Promise((resolve, reject) => {
    const search = new Search({ count, onProgress, signal }, resolve, reject);
    const job = {
      module,
      eventText: text,
      difficulty,
      keepCreatedAt,
      shardCount: BigInt(shard.count),
    };
    startAll(runtime, search, count, job, shard);
  });
}
