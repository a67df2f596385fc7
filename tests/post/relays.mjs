// Relays and misbehaving servers on the loopback interface, for the tests of
// quorvel-post. Each runs in the test's own process, so none outlives it.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { EventRepository } from '@nostr-relay/common';
import { NostrRelay } from '@nostr-relay/core';
import { PowGuard } from '@nostr-relay/pow-guard';
import { Validator } from '@nostr-relay/validator';
import WebSocket, { WebSocketServer } from 'ws';

const HOST = '127.0.0.1';
// Every hostile loop ends after this long, or this many rounds, whatever the client does.
const HOSTILE_MS = 20000;
const HOSTILE_BYTES = 256 * 1024 * 1024;
const FLOOD_BYTES = 1024 * 1024 * 1024;

export function leadingZeroBits(id) {
  let bits = 0;
  for (const digit of id) {
    const value = parseInt(digit, 16);
    if (value !== 0) return bits + Math.clz32(value) - 28;
    bits += 4;
  }
  return bits;
}

// The events a relay stored, looked up as a REQ asks for them.
class MemoryRepository extends EventRepository {
  constructor() {
    super();
    this.events = new Map();
  }
  isSearchSupported() {
    return false;
  }
  upsert(event) {
    const isDuplicate = this.events.has(event.id);
    this.events.set(event.id, event);
    return { isDuplicate };
  }
  find(filter) {
    return [...this.events.values()].filter(
      (event) =>
        (!filter.ids || filter.ids.includes(event.id)) &&
        (!filter.authors || filter.authors.includes(event.pubkey)) &&
        (!filter.kinds || filter.kinds.includes(event.kind)),
    );
  }
  async destroy() {}
}

// NIP-42 required: an EVENT from a client that has not authenticated is refused.
const authRequired = {
  async handleMessage(ctx, message, next) {
    if (message[0] === 'EVENT' && !ctx.pubkey) {
      ctx.sendMessage(['OK', message[1].id, false, 'auth-required: authenticate first']);
      return;
    }
    return next();
  },
};

// Refusals of a relay of our own: refuse, the text every EVENT is refused
// with; or escalate, the difficulty that the nth EVENT is refused for asking,
// whatever its work, the EVENTs after the list's end being let through.
function refusing({ refuse, escalate = [] }) {
  let received = 0;
  return {
    async handleMessage(ctx, message, next) {
      if (message[0] !== 'EVENT') return next();
      const { id } = message[1];
      const need = escalate[received];
      received += 1;
      if (refuse || need !== undefined) {
        const text = refuse ?? `pow: difficulty ${leadingZeroBits(id)}<${need}`;
        ctx.sendMessage(['OK', id, false, text]);
        return;
      }
      return next();
    },
  };
}

// A CA, and leaves it signs: one for 127.0.0.1 and localhost, one for
// another name only, and one that names localhost only in its subject's CN.
// Made with openssl.
export function makeCertificates() {
  const dir = mkdtempSync(join(tmpdir(), 'quorvel-post-tls-'));
  const file = (name) => join(dir, name);
  const run = (...args) => execFileSync('openssl', args, { stdio: 'pipe' });
  run('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=quorvel test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign',
    '-keyout', file('ca.key'), '-out', file('ca.pem'));
  const leaf = (name, names, commonName = name) => {
    run('req', '-newkey', 'rsa:2048', '-nodes', '-subj', `/CN=${commonName}`, '-keyout',
      file(`${name}.key`), '-out', file(`${name}.csr`));
    writeFileSync(file(`${name}.ext`),
      names ? `subjectAltName=${names}\n` : 'basicConstraints=CA:FALSE\n');
    run('x509', '-req', '-in', file(`${name}.csr`), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
      '-CAcreateserial', '-days', '2', '-extfile', file(`${name}.ext`), '-out', file(`${name}.pem`));
    return { cert: readFileSync(file(`${name}.pem`)), key: readFileSync(file(`${name}.key`)) };
  };
  return {
    caFile: file('ca.pem'),
    ca: readFileSync(file('ca.pem')),
    loopback: leaf('loopback', 'IP:127.0.0.1,DNS:localhost'),
    elsewhere: leaf('elsewhere', 'DNS:relay.example'),
    commonNameOnly: leaf('common-name-only', undefined, 'localhost'),
  };
}

// Spaces without end, as fast as the client takes them: in a body that
// announces 1 GiB (huge), or one byte at a time (trickle). Bounded in bytes and time.
function streamSpaces(response, stats, trickle) {
  const chunk = Buffer.alloc(trickle ? 1 : 65536, ' ');
  const until = Date.now() + HOSTILE_MS;
  response.writeHead(200, { 'content-type': 'application/nostr+json',
    'content-length': trickle ? 60000 : 2 ** 30 });
  const more = () => {
    while (!response.destroyed && Date.now() < until && stats.documentBytes < HOSTILE_BYTES) {
      stats.documentBytes += chunk.length;
      if (trickle) {
        response.write(chunk);
        setTimeout(more, 50);
        return;
      }
      if (!response.write(chunk)) {
        response.once('drain', more);
        return;
      }
    }
    response.destroy();
  };
  more();
}

