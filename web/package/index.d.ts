/** A Nostr event before mining: what mine() reads. Other members are carried over as given. */
export interface UnsignedEvent {
  pubkey: string;
  kind: number;
  tags: string[][];
  content: string;
  /** Unix time in seconds; replaced by the time of mining unless `keepCreatedAt` is set. */
  created_at?: number;
  [member: string]: unknown;
}

/** The mined event: still unsigned, with `["nonce", n, difficulty]` as its last tag. */
export interface MinedEvent extends UnsignedEvent {
  created_at: number;
  /** Lower-case hex SHA-256 of the event's NIP-01 serialization. */
  id: string;
}

export interface MineProgress {
  /** Nonces tried so far by all workers. */
  attempts: number;
  /** Attempts per second since mining started. */
  rate: number;
  /** The most leading zero bits of any id seen so far. */
  bestDifficulty: number;
  elapsedMs: number;
}

export type Engine = 'simd128' | 'scalar';

/**
 * One share of the nonces, for several machines or tabs mining one event: shard `index` of
 * `count` tries only nonces congruent to `index` modulo `count`.
 */
export interface Shard {
  /** A whole number from 0 to count - 1. */
  index: number;
  /** A whole number from 1 to 2^32. */
  count: number;
}

export interface MineOptions {
  /** Workers dividing the nonces (of the shard), 1 to 256; default: the number of cores, at most
   * 256. */
  workers?: number;
  /** Called a few times a second while mining, never after the promise settles. */
  onProgress?: (progress: MineProgress) => void;
  /** Aborting rejects the promise with an "AbortError" DOMException and ends every worker. Any
   * object with a boolean `aborted`, `addEventListener` and `removeEventListener` will do. */
  signal?: AbortSignal | null;
  /** Mine with the event's own created_at (a whole number of seconds) instead of the clock; the
   * event must have one. */
  keepCreatedAt?: boolean;
  /** Forces an engine instead of the one engine() names. */
  engine?: Engine;
  /** Mine only this share of the nonces; default: all of them ({ index: 0, count: 1 }). */
  shard?: Shard;
}

/**
 * Mines `unsigned` until its id has at least `difficulty` (1 to 256) leading zero bits. The
 * arguments' types and ranges and the event's size are checked before any worker starts.
 * Rejects with:
 * - a TypeError when the event is not an object or cannot be written as JSON, or an argument or
 *   option is of the wrong type (a difficulty, workers or shard member that is not a whole
 *   number, an onProgress that is not a function, a signal that is not an AbortSignal);
 * - a RangeError for a difficulty, workers or shard out of range, an unknown engine, or an
 *   event of more than 1 MiB (1048576 bytes) as JSON in UTF-8;
 * - an Error whose message names the problem when the event cannot be mined (a U+0000 in any
 *   text, keepCreatedAt without a created_at, a kind out of range, ...);
 * - the signal's "AbortError" when it is aborted.
 */
export function mine(
  unsigned: UnsignedEvent,
  difficulty: number,
  options?: MineOptions,
): Promise<MinedEvent>;

/** "simd128" where the runtime has WebAssembly SIMD, otherwise "scalar". */
export function engine(): Engine;
