// Relays and misbehaving servers on the loopback interface, for the tests of
// quorvel-post. Each runs in the test's own process, so none outlives it.
import { execFileSync } from 'node:child_process';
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

// A CA, and leaves it signs: one for 127.0.0.1 and localhost, and one for
// another name only. Made with openssl.
export function makeCertificates() {
  const dir = mkdtempSync(join(tmpdir(), 'quorvel-post-tls-'));
  const file = (name) => join(dir, name);
  const run = (...args) => execFileSync('openssl', args, { stdio: 'pipe' });
  run('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=quorvel test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign',
    '-keyout', file('ca.key'), '-out', file('ca.pem'));
  const leaf = (name, names) => {
    run('req', '-newkey', 'rsa:2048', '-nodes', '-subj', `/CN=${name}`, '-keyout',
      file(`${name}.key`), '-out', file(`${name}.csr`));
    writeFileSync(file(`${name}.ext`), `subjectAltName=${names}\n`);
    run('x509', '-req', '-in', file(`${name}.csr`), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
      '-CAcreateserial', '-days', '2', '-extfile', file(`${name}.ext`), '-out', file(`${name}.pem`));
    return { cert: readFileSync(file(`${name}.pem`)), key: readFileSync(file(`${name}.key`)) };
  };
  return {
    caFile: file('ca.pem'),
    ca: readFileSync(file('ca.pem')),
    loopback: leaf('loopback', 'IP:127.0.0.1,DNS:localhost'),
    elsewhere: leaf('elsewhere', 'DNS:relay.example'),
  };
}

// The NIP-11 document a relay serves: announce is the min_pow_difficulty,
// 'malformed' for a broken document, undefined for none (404).
function answerInformation(announce, request, response) {
  const wanted = (request.headers.accept ?? '').includes('application/nostr+json');
  if (!wanted || announce === undefined) {
    response.writeHead(404).end();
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
// pow-guard demands, auth makes NIP-42 required, tls ({ cert, key }) serves wss.
async function startNostrRelay({ announce, guard = 0, auth = false, tls, name = HOST }) {
  const repository = new MemoryRepository();
  const relay = new NostrRelay(repository, auth ? { hostname: HOST, logLevel: 4 } : { logLevel: 4 });
  relay.register(new PowGuard(guard));
  if (auth) relay.register(authRequired);
  const validator = new Validator();
  const stats = { events: 0 };
  const onRequest = (request, response) => answerInformation(announce, request, response);
  const server = tls ? https.createServer({ cert: tls.cert, key: tls.key }, onRequest)
    : http.createServer(onRequest);
  const close = tracked(server);
  const wss = new WebSocketServer({ server });
  wss.on('connection', (ws) => {
    relay.handleConnection(ws, HOST);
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

// A WebSocket server that answers every frame with reply(frame), or never.
async function startWebSocketServer(reply) {
  const server = http.createServer((request, response) => response.writeHead(404).end());
  const close = tracked(server);
  const wss = new WebSocketServer({ server });
  wss.on('connection', (ws) => {
    ws.on('message', (data) => {
      const answer = reply(data.toString());
      if (answer !== undefined) ws.send(answer);
    });
  });
  const port = await listen(server);
  return { url: `ws://${HOST}:${port}`, close };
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

// Starts what a set-up names: { kind: 'relay', announce, guard, auth, tls },
// tls naming the certificate ('loopback' or 'elsewhere') and name the host
// its URL names (127.0.0.1 unless given),
// or one of 'silent' (TCP, never a byte), 'mute' (WebSocket, never a frame),
// 'not-json', 'notice', 'closing', 'refused'.
export function startServer(setup, certificates) {
  switch (setup.kind) {
    case 'relay':
      return startNostrRelay({ ...setup, tls: certificates[setup.tls] });
    case 'silent':
      return startTcpServer(true);
    case 'mute':
      return startWebSocketServer(() => undefined);
    case 'not-json':
      return startWebSocketServer(() => 'this is not JSON');
    case 'notice':
      return startWebSocketServer(() => JSON.stringify(['NOTICE', 'no events today']));
    case 'closing':
      return startTcpServer(false);
    case 'refused':
      return unusedPort();
    default:
      throw new Error(`unknown set-up ${setup.kind}`);
  }
}

// The events a relay holds with the given id, asked for with a REQ.
export function queryRelay(url, id, ca) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, { ca });
    const found = [];
    const timer = setTimeout(() => {
      ws.terminate();
      reject(new Error(`no EOSE from ${url}`));
    }, 5000);
    ws.on('open', () => ws.send(JSON.stringify(['REQ', 'check', { ids: [id] }])));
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
