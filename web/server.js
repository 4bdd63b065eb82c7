#!/usr/bin/env node
'use strict';
// mlkapp-web: serves one page with a terminal on it; each visitor's page
// opens a WebSocket, and the server runs a fresh mlkapp on a pseudo-terminal
// for it. Binary frames carry the terminal's bytes both ways; text frames
// carry the server's few messages as JSON (public/protocol.mjs).

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { WebSocketServer } = require('ws');

const { Delivery } = require('./lib/delivery');
const { makeHostCheck } = require('./lib/host_names');
const { logEvent, logFault } = require('./lib/log');
const { parseOptions, kUsage } = require('./lib/options');
const { loadPages, busyPage } = require('./lib/pages');
const { Places, visitorAddress } = require('./lib/places');
const { Session } = require('./lib/session');
const { sweepEarlierRuns, sweepKept } = require('./lib/sweep');

const kDownloadPattern = /^\/session\/([A-Za-z0-9_-]{22})\/application\/(\d{1,3})$/;
const kSecurityHeaders = {
  'Content-Security-Policy':
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; connect-src 'self'; " +
    "img-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'",
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'Cache-Control': 'no-store',
};
const kKeptSweepMs = 3_600_000;

function send(response, status, type, body, extra = {}) {
  response.writeHead(status, { ...kSecurityHeaders, 'Content-Type': type,
                               'Content-Length': Buffer.byteLength(body), ...extra });
  response.end(response.req.method === 'HEAD' ? undefined : body);
}

// An answer on a socket that is not (or not yet) an HTTP response: a refused upgrade.
function refuse(socket, status, text) {
  socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
}

