'use strict';
// The server as a public service, with a stand-in program: frames and
// requests no browser sends, from a raw socket; pastes and floods; one
// address wanting every place; sockets that stop answering; names the
// server is not reached by; what a killed run left; keys typed early.

const assert = require('node:assert');
const crypto = require('node:crypto');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const { test, describe } = require('node:test');

const { waitUntil, makeScratch, startServer, connect, startedWith, processAlive } = require('./support');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The file `received` in the one session's directory that holds it; null while none does.
function receivedFile(server) {
  const directory = server.directories().find((d) => fs.existsSync(path.join(d, 'received')));
  return directory ? path.join(directory, 'received') : null;
}

// A raw TCP connection to the server: what was sent back, and when it closed.
async function rawSocket(server, options = {}) {
  const { hostname, port } = new URL(server.url);
  const socket = net.connect({ host: hostname, port, ...options });
  const raw = { socket, chunks: [], closed: false };
  socket.on('data', (data) => raw.chunks.push(data));
  socket.on('error', () => {});
  socket.on('close', () => { raw.closed = true; });
  await new Promise((resolve, reject) => { socket.on('connect', resolve); socket.on('error', reject); });
  raw.received = () => Buffer.concat(raw.chunks);
  return raw;
}

function request(host, rest = '') {
  return `GET / HTTP/1.1\r\n${host === null ? '' : `Host: ${host}\r\n`}${rest}Connection: close\r\n\r\n`;
}

