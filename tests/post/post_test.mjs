// quorvel-post against real relays on the loopback interface: the relay of
// @nostr-relay/core with its pow-guard, one requiring NIP-42, one over TLS,
// and servers that misbehave. Every event a relay accepted is fetched back
// from it and verified with nostr-tools.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { encrypt as encryptKey } from 'nostr-tools/nip49';
import { finalizeEvent, generateSecretKey, verifyEvent } from 'nostr-tools/pure';

import { makeCertificates, queryRelay, startServer } from './relays.mjs';

const POST = process.env.QUORVEL_POST;
const work = mkdtempSync(join(tmpdir(), 'quorvel-post-'));
const secretKey = generateSecretKey();
const keyHex = Buffer.from(secretKey).toString('hex');
const keyFile = join(work, 'key');
writeFileSync(keyFile, `${keyHex}\n`, { mode: 0o600 });
// The same key as a NIP-49 ncryptsec made by nostr-tools, and its passphrase.
const encryptedKeyFile = join(work, 'key.ncryptsec');
const passphraseFile = join(work, 'passphrase');
writeFileSync(encryptedKeyFile, `${encryptKey(secretKey, 'posting words', 16)}\n`, { mode: 0o600 });
writeFileSync(passphraseFile, 'posting words\n', { mode: 0o600 });
const NOTE = '{"kind":1,"created_at":0,"tags":[],"content":"posted by the tests"}';

let certificates;
const running = [];

before(() => {
  certificates = makeCertificates();
});

after(async () => {
  await Promise.all(running.map((server) => server.close()));
});

function runPost(args, input) {
  return new Promise((resolve) => {
    const child = execFile(POST, args, { cwd: work, timeout: 120000 }, (error, stdout, stderr) => {
      resolve({ status: error ? error.code : 0, signal: error?.signal, stdout, stderr });
    });
    child.stdin.end(input);
  });
}

function leadingZeroBits(id) {
  let bits = 0;
  for (const digit of id) {
    const value = parseInt(digit, 16);
    if (value !== 0) return bits + Math.clz32(value) - 28;
    bits += 4;
  }
  return bits;
}

function matches(line, expected) {
  return expected instanceof RegExp ? expected.test(line) : line === expected;
}

// Each row: the servers (relays.mjs set-ups), extra arguments, what each
// relay's line says after "URL: ", the exit status, the leading zero bits the
// event must have, and how many EVENTs each relay must have received.
const rows = [
  { name: 'requirement announced in NIP-11, key on standard input', keyOnStdin: true,
    servers: [{ kind: 'relay', announce: 10, guard: 10 }], lines: ['accepted'], bits: 10,
    eventsSent: [1] },
  { name: 'requirement found only from a refusal (malformed NIP-11)',
    servers: [{ kind: 'relay', announce: 'malformed', guard: 9 }], lines: ['accepted'], bits: 9,
    eventsSent: [2] },
  { name: 'every relay gets the event mined again',
    servers: [{ kind: 'relay', announce: 6, guard: 6 }, { kind: 'relay', guard: 11 }],
    lines: ['accepted', 'accepted'], bits: 11, eventsSent: [2, 2] },
  { name: '--pow above what the relays ask', args: ['--pow', '8'],
    servers: [{ kind: 'relay', announce: 3, guard: 3 }], lines: ['accepted'], bits: 8 },
  { name: 'a key file that holds an ncryptsec, with its passphrase file', encryptedKey: true,
    servers: [{ kind: 'relay', announce: 3, guard: 3 }], lines: ['accepted'], bits: 3 },
  { name: 'NIP-42 authentication required',
    servers: [{ kind: 'relay', auth: true, announce: 4, guard: 4 }], lines: ['accepted'],
    bits: 4 },
  { name: 'TLS with --ca-file, by address and by name', caFile: true,
    servers: [{ kind: 'relay', tls: 'loopback', announce: 5, guard: 5 },
      { kind: 'relay', tls: 'loopback', name: 'localhost' }],
    lines: ['accepted', 'accepted'], bits: 5 },
  { name: 'TLS without --ca-file', servers: [{ kind: 'relay', tls: 'loopback' }, { kind: 'relay' }],
    lines: [/^failed: TLS: certificate not accepted: unable to get local issuer/, 'accepted'],
    status: 1 },
  { name: 'TLS with a certificate for another name', caFile: true,
    servers: [{ kind: 'relay', tls: 'elsewhere' }],
    lines: ['failed: TLS: certificate not accepted: IP address mismatch'], status: 1 },
  // Long enough for the healthy relay on a loaded machine.
  { name: 'timeouts, refusals of service and answers that are no answers',
    args: ['--timeout', '3'],
    servers: [{ kind: 'silent' }, { kind: 'mute' }, { kind: 'not-json' }, { kind: 'notice' },
      { kind: 'closing' }, { kind: 'refused' }, { kind: 'relay' }],
    lines: ['failed: timeout', 'failed: timeout', 'failed: answer is not JSON',
      'failed: NOTICE: no events today', 'failed: connection closed',
      'failed: connection refused', 'accepted'], status: 1 },
  { name: '--max-pow gives up relays that ask for more', args: ['--max-pow', '8'],
    servers: [{ kind: 'relay', announce: 20, guard: 20 }, { kind: 'relay', guard: 16 },
      { kind: 'relay', announce: 2, guard: 2 }],
    lines: ['failed: requires proof of work 20, more than --max-pow 8',
      /^refused: pow: difficulty \d+ is less than 16$/, 'accepted'], status: 1, bits: 2,
    eventsSent: [0, 1, 1] },
  { name: 'an already signed event is published as it is', signed: true,
    servers: [{ kind: 'relay' }, { kind: 'relay', auth: true }],
    lines: ['accepted', /^refused: auth-required: /], status: 1 },
];

