'use strict';
// mlkapp-send killed (SIGKILL, under strace's fault injection) at each step
// of a send the web server runs that changes a file, and then what a sysop
// has to finish it: a cron line's `mlkapp-send --pending` run, or the
// server's next start. Each time exactly one more copy is queued for the
// coordinator, and nothing waits, stays aside or holds the node's flag.

const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { makeBoard, sendsRunning, kSendProgram } = require('./board');
const { waitUntil, startServer, connect, startedWith } = require('./support');

// The steps of a --pending run over one application that change what is on
// disk (and the line it prints when done), as strace names the calls.
const kChangingCalls = ['write', 'pwrite64', 'fsync', 'ftruncate', 'link', 'rename', 'unlink', 'mkdir', 'flock'];

// How often one --pending run over one application makes each call.
function callsOfOneSend(board) {
  fs.mkdirSync(board.pending, { recursive: true });
  fs.copyFileSync(path.join(__dirname, '..', 'application', 'golden', 'full_run.app'),
                  path.join(board.pending, '20270101000000-1.ABC-mlk!.app'));
  const counts = path.join(board.scratch, 'calls.txt');
  const run = spawnSync('strace', ['-f', '-c', '-o', counts, '--', kSendProgram, '--config', board.config,
                                   '--pending', board.pending],
                        { env: { ...process.env, ASAN_OPTIONS: 'detect_leaks=0' }, encoding: 'utf8' });
  assert.strictEqual(run.status, 0, run.stderr);
  const calls = new Map();
  for (const line of fs.readFileSync(counts, 'utf8').split('\n')) {
    const fields = line.trim().split(/\s+/);
    if (fields.length >= 5 && /^[\d.]+$/.test(fields[0]) && kChangingCalls.includes(fields.at(-1))) {
      calls.set(fields.at(-1), Number(fields[3]));
    }
  }
  return calls;
}

// mlkapp-send as the server runs it: under strace, killed at the call that
// `killAt` names ("fsync:when=3"), while the file holds one.
function killingSendProgram(board, killAt) {
  const program = path.join(board.scratch, 'mlkapp-send-killed');
  fs.writeFileSync(program, `#!/bin/sh
if [ -s '${killAt}' ]; then
  ASAN_OPTIONS=detect_leaks=0 exec strace -f -o /dev/null -e "inject=$(cat '${killAt}'):signal=KILL" -- '${kSendProgram}' "$@"
fi
exec '${kSendProgram}' "$@"
`, { mode: 0o755 });
  return program;
}

test('mlkapp-send killed at each step of the server\'s send: the next --pending run or start queues it once',
     { skip: spawnSync('strace', ['-V']).status !== 0 && 'no strace' }, async () => {
  const board = makeBoard();
  const killAt = path.join(board.scratch, 'kill-at');
  const calls = callsOfOneSend(board);
  fs.rmSync(board.out, { recursive: true });
  fs.rmSync(`${board.out}.04d`, { recursive: true, force: true });
  fs.rmSync(board.pending, { recursive: true });
  fs.mkdirSync(board.out);
  const args = board.args();
  args[args.indexOf('--send-program') + 1] = killingSendProgram(board, killAt);
  let server = await startServer(args);
  let queued = 0;
  let killed = 0;
  try {
    for (const [call, count] of calls) {
      for (let nth = 1; nth <= count; ++nth, ++queued) {
        const step = `${call} #${nth}`;
        fs.writeFileSync(killAt, `${call}:when=${nth}`);
        const visitor = await connect(server);
        await waitUntil(() => startedWith(visitor), `${step}: the program`);
        visitor.send('g');
        await waitUntil(() => visitor.message('delivered'), `${step}: the outcome`);
        visitor.close();
        if (visitor.message('delivered').outcome === 'waiting') ++killed;
        fs.writeFileSync(killAt, '');
        if (nth % 2 === 1) {
          const run = spawnSync(kSendProgram, ['--config', board.config, '--pending', board.pending], { encoding: 'utf8' });
          assert.strictEqual(run.status, 0, `${step}: ${run.stderr}`);
        } else {
          await server.stop();
          server = await startServer(args);
          await waitUntil(() => board.waiting().length === 0 && sendsRunning(board.pending).length === 0,
                          `${step}: the start's send`);
        }
        assert.strictEqual(board.queued(), queued + 1, step);
        assert.deepStrictEqual(board.waiting(), [], step);
        assert.deepStrictEqual(board.aside(), [], step);
        assert.ok(!fs.existsSync(board.flag), step);
      }
    }
    assert.ok(killed > 20, `${killed} of ${queued} sends killed before they went`);
  } finally {
    await server.stop();
    board.remove();
  }
});
