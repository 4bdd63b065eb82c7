'use strict';
// The server on its own, with a stand-in program: what it serves and never
// serves, the terminal's bytes both ways, the application handed back, and
// every way a session ends.

const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { test, describe } = require('node:test');

const { waitUntil, makeScratch, startServer, connect, startedWith, processAlive, programsUnder, kWebDir } = require('./support');
const { parseOptions, parseDuration, parseListen } = require(path.join(kWebDir, 'lib', 'options'));

// A request sent with its path exactly as written (no client normalises it).
function get(server, rawPath, method = 'GET') {
  const { hostname, port } = new URL(server.url);
  return new Promise((resolve, reject) => {
    const request = http.request({ hostname, port, path: rawPath, method }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers,
                                         body: Buffer.concat(chunks) }));
    });
    request.on('error', reject);
    request.end();
  });
}

describe('command line', () => {
  test('durations and addresses', () => {
    const durations = [['10m', 600000], ['30s', 30000], ['1500ms', 1500], ['2', 2000], ['1.5s', 1500],
                       ['7d', 604800000], ['0', null], ['-1s', null], ['10 m', null], ['m', null], ['', null]];
    for (const [text, expected] of durations) assert.strictEqual(parseDuration(text), expected, text);
    const addresses = [['127.0.0.1:8080', { host: '127.0.0.1', port: 8080 }],
                       ['[::1]:80', { host: '::1', port: 80 }], ['0.0.0.0:0', { host: '0.0.0.0', port: 0 }],
                       ['localhost:99999', null], ['127.0.0.1', null], ['::1:80', null], [':80', null]];
    for (const [text, expected] of addresses) assert.deepStrictEqual(parseListen(text), expected, text);
  });

  test('defaults, values and faults', () => {
    const { options } = parseOptions(['--program', '/bin/x']);
    assert.deepStrictEqual(options.listen, { host: '127.0.0.1', port: 8080 });  // loopback unless told
    assert.strictEqual(options.maxSessions, 16);
    assert.strictEqual(options.idleMs, 600000);
    assert.strictEqual(options.keepDir, null);
    const given = parseOptions(['--program=/bin/x', '--max-sessions', '3', '--idle=2s', '--keep', '/k',
                                '--listen', '[::1]:9000']).options;
    assert.deepStrictEqual([given.maxSessions, given.idleMs, given.keepDir, given.listen.host], [3, 2000, '/k', '::1']);
    assert.deepStrictEqual([options.perAddress, options.publicNames, options.trustProxy, options.requestTimeoutMs,
                            options.pingMs], [4, [], false, 10000, 30000]);
    const guards = parseOptions(['--program=/bin/x', '--per-address', '2', '--public-name', 'Apply.Example.org',
                                 '--public-name=second.example.net', '--trust-proxy', '--request-timeout', '3s',
                                 '--ping=1m']).options;
    assert.deepStrictEqual([guards.perAddress, guards.publicNames, guards.trustProxy, guards.requestTimeoutMs,
                            guards.pingMs], [2, ['apply.example.org', 'second.example.net'], true, 3000, 60000]);
    const faults = [['--max-sessions', '0'], ['--max-sessions', 'x'], ['--idle', 'soon'], ['--listen', 'here'],
                    ['--what'], ['--idle'], ['extra'], ['--per-address', '0'], ['--public-name', 'a b'],
                    ['--public-name', 'x/..'], ['--ping', 'often'], ['--request-timeout', '-1'], ['--trust-proxy=1']];
    for (const fault of faults) {
      assert.ok(parseOptions(['--program', '/bin/x', ...fault]).error, fault.join(' '));
    }
    // The pending folder of --send is the inbox's own unless given.
    assert.strictEqual(parseOptions(['--program=/x', '--inbox=/in/', '--send=/c']).options.pendingDir, '/in/pending');
  });

  test('a log line starts with the time in UTC, except in the journal, which stamps its own', async () => {
    const scratch = makeScratch('mlkapp-web-log-');
    const taken = http.createServer().listen(0, '127.0.0.1');
    await new Promise((resolve) => taken.on('listening', resolve));
    try {
      for (const journal of [false, true]) {
        const log = path.join(scratch, `log-${journal}`);
        const fd = fs.openSync(log, 'w');
        const { dev, ino } = fs.fstatSync(fd);
        // A port taken: the server's one line says so, and it ends.
        const run = spawnSync(process.execPath, [path.join(kWebDir, 'server.js'), '--program', '/bin/true',
                                                 '--listen', `127.0.0.1:${taken.address().port}`],
                              { stdio: ['ignore', 'ignore', fd], timeout: 10000,
                                env: { ...process.env, JOURNAL_STREAM: journal ? `${dev}:${ino}` : '' } });
        fs.closeSync(fd);
        assert.strictEqual(run.status, 1);
        const line = journal ? /^mlkapp-web: listen EADDRINUSE.*\n$/ : /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ mlkapp-web: listen EADDRINUSE.*\n$/;
        assert.match(fs.readFileSync(log, 'utf8'), line, `journal ${journal}`);
      }
    } finally {
      taken.close();
      fs.rmSync(scratch, { recursive: true, force: true });
    }
  });
});

