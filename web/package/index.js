// Mines NIP-13 proof of work for unsigned Nostr events in Web Workers, each running the
// WebAssembly search on its own share of nonces. The entry for browsers and bundlers: Node gets
// node.js.
import { engine, mineWith } from './mine.js';

const browser = {
  async wasmBytes(url) {
    const response = await fetch(url);
    if (!response.ok) {
      throw new Error(`${url}: HTTP status ${response.status}`);
    }
    return response.arrayBuffer();
  },

  defaultWorkers: () => globalThis.navigator?.hardwareConcurrency || 1,

  // The worker's URL is written out here, where bundlers look for it.
  startWorker(onMessage, onFailure) {
    const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
    worker.onmessage = (event) => onMessage(event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      onFailure(new Error(event.message || 'quorvel-pow worker failed to start'));
    };
    worker.onmessageerror = () =>
      onFailure(new Error('quorvel-pow worker sent an unreadable message'));
    return { post: (message) => worker.postMessage(message), terminate: () => worker.terminate() };
  },
};

export function mine(unsigned, difficulty, options) {
  return mineWith(browser, unsigned, difficulty, options);
}

export { engine };