function inputOf(row) {
  if (row.signed) {
    return `${JSON.stringify(finalizeEvent({ kind: 1, created_at: Math.floor(Date.now() / 1000),
      tags: [], content: 'signed elsewhere' }, secretKey))}\n`;
  }
  return row.keyOnStdin ? `${keyHex}\n${NOTE}\n` : NOTE;
}

function argumentsOf(row, servers) {
  const args = servers.flatMap((server) => ['--relay', server.url]);
  if (row.encryptedKey) {
    args.push('--key-file', encryptedKeyFile, '--passphrase-file', passphraseFile);
  } else if (!row.signed) {
    args.push('--key-file', row.keyOnStdin ? '-' : keyFile);
  }
  if (row.caFile) args.push('--ca-file', certificates.caFile);
  return [...args, ...(row.args ?? [])];
}

async function checkStored(row, servers, event) {
  for (const [i, server] of servers.entries()) {
    if (!matches('accepted', row.lines[i])) continue;
    const stored = await queryRelay(server.url, event.id, certificates.ca);
    assert.deepEqual(stored, [event], `${server.url} holds the printed event`);
    assert.ok(verifyEvent(stored[0]), 'nostr-tools verifies the stored event');
  }
}

for (const row of rows) {
  test(row.name, async () => {
    const servers = await Promise.all(row.servers.map((setup) => startServer(setup, certificates)));
    running.push(...servers);
    const input = inputOf(row);
    const result = await runPost(argumentsOf(row, servers), input);
    const lines = result.stderr.split('\n').filter((line) => line !== '');
    assert.equal(lines.length, servers.length, `one line per relay:\n${result.stderr}`);
    for (const [i, server] of servers.entries()) {
      const prefix = `${server.url}: `;
      assert.ok(lines[i].startsWith(prefix), `line ${i} is ${server.url}'s: ${lines[i]}`);
      assert.ok(matches(lines[i].slice(prefix.length), row.lines[i]), lines[i]);
    }
    assert.equal(result.status, row.status ?? 0, result.stderr);
    const event = JSON.parse(result.stdout);
    assert.equal(result.stdout, `${JSON.stringify(event)}\n`, 'one line of compact JSON');
    assert.ok(verifyEvent(event), 'nostr-tools verifies the printed event');
    if (row.signed) assert.equal(result.stdout, input);
    assert.ok(leadingZeroBits(event.id) >= (row.bits ?? 0), `${event.id} has ${row.bits} bits`);
    for (const [i, count] of (row.eventsSent ?? []).entries()) {
      assert.equal(servers[i].stats.events, count, `EVENTs received by relay ${i}`);
    }
    await checkStored(row, servers, JSON.parse(result.stdout));
  });
}

test('an unsigned event without --key-file is refused before any relay is asked', async () => {
  const relay = await startServer({ kind: 'relay' }, certificates);
  running.push(relay);
  const result = await runPost(['--relay', relay.url], NOTE);
  assert.equal(result.status, 1);
  assert.match(result.stderr, /^Error: The event is not validly signed/);
  assert.equal(result.stdout, '');
  assert.equal(relay.stats.events, 0);
});
