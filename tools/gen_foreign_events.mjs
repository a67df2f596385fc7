// Writes events signed by nostr-tools, an implementation independent of ours,
// for quorvel-verify's tests:
//   tests/cli/fixtures/foreign_events.jsonl     one JSON.stringify'd event a line
//   tests/cli/fixtures/foreign_spellings.jsonl  other texts that JSON.parse reads
//                                               as such events
// Every line is read back with JSON.parse and must pass nostr-tools' verifyEvent.
//
// Run it with node 20 from a scratch directory that has nostr-tools 2:
//   cd "$(mktemp -d)" && npm install nostr-tools@2 &&
//   node /path/to/tools/gen_foreign_events.mjs
// Contents, keys and times are fixed; signatures are not (BIP-340 signing draws
// fresh auxiliary randomness), so a new run changes only the sig members.
import { mkdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

// From the working directory, where nostr-tools was installed.
const require = createRequire(pathToFileURL(`${process.cwd()}/`));
const { finalizeEvent, verifyEvent } = require('nostr-tools/pure');

// Throwaway test keys.
const keys = [
  '3c70cf865a0332c42e7c9ef8dc4c89f10c4699a7df56947cfe22159157824cf5',
  '23b76ddddaaa15ee42a9fac6c894fb5933d589e91033ec3d54a04f0b41cce1e1',
  'adb96fac15094fc6708b09b28ef5fa57ed6c855fa54cac676cede0d1446fa368',
].map((hex) => Uint8Array.from(Buffer.from(hex, 'hex')));

const controls = Array.from({ length: 0x1f }, (_, i) => String.fromCharCode(i + 1)).join('');
const oddities = `nul\u0000 ${controls} del\u007f ls\u2028 ps\u2029 😀 lone\ud800 "q" \\b\\`;

// Each content starts with a letter and each first tag with a tag name, which
// the tests' tampering relies on.
const templates = [
  { name: 'nul', kind: 1, content: 'nul inside\u0000here', tags: [['t', 'a\u0000b']] },
  { name: 'controls', kind: 1, content: `controls ${controls}`, tags: [['c', controls]] },
  {
    name: 'separators',
    kind: 1,
    content: 'del\u007f line separator\u2028 paragraph separator\u2029',
    tags: [['x', '\u2028\u2029\u007f']],
  },
  {
    name: 'emoji',
    kind: 7,
    content: 'emoji 😀👍🏽🇺🇳 e\u0301 \u{10ffff}',
    tags: [['e', 'ab'.repeat(32)], ['emoji', 'tada', '🎉']],
  },
  {
    name: 'lone',
    kind: 1,
    content: 'lone \ud800 high, \udfff low, reversed \udc00\ud800, cut pair \ud83d',
    tags: [['s', '\udbff'], ['s', 'x\udc00']],
  },
  {
    name: 'quotes',
    kind: 1,
    content: 'quote " backslash \\ both \\" slash / looks escaped \\u0041 \\n \\\\',
    tags: [['q', '"', '\\', '\\"', '']],
  },
  {
    name: 'metadata',
    kind: 0,
    content: JSON.stringify({ name: 'nul\u0000name', about: 'line\nbreak "quoted" \\' }),
    tags: [],
  },
  {
    name: 'long',
    kind: 30023,
    content: `long form\u0000 ${'line of text\n'.repeat(400)}${oddities}`,
    tags: [['d', 'slug\u0000'], ['title', oddities], ['published_at', '1700000000'], ['t', 'a']],
  },
  {
    name: 'many',
    kind: 65535,
    content: 'many tags',
    tags: Array.from({ length: 300 }, (_, i) => ['t', `tag ${i}`, String.fromCharCode(i % 0x20)]),
  },
  { name: 'empty', kind: 1, content: 'empty tags', tags: [] },
  { name: 'empty_entries', kind: 1, content: 'empty tag entries', tags: [[''], ['', '']] },
  { name: 'epoch', kind: 1, content: 'epoch\u0000', tags: [['t', '\u0000']], created_at: 0 },
  { name: 'before', kind: 1, content: 'before the epoch', tags: [], created_at: -1 },
  { name: 'safe', kind: 1, content: 'largest safe time', tags: [], created_at: 2 ** 53 - 1 },
  { name: 'two53', kind: 1, content: 'time of two to the 53', tags: [], created_at: 2 ** 53 },
];

function sign({ name, ...template }, index) {
  const key = keys[index % keys.length];
  return [name, finalizeEvent({ created_at: 1700000000 + index, ...template }, key)];
}

// Proves the text itself verifies: a fresh parse has no cached verdict.
function checked(text) {
  if (!verifyEvent(JSON.parse(text))) {
    throw new Error(`nostr-tools does not verify: ${text.slice(0, 200)}`);
  }
  return text;
}

// Every UTF-16 code unit as an uppercase \uXXXX escape.
function escapeAll(text) {
  let out = '"';
  for (let i = 0; i < text.length; i++) {
    out += `\\u${text.charCodeAt(i).toString(16).toUpperCase().padStart(4, '0')}`;
  }
  return `${out}"`;
}

function object(members, { between = ',', colon = ':', open = '{', close = '}' } = {}) {
  const texts = members.map(([name, value]) => `${JSON.stringify(name)}${colon}${value}`);
  return `${open}${texts.join(between)}${close}`;
}

// The event's members as texts, in the order given, each value overridable.
function members(event, override = {}) {
  return ['id', 'pubkey', 'created_at', 'kind', 'tags', 'content', 'sig'].map((name) => [
    name,
    name in override ? override[name] : JSON.stringify(event[name]),
  ]);
}

const signed = templates.map(sign);
const events = signed.map(([, event]) => event);
const named = Object.fromEntries(signed);
const spellings = [
  // Escapes for every character, surrogate pairs as two escapes.
  ...[named.nul, named.emoji, named.lone, named.quotes].map((event) =>
    object(
      members(event, {
        content: escapeAll(event.content),
        tags: `[${event.tags.map((tag) => `[${tag.map(escapeAll).join(',')}]`).join(',')}]`,
      }),
    ),
  ),
  // White space between every token.
  object(members(named.empty), { between: ' ,\t\r ', colon: ' :\t', open: '{ \t', close: ' }' }),
  // An escaped solidus.
  object(
    members(named.quotes, { content: JSON.stringify(named.quotes.content).replaceAll('/', '\\/') }),
  ),
  // JSON.parse keeps the last of two members of one name, and names are case-sensitive.
  object([
    ['content', '"a decoy"'],
    ['kind', '99'],
    ['tags', '[["decoy"]]'],
    ...members(named.controls),
    ['Content', '"another"'],
    ['KIND', '3'],
    ['extra', '{"nested":[1,-2.5e-3,{"a":null,"b":true,"c":false}],"":""}'],
  ]),
  // Numbers that JSON.parse reads as the same integers.
  ...['1.0', '1e0', '10E-1', '0.1e+1'].map((kind) =>
    object(members(named.nul, { kind, created_at: `${named.nul.created_at}.000` })),
  ),
  ...['-0', '0.0', '1e-400', '-1e-400'].map((kind) =>
    object(
      members(named.metadata, { kind, created_at: named.metadata.created_at.toExponential() }),
    ),
  ),
  ...['9007199254740992.0', '9.007199254740992e15', '9007199254740992e0'].map((created_at) =>
    object(members(named.two53, { created_at })),
  ),
  object(members(named.before, { created_at: '-1.0', kind: '100e-2' })),
];

const dir = new URL('../tests/cli/fixtures/', import.meta.url);
mkdirSync(dir, { recursive: true });
const write = (name, lines) =>
  writeFileSync(new URL(name, dir), lines.map((line) => `${checked(line)}\n`).join(''));
write('foreign_events.jsonl', events.map((event) => JSON.stringify(event)));
write('foreign_spellings.jsonl', spellings);
console.log(`${events.length} events, ${spellings.length} spellings`);
