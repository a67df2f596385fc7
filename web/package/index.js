// Mines NIP-13 proof of work for unsigned Nostr events in Web Workers (browsers) or
// worker_threads (Node), each worker running the WebAssembly search on its own share of nonces.

const inNode = typeof process === 'object' && process.versions?.node !== undefined;

// A function of no arguments whose body is `v128.const 0; drop`: only a runtime with SIMD accepts
// it.
const SIMD_PROBE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // header
  0x01, 0x04, 0x01, 0x60, 0x00, 0x00, // type section: () -> ()
  0x03, 0x02, 0x01, 0x00, // function section
  0x0a, 0x17, 0x01, 0x15, 0x00, 0xfd, 0x0c, ...new Array(16).fill(0), 0x1a, 0x0b, // code
]);

const ENGINES = ['simd128', 'scalar'];
const PROGRESS_INTERVAL_MS = 250;

let detectedEngine;

/** The engine this runtime gets: "simd128" where WebAssembly SIMD is available, else "scalar". */
export function engine() {
  detectedEngine ??= WebAssembly.validate(SIMD_PROBE) ? 'simd128' : 'scalar';
  return detectedEngine;
}

const compiled = new Map();

async function wasmBytes(url) {
  if (inNode) {
    const { readFile } = await import(/* webpackIgnore: true */ 'node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) {
    throw new Error(`${url}: HTTP status ${response.status}`);
  }
  return response.arrayBuffer();
}

// Compiled once per engine and posted to every worker, which then only instantiates it.
function compileEngine(name) {
  if (!compiled.has(name)) {
    const url = new URL(`./quorvel-pow-${name}.wasm`, import.meta.url);
    const module = wasmBytes(url).then((bytes) => WebAssembly.compile(bytes));
    // A failed load is tried again next time.
    module.catch(() => compiled.delete(name));
    compiled.set(name, module);
  }
  return compiled.get(name);
}

async function defaultWorkers() {
  if (inNode) {
    const os = await import(/* webpackIgnore: true */ 'node:os');
    return os.availableParallelism?.() ?? os.cpus().length;
  }
  return globalThis.navigator?.hardwareConcurrency || 1;
}

// A worker with one interface in both runtimes: messages and failures reach the two callbacks.
async function startWorker(onMessage, onFailure) {
  if (inNode) {
    const { Worker } = await import(/* webpackIgnore: true */ 'node:worker_threads');
    // A worker inherits the process's flags, and --input-type (of `node -e`) stops it loading a
    // file.
    const execArgv = process.execArgv.filter((flag) => !flag.startsWith('--input-type'));
    const worker = new Worker(new URL('./worker.js', import.meta.url), { execArgv });
    worker.on('message', onMessage);
    worker.on('error', onFailure);
    worker.on('exit', (code) =>
      onFailure(new Error(`quorvel-pow worker exited with status ${code}`)),
    );
    return { post: (message) => worker.postMessage(message), terminate: () => worker.terminate() };
  }
  const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  worker.onmessage = (event) => onMessage(event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    onFailure(new Error(event.message || 'quorvel-pow worker failed to start'));
  };
  worker.onmessageerror = () =>
    onFailure(new Error('quorvel-pow worker sent an unreadable message'));
  return { post: (message) => worker.postMessage(message), terminate: () => worker.terminate() };
}

function abortError(signal) {
  const reason = signal.reason;
  if (reason instanceof DOMException && reason.name === 'AbortError') {
    return reason;
  }
  return new DOMException('The mining was aborted', 'AbortError');
}

function eventJson(unsigned) {
  if (typeof unsigned !== 'object' || unsigned === null) {
    throw new TypeError('The unsigned event must be an object');
  }
  try {
    return JSON.stringify(unsigned);
  } catch (error) {
    throw new TypeError(`The unsigned event cannot be written as JSON: ${error.message}`);
  }
}

function checkDifficulty(difficulty) {
  if (!Number.isInteger(difficulty) || difficulty < 1 || difficulty > 256) {
    throw new RangeError('The difficulty must be a whole number from 1 to 256');
  }
}

async function workerCount(workers) {
  if (workers === undefined) {
    return defaultWorkers();
  }
  if (!Number.isInteger(workers) || workers < 1) {
    throw new RangeError('The number of workers must be a whole number of at least 1');
  }
  return workers;
}

function chosenEngine(name) {
  if (name === undefined) {
    return engine();
  }
  if (!ENGINES.includes(name)) {
    throw new RangeError(`The engine must be one of ${ENGINES.map((e) => `"${e}"`).join(', ')}`);
  }
  return name;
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

/**
 * Mines `unsigned` to `difficulty` leading zero bits of its id. Resolves with a new event that
 * has a fresh nonce tag last, created_at and id; unsigned, for the app's signer to sign.
 */
export async function mine(unsigned, difficulty, options = {}) {
  const { signal, onProgress, keepCreatedAt = false } = options;
  if (signal?.aborted) {
    throw abortError(signal);
  }
  const json = eventJson(unsigned);
  checkDifficulty(difficulty);
  const count = await workerCount(options.workers);
  const module = await compileEngine(chosenEngine(options.engine));
  if (signal?.aborted) {
    throw abortError(signal);
  }
  return new Promise((resolve, reject) => {
    const search = new Search({ count, onProgress, signal }, resolve, reject);
    startAll(search, count, { module, json, difficulty, keepCreatedAt: Boolean(keepCreatedAt) });
  });
}

async function startAll(search, count, job) {
  for (let index = 0; index < count && !search.settled; index += 1) {
    try {
      const worker = await startWorker(
        (message) => search.receive(index, message),
        (error) => search.fail(error),
      );
      search.workers.push(worker);
      if (search.settled) {
        worker.terminate();
        return;
      }
      worker.post({ ...job, start: BigInt(index), step: BigInt(count) });
    } catch (error) {
      search.fail(error);
    }
  }
}
