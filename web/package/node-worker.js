// The worker thread that mines in Node.
import { parentPort } from 'node:worker_threads';

import { run } from './search.js';

parentPort.once('message', (job) => run(job, (message) => parentPort.postMessage(message)));
