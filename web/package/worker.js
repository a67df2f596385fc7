// The Web Worker that mines in a browser. No top-level await: bundlers may turn a module worker
// into a classic script.
import { run } from './search.js';

self.onmessage = (event) => run(event.data, (message) => self.postMessage(message));