describe('what is served', () => {
  test('the fixed files and nothing else', async () => {
    const server = await startServer();
    try {
      const served = [['/', 'text/html'], ['/page.js', 'text/javascript'], ['/protocol.mjs', 'text/javascript'],
                      ['/page.css', 'text/css'],
                      ['/xterm.mjs', 'text/javascript'], ['/xterm.css', 'text/css'], ['/vga.ttf', 'font/ttf'],
                      ['/font-licence.txt', 'text/plain'], ['/xterm-licence.txt', 'text/plain']];
      for (const [route, type] of served) {
        const response = await get(server, route);
        assert.strictEqual(response.status, 200, route);
        assert.ok(response.headers['content-type'].startsWith(type), route);
        assert.strictEqual(response.headers['x-content-type-options'], 'nosniff');
        assert.match(response.headers['content-security-policy'], /default-src 'none'/);
      }
      assert.deepStrictEqual((await get(server, '/vga.ttf')).body,
                             fs.readFileSync('/usr/share/fonts/pc/Px_IBM_VGA8.ttf'));
      assert.match((await get(server, '/font-licence.txt')).body.toString(), /CC-BY-SA-4\.0/);
      assert.match((await get(server, '/xterm-licence.txt')).body.toString(), /MIT|Permission is hereby granted/);
      // Paths that would reach the file system, list a folder, or guess at the server's files.
      const refused = ['/../../../../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '//etc/passwd', '/public/',
                       '/public/index.html', '/index.html', '/lib/session.js', '/server.js', '/package.json',
                       '/node_modules/ws/package.json', '/session', '/session/', '/xterm.mjs/',
                       '/session/AAAAAAAAAAAAAAAAAAAAAA/application/0', '/vga.ttf%00.txt'];
      for (const route of refused) {
        const response = await get(server, route);
        assert.strictEqual(response.status, 404, route);
        assert.strictEqual(response.body.toString(), 'Not found\n', route);
      }
      assert.strictEqual((await get(server, '/', 'POST')).status, 405);
      const head = await get(server, '/', 'HEAD');
      assert.strictEqual(head.status, 200);
      assert.strictEqual(head.body.length, 0);
    } finally {
      await server.stop();
    }
  });

  test('a WebSocket from another site\'s page is refused', async () => {
    const server = await startServer();
    try {
      const stranger = await connect(server, { Origin: 'http://elsewhere.example' });
      await assert.rejects(stranger.opened, /403/);
      const own = await connect(server, { Origin: server.url });
      await own.opened;
      await waitUntil(() => startedWith(own), 'the program');
      own.close();
    } finally {
      await server.stop();
    }
    assert.deepStrictEqual(fs.existsSync(server.sessionsDir) ? fs.readdirSync(server.sessionsDir) : [], []);
  });
});

