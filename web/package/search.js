// The work of one mining worker, in a browser (worker.js) or in Node (node-worker.js): it
// instantiates the posted WebAssembly module and has it search the nonces start, start + step,
// ..., posting its attempts and best difficulty after each call, until it finds the event or
// fails.

const ENOSYS = 52;
const FOUND = 0;
const SEARCHING = 1;
const CLOCK_MONOTONIC = 1;

class ExitCalled extends Error {}

// The module's imports: every function returns ENOSYS but the clock, which gives the wall time
// or, finer, the time the module's slices are sized by, in nanoseconds, and proc_exit, which
// ends the call with an exception.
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
      const nanoseconds =
        clockId === CLOCK_MONOTONIC
          ? BigInt(Math.round(performance.now() * 1e6))
          : BigInt(Date.now()) * 1000000n;
      new DataView(memory().buffer).setBigUint64(outPtr, nanoseconds, true);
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

function failure(exports, attempts, best) {
  const message = readText(exports.memory, exports.quorvel_pow_error());
  return { type: 'error', attempts, best, message };
}

// The module owns the search's course; each call of quorvel_pow_next searches for about 50 ms.
function search(exports, job, post) {
  const keep = job.keepCreatedAt ? 1 : 0;
  if (exports.quorvel_pow_begin(job.difficulty, job.start, job.step, keep, job.shardCount) !== 0) {
    post(failure(exports, 0, 0));
    return;
  }
  for (;;) {
    const status = exports.quorvel_pow_next();
    const attempts = Number(exports.quorvel_pow_attempts());
    const best = exports.quorvel_pow_best();
    if (status === FOUND) {
      const event = readText(exports.memory, exports.quorvel_pow_result());
      post({ type: 'found', attempts, best, event });
      return;
    }
    if (status !== SEARCHING) {
      post(failure(exports, attempts, best));
      return;
    }
    post({ type: 'progress', attempts, best });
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
