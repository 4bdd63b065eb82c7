#!/usr/bin/env node
'use strict';
// Load on mlkapp-web over loopback: how many sessions one 2-core machine
// holds with the key echo under 50 ms, and the memory a session costs.
//
// Usage: node bench/web_load.js build/bench/src/shell/mlkapp [counts] [seconds] [--flood]
//   counts   session counts to try, e.g. 8,16,32,64 (default 16,64,128,256,384,512)
//   seconds  the typing phase at each count (default 8)
//   --flood  one more visitor, in the form, sends keys as fast as its socket
//            takes them (at most 1 GiB) while the others type: the echo of
//            the others and the server's largest resident memory show what
//            a flood costs everyone else. MLK_WEB_DIR runs another web/.
//
// The server runs under `taskset -c 0,1` (two cores); this script moves
// itself to other cores. At each count it opens that many sessions (bounded:
// at most 512), waits for their menus, takes every session into the form and
// types there as a person does (a key every 200 ms, alternating a letter and
// Backspace, so every key changes the screen); the echo is the time from a
// key sent to the first bytes back. A second phase at each count lets every
// other session leaf through pages (each change a pair of palette fades)
// while the rest type. Each session answers the program's start-up questions
// as the page's terminal does, so the fades go through the palette as in a
// browser. Everything ends by itself; nothing leaves loopback.

const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { createRequire } = require('node:module');

const kWebDir = process.env.MLK_WEB_DIR ?? path.join(__dirname, '..', 'web');
const kFloodLimitBytes = 2 ** 30;
const WebSocket = createRequire(path.join(kWebDir, 'package.json'))('ws');

const kKeyGapMs = 200;
const kEchoTimeoutMs = 2000;
const kMaxSessions = 512;
const kServerCores = '0,1';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function percentile(sorted, p) {
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

function kibibytes(pid, field, file = 'status') {
  const text = fs.readFileSync(`/proc/${pid}/${file}`, 'utf8');
  const match = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(text);
  return match ? Number(match[1]) : NaN;
}

function cpuTicks(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);  // utime + stime
}

async function startServer(program, count) {
  const sessionsDir = fs.mkdtempSync(path.join(os.tmpdir(), 'mlkapp-web-bench-'));
  // Every visitor here comes from loopback: one address holds every place, where the server caps them.
  const help = execFileSync(process.execPath, [path.join(kWebDir, 'server.js'), '--help'], { encoding: 'utf8' });
  const perAddress = help.includes('--per-address') ? ['--per-address', String(count)] : [];
  const child = spawn('taskset', ['-c', kServerCores, process.execPath, path.join(kWebDir, 'server.js'),
                                  '--listen', '127.0.0.1:0', '--program', program, '--sessions-dir', sessionsDir,
                                  '--max-sessions', String(count), '--idle', '10m', ...perAddress],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  child.stdout.on('data', (data) => { output += data; });
  for (let waited = 0; !/serving (http:\/\/\S+)\//.test(output); waited += 20) {
    if (waited > 10000 || child.exitCode !== null) throw new Error('the server did not start');
    await sleep(20);
  }
  const url = /serving (http:\/\/\S+)\//.exec(output)[1];
  return {
    url, child, sessionsDir,
    async stop() {
      const exited = new Promise((resolve) => child.on('exit', resolve));
      child.kill('SIGTERM');
      await exited;
      fs.rmSync(sessionsDir, { recursive: true, force: true });
    },
  };
}

// Answers the program's questions as the page's terminal does: its palette
// entries at start-up, so the program takes the same
// route for its fades as in a browser, and the device attributes, which the
// program asks after frames to learn that the terminal has caught up.
function answer(session, text) {
  for (const [, entry] of text.matchAll(/\x1b\]4;(\d+);\?(?:\x1b\\|\x07)/g)) {
    // The page's theme: the VGA's colours in the ANSI order.
    const vga = [0x000000, 0xaa0000, 0x00aa00, 0xaa5500, 0x0000aa, 0xaa00aa, 0x00aaaa, 0xaaaaaa, 0x555555,
                 0xff5555, 0x55ff55, 0xffff55, 0x5555ff, 0xff55ff, 0x55ffff, 0xffffff][Number(entry)] ?? 0;
    const hex = (shift) => ((vga >> shift) & 0xff).toString(16).padStart(2, '0').repeat(2);
    session.send(`\x1b]4;${entry};rgb:${hex(16)}/${hex(8)}/${hex(0)}\x1b\\`);
  }
  if (/\x1b\[0?c/.test(text)) session.send('\x1b[?1;2c');
}

// One visitor: its socket, the time of its last output, and the echo times.
function openSession(url) {
  const session = { bytes: 0, paletteChanges: 0, lastOutput: 0, waitingSince: null, echoes: [], lost: 0 };
  session.ws = new WebSocket(`${url.replace('http', 'ws')}/session`);
  session.ws.on('message', (data, binary) => {
    if (!binary) return;
    const now = performance.now();
    answer(session, data.toString('latin1'));
    session.paletteChanges += (data.toString('latin1').match(/\x1b\]4;\d+;rgb:/g) ?? []).length;
    session.bytes += data.length;
    session.lastOutput = now;
    if (session.waitingSince !== null) {
      session.echoes.push(now - session.waitingSince);
      session.waitingSince = null;
    }
  });
  session.opened = new Promise((resolve, reject) => {
    session.ws.on('open', resolve);
    session.ws.on('error', reject);
  });
  session.send = (text) => session.ws.send(Buffer.from(text), { binary: true });
  return session;
}