describe('a session', () => {
  test('each visitor gets its own program on an 80 x 25 terminal in a fresh directory', async () => {
    const server = await startServer();
    try {
      const first = await connect(server);
      const second = await connect(server);
      const [one, two] = await Promise.all([first, second].map((v) => waitUntil(() => startedWith(v), 'start')));
      assert.deepStrictEqual(first.message('hello'), { type: 'hello', columns: 80, rows: 25 });
      for (const started of [one, two]) {
        assert.strictEqual(started.term, 'xterm-256color');
        assert.strictEqual(started.colorterm, 'truecolor');
        assert.deepStrictEqual(started.args, ['--colours=24bit', '--no-clobber']);
        assert.deepStrictEqual([started.columns, started.rows], [80, 25]);
        assert.strictEqual(path.dirname(started.cwd), server.sessionsDir);
      }
      assert.notStrictEqual(one.cwd, two.cwd);
      assert.deepStrictEqual(server.directories().sort(), [one.cwd, two.cwd].sort());

      // Every byte reaches the program as sent, whatever it is, and only this visitor's program.
      first.send([0x00, 0x1b, 0x5b, 0x41, 0x7f, 0xc3, 0xa9, 0xff, 0x03]);
      await waitUntil(() => first.text().includes('key 03'), 'the keys');
      assert.match(first.text(), /key 00\nkey 1b\nkey 5b\nkey 41\nkey 7f\nkey c3\nkey a9\nkey ff\nkey 03/);
      assert.ok(!second.text().includes('key'));
      first.close();
      second.close();
      await waitUntil(() => server.directories().length === 0, 'the directories removed');
    } finally {
      await server.stop();
    }
  });

  test('the application written is offered to its own visitor only, byte for byte', async () => {
    const server = await startServer();
    try {
      const visitor = await connect(server);
      const other = await connect(server);
      await waitUntil(() => startedWith(visitor) && startedWith(other), 'the programs');
      visitor.send('w');
      const offer = await waitUntil(() => visitor.message('application'), 'the offer');
      assert.strictEqual(offer.name, 'n\u00e9on-mlk!.app');
      assert.match(offer.href, /^\/session\/[A-Za-z0-9_-]{22}\/application\/0$/);
      // The session's id, the key to its files, never shows in its directory's name.
      assert.ok(!startedWith(visitor).cwd.includes(offer.href.split('/')[2]));
      const download = await get(server, offer.href);
      assert.strictEqual(download.status, 200);
      assert.deepStrictEqual(download.body, Buffer.from('line one\r\nline two\r\n'));
      assert.strictEqual(download.headers['content-type'], 'application/octet-stream');
      assert.strictEqual(download.headers['content-disposition'],
                         'attachment; filename="n_on-mlk!.app"; filename*=UTF-8\'\'n%C3%A9on-mlk%21.app');
      assert.strictEqual(other.message('application'), undefined);
      assert.strictEqual((await get(server, offer.href.replace(/0$/, '1'))).status, 404);
      // After the program ends the file is still there to take, until the tab closes.
      visitor.send('q');
      await waitUntil(() => visitor.message('exit'), 'the exit');
      assert.deepStrictEqual(visitor.message('exit'), { type: 'exit', code: 0, signal: 0 });
      assert.strictEqual((await get(server, offer.href)).status, 200);
      visitor.close();
      await waitUntil(() => server.directories().length === 1, 'the directory removed');
      assert.strictEqual((await get(server, offer.href)).status, 404);
    } finally {
      await server.stop();
    }
  });

  test('closing the tab hangs up the program; its saved answers go with the directory', async () => {
    const server = await startServer();
    try {
      const visitor = await connect(server);
      const started = await waitUntil(() => startedWith(visitor), 'the program');
      const [directory] = server.directories();
      assert.strictEqual(directory, started.cwd);
      visitor.close();
      await waitUntil(() => !fs.existsSync(directory), 'the directory removed');
    } finally {
      await server.stop();
    }
  });

  test('with --keep the saved answers are moved there when the tab closes', async () => {
    const keep = makeScratch('mlkapp-web-keep-');
    // A kept file past --keep-for is swept at start; a stranger's file never is.
    const old = path.join(keep, '20200101T000000Z-0123abcd-dead-mlk!.app');
    fs.writeFileSync(old, 'old');
    fs.utimesSync(old, new Date(2020, 0, 1), new Date(2020, 0, 1));
    fs.writeFileSync(path.join(keep, 'notes.txt'), 'mine');
    const server = await startServer(['--keep', keep, '--keep-for', '30d']);
    try {
      assert.deepStrictEqual(fs.readdirSync(keep), ['notes.txt']);
      const visitor = await connect(server);
      const started = await waitUntil(() => startedWith(visitor), 'the program');
      visitor.close();
      await waitUntil(() => !fs.existsSync(started.cwd), 'the directory removed');
      const kept = fs.readdirSync(keep).filter((name) => name !== 'notes.txt');
      assert.strictEqual(kept.length, 1);
      assert.match(kept[0], /^\d{8}T\d{6}Z-[0-9a-f]{8}-dead-mlk!\.app$/);
      assert.strictEqual(fs.readFileSync(path.join(keep, kept[0]), 'utf8'), 'saved answers\r\n');
    } finally {
      await server.stop();
      fs.rmSync(keep, { recursive: true, force: true });
    }
  });

  test('an idle session is hung up on time, and a key puts the time-out off', async () => {
    const server = await startServer(['--idle', '1500ms']);
    try {
      const visitor = await connect(server);
      await waitUntil(() => startedWith(visitor), 'the program');
      const opened = Date.now();
      await new Promise((resolve) => setTimeout(resolve, 1000));
      visitor.send('x');  // resets the clock: 1.5 s from here
      const typed = Date.now();
      await waitUntil(() => visitor.closed, 'the session to end', 10000);
      const ended = Date.now();
      assert.deepStrictEqual(visitor.message('ended'), { type: 'ended', reason: 'idle' });
      assert.strictEqual(visitor.closed.code, 1000);
      assert.ok(ended - typed >= 1400, `ended ${ended - typed} ms after the key`);
      assert.ok(ended - opened < 8000);
      await waitUntil(() => server.directories().length === 0, 'the directory removed');
    } finally {
      await server.stop();
    }
  });

  test('a visitor who stops reading holds its own program back, not the server', async () => {
    const server = await startServer();
    try {
      const visitor = await connect(server);
      await waitUntil(() => startedWith(visitor), 'the program');
      const [directory] = server.directories();
      const progress = () => Number(fs.existsSync(path.join(directory, 'flood-progress')) &&
                                    fs.readFileSync(path.join(directory, 'flood-progress'), 'utf8'));
      const before = visitor.received;
      visitor.ws._socket.pause();  // the browser takes nothing more
      visitor.send('f');
      // Wait until the program's writes stall, then see how far it got.
      let last = -1;
      await waitUntil(async () => {
        const now = progress();
        const stalled = now === last && now > 0;
        last = now;
        await new Promise((resolve) => setTimeout(resolve, 500));
        return stalled;
      }, 'the writes to stall', 20000);
      assert.ok(progress() < 32, `${progress()} MiB went out to a visitor reading nothing`);
      visitor.ws._socket.resume();
      await waitUntil(() => progress() === 64 && visitor.received - before >= 64 << 20, 'the rest', 30000);
      assert.strictEqual(visitor.received - before, 64 << 20);
      visitor.close();
    } finally {
      await server.stop();
    }
  });

  test('a program that ignores the hang-up is ended all the same', async () => {
    const server = await startServer();
    try {
      const visitor = await connect(server);
      await waitUntil(() => startedWith(visitor), 'the program');
      visitor.send('i');
      await waitUntil(() => visitor.text().includes('ignoring'), 'the program to ignore SIGHUP');
      const [directory] = server.directories();
      visitor.close();
      // SIGTERM follows the SIGHUP after a grace of 5 s.
      await waitUntil(() => !fs.existsSync(directory), 'the directory removed', 15000);
    } finally {
      await server.stop();
    }
  });
});

