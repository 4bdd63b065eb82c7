#!/usr/bin/env node
'use strict';
// mlkapp-web: serves one page with a terminal on it; each visitor's page
// opens a WebSocket, and the server runs a fresh mlkapp on a pseudo-terminal
// for it. Binary frames carry the terminal's bytes both ways; text frames
// carry the page's few messages as JSON.

const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { WebSocketServer } = require('ws');

const { ParseOptions, kUsage } = require('./lib/options');
const { LoadPages, BusyPage } = require('./lib/pages');
const { Session, kDeadLetterName, kColumns, kRows } = require('./lib/session');

const kDownloadPattern = /^\/session\/([A-Za-z0-9_-]{22})\/application\/(\d{1,3})$/;
const kSecurityHeaders = {
  'Content-Security-Policy':
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; connect-src 'self'; " +
    "img-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'",
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'Cache-Control': 'no-store',
};

function Send(response, status, type, body, extra = {}) {
  response.writeHead(status, { ...kSecurityHeaders, 'Content-Type': type,
                               'Content-Length': Buffer.byteLength(body), ...extra });
  response.end(response.req.method === 'HEAD' ? undefined : body);
}

// A Content-Disposition that gives the file's own name, in UTF-8 where it needs it.
function Attachment(name) {
  const plain = name.replace(/[^\x20-\x7e]|["\\]/g, '_');
  return `attachment; filename="${plain}"; filename*=UTF-8''${encodeURIComponent(name).replace(/[!'()*]/g,
    (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase())}`;
}

// The browser's page must come from this server: a page elsewhere may not
// open sessions in a visitor's name.
function SameOrigin(request) {
  const origin = request.headers.origin;
  if (origin === undefined) return true;  // not a browser
  try {
    return new URL(origin).host === request.headers.host;
  } catch {
    return false;
  }
}

function SweepKept(directory, keepForMs) {
  const pattern = new RegExp(`^\\d{8}T\\d{6}Z-[0-9a-f]{8}-${kDeadLetterName.replace(/[.!]/g, '\\$&')}$`);
  let names;
  try {
    names = fs.readdirSync(directory);
  } catch {
    return;
  }
  for (const name of names.filter((n) => pattern.test(n))) {
    const file = path.join(directory, name);
    const stat = fs.lstatSync(file, { throwIfNoEntry: false });
    if (stat?.isFile() && Date.now() - stat.mtimeMs > keepForMs) fs.rmSync(file, { force: true });
  }
}

async function Main() {
  const { kSessionPath, kMessage, kEndReason, kCloseCode, kBusyReason, kMaxMessageBytes } =
    await import('./public/protocol.mjs');
  const parsed = ParseOptions(process.argv.slice(2));
  if (parsed.error) {
    process.stderr.write(`mlkapp-web: ${parsed.error}\n`);
    process.exit(2);
  }
  const options = parsed.options;
  if (options.help) {
    process.stdout.write(kUsage);
    return;
  }
  try {
    options.program = fs.realpathSync(options.program);  // the sessions run elsewhere
    fs.accessSync(options.program, fs.constants.X_OK);
    options.sessionsDir = fs.realpathSync(options.sessionsDir ?? os.tmpdir());
    if (options.keepDir) {
      fs.mkdirSync(options.keepDir, { recursive: true, mode: 0o700 });
      options.keepDir = fs.realpathSync(options.keepDir);
    }
  } catch (error) {
    process.stderr.write(`mlkapp-web: ${error.message}\n`);
    process.exit(2);
  }
  const pages = LoadPages();
  const sessions = new Map();
  const config = { program: options.program, sessionsDir: options.sessionsDir,
                   idleMs: options.idleMs, keepDir: options.keepDir };

  const server = http.createServer((request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      Send(response, 405, 'text/plain; charset=utf-8', 'Method not allowed\n', { Allow: 'GET, HEAD' });
      return;
    }
    const route = request.url.split('?')[0];
    if (route === '/' && sessions.size >= options.maxSessions) {
      Send(response, 503, 'text/html; charset=utf-8', BusyPage(options.maxSessions), { 'Retry-After': '120' });
      return;
    }
    if (route === '/favicon.ico') {
      Send(response, 204, 'image/x-icon', '');
      return;
    }
    const page = pages.get(route);
    if (page) {
      Send(response, 200, page.type, page.body);
      return;
    }
    const download = kDownloadPattern.exec(route);
    const application = download && sessions.get(download[1])?.Application(Number(download[2]));
    if (application?.bytes) {
      Send(response, 200, 'application/octet-stream', application.bytes,
           { 'Content-Disposition': Attachment(application.name) });
      return;
    }
    Send(response, 404, 'text/plain; charset=utf-8', 'Not found\n');
  });

  const sockets = new WebSocketServer({ noServer: true, maxPayload: kMaxMessageBytes });
  server.on('upgrade', (request, socket, head) => {
    if (request.url !== kSessionPath || !SameOrigin(request)) {
      socket.end('HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n');
      return;
    }
    sockets.handleUpgrade(request, socket, head, (ws) => Serve(ws));
  });

  function Serve(ws) {
    if (sessions.size >= options.maxSessions || shutting_down) {
      ws.close(kCloseCode.busy, kBusyReason.server);
      return;
    }
    const Tell = (message) => {
      if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(message));
    };
    let session;
    try {
      session = new Session(config, {
        output: (bytes) => {
          if (ws.readyState !== ws.OPEN) return;
          session.Queued(bytes.length);
          ws.send(bytes, { binary: true }, () => session.Sent(bytes.length));
        },
        application: ({ index, name }) => Tell({ type: kMessage.application, name,
                                                 href: `${kSessionPath}/${session.id}/application/${index}` }),
        exit: ({ code, signal }) => Tell({ type: kMessage.exit, code, signal }),
        idle: () => session.End(kEndReason.idle),
        ended: (reason) => {
          Tell({ type: kMessage.ended, reason });
          if (ws.readyState === ws.OPEN) ws.close(kCloseCode.normal, reason);
        },
      });
    } catch (error) {
      process.stderr.write(`mlkapp-web: could not start a session: ${error.message}\n`);
      ws.close(kCloseCode.serverError, 'no session');
      return;
    }
    sessions.set(session.id, session);
    Tell({ type: kMessage.hello, columns: kColumns, rows: kRows });
    ws.on('message', (data, binary) => {
      if (binary) session.Input(data);
    });
    ws.on('close', () => {
      session.End(kEndReason.closed).catch((error) => process.stderr.write(`mlkapp-web: ${error.stack}\n`))
        .finally(() => sessions.delete(session.id));
    });
  }

  if (options.keepDir) {
    SweepKept(options.keepDir, options.keepForMs);
    setInterval(() => SweepKept(options.keepDir, options.keepForMs), 3_600_000).unref();
  }

  let shutting_down = false;
  async function Shutdown() {
    if (shutting_down) return;
    shutting_down = true;
    server.close();
    await Promise.allSettled([...sessions.values()].map((session) => session.End(kEndReason.shutdown)));
    for (const ws of sockets.clients) ws.terminate();
    process.exit(0);
  }
  process.on('SIGTERM', Shutdown);
  process.on('SIGINT', Shutdown);
  process.on('SIGHUP', Shutdown);

  server.on('error', (error) => {
    process.stderr.write(`mlkapp-web: ${error.message}\n`);
    process.exit(1);
  });
  server.listen(options.listen.port, options.listen.host, () => {
    const { address, port } = server.address();
    const shown = address.includes(':') ? `[${address}]` : address;
    process.stdout.write(`mlkapp-web: serving http://${shown}:${port}/\n`);
  });
}

Main().catch((error) => {
  process.stderr.write(`mlkapp-web: ${error.stack}\n`);
  process.exit(1);
});
