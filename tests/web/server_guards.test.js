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

const { WaitUntil, Scratch, StartServer, Connect, Started, ProcessAlive } = require('./support');

const Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The file `received` in the one session's directory that holds it; null while none does.
function ReceivedFile(server) {
  const directory = server.Directories().find((d) => fs.existsSync(path.join(d, 'received')));
  return directory ? path.join(directory, 'received') : null;
}

// A raw TCP connection to the server: what was sent back, and when it closed.
async function RawSocket(server, options = {}) {
  const { hostname, port } = new URL(server.url);
  const socket = net.connect({ host: hostname, port, ...options });
  const raw = { socket, chunks: [], closed: false };
  socket.on('data', (data) => raw.chunks.push(data));
  socket.on('error', () => {});
  socket.on('close', () => { raw.closed = true; });
  await new Promise((resolve, reject) => { socket.on('connect', resolve); socket.on('error', reject); });
  raw.Received = () => Buffer.concat(raw.chunks);
  return raw;
}

function Request(host, rest = '') {
  return `GET / HTTP/1.1\r\n${host === null ? '' : `Host: ${host}\r\n`}${rest}Connection: close\r\n\r\n`;
}

function UpgradeRequest(host, extra = '') {
  return `GET /session HTTP/1.1\r\nHost: ${host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
         `Sec-WebSocket-Key: ${crypto.randomBytes(16).toString('base64')}\r\nSec-WebSocket-Version: 13\r\n${extra}\r\n`;
}

// The status code of an HTTP response in `bytes`, or null.
function Status(bytes) {
  const match = /^HTTP\/1\.[01] (\d{3})/.exec(bytes.toString('latin1'));
  return match && Number(match[1]);
}

// A client's frame: `first` is the first byte (FIN, RSV and opcode); masked unless told.
function Frame(first, payload, { masked = true } = {}) {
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
function CloseCode(bytes) {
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
    const server = await StartServer();
    try {
      const other = await Connect(server);
      await WaitUntil(() => Started(other), 'the other visitor');
      const frames = [
        ['a binary message past the limit', Frame(0x82, Buffer.alloc(65537, 0x61)), 1009],
        ['a reserved opcode', Frame(0x83, Buffer.from('x')), 1002],
        ['a reserved control opcode', Frame(0x8b, Buffer.from('x')), 1002],
        ['an unmasked frame', Frame(0x82, Buffer.from('abc'), { masked: false }), 1002],
        ['a text frame that is not UTF-8', Frame(0x81, Buffer.from([0x61, 0xff, 0xfe, 0xc3])), 1007],
        ['a ping of 126 bytes', Frame(0x89, Buffer.alloc(126)), 1002],
        ['a fragmented ping', Frame(0x09, Buffer.from('x')), 1002],
        ['a continuation with nothing to continue', Frame(0x80, Buffer.from('x')), 1002],
        ['RSV1 without an extension', Frame(0xc2, Buffer.from('x')), 1002],
        ['a close frame with a reserved code', Frame(0x88, Buffer.from([0x03, 0xec])), 1002],
      ];
      for (const [what, frame, code] of frames) {
        const raw = await RawSocket(server);
        raw.socket.write(UpgradeRequest(new URL(server.url).host));
        await WaitUntil(() => raw.Received().includes('\r\n\r\n'), `the handshake (${what})`);
        assert.strictEqual(Status(raw.Received()), 101, what);
        raw.socket.write(frame);
        await WaitUntil(() => raw.closed, `the connection closed (${what})`);
        assert.strictEqual(CloseCode(raw.Received()), code, what);
        assert.ok(ProcessAlive(server.child.pid), `the server died of ${what}`);
        // The others' sessions go on, and the page is still served.
        const before = other.Text().length;
        other.Send('k');
        await WaitUntil(() => other.Text().slice(before).includes('key 6b'), `the other's echo after ${what}`);
        const page = await RawSocket(server);
        page.socket.write(Request(new URL(server.url).host));
        await WaitUntil(() => page.closed, 'the page');
        assert.strictEqual(Status(page.Received()), 200, what);
      }
      assert.strictEqual(other.closed, null);
      // Every place the bad connections took has been given back.
      await WaitUntil(() => server.Directories().length === 1, 'only the other visitor\'s directory');
    } finally {
      await server.Stop();
    }
  });

  test('a big paste: one message past the limit closes that session; 64 KiB messages all arrive', async () => {
    const server = await StartServer();
    try {
      const paste = Buffer.alloc(100 * 1024);
      for (let i = 0; i < paste.length; ++i) paste[i] = 0x20 + (i * 7) % 95;
      const whole = await Connect(server);
      const pieces = await Connect(server);
      await WaitUntil(() => Started(whole) && Started(pieces), 'the programs');
      whole.Send(paste);
      await WaitUntil(() => whole.closed, 'the session past the limit to close');
      assert.strictEqual(whole.closed.code, 1009);

      pieces.Send('s');
      await WaitUntil(() => pieces.Text().includes('sinking'), 'the sink');
      for (let at = 0; at < paste.length; at += 64 * 1024) pieces.Send(paste.subarray(at, at + 64 * 1024));
      const received = () => {
        const file = ReceivedFile(server);
        return file ? fs.readFileSync(file) : Buffer.alloc(0);
      };
      await WaitUntil(() => received().length >= paste.length, 'the paste to arrive', 30000);
      assert.ok(received().equals(paste), 'the paste arrived changed');
      assert.strictEqual(pieces.closed, null);
      assert.ok(ProcessAlive(server.child.pid));
    } finally {
      await server.Stop();
    }
  });

  test('a flood waits in its own socket: the server stays small, others are echoed, nothing is lost', async (t) => {
    const server = await StartServer();
    try {
      const flooder = await Connect(server);
      const typist = await Connect(server);
      await WaitUntil(() => Started(flooder) && Started(typist), 'the programs');
      flooder.Send('s');
      await WaitUntil(() => flooder.Text().includes('sinking'), 'the sink');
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
          const from = typist.Text().length;
          const start = Date.now();
          typist.Send('x');
          await WaitUntil(() => typist.Text().slice(from).includes('key 78'), 'the echo', 5000);
          echoes.push(Date.now() - start);
          peak = Math.max(peak, rss());
          await Sleep(100);
        }
      })();
      while (Date.now() < until && sent < 400 << 20) {
        if (flooder.ws.bufferedAmount > 1 << 20) {
          await Sleep(1);
          continue;
        }
        const message = Buffer.alloc(16 * 1024, counter & 0xff);
        message.writeUInt32BE(counter++);
        hash.update(message);
        flooder.Send(message);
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
      const file = ReceivedFile(server);
      await WaitUntil(() => fs.statSync(file).size >= sent, `all ${sent} bytes to arrive`, 60000);
      assert.strictEqual(fs.statSync(file).size, sent);
      assert.strictEqual(crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex'), hash.digest('hex'));
    } finally {
      await server.Stop();
    }
  });

  test('one address holds at most --per-address places; the busy page says so', async () => {
    const server = await StartServer(['--max-sessions', '4', '--per-address', '2']);
    try {
      const mine = [await Connect(server), await Connect(server)];
      await WaitUntil(() => mine.every(Started), 'two programs');
      const third = await Connect(server);
      await WaitUntil(() => third.closed, 'the third to be turned away');
      assert.deepStrictEqual(third.closed, { code: 1013, reason: 'busy address' });
      const page = await RawSocket(server);
      page.socket.write(Request(new URL(server.url).host));
      await WaitUntil(() => page.closed, 'the busy page');
      assert.strictEqual(Status(page.Received()), 503);
      assert.match(page.Received().toString(), /one address may hold at most\s+2 of them/);
      // Another address still gets in.
      const elsewhere = await Connect(server, {}, { localAddress: '127.0.0.2' });
      await WaitUntil(() => Started(elsewhere), 'a visitor from another address');
      mine[0].Close();
      await WaitUntil(() => server.Directories().length === 2, 'its place given back');
      const again = await Connect(server);
      await WaitUntil(() => Started(again), 'a place given back to the first address');
    } finally {
      await server.Stop();
    }
  });

  test('behind a proxy the visitor\'s address is the one forwarded, only when told so', async () => {
    const cases = [[['--trust-proxy'], true], [[], false]];
    for (const [args, separate] of cases) {
      const server = await StartServer(['--per-address', '1', ...args]);
      try {
        const first = await Connect(server, { 'X-Forwarded-For': '192.0.2.1' });
        await WaitUntil(() => Started(first), 'the first');
        const second = await Connect(server, { 'X-Forwarded-For': '203.0.113.9, 192.0.2.2' });
        await WaitUntil(() => Started(second) || second.closed, 'the second');
        assert.strictEqual(Boolean(Started(second)), separate, args.join(' '));
        const same = await Connect(server, { 'X-Forwarded-For': '192.0.2.1' });
        await WaitUntil(() => same.closed, 'the same address again');
        assert.strictEqual(same.closed.code, 1013);
      } finally {
        await server.Stop();
      }
    }
  });

  test('half-sent requests and handshakes are timed out', async () => {
    const server = await StartServer(['--request-timeout', '1s']);
    try {
      const host = new URL(server.url).host;
      const halves = [['nothing at all', ''], ['half a request', `GET / HTTP/1.1\r\nHost: ${host}\r\n`],
                      ['half a handshake', UpgradeRequest(host).slice(0, 80)]];
      const raws = await Promise.all(halves.map(async ([, bytes]) => {
        const raw = await RawSocket(server);
        raw.socket.write(bytes);
        return raw;
      }));
      const start = Date.now();
      for (const [index, [what]] of halves.entries()) {
        await WaitUntil(() => raws[index].closed, `${what} to be closed`, 10000);
      }
      assert.ok(Date.now() - start < 8000);
      assert.deepStrictEqual(server.Directories(), []);
    } finally {
      await server.Stop();
    }
  });

  test('a socket that stops answering pings is closed and its session ended', async () => {
    const server = await StartServer(['--ping', '500ms']);
    try {
      const silent = await Connect(server, {}, { autoPong: false });
      const answering = await Connect(server);
      // One the server stops reading, as its program reads nothing for 3 s, is not taken for silent.
      const waiting = await Connect(server);
      await WaitUntil(() => [answering, waiting].every(Started), 'the programs');
      waiting.Send('z');
      await WaitUntil(() => waiting.Text().includes('sleeping'), 'the sleeping sink');
      const paste = Buffer.alloc(256 * 1024, 0x2a);
      for (let at = 0; at < paste.length; at += 16 * 1024) waiting.Send(paste.subarray(at, at + 16 * 1024));
      await WaitUntil(() => silent.closed, 'the silent socket closed', 10000);
      await WaitUntil(() => server.Directories().length === 2, 'its session ended', 10000);
      const received = () => {
        const file = ReceivedFile(server);
        return file ? fs.statSync(file).size : 0;
      };
      await WaitUntil(() => received() === paste.length, 'the paste after the sleep', 15000);
      assert.strictEqual(waiting.closed, null);
      await Sleep(1500);  // three more pings
      assert.strictEqual(answering.closed, null);
    } finally {
      await server.Stop();
    }
  });

  test('only the names the server is reached by are answered, before any session', async () => {
    const server = await StartServer(['--public-name', 'apply.example.org']);
    try {
      const port = new URL(server.url).port;
      const hosts = [[`127.0.0.1:${port}`, 200, 101], [`localhost:${port}`, 200, 101], ['LOCALHOST', 200, 101],
                     [`[::1]:${port}`, 200, 101], ['apply.example.org', 200, 101], ['apply.example.org.:443', 200, 101],
                     ['rebound.example.net', 421, 421], [`rebound.example.net:${port}`, 421, 421],
                     ['apply.example.org.rebound.example.net', 421, 421], ['127.0.0.2', 421, 421],
                     ['', 421, 421], [null, 421, 421]];
      for (const [host, page, upgrade] of hosts) {
        const raw = await RawSocket(server);
        raw.socket.write(Request(host));
        await WaitUntil(() => raw.closed, `the page for ${host}`);
        if (host === null) {
          // Node's own parser may refuse a request without Host first.
          assert.ok([400, 421].includes(Status(raw.Received())), 'GET / without Host');
          continue;
        }
        assert.strictEqual(Status(raw.Received()), page, `GET / with Host ${host}`);
        const ws = await RawSocket(server);
        ws.socket.write(UpgradeRequest(host));
        await WaitUntil(() => ws.Received().includes('\r\n\r\n'), `the handshake for ${host}`);
        assert.strictEqual(Status(ws.Received()), upgrade, `the WebSocket with Host ${host}`);
        if (upgrade === 421) assert.deepStrictEqual(server.Directories(), [], host);
        ws.socket.destroy();
      }
    } finally {
      await server.Stop();
    }
  });
});

