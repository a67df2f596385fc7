// The work of one mining worker, in a browser (worker.js) or in Node (node-worker.js): it
// instantiates the posted WebAssembly module and searches the nonces start, start + step, ... in
// chunks, posting its attempts and best difficulty after each chunk, until it finds the event or
// fails.

const ENOSYS = 52;
const FOUND = 0;
const NOT_FOUND_YET = -2;
// Each chunk is sized from the last one's rate to take about this long, so that progress is
// frequent and the first chunk, of FIRST_CHUNK attempts, is short even on a slow engine.
const CHUNK_MS = 50;
const FIRST_CHUNK = 1 << 15;
const MIN_CHUNK = 1 << 10;
const MAX_CHUNK = 1 << 24;

class ExitCalled extends Error {}

// The module's imports: every function returns ENOSYS but the clock, which gives the wall time
// in nanoseconds, and proc_exit, which ends the call with an exception.
function imports(module, memory) {
  const table = {};
  for (const { module: name, name: field, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== 'function') {
      continue;
    }
    table[name] ??= {};
    table[name][field] = () => ENOSYS;
  }
  const wasi = table.wasi_snapshot_preview1;
  if (wasi?.clock_time_get) {
    wasi.clock_time_get = (clockId, precision, outPtr) => {
      new DataView(memory().buffer).setBigUint64(outPtr, BigInt(Date.now()) * 1000000n, true);
      return 0;
    };
  }
  if (wasi?.proc_exit) {
    wasi.proc_exit = (code) => {
      throw new ExitCalled(`quorvel-pow: the search exited with status ${code}`);
    };
  }
  return table;
}

function readText(memory, pointer) {
  const bytes = new Uint8Array(memory.buffer, pointer);
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
}

// Copies the UTF-8 text into the module's memory with a NUL after it.
function writeText(exports, bytes) {
  const pointer = exports.malloc(bytes.length + 1);
  if (pointer === 0) {
    throw new Error('Memory allocation failed');
  }
  const target = new Uint8Array(exports.memory.buffer, pointer, bytes.length + 1);
  target.set(bytes);
  target[bytes.length] = 0;
  return pointer;
}

function instantiate(module) {
  let instance;
  instance = new WebAssembly.Instance(
    module,
    imports(module, () => instance.exports.memory),
  );
  instance.exports._initialize?.();
  return instance.exports;
}

function prepare(exports, eventText) {
  const pointer = writeText(exports, eventText);
  try {
    const problem = exports.quorvel_pow_prepare(pointer);
    if (problem !== 0) {
      throw new Error(readText(exports.memory, problem));
    }
  } finally {
    exports.free(pointer);
  }
}

function nextChunk(attempts, elapsedMs) {
  const sized = elapsedMs > 0 ? Math.round((attempts * CHUNK_MS) / elapsedMs) : MAX_CHUNK;
  return Math.min(MAX_CHUNK, Math.max(MIN_CHUNK, sized));
}

function search(exports, job, post) {
  const keep = job.keepCreatedAt ? 1 : 0;
  let nonce = job.start;
  let chunk = FIRST_CHUNK;
  let attempts = 0;
  let best = 0;
  for (;;) {
    const began = performance.now();
    const status = exports.quorvel_pow_search(
      job.difficulty,
      nonce,
      job.step,
      BigInt(chunk),
      keep,
      job.shardCount,
    );
    const made = exports.quorvel_pow_attempts();
    attempts += Number(made);
    best = Math.max(best, exports.quorvel_pow_best());
    if (status === FOUND) {
      const event = readText(exports.memory, exports.quorvel_pow_result());
      post({ type: 'found', attempts, best, event });
      return;
    }
    if (status !== NOT_FOUND_YET) {
      post({
        type: 'error',
        attempts,
        best,
        message: readText(exports.memory, exports.quorvel_pow_error()),
      });
      return;
    }
    post({ type: 'progress', attempts, best });
    nonce = BigInt.asUintN(64, nonce + made * job.step);
    chunk = nextChunk(Number(made), performance.now() - began);
  }
}

export function run(job, post) {
  try {
    const exports = instantiate(job.module);
    prepare(exports, job.eventText);
    search(exports, job, post);
  } catch (error) {
    post({ type: 'error', attempts: 0, best: 0, message: error.message });
  }
}
