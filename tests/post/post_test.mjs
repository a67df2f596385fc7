// quorvel-post against real relays on the loopback interface: the relay of
// @nostr-relay/core with its pow-guard, one requiring NIP-42, one over TLS,
// and servers that misbehave or attack. Every event a relay accepted is
// fetched back from it and verified with nostr-tools.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { unwrapEvent } from 'nostr-tools/nip17';
import { encrypt as encryptKey } from 'nostr-tools/nip49';
import {
  finalizeEvent, generateSecretKey, getPublicKey, verifyEvent,
} from 'nostr-tools/pure';

import {
  HOSTILE_TEXT, leadingZeroBits, makeCertificates, queryRelay, startServer,
} from './relays.mjs';

const POST = process.env.QUORVEL_POST;
const MSG = process.env.QUORVEL_MSG;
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
const debugLog = join(work, 'mining.log');
// HOSTILE_TEXT as a relay's line shows it.
const HOSTILE_SHOWN = 'blocked: \\u001b]0;owned\\u0007\\u001b[2J\\nwss://other.example/: accepted' +
  '\\r\\u007f\\u009b31m\\u2028\\\\';
const KEY_LIKE = 'ab'.repeat(32);

let certificates;
const running = [];

before(() => {
  certificates = makeCertificates();
});

after(async () => {
  await Promise.all(running.map((server) => server.close()));
});

function runCommand(program, args, input) {
  return new Promise((resolve) => {
    const options = { cwd: work, timeout: 120000, maxBuffer: 64 * 1024 * 1024 };
    const child = execFile(program, args, options, (error, stdout, stderr) => {
      resolve({ status: error ? error.code : 0, signal: error?.signal, stdout, stderr });
    });
    child.stdin.end(input);
  });
}

const runPost = (args, input) => runCommand(POST, args, input);

function matches(line, expected) {
  return expected instanceof RegExp ? expected.test(line) : line === expected;
}