function upgradeRequest(host, extra = '') {
  return `GET /session HTTP/1.1\r\nHost: ${host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
         `Sec-WebSocket-Key: ${crypto.randomBytes(16).toString('base64')}\r\nSec-WebSocket-Version: 13\r\n${extra}\r\n`;
}

// The status code of an HTTP response in `bytes`, or null.
function status(bytes) {
  const match = /^HTTP\/1\.[01] (\d{3})/.exec(bytes.toString('latin1'));
  return match && Number(match[1]);
}

// A client's frame: `first` is the first byte (FIN, RSV and opcode); masked unless told.
function wsFrame(first, payload, { masked = true } = {}) {
  const length = payload.length;
  const header = length < 126 ? Buffer.from([first, length])
    : length < 65536 ? Buffer.from([first, 126, length >> 8, length & 0xff])
      : Buffer.concat([Buffer.from([first, 127]), (() => { const b = Buffer.alloc(8); b.writeBigUInt64BE(BigInt(length)); return b; })()]);
  if (!masked) return Buffer.concat([header, payload]);
  header[1] |= 0x80;
  const mask = crypto.randomBytes(4);
  const body = Buffer.from(payload);
  for (let i = 0; i < body.length; ++i) body[i] ^= mask[i % 4];
  return Buffer.concat([header, mask, body]);
}

// The close frame's code in what the server sent after its 101, or null.
function closeCode(bytes) {
  const end = bytes.indexOf('\r\n\r\n');
  for (let at = end + 4; at + 2 <= bytes.length;) {
    const opcode = bytes[at] & 0x0f;
    let length = bytes[at + 1] & 0x7f;
    let start = at + 2;
    if (length === 126) { length = bytes.readUInt16BE(at + 2); start += 2; }
    if (length === 127) { length = Number(bytes.readBigUInt64BE(at + 2)); start += 8; }
    if (opcode === 0x8) return bytes.readUInt16BE(start);
    at = start + length;
  }
  return null;
}

describe('a visitor cannot hurt another', () => {
  test('each frame that breaks the protocol closes its own connection alone, with its code', async () => {
    const server = await startServer();
    try {
      const other = await connect(server);
      await waitUntil(() => startedWith(other), 'the other visitor');
      const frames = [
        ['a binary message past the limit', wsFrame(0x82, Buffer.alloc(65537, 0x61)), 1009],
        ['a reserved opcode', wsFrame(0x83, Buffer.from('x')), 1002],
        ['a reserved control opcode', wsFrame(0x8b, Buffer.from('x')), 1002],
        ['an unmasked frame', wsFrame(0x82, Buffer.from('abc'), { masked: false }), 1002],
        ['a text frame that is not UTF-8', wsFrame(0x81, Buffer.from([0x61, 0xff, 0xfe, 0xc3])), 1007],
        ['a ping of 126 bytes', wsFrame(0x89, Buffer.alloc(126)), 1002],
        ['a fragmented ping', wsFrame(0x09, Buffer.from('x')), 1002],
        ['a continuation with nothing to continue', wsFrame(0x80, Buffer.from('x')), 1002],
        ['RSV1 without an extension', wsFrame(0xc2, Buffer.from('x')), 1002],
        ['a close frame with a reserved code', wsFrame(0x88, Buffer.from([0x03, 0xec])), 1002],
      ];
      for (const [what, frame, code] of frames) {
        const raw = await rawSocket(server);
        raw.socket.write(upgradeRequest(new URL(server.url).host));
        await waitUntil(() => raw.received().includes('\r\n\r\n'), `the handshake (${what})`);
        assert.strictEqual(status(raw.received()), 101, what);
        raw.socket.write(frame);
        await waitUntil(() => raw.closed, `the connection closed (${what})`);
        assert.strictEqual(closeCode(raw.received()), code, what);
        assert.ok(processAlive(server.child.pid), `the server died of ${what}`);
        // The others' sessions go on, and the page is still served.
        const before = other.text().length;
        other.send('k');
        await waitUntil(() => other.text().slice(before).includes('key 6b'), `the other's echo after ${what}`);
        const page = await rawSocket(server);
        page.socket.write(request(new URL(server.url).host));
        await waitUntil(() => page.closed, 'the page');
        assert.strictEqual(status(page.received()), 200, what);
      }
      assert.strictEqual(other.closed, null);
      // Every place the bad connections took has been given back.
      await waitUntil(() => server.directories().length === 1, 'only the other visitor\'s directory');
    } finally {
      await server.stop();
    }
  });

  test('a big paste: one message past the limit closes that session; 64 KiB messages all arrive', async () => {
    const server = await startServer();
    try {
      const paste = Buffer.alloc(100 * 1024);
      for (let i = 0; i < paste.length; ++i) paste[i] = 0x20 + (i * 7) % 95;
      const whole = await connect(server);
      const pieces = await connect(server);
      await waitUntil(() => startedWith(whole) && startedWith(pieces), 'the programs');
      whole.send(paste);
      await waitUntil(() => whole.closed, 'the session past the limit to close');
      assert.strictEqual(whole.closed.code, 1009);

      pieces.send('s');
      await waitUntil(() => pieces.text().includes('sinking'), 'the sink');
      for (let at = 0; at < paste.length; at += 64 * 1024) pieces.send(paste.subarray(at, at + 64 * 1024));
      const received = () => {
        const file = receivedFile(server);
        return file ? fs.readFileSync(file) : Buffer.alloc(0);
      };
      await waitUntil(() => received().length >= paste.length, 'the paste to arrive', 30000);
      assert.ok(received().equals(paste), 'the paste arrived changed');
      assert.strictEqual(pieces.closed, null);
      assert.ok(processAlive(server.child.pid));
    } finally {
      await server.stop();
    }
  });

  test('a flood waits in its own socket: the server stays small, others are echoed, nothing is lost', async (t) => {
    const server = await startServer();
    try {
      const flooder = await connect(server);
      const typist = await connect(server);
      await waitUntil(() => startedWith(flooder) && startedWith(typist), 'the programs');
      flooder.send('s');
      await waitUntil(() => flooder.text().includes('sinking'), 'the sink');
      const rss = () => Number(/VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${server.child.pid}/status`, 'utf8'))[1]);
      const before = rss();
      let peak = before;
      // As fast as the socket takes it, for 6 s or 400 MB, each message numbered so order shows.
      const hash = crypto.createHash('sha256');
      let sent = 0;
      let counter = 0;
      const until = Date.now() + 6000;
      const echoes = [];
      const typing = (async () => {
        while (Date.now() < until) {
          const from = typist.text().length;
          const start = Date.now();
          typist.send('x');
          await waitUntil(() => typist.text().slice(from).includes('key 78'), 'the echo', 5000);
          echoes.push(Date.now() - start);
          peak = Math.max(peak, rss());
          await sleep(100);
        }
      })();
      while (Date.now() < until && sent < 400 << 20) {
        if (flooder.ws.bufferedAmount > 1 << 20) {
          await sleep(1);
          continue;
        }
        const message = Buffer.alloc(16 * 1024, counter & 0xff);
        message.writeUInt32BE(counter++);
        hash.update(message);
        flooder.send(message);
        sent += message.length;
        if (counter % 64 === 0) await new Promise((resolve) => setImmediate(resolve));
      }
      await typing;
      peak = Math.max(peak, rss());
      const grown = (peak - before) / 1024;
      t.diagnostic(`flood: ${(sent / 2 ** 20).toFixed(0)} MiB sent in 6 s; server grew ${grown.toFixed(0)} MB;` +
                   ` the other's echo at most ${Math.max(...echoes)} ms`);
      assert.ok(grown < 300, `the server grew ${grown.toFixed(0)} MB under the flood`);
      assert.ok(Math.max(...echoes) < 500, `another visitor's echo took ${Math.max(...echoes)} ms`);
      // Everything read from the flooder reaches its program, in order.
      const file = receivedFile(server);
      await waitUntil(() => fs.statSync(file).size >= sent, `all ${sent} bytes to arrive`, 60000);
      assert.strictEqual(fs.statSync(file).size, sent);
      assert.strictEqual(crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex'), hash.digest('hex'));
    } finally {
      await server.stop();
    }
  });

  test('one address holds at most --per-address places; the busy page says so', async () => {
    const server = await startServer(['--max-sessions', '4', '--per-address', '2']);
    try {
      const mine = [await connect(server), await connect(server)];
      await waitUntil(() => mine.every(startedWith), 'two programs');
      const third = await connect(server);
      await waitUntil(() => third.closed, 'the third to be turned away');
      assert.deepStrictEqual(third.closed, { code: 1013, reason: 'busy address' });
      const page = await rawSocket(server);
      page.socket.write(request(new URL(server.url).host));
      await waitUntil(() => page.closed, 'the busy page');
      assert.strictEqual(status(page.received()), 503);
      assert.match(page.received().toString(), /one address may hold at most\s+2 of them/);
      // Another address still gets in.
      const elsewhere = await connect(server, {}, { localAddress: '127.0.0.2' });
      await waitUntil(() => startedWith(elsewhere), 'a visitor from another address');
      mine[0].close();
      await waitUntil(() => server.directories().length === 2, 'its place given back');
      const again = await connect(server);
      await waitUntil(() => startedWith(again), 'a place given back to the first address');
    } finally {
      await server.stop();
    }
  });

  test('behind a proxy the visitor\'s address is the one forwarded, only when told so', async () => {
    const cases = [[['--trust-proxy'], true], [[], false]];
    for (const [args, separate] of cases) {
      const server = await startServer(['--per-address', '1', ...args]);
      try {
        const first = await connect(server, { 'X-Forwarded-For': '192.0.2.1' });
        await waitUntil(() => startedWith(first), 'the first');
        const second = await connect(server, { 'X-Forwarded-For': '203.0.113.9, 192.0.2.2' });
        await waitUntil(() => startedWith(second) || second.closed, 'the second');
        assert.strictEqual(Boolean(startedWith(second)), separate, args.join(' '));
        const same = await connect(server, { 'X-Forwarded-For': '192.0.2.1' });
        await waitUntil(() => same.closed, 'the same address again');
        assert.strictEqual(same.closed.code, 1013);
      } finally {
        await server.stop();
      }
    }
  });

  test('a forwarded address is logged as all outside text is, its control characters written out', async () => {
    const server = await startServer(['--trust-proxy']);
    try {
      const visitor = await connect(server, { 'X-Forwarded-For': '192.0.2.1\x9b2J' });
      await waitUntil(() => startedWith(visitor), 'the session');
      visitor.close();
      await waitUntil(() => /session 1 ended/.test(server.output()), 'its end in the log');
      assert.match(server.output(), /mlkapp-web: session 1 started for 192\.0\.2\.1\\x9b2J\n/);
      assert.match(server.output(), /mlkapp-web: session 1 ended \(closed\) for 192\.0\.2\.1\\x9b2J\n/);
      assert.doesNotMatch(server.output(), /[\x00-\x09\x0b-\x1f\x7f-\x9f]/);
    } finally {
      await server.stop();
    }
  });

  test('half-sent requests and handshakes are timed out', async () => {
    const server = await startServer(['--request-timeout', '1s']);
    try {
      const host = new URL(server.url).host;
      const halves = [['nothing at all', ''], ['half a request', `GET / HTTP/1.1\r\nHost: ${host}\r\n`],
                      ['half a handshake', upgradeRequest(host).slice(0, 80)]];
      const raws = await Promise.all(halves.map(async ([, bytes]) => {
        const raw = await rawSocket(server);
        raw.socket.write(bytes);
        return raw;
      }));
      const start = Date.now();
      for (const [index, [what]] of halves.entries()) {
        await waitUntil(() => raws[index].closed, `${what} to be closed`, 10000);
      }
      assert.ok(Date.now() - start < 8000);
      assert.deepStrictEqual(server.directories(), []);
    } finally {
      await server.stop();
    }
  });

  test('a socket that stops answering pings is closed and its session ended', async () => {
    const server = await startServer(['--ping', '500ms']);
    try {
      const silent = await connect(server, {}, { autoPong: false });
      const answering = await connect(server);
      // One the server stops reading, as its program reads nothing for 3 s, is not taken for silent.
      const waiting = await connect(server);
      await waitUntil(() => [answering, waiting].every(startedWith), 'the programs');
      waiting.send('z');
      await waitUntil(() => waiting.text().includes('sleeping'), 'the sleeping sink');
      const paste = Buffer.alloc(256 * 1024, 0x2a);
      for (let at = 0; at < paste.length; at += 16 * 1024) waiting.send(paste.subarray(at, at + 16 * 1024));
      await waitUntil(() => silent.closed, 'the silent socket closed', 10000);
      await waitUntil(() => server.directories().length === 2, 'its session ended', 10000);
      const received = () => {
        const file = receivedFile(server);
        return file ? fs.statSync(file).size : 0;
      };
      await waitUntil(() => received() === paste.length, 'the paste after the sleep', 15000);
      assert.strictEqual(waiting.closed, null);
      await sleep(1500);  // three more pings
      assert.strictEqual(answering.closed, null);
    } finally {
      await server.stop();
    }
  });

  test('only the names the server is reached by are answered, before any session', async () => {
    const server = await startServer(['--public-name', 'apply.example.org']);
    try {
      const port = new URL(server.url).port;
      const hosts = [[`127.0.0.1:${port}`, 200, 101], [`localhost:${port}`, 200, 101], ['LOCALHOST', 200, 101],
                     [`[::1]:${port}`, 200, 101], ['apply.example.org', 200, 101], ['apply.example.org.:443', 200, 101],
                     ['rebound.example.net', 421, 421], [`rebound.example.net:${port}`, 421, 421],
                     ['apply.example.org.rebound.example.net', 421, 421], ['127.0.0.2', 421, 421],
                     ['', 421, 421], [null, 421, 421]];
      for (const [host, page, upgrade] of hosts) {
        const raw = await rawSocket(server);
        raw.socket.write(request(host));
        await waitUntil(() => raw.closed, `the page for ${host}`);
        if (host === null) {
          // Node's own parser may refuse a request without Host first.
          assert.ok([400, 421].includes(status(raw.received())), 'GET / without Host');
          continue;
        }
        assert.strictEqual(status(raw.received()), page, `GET / with Host ${host}`);
        const ws = await rawSocket(server);
        ws.socket.write(upgradeRequest(host));
        await waitUntil(() => ws.received().includes('\r\n\r\n'), `the handshake for ${host}`);
        assert.strictEqual(status(ws.received()), upgrade, `the WebSocket with Host ${host}`);
        if (upgrade === 421) assert.deepStrictEqual(server.directories(), [], host);
        ws.socket.destroy();
      }
    } finally {
      await server.stop();
    }
  });
});

