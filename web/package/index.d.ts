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

export interface MineOptions {
  /** Workers dividing the nonces; default: the number of cores. */
  workers?: number;
  /** Called a few times a second while mining, never after the promise settles. */
  onProgress?: (progress: MineProgress) => void;
  /** Aborting rejects the promise with an "AbortError" DOMException and ends every worker. */
  signal?: AbortSignal;
  /** Mine with the event's own created_at (a whole number of seconds) instead of the clock. */
  keepCreatedAt?: boolean;
  /** Forces an engine instead of the one engine() names. */
  engine?: Engine;
}

/**
 * Mines `unsigned` until its id has at least `difficulty` (1 to 256) leading zero bits. Rejects
 * with an Error whose message names the problem when the event cannot be mined, with a RangeError
 * for a bad difficulty or option, and with a TypeError when the event is not a JSON object.
 */
export function mine(
  unsigned: UnsignedEvent,
  difficulty: number,
  options?: MineOptions,
): Promise<MinedEvent>;

/** "simd128" where the runtime has WebAssembly SIMD, otherwise "scalar". */
export function engine(): Engine;
