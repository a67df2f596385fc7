// Mines NIP-13 proof of work for unsigned Nostr events in worker_threads, each running the
// WebAssembly search on its own share of nonces. The entry for Node: browsers get index.js.
import { readFile } from 'node:fs/promises';
import os from 'node:os';
import { Worker } from 'node:worker_threads';

import { engine, mineWith } from './mine.js';

const node = {
  wasmBytes: (url) => readFile(url),

  defaultWorkers: () => os.availableParallelism(),

  startWorker(onMessage, onFailure) {
    // A worker inherits the process's flags, and --input-type (of `node -e`) stops it loading a
    // file.
    const execArgv = process.execArgv.filter((flag) => !flag.startsWith('--input-type'));
    const worker = new Worker(new URL('./node-worker.js', import.meta.url), { execArgv });
    worker.on('message', onMessage);
    worker.on('error', onFailure);
    worker.on('exit', (code) =>
      onFailure(new Error(`quorvel-pow worker exited with status ${code}`)),
    );
    return { post: (message) => worker.postMessage(message), terminate: () => worker.terminate() };
  },
};

export function mine(unsigned, difficulty, options) {
  return mineWith(node, unsigned, difficulty, options);
}

export { engine };