// The NIP-11 document a relay serves: announce is the min_pow_difficulty,
// 'malformed' for a broken document, 'huge' or 'trickle' for one without end,
// undefined for none (404).
function answerInformation(announce, stats, request, response) {
  const wanted = (request.headers.accept ?? '').includes('application/nostr+json');
  if (!wanted || announce === undefined) {
    response.writeHead(404).end();
    return;
  }
  if (announce === 'huge' || announce === 'trickle') {
    streamSpaces(response, stats, announce === 'trickle');
    return;
  }
  response.writeHead(200, { 'content-type': 'application/nostr+json' });
  if (announce === 'malformed') {
    response.end('{"limitation": {"min_pow_difficulty": ');
    return;
  }
  response.end(JSON.stringify({ name: 'test relay', supported_nips: [1, 11, 13, 42],
    limitation: { min_pow_difficulty: announce } }));
}

function listen(server) {
  return new Promise((resolve) => server.listen(0, HOST, () => resolve(server.address().port)));
}

// Every socket the server has, so that closing it ends them too.
function tracked(server) {
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  return () => {
    for (const socket of sockets) socket.destroy();
    return new Promise((resolve) => server.close(() => resolve()));
  };
}

// The relay of @nostr-relay/core over ws: guard is the difficulty its
// pow-guard demands, auth makes NIP-42 required, tls ({ cert, key }) serves wss,
// welcome is a NOTICE sent as soon as a client connects, refuse and escalate
// as refusing() has them.
async function startNostrRelay({ announce, guard = 0, auth = false, tls, name = HOST, welcome,
  refuse, escalate }) {
  const repository = new MemoryRepository();
  const relay = new NostrRelay(repository, auth ? { hostname: HOST, logLevel: 4 } : { logLevel: 4 });
  relay.register(new PowGuard(guard));
  if (auth) relay.register(authRequired);
  if (refuse || escalate) relay.register(refusing({ refuse, escalate }));
  const validator = new Validator();
  const stats = { events: 0, documentBytes: 0 };
  const onRequest = (request, response) => answerInformation(announce, stats, request, response);
  const server = tls ? https.createServer({ cert: tls.cert, key: tls.key }, onRequest)
    : http.createServer(onRequest);
  const close = tracked(server);
  const wss = new WebSocketServer({ server });
  wss.on('connection', (ws) => {
    relay.handleConnection(ws, HOST);
    if (welcome) ws.send(JSON.stringify(['NOTICE', welcome]));
    ws.on('message', async (data) => {
      try {
        const message = await validator.validateIncomingMessage(data);
        if (message[0] === 'EVENT') stats.events += 1;
        await relay.handleMessage(ws, message);
      } catch (error) {
        ws.send(JSON.stringify(['NOTICE', error.message]));
      }
    });
    ws.on('close', () => relay.handleDisconnect(ws));
  });
  const port = await listen(server);
  return { url: `${tls ? 'wss' : 'ws'}://${name}:${port}`, stats, close };
}

// A WebSocket server that answers every frame with the frames of reply(frame), or never.
async function startWebSocketServer(reply) {
  const server = http.createServer((request, response) => response.writeHead(404).end());
  const close = tracked(server);
  const wss = new WebSocketServer({ server });
  wss.on('connection', (ws) => {
    ws.on('message', (data) => {
      for (const answer of reply(data.toString()) ?? []) ws.send(answer);
    });
  });
  const port = await listen(server);
  return { url: `ws://${HOST}:${port}`, close };
}