// Until no session has had output for `quietMs` (and each has had some).
async function waitQuiet(sessions, quietMs, limitMs) {
  const start = performance.now();
  while (performance.now() - start < limitMs) {
    const now = performance.now();
    if (sessions.every((s) => s.bytes > 0 && now - s.lastOutput > quietMs)) return true;
    await sleep(50);
  }
  return false;
}

async function type(session, until) {
  let letter = true;
  await sleep(Math.random() * kKeyGapMs);
  while (performance.now() < until) {
    if (session.waitingSince !== null && performance.now() - session.waitingSince > kEchoTimeoutMs) {
      ++session.lost;
      session.waitingSince = null;
    }
    if (session.waitingSince === null) {
      session.waitingSince = performance.now();
      session.send(letter ? 'a' : '\x7f');
      letter = !letter;
    }
    await sleep(kKeyGapMs);
  }
  if (session.waitingSince !== null) session.waitingSince = null;
  if (!letter) session.send('\x7f');
}

// Leafs through the pages: over to the next item, open it, back to the menu.
async function browse(session, until) {
  while (performance.now() < until) {
    session.send('\x1b[C');
    await sleep(1500);
    session.send('\r');
    await sleep(2000);
    session.send('\x1b');
    await sleep(2000);
  }
}

const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;

// Keys as fast as the socket takes them, until `until` or the limit; the bytes sent.
async function floodSession(session, until) {
  const keys = Buffer.alloc(16 * 1024, 'a');
  let sent = 0;
  while (performance.now() < until && sent < kFloodLimitBytes && session.ws.readyState === WebSocket.OPEN) {
    if (session.ws.bufferedAmount > 1 << 20) {
      await sleep(1);
      continue;
    }
    session.ws.send(keys, { binary: true });
    sent += keys.length;
    if (sent % (1 << 20) === 0) await new Promise((resolve) => setImmediate(resolve));
  }
  return sent;
}

// The server's resident memory now and at its largest, in KiB, sampled until `until`.
async function watchMemory(pid, until) {
  let peak = 0;
  while (performance.now() < until) {
    try {
      peak = Math.max(peak, kibibytes(pid, 'VmRSS'));
    } catch {
      break;  // the server is gone
    }
    await sleep(50);
  }
  return peak;
}

// One run at `count` sessions: `browsing` of them leaf through pages, the rest
// type in the form; with `flood`, one more floods the form.
async function runCount(program, count, browsing, seconds, flood = false) {
  const server = await startServer(program, count + (flood ? 1 : 0));
  const serverIdleRss = kibibytes(server.child.pid, 'VmRSS');  // taskset execs node in place: same pid
  const sessions = [];
  for (let i = 0; i < count; ++i) {
    sessions.push(openSession(server.url));
    if (i % 8 === 7) await sleep(100);  // visitors arrive over time, not all in one instant
  }
  await Promise.all(sessions.map((s) => s.opened));
  const menus = await waitQuiet(sessions, 500, 30000 + count * 200);

  // Memory with every session at its menu.
  const programs = fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map(Number).filter((pid) => {
    try {
      return fs.readlinkSync(`/proc/${pid}/cwd`).startsWith(server.sessionsDir + path.sep);
    } catch {
      return false;
    }
  });
  const memory = {
    programPss: mean(programs.map((pid) => kibibytes(pid, 'Pss', 'smaps_rollup'))),
    programRss: mean(programs.map((pid) => kibibytes(pid, 'VmRSS'))),
    serverShare: (kibibytes(server.child.pid, 'VmRSS') - serverIdleRss) / count,
    serverIdleRss,
  };

  const typers = sessions.slice(browsing);
  const flooder = flood ? openSession(server.url) : null;
  if (flooder) {
    await flooder.opened;
    await waitQuiet([flooder], 500, 30000);
    flooder.send('\r');
  }
  for (const s of typers) s.send('\r');  // into the form
  // The form's fade-in ends in a pause that holds the first key back a while:
  // wait past it, as the screen cannot show it.
  await waitQuiet(typers, 1200, 30000 + count * 200);

  const cpuBefore = cpuTicks(server.child.pid);
  const bytesBefore = sessions.reduce((sum, s) => sum + s.bytes, 0);
  const start = performance.now();
  const until = start + seconds * 1000;
  const [flooded, peakRss] = await Promise.all([flooder ? floodSession(flooder, until) : 0,
                                                watchMemory(server.child.pid, until),
                                                ...typers.map((s) => type(s, until)),
                                                ...sessions.slice(0, browsing).map((s) => browse(s, until))]);
  const elapsed = (performance.now() - start) / 1000;
  const dead = !fs.existsSync(`/proc/${server.child.pid}/stat`);
  // Cores busy, at 100 ticks a second.
  const serverCpu = dead ? NaN : (cpuTicks(server.child.pid) - cpuBefore) / 100 / elapsed;
  const bytesPerSecond = (sessions.reduce((sum, s) => sum + s.bytes, 0) - bytesBefore) / elapsed;
  if (!dead) await server.stop();
  const palette = sessions.every((s) => s.paletteChanges > 0);
  return { menus, memory, palette, serverCpu, bytesPerSecond, echoes: typers.flatMap((s) => s.echoes),
           lost: typers.reduce((sum, s) => sum + s.lost, 0), flooded, peakRss, dead };
}