describe('nothing lost, nothing left behind', () => {
  test('what a killed run left in its sessions folder is swept at start; nothing else is', async () => {
    const sessionsDir = makeScratch('mlkapp-web-test-');
    const keep = makeScratch('mlkapp-web-keep-');
    const first = await startServer([], { sessionsDir });
    const visitors = [await connect(first), await connect(first)];
    await waitUntil(() => visitors.every(startedWith), 'two programs');
    const left = first.directories();
    first.child.kill('SIGKILL');
    await first.exited;
    // The programs saved their answers on the hang-up, and they stay on disk.
    await waitUntil(() => left.every((d) => fs.existsSync(path.join(d, 'dead-mlk!.app'))), 'the saved answers');
    const foreign = ['mlkapp-web-notes', `mlkapp-web-${process.pid}-a1B2c3`, 'other-1234-abcdef'];
    for (const name of foreign) fs.mkdirSync(path.join(sessionsDir, name));
    fs.writeFileSync(path.join(sessionsDir, 'mlkapp-web-1-abcdef'), 'a file of that name');

    const started = Date.now();
    const second = await startServer(['--keep', keep], { sessionsDir });
    try {
      await waitUntil(() => left.every((d) => !fs.existsSync(d)), 'the earlier run\'s directories swept', 5000);
      assert.ok(Date.now() - started < 5000);
      assert.deepStrictEqual(fs.readdirSync(sessionsDir).sort(), [...foreign, 'mlkapp-web-1-abcdef'].sort());
      const kept = fs.readdirSync(keep);
      assert.strictEqual(kept.length, 2);
      for (const name of kept) assert.strictEqual(fs.readFileSync(path.join(keep, name), 'utf8'), 'saved answers\r\n');
    } finally {
      await second.stop();
      fs.rmSync(keep, { recursive: true, force: true });
    }
  });

  test('every application the program writes is offered, whatever its prefix', async () => {
    const server = await startServer();
    try {
      const visitor = await connect(server);
      await waitUntil(() => startedWith(visitor), 'the program');
      visitor.send('.');
      const names = [['.ab-mlk!.app', Buffer.from('.ab-mlk!.app')], ['-mlk!.app', Buffer.from('-mlk!.app')],
                     ['N\u0082o-mlk!.app', Buffer.from('N\x82o-mlk!.app', 'latin1')]];
      await waitUntil(() => visitor.messages.filter((m) => m.type === 'application').length === names.length,
                      'the offers');
      for (const [shown, bytes] of names) {
        const offer = visitor.messages.find((m) => m.type === 'application' && m.name === shown);
        assert.ok(offer, shown);
        const { hostname, port } = new URL(server.url);
        const raw = await rawSocket(server);
        raw.socket.write(`GET ${offer.href} HTTP/1.1\r\nHost: ${hostname}:${port}\r\nConnection: close\r\n\r\n`);
        await waitUntil(() => raw.closed, 'the download');
        const response = raw.received();
        assert.strictEqual(status(response), 200, shown);
        const body = response.subarray(response.indexOf('\r\n\r\n') + 4);
        assert.ok(body.equals(Buffer.concat([bytes, Buffer.from('\r\n')])), shown);
      }
      // The file written aside beside them is no application of the visitor's.
      assert.strictEqual(visitor.messages.filter((m) => m.type === 'application').length, names.length);
      // The log names each in one line, its control characters written out.
      assert.match(server.output(), /mlkapp-web: session 1 wrote application N\\x82o-mlk!\.app\n/);
      assert.doesNotMatch(server.output(), /[\x00-\x09\x0b-\x1f\x7f-\x9f]/);
    } finally {
      await server.stop();
    }
  });

  test('keys typed before the program\'s terminal is raw wait, and arrive once, in order', async () => {
    const server = await startServer([], { program: path.join(__dirname, 'stand_in_slow_start.js') });
    try {
      const visitor = await connect(server);
      await visitor.opened;
      visitor.send('ab');
      visitor.send('\x1b[A');
      await waitUntil(() => visitor.text().includes('key 41'), 'the keys');
      const text = visitor.text();
      const after = text.slice(text.indexOf('started'));
      assert.match(after, /started \{.*\}\nkey 61\nkey 62\nkey 1b\nkey 5b\nkey 41\n/);
      // Nothing of them shown before the program read them (no echo of the line discipline).
      assert.strictEqual(text.indexOf('started'), 0, JSON.stringify(text.slice(0, 40)));
      await sleep(300);
      assert.strictEqual(visitor.text().match(/key /g).length, 5);
    } finally {
      await server.stop();
    }
  });
});
