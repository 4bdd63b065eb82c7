'use strict';
// Where the applications go besides the download, with a stand-in program
// and the real mlkapp-send: --inbox keeps every one, never one over
// another, and --send sends each on as netmail into a binkd outbound.

const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { makeBoard, sendsRunning, kSendProgram } = require('./board');
const { waitUntil, makeScratch, startServer, connect, startedWith, kWebDir, kStandIn } = require('./support');

const kGolden = fs.readFileSync(path.join(__dirname, '..', 'application', 'golden', 'full_run.app'));

// `count` visitors, each writing the application ABC-mlk!.app.
async function writeApplications(server, count) {
  const visitors = await Promise.all(Array.from({ length: count }, () => connect(server)));
  await waitUntil(() => visitors.every(startedWith), 'the programs');
  for (const visitor of visitors) {
    visitor.send('g');
    await waitUntil(() => visitor.message('application'), 'the application');
  }
  return visitors;
}

test('the inbox keeps every visitor\'s application, one prefix or not, and replaces none', async () => {
  const inbox = makeScratch('mlkapp-web-inbox-');
  fs.writeFileSync(path.join(inbox, 'ABC-mlk!.app'), 'an earlier one');
  const server = await startServer(['--inbox', inbox]);
  try {
    const [first] = await writeApplications(server, 2);
    first.send('w');
    await waitUntil(() => fs.existsSync(path.join(inbox, 'n\u00e9on-mlk!.app')), 'the other prefix');
    await waitUntil(() => fs.readdirSync(inbox).length === 4, 'both of one prefix kept');
    assert.deepStrictEqual(fs.readdirSync(inbox).sort(),
                           ['ABC-2-mlk!.app', 'ABC-3-mlk!.app', 'ABC-mlk!.app', 'n\u00e9on-mlk!.app']);
    assert.strictEqual(fs.readFileSync(path.join(inbox, 'ABC-mlk!.app'), 'utf8'), 'an earlier one');
    for (const name of ['ABC-2-mlk!.app', 'ABC-3-mlk!.app']) {
      assert.ok(fs.readFileSync(path.join(inbox, name)).equals(kGolden), name);
    }
    // The visitors' own downloads keep the names their programs gave, and
    // they are told that the server sends nothing on.
    assert.strictEqual(first.message('application').name, 'ABC-mlk!.app');
    assert.strictEqual(first.message('delivered').outcome, 'not sending');
  } finally {
    await server.stop();
    fs.rmSync(inbox, { recursive: true, force: true });
  }
});

function outcomes(visitors) {
  return visitors.map((visitor) => visitor.message('delivered')?.outcome);
}

test('--send: each application waits in the pending folder until it went, and the page is told what became of it',
     async () => {
  const cases = [
    { what: 'into an outbound', outboundGone: false },
    { what: 'into an outbound gone since the start', outboundGone: true },
  ];
  for (const { what, outboundGone } of cases) {
    const board = makeBoard();
    const server = await startServer(board.args(), { umask: 0o027 });
    if (outboundGone) fs.rmdirSync(board.out);
    try {
      const visitors = await writeApplications(server, 2);
      await waitUntil(() => outcomes(visitors).every(Boolean), `${what}: the outcomes`);
      const kept = fs.readdirSync(board.inbox).sort();
      assert.deepStrictEqual(kept, ['ABC-2-mlk!.app', 'ABC-mlk!.app'], what);
      // The applications' files follow the umask, as mlkapp's own do.
      for (const file of [...kept.map((n) => path.join(board.inbox, n)),
                          ...board.waiting().map((n) => path.join(board.pending, n))]) {
        assert.strictEqual(fs.statSync(file).mode & 0o777, 0o640, file);
      }
      if (!outboundGone) {
        assert.deepStrictEqual(outcomes(visitors), ['queued', 'queued'], server.errors());
        assert.strictEqual(board.queued(), 2, what);
        assert.deepStrictEqual(fs.readdirSync(board.pending), [], what);
        assert.match(server.output(), /mlkapp-web: session 1: application ABC-mlk!\.app queued for the network\n/);
      } else {
        assert.deepStrictEqual(outcomes(visitors), ['waiting', 'waiting'], what);
        // Under the names mlkapp-send --pending attaches as the application's own.
        const waiting = board.waiting();
        assert.strictEqual(waiting.length, 2, what);
        for (const name of waiting) assert.match(name, /^\d{14}-\d+\.ABC(-2)?-mlk!\.app$/, what);
        assert.match(server.errors(), /mlkapp-web: session 1: application ABC-mlk!\.app not sent yet, kept for sending as .*: .*outbound.*\n/);
      }
      // One line an event, for the journal or a log file.
      for (const line of [/^\S+Z mlkapp-web: session 1 started for 127\.0\.0\.1$/m,
                          /^\S+Z mlkapp-web: session 2 wrote application ABC-mlk!\.app$/m,
                          /^\S+Z mlkapp-web: session 2: application ABC-mlk!\.app kept as .*inbox\/ABC-2-mlk!\.app$/m]) {
        assert.match(server.output(), line, what);
      }
      await server.stop();
      assert.match(server.output(), /mlkapp-web: session 1 ended \(shutdown\) for 127\.0\.0\.1\n/);
      // The last line says what the next start (or a cron line) is to send.
      if (outboundGone) {
        assert.match(server.output(), /mlkapp-web: 2 application\(s\) left waiting in .*pending\n/, what);
      } else {
        assert.doesNotMatch(server.output(), /left waiting/, what);
      }
      assert.deepStrictEqual(board.aside(), [], what);
    } finally {
      await server.stop();
      board.remove();
    }
  }
});