// Each row: the servers (relays.mjs set-ups), extra arguments, what each
// relay's line says after "URL: ", the exit status, the leading zero bits the
// event must have, how many EVENTs each relay must have received, and what
// else to check of the servers.
const rows = [
  { name: 'requirement announced in NIP-11, key on standard input', keyOnStdin: true,
    servers: [{ kind: 'relay', announce: 10, guard: 10 }], lines: ['accepted'], bits: 10,
    eventsSent: [1] },
  { name: 'requirement found only from a refusal (malformed NIP-11)',
    servers: [{ kind: 'relay', announce: 'malformed', guard: 9 }], lines: ['accepted'], bits: 9,
    eventsSent: [2] },
  { name: 'the event mined again goes only to the relay that refused it',
    servers: [{ kind: 'relay', announce: 6, guard: 6 }, { kind: 'relay', guard: 11 }],
    lines: [/^accepted \(an earlier version, id [0-9a-f]{64}\)$/, 'accepted'], bits: 11,
    eventsSent: [1, 2] },
  { name: '--pow above what the relays ask, progress in --debug-log',
    args: ['--pow', '8', '--debug-log', debugLog],
    servers: [{ kind: 'relay', announce: 3, guard: 3 }], lines: ['accepted'], bits: 8,
    check: () => assert.match(readFileSync(debugLog, 'utf8'), /posted by the tests/) },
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
  { name: 'TLS with a certificate for another name, or naming the host only in its CN',
    caFile: true,
    servers: [{ kind: 'relay', tls: 'elsewhere' },
      { kind: 'relay', tls: 'commonNameOnly', name: 'localhost' }],
    lines: ['failed: TLS: certificate not accepted: IP address mismatch',
      'failed: TLS: certificate not accepted: hostname mismatch'], status: 1 },
  // Long enough for the healthy relay on a loaded machine.
  { name: 'timeouts, refusals of service and answers that are no answers',
    args: ['--timeout', '3'],
    servers: [{ kind: 'silent' }, { kind: 'mute' }, { kind: 'not-json' }, { kind: 'notice' },
      { kind: 'closing' }, { kind: 'refused' }, { kind: 'relay' }],
    lines: ['failed: timeout', 'failed: timeout', 'failed: answer is not JSON',
      'failed: timeout (NOTICE: no events today)', 'failed: connection closed',
      'failed: connection refused', 'accepted'], status: 1 },
  // Each hostile server is bounded by --timeout, and the honest relay's line does not wait.
  { name: 'hostile relays: endless NIP-11 documents, a frame flood, text for the terminal',
    args: ['--timeout', '3'],
    servers: [{ kind: 'relay', announce: 'huge' }, { kind: 'relay', announce: 'trickle' },
      { kind: 'flood' }, { kind: 'hostile-text' }, { kind: 'hostile-closed' }, { kind: 'relay' }],
    lines: ['accepted', 'accepted', 'failed: timeout',
      `refused: ${HOSTILE_SHOWN} (NOTICE: ${HOSTILE_SHOWN})`, `failed: CLOSED: ${HOSTILE_SHOWN}`,
      'accepted'], status: 1,
    check: ([huge, , flood]) => {
      assert.ok(huge.stats.documentBytes < 16 * 1024 * 1024,
        `${huge.stats.documentBytes} bytes of a refused document sent`);
      assert.equal(flood.stats.endedBy, 'client', 'quorvel-post left the flood by itself');
    } },
  { name: 'a NOTICE before the OK is shown, and the relay accepts',
    servers: [{ kind: 'relay', welcome: 'welcome', announce: 2, guard: 2 }],
    lines: ['accepted (NOTICE: welcome)'], bits: 2 },
  { name: 'refusals about the key\'s own work are not answered by mining',
    servers: [{ kind: 'relay', refuse: 'pow: pubkey difficulty 0<8' },
      { kind: 'relay', refuse: 'pubkey pow difficulty is too low' }, { kind: 'relay' }],
    lines: ['refused: pow: pubkey difficulty 0<8 (the key itself needs the work: a key with 8 '
      + 'leading zero bits, as quorvel-key mine --pow 8 finds)',
    'refused: pubkey pow difficulty is too low (the key itself needs the work, which mining the '
      + 'event cannot give: quorvel-key mine --pow N finds a key with N leading zero bits)',
    'accepted'], status: 1, eventsSent: [1, 1, 1] },
  { name: 'refusals that escalate: a relay that accepted keeps its version and gets no other',
    servers: [{ kind: 'relay' }, { kind: 'relay', escalate: [3, 5] }],
    lines: [/^accepted \(an earlier version, id [0-9a-f]{64}\)$/, 'accepted'], bits: 5,
    eventsSent: [1, 3] },
  { name: 'refusals that escalate past the rounds',
    servers: [{ kind: 'relay' }, { kind: 'relay', escalate: [2, 3, 4] }],
    lines: ['accepted', /^refused: pow: difficulty \d+<4$/], status: 1, eventsSent: [1, 3] },
  { name: 'mining again that runs past --mine-timeout', args: ['--max-pow', '60',
    '--mine-timeout', '1'],
    servers: [{ kind: 'relay' }, { kind: 'relay', escalate: [60] }],
    lines: ['accepted',
      /^refused: pow: difficulty \d+<60 \(asks 60; mining to it ran past --mine-timeout 1\)$/],
    status: 1, eventsSent: [1, 1] },
  { name: 'refusals whose need cannot be read, or asks more than --max-pow',
    servers: [{ kind: 'relay', refuse: 'pow: difficulty 9, 16' },
      { kind: 'relay', refuse: 'pow: your event has 0 bits of work, this relay requires 40' }],
    lines: ['refused: pow: difficulty 9, 16 (no difficulty it asks for can be told from it)',
      'refused: pow: your event has 0 bits of work, this relay requires 40 (asks 40, more than '
      + '--max-pow 32)'], status: 1, eventsSent: [1, 1] },
  { name: 'a URL that holds a key-like text is shown cut, as error lines show it',
    servers: [{ kind: 'refused', path: `/${KEY_LIKE}` }], lines: ['failed: connection refused'],
    status: 1 },
  { name: '--max-pow gives up relays that ask for more', args: ['--max-pow', '8'],
    servers: [{ kind: 'relay', announce: 20, guard: 20 }, { kind: 'relay', guard: 16 },
      { kind: 'relay', announce: 2, guard: 2 }],
    lines: ['failed: requires proof of work 20, more than --max-pow 8',
      /^refused: pow: difficulty \d+ is less than 16 \(asks 16, more than --max-pow 8\)$/,
      'accepted'], status: 1, bits: 2,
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

// Every relay that accepted holds the printed event, or the earlier version its line names.
async function checkStored(lines, servers, event) {
  for (const [i, server] of servers.entries()) {
    if (!lines[i].startsWith('accepted')) continue;
    const earlier = /an earlier version, id ([0-9a-f]{64})/.exec(lines[i])?.[1];
    const stored = await queryRelay(server.url, earlier ?? event.id, certificates.ca);
    assert.equal(stored.length, 1, `${server.url} holds the event`);
    if (!earlier) assert.deepEqual(stored, [event], `${server.url} holds the printed event`);
    assert.ok(verifyEvent(stored[0]), 'nostr-tools verifies the stored event');
  }
}

// The URL as the lines show it: cut where a private key could begin.
function shownUrl(url) {
  return url.replace(/[0-9a-fA-F]{64}.*$/, '…');
}

for (const row of rows) {
  test(row.name, async () => {
    const servers = await Promise.all(row.servers.map((setup) => startServer(setup, certificates)));
    running.push(...servers);
    const input = inputOf(row);
    const result = await runPost(argumentsOf(row, servers), input);
    const lines = result.stderr.split('\n').filter((line) => line !== '');
    assert.equal(lines.length, servers.length, `one line per relay:\n${result.stderr}`);
    const verdicts = [];
    for (const [i, server] of servers.entries()) {
      const prefix = `${shownUrl(server.url)}: `;
      assert.ok(lines[i].startsWith(prefix), `line ${i} is ${server.url}'s: ${lines[i]}`);
      verdicts.push(lines[i].slice(prefix.length));
      assert.ok(matches(verdicts[i], row.lines[i]), lines[i]);
    }
    assert.ok(!existsSync(join(work, 'debug.log')), 'no debug.log in the working directory');
    assert.equal(result.status, row.status ?? 0, result.stderr);
    const event = JSON.parse(result.stdout);
    assert.equal(result.stdout, `${JSON.stringify(event)}\n`, 'one line of compact JSON');
    assert.ok(verifyEvent(event), 'nostr-tools verifies the printed event');
    if (row.signed) assert.equal(result.stdout, input);
    assert.ok(leadingZeroBits(event.id) >= (row.bits ?? 0), `${event.id} has ${row.bits} bits`);
    for (const [i, count] of (row.eventsSent ?? []).entries()) {
      assert.equal(servers[i].stats.events, count, `EVENTs received by relay ${i}`);
    }
    row.check?.(servers);
    await checkStored(verdicts, servers, JSON.parse(result.stdout));
  });
}

// Runs that end with one "Error: " line before any relay gets an EVENT.
const refusals = [
  { name: 'an unsigned event without --key-file', args: [], input: NOTE,
    error: /^Error: The event is not validly signed/ },
  { name: 'a signed event with less work than --pow, and no key', args: ['--pow', '20'],
    input: `${JSON.stringify(finalizeEvent({ kind: 1, created_at: 1, tags: [],
      content: 'signed elsewhere' }, secretKey))}\n`,
    error: new RegExp('^Error: The event has \\d+ leading zero bits, less than --pow 20, and '
      + 'cannot be mined again without --key-file$') },
  { name: 'mining that runs past --mine-timeout',
    args: ['--key-file', keyFile, '--pow', '60', '--max-pow', '60', '--mine-timeout', '1'],
    input: NOTE, error: /^Error: Mining timeout reached \(--mine-timeout 1\)$/ },
];

for (const row of refusals) {
  test(`refused before any relay is sent the event: ${row.name}`, async () => {
    const relay = await startServer({ kind: 'relay' }, certificates);
    running.push(relay);
    const result = await runPost(['--relay', relay.url, ...row.args], row.input);
    assert.equal(result.status, 1);
    const lines = result.stderr.split('\n');
    assert.deepEqual(lines.slice(1), [''], `one line:\n${result.stderr}`);
    assert.match(lines[0], row.error);
    assert.equal(result.stdout, '');
    assert.equal(relay.stats.events, 0);
  });
}

// A signed note with less than bits of work, which a relay demanding them refuses.
function signedWithLessWork(bits) {
  for (let attempt = 0; attempt < 64; attempt += 1) {
    const event = finalizeEvent({ kind: 1, created_at: Math.floor(Date.now() / 1000), tags: [],
      content: `signed elsewhere ${attempt}` }, secretKey);
    if (leadingZeroBits(event.id) < bits) return event;
  }
  throw new Error(`no note of less than ${bits} bits in 64 attempts`);
}

test('every event of the input: one line per relay and event, each event on its own line',
  async () => {
    const servers = await Promise.all([{ kind: 'relay', announce: 8, guard: 8 }, { kind: 'relay' }]
      .map((setup) => startServer(setup, certificates)));
    running.push(...servers);
    const signed = signedWithLessWork(8);
    const result = await runPost(['--key-file', keyFile, ...servers.flatMap((s) => ['--relay',
      s.url])], `${NOTE}\n${JSON.stringify(signed)}\n`);
    assert.equal(result.status, 1, 'a relay refused the event signed elsewhere');
    const lines = result.stderr.split('\n').filter((line) => line !== '');
    assert.deepEqual(lines.map((line) => line.replace(/^\S+: /, '').replace(/ \d+.*$/, '')), [
      'accepted', 'accepted', 'refused: pow: difficulty', 'accepted']);
    const [mined, published] = result.stdout.split('\n').filter((line) => line !== '')
      .map((line) => JSON.parse(line));
    assert.ok(verifyEvent(mined) && leadingZeroBits(mined.id) >= 8, 'the note is mined to 8');
    assert.equal(JSON.stringify(published), JSON.stringify(signed),
      'the signed event is published as it is');
    assert.deepEqual(await queryRelay(servers[1].url, signed.id, certificates.ca), [published]);
  });

// quorvel-msg dm --pow | quorvel-post: every wrap (the recipient's, the own copy) stored by a
// relay that demands the work, fetched back by kind and recipient, and opened.
test('mined gift wraps from quorvel-msg dm go to a relay that demands work, and open', async () => {
  const relay = await startServer({ kind: 'relay', announce: 12, guard: 12 }, certificates);
  running.push(relay);
  const recipient = generateSecretKey();
  const recipientFile = join(work, 'recipient');
  writeFileSync(recipientFile, `${Buffer.from(recipient).toString('hex')}\n`, { mode: 0o600 });
  const sent = await runCommand(MSG, ['dm', '--key-file', keyFile, '--to',
    getPublicKey(recipient), '--pow', '12'], 'lunch?');
  assert.equal(sent.status, 0, sent.stderr);
  const result = await runPost(['--relay', relay.url], sent.stdout);
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stdout, sent.stdout, 'the wraps are published as they are');
  assert.deepEqual(result.stderr.split('\n'), [`${relay.url}: accepted`,
    `${relay.url}: accepted`, '']);
  const stored = await queryRelay(relay.url, { kinds: [1059] }, certificates.ca);
  assert.equal(stored.length, 2);
  for (const [owner, file] of [[recipient, recipientFile], [secretKey, keyFile]]) {
    const wraps = stored.filter((wrap) => wrap.tags[0][1] === getPublicKey(owner));
    assert.equal(wraps.length, 1, 'one wrap for each key');
    assert.ok(leadingZeroBits(wraps[0].id) >= 12, `${wraps[0].id} has 12 bits`);
    assert.equal(unwrapEvent(wraps[0], owner).content, 'lunch?');
    const opened = await runCommand(MSG, ['open', '--key-file', file], JSON.stringify(wraps[0]));
    assert.equal(opened.status, 0, opened.stderr);
    assert.equal(JSON.parse(opened.stdout).content, 'lunch?');
  }
});
