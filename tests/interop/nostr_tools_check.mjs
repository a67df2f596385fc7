// Checks quorvel-mine (signing, and mining for another's signature), quorvel-verify, quorvel-msg
// and quorvel-key (its mined keys too) against nostr-tools, an independent signer, verifier,
// NIP-44 and NIP-04 implementation, NIP-17 and NIP-59 gift wrapper, NIP-06 deriver, NIP-19 codec
// and NIP-49 key encryption.
//
//   node nostr_tools_check.mjs <bin dir> <dir holding node_modules/nostr-tools>
//
// QUORVEL_INTEROP_SEED picks another seed for the random events; signatures
// and keys are random anyway, so every failure prints its whole input.
import {spawnSync} from 'node:child_process';
import {webcrypto} from 'node:crypto';
import {existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {dirname, join, resolve} from 'node:path';
import {fileURLToPath, pathToFileURL} from 'node:url';
import {isDeepStrictEqual} from 'node:util';

const [binDir, modulesDir] = process.argv.slice(2).map((dir) => resolve(dir));
if (binDir === undefined || modulesDir === undefined) {
    console.error('Usage: node nostr_tools_check.mjs <bin dir> <dir holding node_modules>');
    process.exit(2);
}
// nostr-tools lives in the build tree, not beside this file, so its entry points are taken
// from its package.json; as ES modules, since the curve library under it is one.
async function nostrTools(subpath) {
    const root = join(modulesDir, 'node_modules', 'nostr-tools');
    const {exports} = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8'));
    return import(pathToFileURL(join(root, exports[subpath].import)).href);
}
// Node 18 (Debian's) has no global Web Crypto, where nostr-tools draws keys from.
globalThis.crypto ??= webcrypto;
const {finalizeEvent, generateSecretKey, getEventHash, getPublicKey, verifyEvent} =
    await nostrTools('./pure');
const {getPow} = await nostrTools('./nip13');
const nip44 = await nostrTools('./nip44');
const nip04 = await nostrTools('./nip04');
const nip06 = await nostrTools('./nip06');
const nip19 = await nostrTools('./nip19');
const nip49 = await nostrTools('./nip49');
const nip17 = await nostrTools('./nip17');
const nip59 = await nostrTools('./nip59');

const MINE = join(binDir, 'quorvel-mine');
const VERIFY = join(binDir, 'quorvel-verify');
const MSG = join(binDir, 'quorvel-msg');
const KEY = join(binDir, 'quorvel-key');
const DIFFICULTY = 8;
const VERIFY_EVENTS = 200;
const seed = Number(process.env.QUORVEL_INTEROP_SEED ?? 20261220) >>> 0;

// mulberry32: small, and the same sequence on every machine.
function prng(state) {
    return () => {
        state = (state + 0x6d2b79f5) >>> 0;
        let t = state;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
}
const random = prng(seed);
const below = (n) => Math.floor(random() * n);
const pick = (list) => list[below(list.length)];

const tally = new Map();
const failures = [];

function record(group, name, problems, input) {
    const counts = tally.get(group) ?? {passed: 0, total: 0};
    counts.total += 1;
    if (problems.length === 0) {
        counts.passed += 1;
    } else {
        failures.push({group, name, problems, input});
    }
    tally.set(group, counts);
}

// A run that outlives its time is killed and counts as a failure of that case.
function run(program, args, input, seconds = 60) {
    // The miner logs to debug.log in its working directory: keep that in the build tree.
    const result = spawnSync(program, args, {input, cwd: modulesDir, timeout: seconds * 1000});
    // A command that refuses its options exits before reading its input: EPIPE is no failure.
    const timedOut = result.error?.code === 'ETIMEDOUT';
    if (result.error && !timedOut && result.error.code !== 'EPIPE') {
        throw result.error;
    }
    return {
        status: result.status,
        signal: timedOut ? `no exit within ${seconds} s` : result.signal,
        out: result.stdout.toString('utf8'),
        err: result.stderr.toString('utf8'),
    };
}

// The problem with a run's exit status, if it is not the one expected, with
// what it said on stderr unless the caller checks that itself.
function statusProblems(result, expected, withStderr = true) {
    if (result.status === expected) {
        return [];
    }
    const stderr = withStderr ? `; stderr ${JSON.stringify(result.err)}` : '';
    return [`exit status ${result.status ?? result.signal}, expected ${expected}${stderr}`];
}

function freshKey() {
    const secret = generateSecretKey();
    return {hex: Buffer.from(secret).toString('hex'), pubkey: getPublicKey(secret)};
}

// ---------------------------------------------------------------- mining

// Each case is the event as JSON text (some spell escapes a parser would
// normalize), built around the signer's pubkey.
const note = (pubkey, members = {}) =>
    JSON.stringify({pubkey, kind: 1, created_at: 0, tags: [], content: 'gm', ...members});

const allControls = String.fromCharCode(...Array.from({length: 31}, (_, i) => i + 1));

const emoji = '😀🎉 👩‍👩‍👧 🏳️‍🌈 ✊🏽';
const article = `# Title\n\n${'word '.repeat(800)}`;

const mineCases = [
    {name: 'plain note', text: (pk) => note(pk)},
    {name: 'unicode', text: (pk) => note(pk, {content: 'Grüße, 你好, Привет, עברית, ﷽'})},
    {
        name: 'emoji',
        text: (pk) => note(pk, {content: emoji, tags: [['t', '🎉']]}),
    },
    {
        name: 'escapes',
        text: (pk) => `{"pubkey":"${pk}","kind":1,"created_at":0,"tags":[["t","\\u0041\\/"]],` +
            `"content":"\\"q\\" \\\\ \\/ \\b\\f\\n\\r\\t \\u00e9 \\ud83d\\ude00 \\u2028 \\u001f"}`,
    },
    {
        name: 'U+2028 and U+2029 as they are',
        text: (pk) => note(pk, {content: 'a\u2028b\u2029c', tags: [['t', '\u2028']]}),
    },
    {
        name: 'control characters 0x01-0x1f',
        text: (pk) => note(pk, {content: allControls, tags: [['t', allControls]]}),
    },
    {
        name: 'kind 0',
        text: (pk) => note(pk, {kind: 0, content: JSON.stringify({name: 'q', about: 'x\ny'})}),
    },
    {
        name: 'kind 7',
        text: (pk) => note(pk, {kind: 7, content: '+', tags: [['e', '0'.repeat(64)], ['p', pk]]}),
    },
    {
        // Its nonce reaches the last block: the miner places it, long and without leading zeros.
        name: 'short reply',
        text: (pk) => note(pk, {tags: [['e', 'a'.repeat(64), '', 'root'], ['p', pk]]}),
    },
    {
        name: 'kind 30023',
        text: (pk) => note(pk, {kind: 30023, content: article, tags: [['d', 'a']]}),
    },
    {name: 'kind 65535', text: (pk) => note(pk, {kind: 65535})},
    {
        name: 'many tags',
        text: (pk) =>
            note(pk, {tags: Array.from({length: 300}, (_, i) => ['t', `tag${i}`, String(i)])}),
    },
    {name: 'tags of empty strings', text: (pk) => note(pk, {tags: [[''], ['t', '']]})},
    {
        name: 'extra members',
        text: (pk) => JSON.stringify({
            first: {nested: [1, 2.5, null, true, 'x', {}]},
            pubkey: pk,
            kind: 1,
            flag: false,
            created_at: 0,
            tags: [],
            nothing: null,
            content: 'gm',
            list: [],
            text: 'é\u2028',
        }),
    },
    {
        name: 'stale id and sig',
        text: (pk) => {
            const stale = finalizeEvent(
                {kind: 1, created_at: 5, tags: [], content: 'old'}, generateSecretKey());
            return note(pk, {id: stale.id, sig: stale.sig});
        },
    },
    {
        name: 'pubkey last',
        text: (pk) => JSON.stringify({kind: 1, created_at: 0, tags: [], content: 'gm', pubkey: pk})
    },
    {name: 'foreign pubkey', text: () => note(getPublicKey(generateSecretKey()))},
    {
        name: 'missing pubkey',
        text: () => JSON.stringify({kind: 1, created_at: 0, tags: [], content: 'gm'})
    },
    {name: 'created_at a string', text: (pk) => note(pk, {created_at: 'yesterday'})},
    {name: 'created_at null', text: (pk) => note(pk, {created_at: null})},
];

const MINER_SET = ['id', 'sig', 'tags', 'created_at'];

// Where each member should stand: the input's own order with pubkey kept in
// place (or added), and then what the miner writes.
function expectedOrder(input) {
    const kept = Object.keys(input).filter((name) => !MINER_SET.includes(name));
    return kept.includes('pubkey') ? [...kept, ...MINER_SET] : [...kept, 'pubkey', ...MINER_SET];
}

// The event a successful run printed, or what went wrong.
function printedEvent(result) {
    if (result.status !== 0) {
        return {failed: statusProblems(result, 0)};
    }
    try {
        return {event: JSON.parse(result.out)};
    } catch (error) {
        return {failed: [`stdout is not JSON (${error.message}): ${JSON.stringify(result.out)}`]};
    }
}

function checkMined(input, result, signer) {
    const {event, failed} = printedEvent(result);
    if (failed) {
        return failed;
    }
    const problems = [];
    if (!verifyEvent(event)) {
        problems.push('nostr-tools verifyEvent refuses it');
    }
    if (event.pubkey !== signer.pubkey) {
        problems.push(
            `pubkey ${JSON.stringify(event.pubkey)} is not the signer's ${signer.pubkey}`);
    }
    if (typeof event.id !== 'string' || !/^[0-9a-f]{64}$/.test(event.id) ||
        getPow(event.id) < DIFFICULTY) {
        problems.push(
            `id ${JSON.stringify(event.id)} has fewer than ${DIFFICULTY} leading zero bits`);
    }
    const tags = Array.isArray(event.tags) ? event.tags : [];
    const nonce = tags.at(-1);
    const nonceOk = Array.isArray(nonce) && nonce.length === 3 && nonce[0] === 'nonce' &&
        typeof nonce[1] === 'string' && /^(0|[1-9][0-9]{0,19})$/.test(nonce[1]) &&
        BigInt(nonce[1]) < 2n ** 64n &&
        nonce[2] === String(DIFFICULTY);
    if (!nonceOk) {
        problems.push(
            `last tag ${JSON.stringify(nonce)} is not ["nonce", <a 64-bit decimal>, "${DIFFICULTY}"]`);
    }
    if (!isDeepStrictEqual(tags.slice(0, -1), input.tags)) {
        problems.push('the input tags are not kept before the nonce tag');
    }
    for (const [name, value] of Object.entries(input)) {
        if (!MINER_SET.includes(name) && name !== 'pubkey' &&
            !isDeepStrictEqual(event[name], value)) {
            problems.push(`member ${name} changed to ${JSON.stringify(event[name])}`);
        }
    }
    if (!Number.isInteger(event.created_at)) {
        problems.push(`created_at ${JSON.stringify(event.created_at)} is not a whole number`);
    }
    const order = expectedOrder(input);
    if (!isDeepStrictEqual(Object.keys(event), order)) {
        problems.push(
            `members ${JSON.stringify(Object.keys(event))}, expected ${JSON.stringify(order)}`);
    }
    return problems;
}

function checkMining() {
    for (const c of mineCases) {
        const signer = freshKey();
        const text = c.text(signer.pubkey);
        const args = ['-pow', String(DIFFICULTY), '-nsec', signer.hex, '-threads', '2'];
        const problems = checkMined(JSON.parse(text), run(MINE, args, text), signer);
        record('mined', c.name, problems, `key ${signer.hex}: ${text}`);
    }
}

// ---------------------------------------------------------------- mined unsigned

// Mined for a public key alone (hex or npub), then signed by nostr-tools with
// that key's secret: the id, and so the work, must survive the signature.
function checkSignedLater(result, signer) {
    const {event, failed} = printedEvent(result);
    if (failed) {
        return failed;
    }
    const problems = [];
    if ('sig' in event) {
        problems.push('the event carries a sig');
    }
    if (event.pubkey !== signer.pubkey) {
        problems.push(`pubkey ${JSON.stringify(event.pubkey)} is not ${signer.pubkey}`);
    }
    if (event.id !== getEventHash(event)) {
        problems.push(`id ${JSON.stringify(event.id)} is not the hash of the members`);
    }
    const {id, ...template} = event;
    const signed = finalizeEvent(template, Buffer.from(signer.hex, 'hex'));
    if (signed.id !== id) {
        problems.push(`signed by nostr-tools its id is ${signed.id}, not ${id}`);
    }
    if (!verifyEvent(signed)) {
        problems.push('nostr-tools verifyEvent refuses it once signed');
    }
    if (getPow(signed.id) < DIFFICULTY) {
        problems.push(`signed, its id has fewer than ${DIFFICULTY} leading zero bits`);
    }
    return problems;
}

function checkUnsignedMining() {
    for (const [index, c] of mineCases.entries()) {
        const signer = freshKey();
        const text = c.text(signer.pubkey);
        const key = index % 2 === 0 ? signer.pubkey : nip19.npubEncode(signer.pubkey);
        const args = ['-pow', String(DIFFICULTY), '--pubkey', key, '-threads', '2'];
        const problems = checkSignedLater(run(MINE, args, text), signer);
        record('mined unsigned', c.name, problems, `key ${signer.hex}: ${text}`);
    }
}

// ---------------------------------------------------------------- refusals

const refusedCases = [
    {name: 'kind 1.5', text: (pk) => note(pk, {kind: 1.5})},
    {name: 'content a number', text: (pk) => note(pk, {content: 5})},
    {name: 'duplicate kind', text: (pk) => note(pk).replace('"kind":1', '"kind":1,"kind":7')},
    {name: '"Kind" for "kind"', text: (pk) => note(pk).replace('"kind"', '"Kind"')},
    {name: '"Kind" beside "kind"', text: (pk) => note(pk).replace('"kind":1', '"kind":1,"Kind":1')},
    {name: 'tag ["t",1]', text: (pk) => note(pk, {tags: [['t', 1]]})},
    // Refused by other clients too (NIP-01).
    {name: 'empty tag', text: (pk) => note(pk, {tags: [[], ['t', '']]})},
    {name: 'kind 65536', text: (pk) => note(pk, {kind: 65536})},
    {name: 'kind -1', text: (pk) => note(pk, {kind: -1})},
    {name: 'content with \\u0000', text: (pk) => note(pk, {content: 'a\u0000b'})},
    {name: 'byte 0xff', bytes: [0xff]},
    {name: 'truncated sequence', bytes: [0xe2, 0x82]},
    {name: 'overlong slash', bytes: [0xc0, 0xaf]},
    {name: 'encoded surrogate', bytes: [0xed, 0xa0, 0x80]},
    // A command-line fault is followed by the usage text, as the miner's man page says.
    {name: '-pow 257', text: (pk) => note(pk), pow: '257', usage: true},
];

function refusedInput(c, pubkey) {
    if (c.bytes === undefined) {
        return Buffer.from(c.text(pubkey), 'utf8');
    }
    const [before, after] = note(pubkey, {content: 'a@b'}).split('@');
    return Buffer.concat([Buffer.from(before), Buffer.from(c.bytes), Buffer.from(after)]);
}

// The input as text, with the bytes that are no UTF-8 written as <xx>.
function shown(bytes) {
    const text = new TextDecoder('utf-8', {fatal: false}).decode(bytes);
    if (Buffer.from(text, 'utf8').equals(bytes)) {
        return text;
    }
    return [...bytes]
        .map((b) => (b < 0x80 ? String.fromCharCode(b) : `<${b.toString(16)}>`))
        .join('');
}

function checkRefusals() {
    for (const c of refusedCases) {
        const signer = freshKey();
        const input = refusedInput(c, signer.pubkey);
        const args = ['-pow', c.pow ?? String(DIFFICULTY), '-nsec', signer.hex, '-threads', '2'];
        // A refusal comes before any search, so a run still going is a failure.
        const result = run(MINE, args, input, 10);
        const problems = statusProblems(result, 1, false);
        if (result.out !== '') {
            problems.push(`stdout ${JSON.stringify(result.out.slice(0, 200))}, expected nothing`);
        }
        const [first, ...rest] = result.err.split('\n');
        const oneError = /^Error: ./.test(first) && !rest.some((line) => line.startsWith('Error'));
        const after = c.usage ? rest[0]?.startsWith('Usage: ') : rest.join('\n') === '';
        if (!oneError || !after) {
            const expected = c.usage ? 'and the usage text' : 'alone';
            problems.push(
                `stderr ${JSON.stringify(result.err)}, expected one "Error: " line ${expected}`);
        }
        record('refused', c.name, problems, `key ${signer.hex}: ${shown(input)}`);
    }
}

// ---------------------------------------------------------------- quorvel-verify

function randomCodePoint() {
    switch (below(5)) {
        case 0:
            return below(0x20);  // U+0000 among them
        case 1:
            return 0x20 + below(0x60);  // ASCII with '"' and '\'
        case 2: {
            const c = 0x80 + below(0x10000 - 0x80 - 0x800);
            return c < 0xd800 ? c : c + 0x800;  // no lone surrogates: they are no UTF-8
        }
        case 3:
            return 0x10000 + below(0x100000);
        default:
            return pick([0x2028, 0x2029, 0xfeff, 0xfffd, 0xffff, 0x7f, 0x85]);
    }
}

const randomText = (maxLength) =>
    String.fromCodePoint(...Array.from({length: below(maxLength + 1)}, randomCodePoint));

function randomEvent() {
    const tags = Array.from(
        {length: below(5)}, () => Array.from({length: 1 + below(3)}, () => randomText(12)));
    const template = {
        kind: pick([0, 1, 7, 30023, below(65536)]),
        created_at: 1700000000 + below(100000000),
        tags,
        content: randomText(48),
    };
    return finalizeEvent(template, generateSecretKey());
}

// The event with one thing changed that its id commits to; null when nostr-tools still accepts it.
function tampered(event, index) {
    const copy = JSON.parse(JSON.stringify(event));
    switch (index % 3) {
        case 0: {
            const chars = [...copy.content];
            const at = below(chars.length + 1);
            let replacement;
            do {
                replacement = String.fromCodePoint(randomCodePoint());
            } while (replacement === chars[at]);
            chars[at] = replacement;
            copy.content = chars.join('');
            break;
        }
        case 1:
            copy.kind = (copy.kind + 1 + below(65535)) % 65536;
            break;
        default:
            if (copy.tags.length === 0) {
                copy.tags.push(['t']);
            } else {
                const tag = pick(copy.tags);
                tag[below(tag.length)] += String.fromCodePoint(randomCodePoint());
            }
    }
    return verifyEvent(JSON.parse(JSON.stringify(copy))) ? null : copy;
}

// Feeds the events one per line and checks each line's verdict.
function checkVerdicts(group, events, verdict, status) {
    const lines = events.map((event) => JSON.stringify(event));
    const result = run(VERIFY, [], lines.join('\n') + '\n');
    const verdicts = result.out.split('\n');
    if (verdicts.at(-1) === '') {
        verdicts.pop();
    }
    const batch = `${events.length} events`;
    record(group, 'exit status', statusProblems(result, status), batch);
    const count = `${verdicts.length} verdict lines for ${batch}`;
    record(group, 'line count', verdicts.length === events.length ? [] : [count], batch);
    events.forEach((event, i) => {
        const fields = (verdicts[i] ?? '').split(' ');
        const problems = fields[0] === event.id && fields[1] === verdict ?
            [] :
            [`verdict ${JSON.stringify(verdicts[i])}, expected "${event.id} ${verdict} ..."`];
        const nul = [event.content, ...event.tags.flat()].some((text) => text.includes('\0'));
        record(group, `event ${i}${nul ? ' (holds U+0000)' : ''}`, problems, lines[i]);
    });
}

function checkVerify() {
    const events = Array.from({length: VERIFY_EVENTS}, randomEvent);
    const unsigned = events.filter((event) => !verifyEvent(JSON.parse(JSON.stringify(event))));
    if (unsigned.length !== 0) {
        throw new Error(`nostr-tools refuses its own event ${JSON.stringify(unsigned[0])}`);
    }
    checkVerdicts('verify ok', events, 'ok', 0);
    const changed = events.map(tampered);
    if (changed.includes(null)) {
        throw new Error(
            `a tampered event still verifies: ${JSON.stringify(events[changed.indexOf(null)])}`);
    }
    checkVerdicts('verify fail', changed, 'fail', 1);
}

// ---------------------------------------------------------------- quorvel-msg

// From 65536 bytes on, NIP-44 as amended writes the extended length prefix.
const MESSAGE_SIZES = [1, 2, 31, 32, 33, 100, 1000, 65535, 65536, 100000];

const messageSchemes = [
    {
        name: 'NIP-44',
        flags: [],
        encrypt: (text, secret, pubkey) =>
            nip44.encrypt(text, nip44.getConversationKey(secret, pubkey)),
        decrypt: (payload, secret, pubkey) =>
            nip44.decrypt(payload, nip44.getConversationKey(secret, pubkey)),
    },
    {
        name: 'NIP-04',
        flags: ['--nip04'],
        encrypt: (text, secret, pubkey) => nip04.encrypt(secret, pubkey, text),
        decrypt: (payload, secret, pubkey) => nip04.decrypt(secret, pubkey, payload),
    },
];

// Random text of exactly size UTF-8 bytes, without U+0000 (the command refuses it) and not
// starting with U+FEFF (nostr-tools' TextDecoder drops it there, as a byte order mark).
function randomMessage(size) {
    let text = '';
    for (let left = size; left > 0;) {
        const char = String.fromCodePoint(randomCodePoint());
        const length = Buffer.byteLength(char);
        if (char !== '\0' && !(text === '' && char === '\ufeff') && length <= left) {
            text += char;
            left -= length;
        }
    }
    return text;
}

// What action returns, or undefined with what it threw among the problems.
function attempt(problems, what, action) {
    try {
        return action();
    } catch (error) {
        problems.push(`nostr-tools ${what} throws: ${error.message}`);
        return undefined;
    }
}

// Both directions: quorvel-msg encrypts and nostr-tools decrypts, and the reverse. The private
// key goes on the first line of standard input.
function checkMessages() {
    if (!existsSync(MSG)) {
        record('quorvel-msg', 'built', [`${MSG} is missing: build quorvel-msg`], '');
        return;
    }
    for (const scheme of messageSchemes) {
        for (const size of MESSAGE_SIZES) {
            const text = randomMessage(size);
            const [sender, recipient] = [generateSecretKey(), generateSecretKey()];
            const [senderHex, recipientHex] =
                [sender, recipient].map((k) => Buffer.from(k).toString('hex'));
            const input = `sender ${senderHex}, recipient ${recipientHex}: ${JSON.stringify(text)}`;

            const sealed = run(
                MSG,
                ['encrypt', ...scheme.flags, '--key-file', '-', '--to', getPublicKey(recipient)],
                `${senderHex}\n${text}`);
            const toTools = statusProblems(sealed, 0);
            if (!/^[^\n]+\n$/.test(sealed.out)) {
                toTools.push(`stdout ${JSON.stringify(sealed.out.slice(0, 80))} is not one line`);
            }
            if (toTools.length === 0) {
                const opened = attempt(
                    toTools, 'decrypt',
                    () => scheme.decrypt(sealed.out.trim(), recipient, getPublicKey(sender)));
                if (opened !== undefined && opened !== text) {
                    toTools.push(`nostr-tools decrypts ${JSON.stringify(opened.slice(0, 80))}`);
                }
            }
            record('quorvel-msg', `${scheme.name} ${size} bytes to nostr-tools`, toTools, input);

            const fromTools = [];
            const payload = attempt(
                fromTools, 'encrypt', () => scheme.encrypt(text, sender, getPublicKey(recipient)));
            if (payload !== undefined) {
                const opened = run(
                    MSG,
                    ['decrypt', ...scheme.flags, '--key-file', '-', '--from', getPublicKey(sender)],
                    `${recipientHex}\n${payload}\n`);
                fromTools.push(...statusProblems(opened, 0));
                if (opened.out !== text) {
                    fromTools.push(
                        `quorvel-msg decrypts ${JSON.stringify(opened.out.slice(0, 80))}`);
                }
            }
            record(
                'quorvel-msg', `${scheme.name} ${size} bytes from nostr-tools`, fromTools, input);
        }
    }
}

// ---------------------------------------------------------------- private messages

// quorvel-msg dm and open against nostr-tools' NIP-17 and NIP-59: each case both ways.
const dmCases = [
    {name: 'a group and the own copy', recipients: 2, size: 40, flags: []},
    {name: 'a subject', recipients: 1, size: 40, flags: ['--subject', 'Plans 🍕'],
        subject: 'Plans 🍕'},
    {name: 'no own copy', recipients: 1, size: 40, flags: ['--no-self-copy']},
    {name: 'mined wraps', recipients: 2, size: 40, flags: ['--pow', '12', '--threads', '2'],
        pow: 12},
    {name: 'the extended NIP-44 length', recipients: 1, size: 100000, flags: []},
];

// What is wrong with a wrap quorvel-msg printed, as nostr-tools opens it with the key.
function wrapProblems(wrap, secret, expected, pow) {
    const problems = [];
    if (!verifyEvent(wrap) || wrap.kind !== 1059) {
        problems.push(`wrap ${wrap.id} does not verify as a kind 1059 event`);
    }
    if (wrap.tags[0]?.[0] !== 'p' || wrap.tags[0][1] !== getPublicKey(secret)) {
        problems.push(`wrap tags ${JSON.stringify(wrap.tags)} do not name its recipient first`);
    }
    if (pow !== undefined) {
        const nonce = wrap.tags.find((tag) => tag[0] === 'nonce');
        if (getPow(wrap.id) < pow || nonce?.[2] !== String(pow)) {
            problems.push(
                `wrap ${wrap.id} (nonce tag ${JSON.stringify(nonce)}) misses ${pow} bits`);
        }
    }
    const rumor = attempt(problems, 'unwrapEvent', () => nip17.unwrapEvent(wrap, secret));
    if (rumor !== undefined) {
        if (getEventHash(rumor) !== rumor.id) {
            problems.push(`rumor id ${rumor.id} is not its hash`);
        }
        const {pubkey, kind, tags, content} = rumor;
        const got = {pubkey, kind, tags, content};
        if (!isDeepStrictEqual(got, expected)) {
            problems.push(`rumor ${JSON.stringify(got).slice(0, 200)}`);
        }
    }
    return problems;
}

function checkDmToTools(c, sender, recipients, text) {
    const tags = recipients.map((r) => ['p', getPublicKey(r)]);
    if (c.subject !== undefined) {
        tags.push(['subject', c.subject]);
    }
    const expected = {pubkey: getPublicKey(sender), kind: 14, tags, content: text};
    const args = ['dm', '--key-file', '-', ...recipients.flatMap((r) => ['--to', getPublicKey(r)]),
        ...c.flags];
    const sent = run(MSG, args, `${Buffer.from(sender).toString('hex')}\n${text}`);
    const problems = statusProblems(sent, 0);
    const openers = c.flags.includes('--no-self-copy') ? recipients : [...recipients, sender];
    const lines = sent.out.split('\n').filter((line) => line !== '');
    if (lines.length !== openers.length) {
        problems.push(`${lines.length} wraps for ${openers.length} keys`);
    }
    lines.slice(0, openers.length).forEach((line, i) => {
        problems.push(...wrapProblems(JSON.parse(line), openers[i], expected, c.pow));
    });
    // A wrap is no one else's to open.
    if (lines.length > 0) {
        attempt([], 'unwrapEvent', () => {
            nip17.unwrapEvent(JSON.parse(lines[0]), generateSecretKey());
            problems.push('nostr-tools opens a wrap with a key it was not made for');
        });
    }
    return problems;
}

// nostr-tools wraps for each recipient; quorvel-msg open prints the rumor nostr-tools opens.
function checkDmFromTools(c, sender, recipients, text) {
    const problems = [];
    for (const recipient of recipients) {
        const wrap = nip17.wrapEvent(sender, {publicKey: getPublicKey(recipient)}, text, c.subject);
        const opened = run(MSG, ['open', '--key-file', '-'],
            `${Buffer.from(recipient).toString('hex')}\n${JSON.stringify(wrap)}\n`);
        problems.push(...statusProblems(opened, 0));
        const expected = nip17.unwrapEvent(wrap, recipient);
        const printed = attempt(problems, 'JSON.parse', () => JSON.parse(opened.out));
        if (printed !== undefined && !isDeepStrictEqual(printed, expected)) {
            problems.push(`quorvel-msg opens ${opened.out.slice(0, 200)}`);
        }
    }
    return problems;
}

// Wraps nostr-tools builds from its NIP-59 parts that quorvel-msg open must refuse, each with its
// error line and nothing printed.
const openRefusals = [
    {
        name: 'a seal signed by one key, its rumor claiming another',
        wrap: (sender, recipient) => nip59.createWrap(nip59.createSeal(
            nip59.createRumor({kind: 14, content: 'forged', tags: []}, generateSecretKey()),
            sender, getPublicKey(recipient)), getPublicKey(recipient)),
        error: "Rumor's author differs from the seal's signer",
    },
    {
        name: 'a wrap for someone else',
        wrap: (sender) => nip17.wrapEvent(sender, {publicKey: getPublicKey(generateSecretKey())},
            'not yours'),
        error: 'Gift wrap not for this key',
    },
    {
        name: 'a seal whose signature is altered',
        wrap: (sender, recipient) => {
            const seal = nip59.createSeal(nip59.createRumor({kind: 14, content: 'x', tags: []},
                sender), sender, getPublicKey(recipient));
            seal.sig = (seal.sig[0] === 'a' ? 'b' : 'a') + seal.sig.slice(1);
            return nip59.createWrap(seal, getPublicKey(recipient));
        },
        error: 'Seal invalid: not a signed kind 13 event for this key',
    },
];

function checkOpenRefusals() {
    for (const c of openRefusals) {
        const [sender, recipient] = [generateSecretKey(), generateSecretKey()];
        const wrap = c.wrap(sender, recipient);
        const opened = run(MSG, ['open', '--key-file', '-'],
            `${Buffer.from(recipient).toString('hex')}\n${JSON.stringify(wrap)}\n`);
        const problems = statusProblems(opened, 1, false);
        const line = `Error: Wrap 1 (id ${wrap.id}): ${c.error}\n`;
        if (opened.err !== line || opened.out !== '') {
            problems.push(`stderr ${JSON.stringify(opened.err)}, stdout ${opened.out.length} bytes`);
        }
        record('private messages', `open refuses ${c.name}`, problems, JSON.stringify(wrap));
    }
}

// A message over dm's limit is one error line, and no wrap.
function checkDmLimit() {
    const sender = generateSecretKey();
    const text = 'x'.repeat((1 << 20) + 1);
    const sent = run(MSG, ['dm', '--key-file', '-', '--to', getPublicKey(generateSecretKey())],
        `${Buffer.from(sender).toString('hex')}\n${text}`);
    const problems = statusProblems(sent, 1, false);
    if (sent.out !== '' ||
        sent.err !== 'Error: Message too long: 1048577 bytes, a private message takes at most ' +
            '1048576\n') {
        problems.push(`stderr ${JSON.stringify(sent.err)}, stdout ${sent.out.length} bytes`);
    }
    record('private messages', 'dm refuses a message over 1 MiB', problems, '');
}

function checkPrivateMessages() {
    for (const c of dmCases) {
        const sender = generateSecretKey();
        const recipients = Array.from({length: c.recipients}, generateSecretKey);
        const text = randomMessage(c.size);
        const input = `sender ${Buffer.from(sender).toString('hex')}, recipients ` +
            `${recipients.map((r) => Buffer.from(r).toString('hex')).join(' ')}: ` +
            `${JSON.stringify(text).slice(0, 200)}`;
        record('private messages', `${c.name} to nostr-tools`,
            checkDmToTools(c, sender, recipients, text), input);
        record('private messages', `${c.name} from nostr-tools`,
            checkDmFromTools(c, sender, recipients, text), input);
    }
    checkOpenRefusals();
    checkDmLimit();
}

// ---------------------------------------------------------------- quorvel-key

// BIP-39 hashes the passphrase in NFKD, which changes most of these: composed and combining
// letters, marks out of order, a ligature, full-width and squared forms, compatibility signs.
const PASSPHRASES = [
    '', 'TREZOR', 'p\u00e4ssw\u00f6rd', 'pa\u0308ssw\u00f6rd', '\ufb01ligrane',
    '\uff34\uff32\uff25\uff3a\uff2f\uff32', '\u334d\u30ac\u30d0\u30f4\u30a1\u3071\u3050\u309e',
    '\u212bngstr\u00f6m', 'a\u0307\u0323 a\u0323\u0307', '\u2460\u00bd\u2126 \u1e9b\u0323',
    '\u{1f511} \u03ba\u03bb\u03b5\u03b9\u03b4\u03af', '\uac00\u1100\u1161 \u00a0\u3000',
];
const RANDOM_PASSPHRASES = 24;

// What nostr-tools makes of a mnemonic under a passphrase, as quorvel-key prints a key pair.
function toolsPair(mnemonic, passphrase, account) {
    const secret = nip06.privateKeyFromSeedWords(mnemonic, passphrase, account);
    const pubkey = getPublicKey(secret);
    return {
        seckey: Buffer.from(secret).toString('hex'),
        nsec: nip19.nsecEncode(secret),
        pubkey,
        npub: nip19.npubEncode(pubkey),
    };
}

// The JSON object on a run's stdout, or undefined with the reason among the problems.
function printedObject(result, problems) {
    problems.push(...statusProblems(result, 0));
    if (problems.length !== 0) {
        return undefined;
    }
    try {
        return JSON.parse(result.out);
    } catch (error) {
        problems.push(`stdout is not JSON (${error.message}): ${JSON.stringify(result.out)}`);
        return undefined;
    }
}

// The problems of a run that should print `expected`.
function expectObject(result, expected) {
    const problems = [];
    const printed = printedObject(result, problems);
    if (printed !== undefined) {
        if (!isDeepStrictEqual(printed, expected)) {
            problems.push(`printed ${result.out.trim()}, expected ${JSON.stringify(expected)}`);
        }
    }
    return problems;
}

function passphraseCases() {
    const random =
        Array.from({length: RANDOM_PASSPHRASES}, () => randomText(16).replace(/\0/g, ''));
    const here = dirname(fileURLToPath(import.meta.url));
    const vectors =
        JSON.parse(readFileSync(join(here, '..', 'vectors', 'nip06_vectors.json'), 'utf8'));
    const mnemonics = [...vectors.cases.map((c) => c.mnemonic), nip06.generateSeedWords()];
    return [...PASSPHRASES, ...random].map((passphrase, i) => ({
        passphrase,
        mnemonic: mnemonics[i % mnemonics.length],
        account: i % 3 === 0 ? below(2 ** 31) : 0,
    }));
}

// derive and generate --mnemonic under each passphrase, the file ending in the newline the command
// drops; then key texts in upper case, which nostr-tools decodes too.
function checkKeys() {
    if (!existsSync(KEY)) {
        record('quorvel-key', 'built', [`${KEY} is missing: build quorvel-key`], '');
        return;
    }
    const dir = mkdtempSync(join(tmpdir(), 'quorvel-interop-'));
    try {
        const file = join(dir, 'passphrase');
        for (const {passphrase, mnemonic, account} of passphraseCases()) {
            writeFileSync(file, `${passphrase}\n`, {mode: 0o600});
            const input = `${JSON.stringify(passphrase)}, account ${account}: ${mnemonic}`;
            const derived = run(
                KEY, ['derive', '--account', String(account), '--passphrase-file', file], mnemonic);
            record('quorvel-key', `derive under ${JSON.stringify(passphrase)}`,
                expectObject(derived, toolsPair(mnemonic, passphrase, account)), input);

            const generated = run(KEY, ['generate', '--mnemonic', '--passphrase-file', file]);
            const problems = [];
            const pair = printedObject(generated, problems);
            if (pair !== undefined) {
                const expected = toolsPair(pair.mnemonic, passphrase, 0);
                const {seckey, nsec, pubkey, npub} = pair;
                const got = {seckey, nsec, pubkey, npub};
                if (!isDeepStrictEqual(got, expected)) {
                    problems.push(`printed ${generated.out.trim()}, nostr-tools derives ` +
                        JSON.stringify(expected));
                }
            }
            record('quorvel-key', `generate under ${JSON.stringify(passphrase)}`, problems,
                JSON.stringify(passphrase));
        }
    } finally {
        rmSync(dir, {recursive: true, force: true});
    }
    for (let i = 0; i < 8; ++i) {
        const key = freshKey();
        const nsec = nip19.nsecEncode(Buffer.from(key.hex, 'hex')).toUpperCase();
        const npub = nip19.npubEncode(key.pubkey).toUpperCase();
        for (const [text, type, hex] of [[nsec, 'nsec', key.hex], [npub, 'npub', key.pubkey]]) {
            const tools = nip19.decode(text);
            const expected = {type: tools.type, hex: typeof tools.data === 'string' ?
                tools.data : Buffer.from(tools.data).toString('hex')};
            const problems = isDeepStrictEqual(expected, {type, hex}) ?
                [] : [`nostr-tools decodes ${JSON.stringify(expected)}`];
            problems.push(...expectObject(run(KEY, ['decode'], text), expected));
            record('quorvel-key', `decode ${type} in upper case`, problems, text);
        }
        record('quorvel-key', 'public of an nsec in upper case',
            expectObject(run(KEY, ['public'], nsec),
                {pubkey: key.pubkey, npub: nip19.npubEncode(key.pubkey)}),
            nsec);
    }
}

// ---------------------------------------------------------------- mined keys

const BECH32 = 'qpzry9x8gf2tvdw0s3jn54khce6mua7l';
const ORDER = 0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141n;
const LAMBDA = 0x5363ad4cc05c30e0a5261c028812645a122e22ea20816678df02967c1b23bd72n;
const MINED_KEYS = 12;
// Enough searches for someone else's key that each power of the endomorphism shows up.
const TWEAKS = 30;

const hexOf = (n) => n.toString(16).padStart(64, '0');
const mod = (n) => ((n % ORDER) + ORDER) % ORDER;

// A pattern mine can find within a few thousand keys: zero bits, letters, or both (the letters
// after "q" small enough to leave the zero bits alone).
function minePattern() {
    const kind = below(3);
    const bits = 4 + below(10);
    if (kind === 0) {
        return {args: ['--pow', String(bits)], bits, prefix: ''};
    }
    if (kind === 1) {
        const prefix = Array.from({length: 1 + below(2)}, () => pick([...BECH32])).join('');
        return {args: ['--prefix', below(2) ? prefix.toUpperCase() : prefix], bits: 0, prefix};
    }
    const prefix = `q${pick([...BECH32.slice(0, 4)])}`;
    return {args: ['--pow', String(4 + below(4)), '--prefix', prefix], bits: 4, prefix};
}

// The problems of a printed key against the pattern, nip19 and nostr-tools' public key.
function minedKeyProblems(printed, pattern) {
    const problems = [];
    if (!/^[0-9a-f]{64}$/.test(printed.pubkey ?? '')) {
        return [`no pubkey in ${JSON.stringify(printed)}`];
    }
    if (getPow(printed.pubkey) < pattern.bits) {
        problems.push(`${printed.pubkey} has ${getPow(printed.pubkey)} zero bits, not ${pattern.bits}`);
    }
    if (printed.npub !== nip19.npubEncode(printed.pubkey) ||
        nip19.decode(printed.npub).data !== printed.pubkey) {
        problems.push(`npub ${printed.npub} is not nip19's for ${printed.pubkey}`);
    }
    if (!printed.npub.startsWith(`npub1${pattern.prefix}`)) {
        problems.push(`${printed.npub} does not begin npub1${pattern.prefix}`);
    }
    if (printed.seckey !== undefined) {
        const secret = Uint8Array.from(Buffer.from(printed.seckey, 'hex'));
        if (getPublicKey(secret) !== printed.pubkey) {
            problems.push(`getPublicKey(${printed.seckey}) is not ${printed.pubkey}`);
        }
        if (printed.nsec !== nip19.nsecEncode(secret)) {
            problems.push(`nsec ${printed.nsec} is not nip19's for the seckey`);
        }
    }
    return problems;
}

// lambda^e * (d + t) for d and for -d: the combined key the man page gives, worked out here.
function combinedCandidates(ownerHex, tweakText) {
    const [tweakHex, power = '0'] = tweakText.split(':');
    const scale = [1n, LAMBDA, mod(LAMBDA * LAMBDA)][Number(power)];
    const d = BigInt(`0x${ownerHex}`);
    const t = BigInt(`0x${tweakHex}`);
    return [d, ORDER - d].map((key) => hexOf(mod(scale * mod(key + t))));
}

// mine for oneself, each pattern; then for a key nostr-tools made, its owner combining the tweak
// through tweak: nostr-tools must find the combined key's public key to be the mined one, and the
// combined key to be the man page's lambda^e * (d + t).
function checkMinedKeys() {
    for (let i = 0; i < MINED_KEYS; ++i) {
        const pattern = minePattern();
        const args = ['mine', ...pattern.args, '--threads', '2'];
        const problems = [];
        const printed = printedObject(run(KEY, args), problems);
        if (printed !== undefined) {
            problems.push(...minedKeyProblems(printed, pattern));
        }
        record('mined keys', args.join(' '), problems, '');
    }
    const powers = new Set();
    for (let i = 0; i < TWEAKS; ++i) {
        const owner = freshKey();
        const pattern = minePattern();
        const forKey = below(2) ? owner.pubkey : nip19.npubEncode(owner.pubkey);
        const args = ['mine', ...pattern.args, '--for', forKey, '--threads', '2'];
        const problems = [];
        const mined = printedObject(run(KEY, args), problems);
        if (mined !== undefined) {
            problems.push(...minedKeyProblems(mined, pattern));
            if (mined.seckey !== undefined || !/^[0-9a-f]{64}(:[12])?$/.test(mined.tweak ?? '')) {
                problems.push(`printed ${JSON.stringify(mined)}: no tweak, or a secret`);
            } else {
                powers.add(mined.tweak.split(':')[1] ?? '0');
                const ownerText = below(2) ? owner.hex : nip19.nsecEncode(
                    Uint8Array.from(Buffer.from(owner.hex, 'hex')));
                const combined = printedObject(run(KEY, ['tweak', '--tweak', mined.tweak], ownerText),
                    problems);
                if (combined !== undefined) {
                    problems.push(...minedKeyProblems(combined, pattern));
                    if (combined.pubkey !== mined.pubkey) {
                        problems.push(`tweak made ${combined.pubkey}, mine found ${mined.pubkey}`);
                    }
                    if (!combinedCandidates(owner.hex, mined.tweak).includes(combined.seckey)) {
                        problems.push(`${combined.seckey} is not lambda^e * (d + t)`);
                    }
                }
            }
        }
        record('mined for a nostr-tools key', args.join(' '), problems, owner.hex);
    }
    record('mined for a nostr-tools key', 'every power of the endomorphism',
        powers.size === 3 ? [] : [`only powers ${[...powers].join(', ')} in ${TWEAKS} searches`], '');
}

// ---------------------------------------------------------------- encrypted keys

// Each pair is one passphrase in two forms of the same NFKC: nostr-tools gets the first, quorvel-key
// the second (both normalize): composed and decomposed letters, a ligature, full-width letters,
// compatibility signs, and the NIP's own example.
const NFKC_PASSPHRASES = [
    ['nostr', 'nostr'],
    ['', ''],
    ['p\u00e4ssw\u00f6rd', 'pa\u0308sswo\u0308rd'],
    ['\ufb01ligrane', 'filigrane'],
    ['\uff34\uff32\uff25\uff3a\uff2f\uff32', 'TREZOR'],
    ['\u212b\u2126\u1e9b\u0323', '\u00c5\u03a9\u1e69'],
    ['\u2460\u00bd \u{1f511}', '11\u20442 \u{1f511}'],
];
const LOG_NS = [16, 18];

// The key pair quorvel-key prints for a secret key.
function pairOf(secret) {
    const pubkey = getPublicKey(secret);
    return {seckey: Buffer.from(secret).toString('hex'), nsec: nip19.nsecEncode(secret), pubkey,
        npub: nip19.npubEncode(pubkey)};
}

// Every passphrase at log_n 16, and every log_n with every key-security byte: nostr-tools encrypts
// and quorvel-key decrypts (and refuses a wrong passphrase), then quorvel-key encrypts and
// nostr-tools decrypts.
function encryptedKeyCases() {
    const cases = NFKC_PASSPHRASES.map(([tools, ours], i) => ({tools, ours, logN: 16, ksb: i % 3}));
    for (const logN of LOG_NS) {
        for (const ksb of [0, 1, 2]) {
            const [tools, ours] = NFKC_PASSPHRASES[(logN + ksb) % NFKC_PASSPHRASES.length];
            cases.push({tools, ours, logN, ksb});
        }
    }
    return cases;
}

function checkEncryptedKeys() {
    if (!existsSync(KEY)) {
        return;
    }
    const dir = mkdtempSync(join(tmpdir(), 'quorvel-interop-'));
    try {
        const file = join(dir, 'passphrase');
        const wrong = join(dir, 'wrong');
        for (const {tools, ours, logN, ksb} of encryptedKeyCases()) {
            const name = `log_n ${logN}, key security ${ksb}, ${JSON.stringify(ours)}`;
            writeFileSync(file, `${ours}\n`, {mode: 0o600});
            writeFileSync(wrong, `${ours}x`, {mode: 0o600});
            const secret = generateSecretKey();
            const text = nip49.encrypt(secret, tools, logN, ksb);
            record('ncryptsec', `quorvel-key decrypts nostr-tools' text, ${name}`,
                expectObject(run(KEY, ['decrypt', '--passphrase-file', file], text),
                    pairOf(secret)), text);

            const refused = run(KEY, ['decrypt', '--passphrase-file', wrong], text);
            const problems = statusProblems(refused, 1, false);
            if (refused.out !== '' || !/^Error: [^\n]*\n$/.test(refused.err)) {
                problems.push(`a wrong passphrase printed ${JSON.stringify(refused.out)}, ` +
                    `stderr ${JSON.stringify(refused.err)}`);
            }
            record('ncryptsec', `quorvel-key refuses a wrong passphrase, ${name}`, problems, text);

            const hex = Buffer.from(secret).toString('hex');
            const ourText = run(KEY, ['encrypt', '--log-n', String(logN), '--passphrase-file',
                file], hex);
            const back = statusProblems(ourText, 0);
            if (back.length === 0) {
                try {
                    const decrypted = Buffer.from(nip49.decrypt(ourText.out.trim(), tools));
                    if (decrypted.toString('hex') !== hex) {
                        back.push(`nostr-tools decrypts ${decrypted.toString('hex')}`);
                    }
                } catch (error) {
                    back.push(`nostr-tools refuses ${ourText.out.trim()}: ${error.message}`);
                }
            }
            record('ncryptsec', `nostr-tools decrypts quorvel-key's text, ${name}`, back, hex);
        }
    } finally {
        rmSync(dir, {recursive: true, force: true});
    }
}

// quorvel-mine with a key file that holds nostr-tools' ncryptsec and a passphrase file, under
// each pair of passphrases of one NFKC form: the event must be that key's.
function checkMiningWithEncryptedKeys() {
    const dir = mkdtempSync(join(tmpdir(), 'quorvel-interop-'));
    try {
        const keyFile = join(dir, 'key');
        const passphraseFile = join(dir, 'passphrase');
        for (const [tools, ours] of NFKC_PASSPHRASES) {
            const secret = generateSecretKey();
            const signer = {hex: Buffer.from(secret).toString('hex'), pubkey: getPublicKey(secret)};
            writeFileSync(keyFile, `${nip49.encrypt(secret, tools, 16, 2)}\n`, {mode: 0o600});
            writeFileSync(passphraseFile, `${ours}\n`, {mode: 0o600});
            const text = note(signer.pubkey);
            const args = ['-pow', String(DIFFICULTY), '--key-file', keyFile, '--passphrase-file',
                passphraseFile, '-threads', '2'];
            record('mined with an ncryptsec', JSON.stringify(ours),
                checkMined(JSON.parse(text), run(MINE, args, text), signer), text);
        }
    } finally {
        rmSync(dir, {recursive: true, force: true});
    }
}

// ---------------------------------------------------------------- report

checkMining();
checkUnsignedMining();
checkRefusals();
checkVerify();
checkMessages();
checkPrivateMessages();
checkKeys();
checkMinedKeys();
checkEncryptedKeys();
checkMiningWithEncryptedKeys();

// A broken build fails hundreds of events alike; the first few of each group tell why.
const shownPerGroup = process.env.QUORVEL_INTEROP_ALL ? Infinity : 20;
for (const [group] of tally) {
    const inGroup = failures.filter((f) => f.group === group);
    for (const f of inGroup.slice(0, shownPerGroup)) {
        console.log(`FAIL [${f.group}] ${f.name}: ${f.problems.join('; ')}`);
        console.log(`  input: ${f.input}`);
    }
    const hidden = inGroup.length - shownPerGroup;
    if (hidden > 0) {
        console.log(`FAIL [${group}] ${hidden} more (QUORVEL_INTEROP_ALL=1 shows them)`);
    }
}
const parts = [...tally].map(([group, c]) => `${group} ${c.passed}/${c.total}`);
const passed = [...tally.values()].reduce((sum, c) => sum + c.passed, 0);
const total = [...tally.values()].reduce((sum, c) => sum + c.total, 0);
console.log(`nostr-tools checks by group: ${parts.join(', ')}; seed ${seed}`);
// The closing line in the form CI reads from any test runner.
console.log(`interop: ${passed} passed, ${total - passed} failed`);
process.exit(passed === total ? 0 : 1);