test('a server stopping tells the page that an application waiting for the next send is kept for sending',
     async () => {
  const board = makeBoard({ busyWait: 3 });
  // The mailer holds the node: the first send waits for it while the second application comes.
  fs.mkdirSync(path.dirname(board.flag));
  fs.writeFileSync(board.flag, `${process.pid}\n`);
  const server = await startServer(board.args());
  try {
    const [first, second] = await Promise.all([connect(server), connect(server)]);
    await waitUntil(() => startedWith(first) && startedWith(second), 'the programs');
    first.send('g');
    await waitUntil(() => sendsRunning(board.pending).length === 1, 'the first send');
    second.send('g');
    await waitUntil(() => second.message('application') && board.waiting().length === 2, 'the second waiting');
    await server.stop();
    // No send starts for it now; it waits in the pending folder for the next start.
    assert.strictEqual(second.message('delivered')?.outcome, 'waiting', JSON.stringify(second.messages));
    assert.strictEqual(board.waiting().length, 2);
    assert.strictEqual(board.queued(), 0);
  } finally {
    await server.stop();
    board.remove();
  }
});

test('--send by e-mail: an application the MTA took is said to be sent, not queued', async () => {
  const board = makeBoard();
  // A stand-in MTA that keeps each message it is handed, and exits 0.
  const mta = path.join(board.scratch, 'sendmail');
  fs.writeFileSync(mta, `#!/bin/sh\ncat > "${board.scratch}/mail.$$"\n`, { mode: 0o755 });
  fs.writeFileSync(board.config, `--email\n--from sysop@example.net\n--sendmail ${mta}\n`);
  const server = await startServer(board.args());
  try {
    const [visitor] = await writeApplications(server, 1);
    await waitUntil(() => visitor.message('delivered'), 'the outcome');
    assert.strictEqual(visitor.message('delivered').outcome, 'sent', server.errors());
    assert.strictEqual(fs.readdirSync(board.scratch).filter((name) => name.startsWith('mail.')).length, 1);
    assert.match(server.output(), /mlkapp-web: session 1: application ABC-mlk!\.app sent\n/);
  } finally {
    await server.stop();
    board.remove();
  }
});

test('stopped or killed while it sends, the server leaves each application sent or waiting; the next start sends it once',
     async () => {
  const cases = [
    { what: 'SIGTERM, the send let finish', signal: 'SIGTERM', flagGoesOnStop: true },
    { what: 'SIGTERM, the send giving up', signal: 'SIGTERM', flagGoesOnStop: false },
    { what: 'SIGKILL', signal: 'SIGKILL', flagGoesOnStop: false },
  ];
  for (const { what, signal, flagGoesOnStop } of cases) {
    const board = makeBoard({ busyWait: 2 });
    fs.mkdirSync(path.dirname(board.flag));
    fs.writeFileSync(board.flag, `${process.pid}\n`);
    let server = await startServer(board.args());
    try {
      await writeApplications(server, 2);
      await waitUntil(() => board.waiting().length === 2 && sendsRunning(board.pending).length > 0, `${what}: a send`);
      server.child.kill(signal);
      if (flagGoesOnStop) fs.rmSync(board.flag);
      const ended = await server.exited;
      assert.deepStrictEqual(ended, signal === 'SIGKILL' ? { code: null, signal } : { code: 0, signal: null }, what);
      await waitUntil(() => sendsRunning(board.pending).length === 0, `${what}: the send to end`);
      assert.strictEqual(board.queued() + board.waiting().length, 2, what);
      if (flagGoesOnStop) assert.ok(board.queued() >= 1, what);
      else assert.strictEqual(board.queued(), 0, what);
      fs.rmSync(board.flag, { force: true });
      server = await startServer(board.args());
      await waitUntil(() => board.waiting().length === 0 && sendsRunning(board.pending).length === 0,
                      `${what}: what waited sent`);
      assert.strictEqual(board.queued(), 2, what);
      assert.deepStrictEqual(board.aside(), [], what);
    } finally {
      await server.stop();
      board.remove();
    }
  }
});

