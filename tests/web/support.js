'use strict';
// What the web tests share: a server of their own on a free loopback port
// with a scratch directory for its sessions, a WebSocket client that keeps
// everything it was sent, and waits on conditions (never on fixed sleeps).

const assert = require('node:assert');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createRequire } = require('node:module');

const kWebDir = process.env.MLK_WEB_DIR ?? path.join(__dirname, '..', '..', 'web');
const webRequire = createRequire(path.join(kWebDir, 'package.json'));
const WebSocket = webRequire('ws');
const kStandIn = path.join(__dirname, 'stand_in_program.js');

async function waitUntil(condition, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

function makeScratch(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A server run with `args` on 127.0.0.1 and a free port; `program` defaults
// to the stand-in, the umask to this process's.
async function startServer(args = [], { program = kStandIn, sessionsDir = makeScratch('mlkapp-web-test-'), umask } = {}) {
  const command = [process.execPath, path.join(kWebDir, 'server.js'), '--listen', '127.0.0.1:0',
                   '--sessions-dir', sessionsDir, '--program', program, ...args];
  const child = umask === undefined
    ? spawn(command[0], command.slice(1), { stdio: ['ignore', 'pipe', 'pipe'] })
    : spawn('/bin/sh', ['-c', `umask ${umask.toString(8)} && exec "$0" "$@"`, ...command],
            { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  let errors = '';
  child.stdout.on('data', (data) => { output += data; });
  child.stderr.on('data', (data) => { errors += data; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const match = await waitUntil(() => /serving (http:\/\/\S+)\//.exec(output) || child.exitCode !== null,
                                'the server to listen');
  assert.ok(Array.isArray(match), `the server did not start: ${errors}`);
  const server = {
    url: match[1],
    child,
    exited,
    sessionsDir,
    errors: () => errors,
    output: () => output,
    // The sessions' directories now.
    directories: () => fs.readdirSync(sessionsDir).map((name) => path.join(sessionsDir, name)),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const ending = await exited;
      fs.rmSync(sessionsDir, { recursive: true, force: true });
      return ending;
    },
  };
  return server;
}

// A visitor's connection without a browser: the bytes and messages it got.
// `options` are the ws client's (localAddress, autoPong).
async function connect(server, headers = {}, options = {}) {
  const ws = new WebSocket(`${server.url.replace('http', 'ws')}/session`, { headers, ...options });
  const chunks = [];
  const visitor = {
    ws, received: 0, messages: [], closed: null,
    get output() {
      if (chunks.length > 1) chunks.splice(0, chunks.length, Buffer.concat(chunks));
      return chunks[0] ?? Buffer.alloc(0);
    },
  };
  ws.on('message', (data, binary) => {
    if (binary) {
      chunks.push(data);
      visitor.received += data.length;
    } else {
      visitor.messages.push(JSON.parse(data.toString()));
    }
  });
  ws.on('close', (code, reason) => { visitor.closed = { code, reason: reason.toString() }; });
  visitor.opened = new Promise((resolve, reject) => {
    ws.on('open', resolve);
    ws.on('error', reject);
  });
  // The output as text, each line ended by a plain "\n" whatever the terminal's line discipline added.
  visitor.text = () => visitor.output.toString('latin1').replace(/\r*\n/g, '\n');
  visitor.message = (type) => visitor.messages.find((message) => message.type === type);
  visitor.send = (bytes) => ws.send(Buffer.from(bytes), { binary: true });
  visitor.close = () => ws.close();
  return visitor;
}

// What the stand-in program said it was started with, once it has; null before.
function startedWith(visitor) {
  const match = /started (\{.*?\})\n/.exec(visitor.text());
  return match && JSON.parse(match[1]);
}

function processAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The processes running `program` whose working directory is under `directory`.
function programsUnder(directory) {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cwd = fs.readlinkSync(`/proc/${name}/cwd`);
      if (cwd.startsWith(directory + path.sep)) found.push({ pid: Number(name), cwd });
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

module.exports = { waitUntil, makeScratch, startServer, connect, startedWith, processAlive, programsUnder, kWebDir,
                   webRequire, kStandIn };