// A Content-Disposition that gives the file's own name, in UTF-8 where it needs it.
function attachment(name) {
  const plain = name.replace(/[^\x20-\x7e]|["\\]/g, '_');
  return `attachment; filename="${plain}"; filename*=UTF-8''${encodeURIComponent(name).replace(/[!'()*]/g,
    (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase())}`;
}

// The browser's page must come from this server: a page elsewhere may not
// open sessions in a visitor's name.
function sameOrigin(request) {
  const origin = request.headers.origin;
  if (origin === undefined) return true;  // not a browser
  try {
    return new URL(origin).host === request.headers.host;
  } catch {
    return false;
  }
}

function fail(message) {
  process.stderr.write(`mlkapp-web: ${message}\n`);
  process.exit(2);
}

// The checked options, or null when there is nothing to serve (--help).
function readCommandLine(argv) {
  const parsed = parseOptions(argv);
  if (parsed.error) fail(parsed.error);
  if (parsed.options.help) {
    process.stdout.write(kUsage);
    return null;
  }
  return parsed.options;
}

// A folder of the server's own, made where it is missing: the kept answers
// of unfinished forms for the server alone, the applications as the umask
// allows (a mailer or tosser of another user reads them).
function ownFolder(directory, mode) {
  fs.mkdirSync(directory, { recursive: true, mode });
  return fs.realpathSync(directory);
}

// The programs and the folders as absolute paths (the sessions run
// elsewhere), and the send configuration read.
function resolvePaths(options) {
  try {
    options.program = fs.realpathSync(options.program);
    fs.accessSync(options.program, fs.constants.X_OK);
    options.sessionsDir = fs.realpathSync(options.sessionsDir ?? os.tmpdir());
    if (options.keepDir) options.keepDir = ownFolder(options.keepDir, 0o700);
    for (const folder of ['inboxDir', 'pendingDir']) {
      if (options[folder]) options[folder] = ownFolder(options[folder], 0o777);
    }
    if (options.sendConfig) {
      options.sendConfig = path.resolve(options.sendConfig);
      options.sendProgram = fs.realpathSync(options.sendProgram ?? path.join(path.dirname(options.program), 'mlkapp-send'));
      fs.accessSync(options.sendProgram, fs.constants.X_OK);
    }
  } catch (error) {
    fail(error.message);
  }
  if (options.sendConfig && options.pendingDir === options.inboxDir) {
    fail('--pending must be a folder of its own: mlkapp-send --pending sends every application in it');
  }
  if (options.sendConfig) options.sendWay = checkSendConfig(options);
}

// mlkapp-send reads the send configuration, here as at every send: it is
// asked at start whether the file would do, and a fault it finds (its one
// line) ends the server before it listens. Answers the way it sends
// ("netmail" or "email"), which words what the visitor is told.
function checkSendConfig({ sendProgram, sendConfig }) {
  const check = spawnSync(sendProgram, ['--config', sendConfig, '--check'],
                          { encoding: 'utf8', timeout: 10_000, stdio: ['ignore', 'pipe', 'pipe'] });
  if (check.status === 0) return check.stdout.split(' ')[0];
  const said = check.stderr?.trim().split('\n').at(-1).replace(/^mlkapp-send: /, '');
  fail(`--send: ${said || check.error?.message || `${sendProgram} --check ended with ${check.signal}`}`);
}

// What an earlier run left: its sessions' directories, and kept answers past their time.
function sweepWhatWasLeft(options) {
  sweepEarlierRuns(options.sessionsDir, options.keepDir);
  if (options.keepDir) {
    sweepKept(options.keepDir, options.keepForMs);
    setInterval(() => sweepKept(options.keepDir, options.keepForMs), kKeptSweepMs).unref();
  }
}

// The pages, the busy page and the downloads.
function makeRequestHandler(service) {
  const { options, pages, sessions, places } = service;
  return (request, response) => {
    if (!service.hostAllowed(request.headers.host)) {
      send(response, 421, 'text/plain; charset=utf-8', 'Misdirected request\n');
      return;
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      send(response, 405, 'text/plain; charset=utf-8', 'Method not allowed\n', { Allow: 'GET, HEAD' });
      return;
    }
    const route = request.url.split('?')[0];
    const full = route === '/' && places.full(visitorAddress(request, options.trustProxy));
    if (full) {
      send(response, 503, 'text/html; charset=utf-8', busyPage(full, places), { 'Retry-After': '120' });
      return;
    }
    if (route === '/favicon.ico') {
      send(response, 204, 'image/x-icon', '');
      return;
    }
    const page = pages.get(route);
    if (page) {
      send(response, 200, page.type, page.body);
      return;
    }
    const download = kDownloadPattern.exec(route);
    const application = download && sessions.get(download[1])?.application(Number(download[2]));
    if (application?.bytes) {
      send(response, 200, 'application/octet-stream', application.bytes,
           { 'Content-Disposition': attachment(application.name) });
      return;
    }
    send(response, 404, 'text/plain; charset=utf-8', 'Not found\n');
  };
}

// The WebSocket's handshake, for this server's page only.
function makeUpgradeHandler(service) {
  const { protocol } = service;
  return (request, socket, head) => {
    socket.on('error', () => {});  // a visitor gone mid-handshake concerns no one else
    if (!service.hostAllowed(request.headers.host)) {
      refuse(socket, 421, 'Misdirected Request');
    } else if (request.url !== protocol.kSessionPath || !sameOrigin(request)) {
      refuse(socket, 403, 'Forbidden');
    } else {
      const address = visitorAddress(request, service.options.trustProxy);
      service.sockets.handleUpgrade(request, socket, head, (ws) => serveSession(service, ws, address));
    }
  };
}

// Each application a session's program writes: offered for download, kept
// and sent where the server does, and the page told what became of it.
function offerApplication(service, session, number, { index, name }, tell) {
  const { kMessage, kOutcome, kSessionPath } = service.protocol;
  const href = `${kSessionPath}/${session.id}/application/${index}`;
  tell({ type: kMessage.application, name, href, sending: Boolean(service.delivery?.sends) });
  logEvent(`session ${number} wrote application ${name}`);
  const delivered = service.delivery?.deliver(name, session.application(index).bytes, `session ${number}`) ??
    Promise.resolve(kOutcome.notSending);
  delivered.then((outcome) => {
    if (outcome) tell({ type: kMessage.delivered, href, outcome });
  });
}

// One visitor's session on its WebSocket, from the start to the directory gone.
function serveSession(service, ws, address) {
  const { protocol, sessions, places } = service;
  const { kMessage, kEndReason, kCloseCode, kBusyReason } = protocol;
  const number = ++service.sessionsStarted;
  // A frame that breaks the protocol closes this socket alone, with the
  // protocol's code (ws sends the close frame before it reports the error).
  ws.on('error', () => {});
  const full = places.full(address);
  if (full) {
    ws.close(kCloseCode.busy, full === 'server' ? kBusyReason.server : kBusyReason.address);
    return;
  }
  const tell = (message) => {
    if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(message));
  };
  let session;
  try {
    session = new Session(service.config, {
      output: (bytes) => {
        if (ws.readyState !== ws.OPEN) return;
        session.queued(bytes.length);
        ws.send(bytes, { binary: true }, () => session.sent(bytes.length));
      },
      application: (written) => offerApplication(service, session, number, written, tell),
      exit: ({ code, signal }) => tell({ type: kMessage.exit, code, signal }),
      idle: () => session.end(kEndReason.idle),
      inputDrained: () => ws.resume(),
      ended: (reason) => {
        logEvent(`session ${number} ended (${reason}) for ${address}`);
        tell({ type: kMessage.ended, reason });
        if (ws.readyState === ws.OPEN) ws.close(kCloseCode.normal, reason);
      },
    });
  } catch (error) {
    logFault(`session ${number} for ${address} could not start: ${error.message}`);
    ws.close(kCloseCode.serverError, 'no session');
    return;
  }
  places.take(address);
  sessions.set(session.id, session);
  logEvent(`session ${number} started for ${address}`);
  tell({ type: kMessage.hello, columns: protocol.kColumns, rows: protocol.kRows });
  ws.session = session;
  ws.answeredPing = true;
  ws.on('pong', () => { ws.answeredPing = true; });
  ws.on('message', (data, binary) => {
    // Backpressure: while the program's input is full, the socket is not read.
    if (binary && !session.input(data)) ws.pause();
  });
  ws.on('close', () => {
    session.end(kEndReason.closed).catch((error) => logFault(String(error.stack).replaceAll('\n', ' | ')))
      .finally(() => {
        sessions.delete(session.id);
        places.giveBack(address);
      });
  });
}

// Every socket is pinged each interval; one that did not answer the last
// ping is closed, and its session ends. A socket the server has stopped
// reading (its program's input is full) cannot be heard answering, and is
// left alone.
function pingSockets(service) {
  const { kEndReason } = service.protocol;
  setInterval(() => {
    for (const ws of service.sockets.clients) {
      if (!ws.session || ws.isPaused) continue;
      if (!ws.answeredPing) {
        ws.session.end(kEndReason.unanswered);
        ws.terminate();
        continue;
      }
      ws.answeredPing = false;
      ws.ping();
    }
  }, service.options.pingMs).unref();
}

// SIGTERM, SIGINT and SIGHUP end every session, then the server.
function stopOnSignals(service, server) {
  let stopping = false;
  async function shutdown() {
    if (stopping) return;
    stopping = true;
    logEvent('stopping');
    service.places.close();
    server.close();
    // What the sessions still write waits in the pending folder for the next
    // start; a page whose application waits for a send is told so (on the
    // turn after the hold) before its session ends.
    service.delivery?.hold();
    await new Promise(setImmediate);
    const { kEndReason } = service.protocol;
    await Promise.allSettled([...service.sessions.values()].map((session) => session.end(kEndReason.shutdown)));
    for (const ws of service.sockets.clients) ws.terminate();
    // A send that has begun is let finish: one cut off could have gone already.
    await service.delivery?.stop();
    process.exit(0);
  }
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.on(signal, shutdown);
}

function listenOn(server, listen) {
  server.on('error', (error) => {
    logFault(error.message);
    process.exit(1);
  });
  server.listen(listen.port, listen.host, () => {
    const { address, port } = server.address();
    const shown = address.includes(':') ? `[${address}]` : address;
    logEvent(`serving http://${shown}:${port}/`);
  });
}

// The HTTP server with its time limits: a request's headers (and so the
// WebSocket's handshake) must arrive within the request time-out.
function makeHttpServer(service) {
  const timeout = service.options.requestTimeoutMs;
  const server = http.createServer({ headersTimeout: timeout, requestTimeout: timeout,
                                     connectionsCheckingInterval: Math.min(1000, timeout / 2) },
                                   makeRequestHandler(service));
  server.on('upgrade', makeUpgradeHandler(service));
  return server;
}

async function main() {
  const protocol = await import('./public/protocol.mjs');
  const options = readCommandLine(process.argv.slice(2));
  if (!options) return;
  resolvePaths(options);
  sweepWhatWasLeft(options);
  const service = {
    options,
    protocol,
    pages: loadPages(),
    sessions: new Map(),
    places: new Places(options.maxSessions, options.perAddress),
    hostAllowed: makeHostCheck(options.listen.host, options.publicNames),
    sockets: new WebSocketServer({ noServer: true, maxPayload: protocol.kMaxMessageBytes }),
    config: { program: options.program, sessionsDir: options.sessionsDir, idleMs: options.idleMs,
              keepDir: options.keepDir, columns: protocol.kColumns, rows: protocol.kRows },
    sessionsStarted: 0,
    delivery: options.inboxDir && new Delivery({ inboxDir: options.inboxDir, sendConfig: options.sendConfig,
                                                 sendProgram: options.sendProgram, pendingDir: options.pendingDir,
                                                 sendWay: options.sendWay },
                                               protocol.kOutcome),
  };
  service.delivery?.start();
  const server = makeHttpServer(service);
  pingSockets(service);
  stopOnSignals(service, server);
  listenOn(server, options.listen);
}

main().catch((error) => {
  process.stderr.write(`mlkapp-web: ${error.stack}\n`);
  process.exit(1);
});