test('a full disk (a small tmpfs): the application goes where there is room, and no half-written file stays',
     { skip: process.getuid() !== 0 && 'mounting a tmpfs needs root' }, async (t) => {
  for (const full of ['inbox', 'pending']) {
    const board = makeBoard();
    const folder = board[full];
    fs.mkdirSync(folder);
    // Root in a container may not mount: then there is no small disk to fill.
    if (spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=16k', 'tmpfs', folder]).status !== 0) {
      board.remove();
      t.skip('cannot mount a tmpfs here');
      return;
    }
    let server;
    try {
      // Bounded, whatever the folder turns out to be: 16 KiB fills it.
      spawnSync('dd', ['if=/dev/zero', `of=${path.join(folder, 'fill')}`, 'bs=4k', 'count=8'], { stdio: 'ignore' });
      server = await startServer(board.args());
      const [visitor] = await writeApplications(server, 1);
      await waitUntil(() => visitor.message('delivered'), `${full} full: the outcome`);
      assert.deepStrictEqual(board.aside(), [], full);
      if (full === 'inbox') {
        // Sent from the pending folder; the inbox could not keep it.
        assert.strictEqual(visitor.message('delivered').outcome, 'queued');
        assert.strictEqual(board.queued(), 1);
        assert.match(server.errors(), /session 1: application ABC-mlk!\.app not kept in .*inbox: .*ENOSPC/);
      } else {
        // Neither sent nor kept for sending: the visitor is told to send it.
        assert.strictEqual(visitor.message('delivered').outcome, 'unsent');
        assert.strictEqual(board.queued(), 0);
        assert.deepStrictEqual(fs.readdirSync(board.inbox), ['ABC-mlk!.app']);
        assert.match(server.errors(), /session 1: application ABC-mlk!\.app not sent: cannot keep it for sending in .*ENOSPC/);
      }
    } finally {
      await server?.stop();
      spawnSync('umount', [folder]);
      board.remove();
    }
  }
});

test('mlkapp-send checks the send configuration at start: a fault stops the server before it listens', async () => {
  const scratch = makeScratch('mlkapp-web-send-');
  const outbound = `--outbound ${scratch}\n`;
  // The configuration, and the one line that refuses it (null: the server starts).
  const cases = [['--netmail\n--from\t2:5020/123\n--again\n' + outbound, null],
                 ['--netmail\n--from 2:5020/123\n--outbond /x\n', /^mlkapp-web: --send: .*line 3: not an option .*'--outbond' /],
                 ['--netmail\n--from 2:5020/123\n--outbound /nowhere\n', /^mlkapp-web: --send: --outbound '\/nowhere' is no directory$/],
                 ['--pending /x\n', /belongs on a command line/], ['--from 2:5020/123\n' + outbound, /give --netmail or --email/],
                 ['from 2:5020/123\n--netmail\n', /not an option of mlkapp-send: 'from'/], ['--outbound\n--netmail\n', /needs a value/]];
  try {
    for (const [text, expected] of cases) {
      const config = path.join(scratch, 'send.conf');
      fs.writeFileSync(config, text);
      const args = ['--inbox', path.join(scratch, 'inbox'), '--send', config, '--send-program', kSendProgram];
      if (expected === null) {
        await (await startServer(args)).stop();
        continue;
      }
      const run = spawnSync(process.execPath, [path.join(kWebDir, 'server.js'), '--program', kStandIn,
                                               '--listen', '127.0.0.1:0', ...args],
                            { encoding: 'utf8', timeout: 10000 });
      assert.strictEqual(run.status, 2, text);
      assert.match(run.stderr.trimEnd(), expected, text);
      assert.strictEqual(run.stderr.split('\n').length, 2, run.stderr);
    }
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});