async function main() {
  const flood = process.argv.includes('--flood');
  const [program, countsArg, secondsArg] = process.argv.slice(2).filter((arg) => arg !== '--flood');
  if (!program) {
    process.stderr.write('usage: node bench/web_load.js PATH/TO/mlkapp [counts] [seconds] [--flood]\n');
    process.exit(2);
  }
  const counts = (countsArg ?? '16,64,128,256,384,512').split(',').map(Number)
    .filter((n) => n > 0).map((n) => Math.min(n, kMaxSessions));
  const seconds = Math.min(Number(secondsArg ?? 8), 60);
  // This script on other cores than the server's two.
  const cores = os.cpus().length;
  if (cores > 2) execFileSync('taskset', ['-p', '-c', `2-${cores - 1}`, String(process.pid)], { stdio: 'ignore' });
  console.log(`mlkapp-web under taskset -c ${kServerCores}; ${seconds} s of keys at each count, a key every ${kKeyGapMs} ms a typist`);
  for (const count of counts) {
    if (flood) {
      const result = await runCount(path.resolve(program), count, 0, seconds, true);
      const sorted = [...result.echoes].sort((a, b) => a - b);
      const f = (v) => v.toFixed(1).padStart(6);
      console.log(`${String(count).padStart(4)} sessions typing, one flooding (${(result.flooded / 2 ** 20).toFixed(0)} MiB` +
                  ` sent): echo p50 ${f(percentile(sorted, 50))} p99 ${f(percentile(sorted, 99))}` +
                  ` max ${f(sorted.at(-1) ?? NaN)} ms over ${sorted.length} keys, ${result.lost} lost;` +
                  ` server RSS ${(result.memory.serverIdleRss / 1024).toFixed(0)} MiB alone,` +
                  ` ${(result.peakRss / 1024).toFixed(0)} MiB at most` + (result.dead ? ' (the server died)' : ''));
      continue;
    }
    for (const browsing of [0, Math.floor(count / 2)]) {
      const result = await runCount(path.resolve(program), count, browsing, seconds);
      const sorted = [...result.echoes].sort((a, b) => a - b);
      const f = (v) => v.toFixed(1).padStart(6);
      console.log(`${String(count).padStart(4)} sessions, ${String(browsing).padStart(3)} leafing through pages:` +
                  ` echo p50 ${f(percentile(sorted, 50))} p95 ${f(percentile(sorted, 95))}` +
                  ` p99 ${f(percentile(sorted, 99))} max ${f(sorted.at(-1) ?? NaN)} ms over ${sorted.length} keys,` +
                  ` ${result.lost} lost; server ${result.serverCpu.toFixed(2)} cores,` +
                  ` ${(result.bytesPerSecond / 1e6).toFixed(2)} MB/s out` +
                  (result.palette ? '' : ' (fades not all through the palette)') +
                  (result.menus ? '' : ' (menus not all quiet)'));
      if (browsing === 0) {
        const m = result.memory;
        console.log(`     memory a session: program PSS ${m.programPss.toFixed(0)} KiB (RSS ${m.programRss.toFixed(0)} KiB),` +
                    ` server share ${m.serverShare.toFixed(0)} KiB (server alone ${m.serverIdleRss} KiB)`);
      }
    }
  }
}

main().catch((error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exit(1);
});
