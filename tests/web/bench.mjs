// Attempts per second of quorvel-pow, notemine and nostr-tools' minePow on the same event, in this
// one process, the miners taking turns round after round so that a change in the machine's load
// falls on all of them alike. Prints a Markdown table of each miner's median over the rounds.
//
// How attempts are counted, so that no miner's own estimate is trusted:
// - quorvel-pow mines to a difficulty no run reaches and is aborted after the window; its
//   onProgress reports count the attempts every worker finished. The rate is the growth of that
//   count between the first report after a warm-up and the last one, over the time between them.
// - notemine and minePow cannot be watched that way (notemine reports only its own rate estimate
//   and new best hashes; minePow nothing), so each mines the event to completion again and again
//   at a difficulty reached in about half a second, and its attempts are read off the nonce it
//   found: notemine from start_nonce in steps of 1, a new start each run; minePow from 1 with
//   keepCreatedAt, a new created_at each run. The rate is the attempts of the finished runs over
//   their wall time, calls included, as an app would see it.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

import { initSync, mine_event as notemineMine } from 'notemine';
import { getPow, minePow } from 'nostr-tools/nip13';
import { mine } from 'quorvel-pow';

const WINDOW_MS = Number(process.env.QUORVEL_BENCH_MS ?? 3000);
const WARMUP_MS = 500;
const ROUNDS = Number(process.env.QUORVEL_BENCH_ROUNDS ?? 3);
const UNREACHED = 200;
const NOTEMINE_DIFFICULTY = 19;
const MINEPOW_DIFFICULTY = 16;

const EVENT = {
  pubkey: 'e771af0b05c8e95fcdf6feb3500544d2fb1ccd384788e9f490bb3ee28e8ed66f',
  kind: 1,
  created_at: 1700000000,
  tags: [['t', 'bench']],
  content: 'The same note for every miner, a sentence of ordinary length.',
};

async function quorvelRate(engine, workers) {
  const controller = new AbortController();
  let first;
  let last;
  const onProgress = (progress) => {
    if (progress.elapsedMs < WARMUP_MS) return;
    first ??= progress;
    last = progress;
    if (progress.elapsedMs >= WARMUP_MS + WINDOW_MS) controller.abort();
  };
  await mine(EVENT, UNREACHED, { workers, engine, onProgress, signal: controller.signal }).catch(
    (error) => {
      if (error.name !== 'AbortError') throw error;
    },
  );
  return ((last.attempts - first.attempts) * 1000) / (last.elapsedMs - first.elapsedMs);
}

// Runs one finished search after another for the window: attempts over the time of those runs.
function completedRunsRate(runOnce) {
  let attempts = 0;
  const started = performance.now();
  for (let run = 0; performance.now() - started < WINDOW_MS; run += 1) {
    attempts += runOnce(run);
  }
  return (attempts * 1000) / (performance.now() - started);
}

const require = createRequire(import.meta.url);
initSync({ module: readFileSync(require.resolve('notemine/notemine_bg.wasm')) });
const NOTEMINE_START_STEP = 2n ** 40n;

function notemineRun(run) {
  const start = BigInt(run + 1) * NOTEMINE_START_STEP;
  const log = console.log;
  console.log = () => {}; // notemine logs every event it is given and mines
  try {
    const result = notemineMine(
      JSON.stringify(EVENT),
      NOTEMINE_DIFFICULTY,
      String(start),
      '1',
      () => {},
      () => false,
    );
    check(result.event, NOTEMINE_DIFFICULTY);
    return Number(BigInt(result.event.tags.at(-1)[1]) - start) + 1;
  } finally {
    console.log = log;
  }
}

function minePowRun(run) {
  const event = structuredClone({ ...EVENT, created_at: EVENT.created_at + run });
  const mined = minePow(event, MINEPOW_DIFFICULTY, { keepCreatedAt: true });
  check(mined, MINEPOW_DIFFICULTY);
  return Number(mined.tags.at(-1)[1]);
}

function check(event, difficulty) {
  if (getPow(event.id) < difficulty) throw new Error(`a miner gave ${event.id} for ${difficulty}`);
}

const MINERS = [
  { name: 'quorvel-pow simd128', workers: 1, rate: () => quorvelRate('simd128', 1) },
  { name: 'quorvel-pow simd128', workers: 4, rate: () => quorvelRate('simd128', 4) },
  { name: 'quorvel-pow scalar', workers: 1, rate: () => quorvelRate('scalar', 1) },
  { name: 'quorvel-pow scalar', workers: 4, rate: () => quorvelRate('scalar', 4) },
  { name: 'notemine 0.3.2', workers: 1, rate: async () => completedRunsRate(notemineRun) },
  {
    name: 'nostr-tools 2.26.1 minePow',
    workers: 1,
    rate: async () => completedRunsRate(minePowRun),
  },
];

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const rates = MINERS.map(() => []);
for (let round = 1; round <= ROUNDS; round += 1) {
  for (const [index, miner] of MINERS.entries()) {
    rates[index].push(await miner.rate());
  }
  console.error(`round ${round} of ${ROUNDS} done`);
}

// Ratios are taken within each round, where the miners ran minutes apart at most, then the
// median of them.
const ratio = (top, bottom) => median(rates[top].map((rate, round) => rate / rates[bottom][round]));
const notemine = MINERS.findIndex((miner) => miner.name.startsWith('notemine'));
const millions = (rate) => (rate / 1e6).toFixed(2);
console.log(`Median of ${ROUNDS} rounds of ${WINDOW_MS / 1000} s each, on the same event.\n`);
console.log(
  '| miner | workers | M attempts/s | M attempts/s per worker | per worker vs notemine |',
);
console.log('| --- | ---: | ---: | ---: | ---: |');
for (const [index, miner] of MINERS.entries()) {
  const total = median(rates[index]);
  const versus = ratio(index, notemine) / miner.workers;
  console.log(
    `| ${miner.name} | ${miner.workers} | ${millions(total)} | ` +
      `${millions(total / miner.workers)} | ${versus.toFixed(1)}x |`,
  );
}
for (const engine of ['simd128', 'scalar']) {
  const one = MINERS.findIndex((m) => m.name.endsWith(engine) && m.workers === 1);
  const four = MINERS.findIndex((m) => m.name.endsWith(engine) && m.workers === 4);
  console.log(`\n${engine}: 4 workers give ${ratio(four, one).toFixed(2)}x one worker.`);
}