describe('limits and shutdown', () => {
  test('beyond --max-sessions the page is busy until a place is free', async () => {
    const server = await startServer(['--max-sessions', '2']);
    try {
      const visitors = [await connect(server), await connect(server)];
      await waitUntil(() => visitors.every(startedWith), 'two programs');
      const busy = await get(server, '/');
      assert.strictEqual(busy.status, 503);
      assert.match(busy.body.toString(), /All places are taken/);
      assert.match(busy.body.toString(), /2 visitors at a time/);
      const third = await connect(server);  // a page loaded just before the others took the places
      await waitUntil(() => third.closed, 'the third to be turned away');
      assert.deepStrictEqual(third.closed, { code: 1013, reason: 'busy' });
      assert.strictEqual(server.directories().length, 2);
      visitors[0].close();
      await waitUntil(async () => (await get(server, '/')).status === 200, 'a free place');
    } finally {
      await server.stop();
    }
  });

  test('SIGTERM ends every session, removes their directories and stops the server', async () => {
    const server = await startServer();
    try {
      const visitors = [await connect(server), await connect(server), await connect(server)];
      await waitUntil(() => visitors.every(startedWith), 'three programs');
      const pids = programsUnder(server.sessionsDir).map((program) => program.pid);
      assert.strictEqual(pids.length, 3);
      const dirs = server.directories();
      server.child.kill('SIGTERM');
      const ending = await server.exited;
      assert.deepStrictEqual(ending, { code: 0, signal: null });
      for (const visitor of visitors) {
        await waitUntil(() => visitor.closed, 'the socket closed');
        assert.deepStrictEqual(visitor.message('ended'), { type: 'ended', reason: 'shutdown' });
      }
      for (const pid of pids) assert.ok(!processAlive(pid), `program ${pid} still runs`);
      for (const dir of dirs) assert.ok(!fs.existsSync(dir), dir);
    } finally {
      await server.stop();
    }
  });
});