describe('nothing lost, nothing left behind', () => {
  test('what a killed run left in its sessions folder is swept at start; nothing else is', async () => {
    const sessionsDir = Scratch('mlkapp-web-test-');
    const keep = Scratch('mlkapp-web-keep-');
    const first = await StartServer([], { sessionsDir });
    const visitors = [await Connect(first), await Connect(first)];
    await WaitUntil(() => visitors.every(Started), 'two programs');
    const left = first.Directories();
    first.child.kill('SIGKILL');
    await first.exited;
    // The programs saved their answers on the hang-up, and they stay on disk.
    await WaitUntil(() => left.every((d) => fs.existsSync(path.join(d, 'dead-mlk!.app'))), 'the saved answers');
    const foreign = ['mlkapp-web-notes', `mlkapp-web-${process.pid}-a1B2c3`, 'other-1234-abcdef'];
    for (const name of foreign) fs.mkdirSync(path.join(sessionsDir, name));
    fs.writeFileSync(path.join(sessionsDir, 'mlkapp-web-1-abcdef'), 'a file of that name');

    const started = Date.now();
    const second = await StartServer(['--keep', keep], { sessionsDir });
    try {
      await WaitUntil(() => left.every((d) => !fs.existsSync(d)), 'the earlier run\'s directories swept', 5000);
      assert.ok(Date.now() - started < 5000);
      assert.deepStrictEqual(fs.readdirSync(sessionsDir).sort(), [...foreign, 'mlkapp-web-1-abcdef'].sort());
      const kept = fs.readdirSync(keep);
      assert.strictEqual(kept.length, 2);
      for (const name of kept) assert.strictEqual(fs.readFileSync(path.join(keep, name), 'utf8'), 'saved answers\r\n');
    } finally {
      await second.Stop();
      fs.rmSync(keep, { recursive: true, force: true });
    }
  });

  test('every application the program writes is offered, whatever its prefix', async () => {
    const server = await StartServer();
    try {
      const visitor = await Connect(server);
      await WaitUntil(() => Started(visitor), 'the program');
      visitor.Send('.');
      const names = [['.ab-mlk!.app', Buffer.from('.ab-mlk!.app')], ['-mlk!.app', Buffer.from('-mlk!.app')],
                     ['N\u0082o-mlk!.app', Buffer.from('N\x82o-mlk!.app', 'latin1')]];
      await WaitUntil(() => visitor.messages.filter((m) => m.type === 'application').length === names.length,
                      'the offers');
      for (const [shown, bytes] of names) {
        const offer = visitor.messages.find((m) => m.type === 'application' && m.name === shown);
        assert.ok(offer, shown);
        const { hostname, port } = new URL(server.url);
        const raw = await RawSocket(server);
        raw.socket.write(`GET ${offer.href} HTTP/1.1\r\nHost: ${hostname}:${port}\r\nConnection: close\r\n\r\n`);
        await WaitUntil(() => raw.closed, 'the download');
        const response = raw.Received();
        assert.strictEqual(Status(response), 200, shown);
        const body = response.subarray(response.indexOf('\r\n\r\n') + 4);
        assert.ok(body.equals(Buffer.concat([bytes, Buffer.from('\r\n')])), shown);
      }
      // The file written aside beside them is no application of the visitor's.
      assert.strictEqual(visitor.messages.filter((m) => m.type === 'application').length, names.length);
      // The log names each in one line, its control characters written out.
      assert.match(server.output(), /mlkapp-web: session 1 wrote application N\\x82o-mlk!\.app\n/);
      assert.doesNotMatch(server.output(), /[\x00-\x09\x0b-\x1f\x7f-\x9f]/);
    } finally {
      await server.Stop();
    }
  });

  test('keys typed before the program\'s terminal is raw wait, and arrive once, in order', async () => {
    const server = await StartServer([], { program: path.join(__dirname, 'stand_in_slow_start.js') });
    try {
      const visitor = await Connect(server);
      await visitor.opened;
      visitor.Send('ab');
      visitor.Send('\x1b[A');
      await WaitUntil(() => visitor.Text().includes('key 41'), 'the keys');
      const text = visitor.Text();
      const after = text.slice(text.indexOf('started'));
      assert.match(after, /started \{.*\}\nkey 61\nkey 62\nkey 1b\nkey 5b\nkey 41\n/);
      // Nothing of them shown before the program read them (no echo of the line discipline).
      assert.strictEqual(text.indexOf('started'), 0, JSON.stringify(text.slice(0, 40)));
      await Sleep(300);
      assert.strictEqual(visitor.Text().match(/key /g).length, 5);
    } finally {
      await server.Stop();
    }
  });
});