// A WebSocket server of a few lines over TCP that, once the EVENT came,
// writes frames that settle nothing (EOSE, OK for another event) as fast as
// the client takes them, many to a write, so that it never waits for one.
// Bounded in bytes and time; stats.endedBy says whether the client closed
// the connection first ('client') or the bounds ran out ('bounds').
async function startFloodServer() {
  const stats = { endedBy: undefined };
  const frame = (text) => {
    const payload = Buffer.from(text);
    return Buffer.concat([Buffer.from([0x81, payload.length]), payload]);
  };
  const frames = [frame(JSON.stringify(['EOSE', 'sub'])),
    frame(JSON.stringify(['OK', 'f'.repeat(64), true, '']))];
  const burst = Buffer.concat(Array.from({ length: 8192 }, (_, i) => frames[i % 2]));
  const server = net.createServer((socket) => {
    let handshaken = false;
    socket.on('data', (data) => {
      if (!handshaken) {
        const key = /sec-websocket-key: *(\S+)/i.exec(data.toString())?.[1] ?? '';
        const accept = createHash('sha1')
          .update(`${key}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64');
        socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n'
          + `Connection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
        handshaken = true;
        return;
      }
      if (socket.flooding) return;
      socket.flooding = true;
      const until = Date.now() + HOSTILE_MS;
      let written = 0;
      const more = () => {
        while (!socket.destroyed && Date.now() < until && written < FLOOD_BYTES) {
          written += burst.length;
          if (!socket.write(burst)) {
            socket.once('drain', more);
            return;
          }
        }
        stats.endedBy ??= 'bounds';
        socket.destroy();
      };
      more();
    });
    socket.on('error', () => {});
    socket.on('close', () => {
      if (socket.flooding) stats.endedBy ??= 'client';
    });
  });
  const close = tracked(server);
  const port = await listen(server);
  return { url: `ws://${HOST}:${port}`, stats, close };
}

// What a relay that writes to the terminal sends: escape sequences, a forged
// line, DEL, C1 controls and a line separator.
export const HOSTILE_TEXT = 'blocked: \u001b]0;owned\u0007\u001b[2J'
  + '\nwss://other.example/: accepted\r\u007f\u009b31m\u2028\\';

// The id of the EVENT in a frame, or undefined.
function eventId(frame) {
  try {
    const message = JSON.parse(frame);
    return message[0] === 'EVENT' ? message[1].id : undefined;
  } catch {
    return undefined;
  }
}

// A TCP server that closes every connection at once, or (silent) never answers.
async function startTcpServer(silent) {
  const server = net.createServer((socket) => (silent ? socket.resume() : socket.destroy()));
  const close = tracked(server);
  const port = await listen(server);
  return { url: `ws://${HOST}:${port}`, close };
}

// A port nothing listens on: taken, then given back.
async function unusedPort() {
  const server = net.createServer();
  const port = await listen(server);
  await new Promise((resolve) => server.close(resolve));
  return { url: `ws://${HOST}:${port}`, close: async () => {} };
}

// Starts what a set-up names: { kind: 'relay', announce, guard, auth, tls,
// welcome, refuse, escalate }, tls naming the certificate ('loopback',
// 'elsewhere' or 'commonNameOnly') and name the host its URL names (127.0.0.1
// unless given), or one of 'silent' (TCP, never a byte), 'mute' (WebSocket,
// never a frame), 'not-json', 'notice', 'flood', 'hostile-text' (NOTICE and OK
// false with HOSTILE_TEXT), 'hostile-closed' (CLOSED with it), 'closing',
// 'refused'. A path is added to the URL.
export async function startServer(setup, certificates) {
  const server = await startNamedServer(setup, certificates);
  return { ...server, url: server.url + (setup.path ?? '') };
}

function startNamedServer(setup, certificates) {
  switch (setup.kind) {
    case 'relay':
      return startNostrRelay({ ...setup, tls: certificates[setup.tls] });
    case 'silent':
      return startTcpServer(true);
    case 'mute':
      return startWebSocketServer(() => undefined);
    case 'not-json':
      return startWebSocketServer(() => ['this is not JSON']);
    case 'notice':
      return startWebSocketServer(() => [JSON.stringify(['NOTICE', 'no events today'])]);
    case 'flood':
      return startFloodServer();
    case 'hostile-text':
      return startWebSocketServer((frame) => [JSON.stringify(['NOTICE', HOSTILE_TEXT]),
        JSON.stringify(['OK', eventId(frame), false, HOSTILE_TEXT])]);
    case 'hostile-closed':
      return startWebSocketServer(() => [JSON.stringify(['CLOSED', 'sub', HOSTILE_TEXT])]);
    case 'closing':
      return startTcpServer(false);
    case 'refused':
      return unusedPort();
    default:
      throw new Error(`unknown set-up ${setup.kind}`);
  }
}

// The events a relay holds with the given id (or that match a filter), asked for with a REQ.
export function queryRelay(url, id, ca) {
  const filter = typeof id === 'string' ? { ids: [id] } : id;
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, { ca });
    const found = [];
    const timer = setTimeout(() => {
      ws.terminate();
      reject(new Error(`no EOSE from ${url}`));
    }, 5000);
    ws.on('open', () => ws.send(JSON.stringify(['REQ', 'check', filter])));
    ws.on('message', (data) => {
      const message = JSON.parse(data.toString());
      if (message[0] === 'EVENT') found.push(message[2]);
      if (message[0] === 'EOSE' || message[0] === 'CLOSED') {
        clearTimeout(timer);
        ws.close();
        resolve(found);
      }
    });
    ws.on('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
  });
}
