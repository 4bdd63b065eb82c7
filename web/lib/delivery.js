'use strict';
// Where a visitor's application goes besides the download: kept in the
// inbox (--inbox), never over another one, and sent on (--send) by
// mlkapp-send, as a door does.
//
// Sent once, whatever stops the server: before anything is sent, the
// application is placed whole in the pending folder, under the pending
// name mlkapp-send reads (STAMP-PID.NAME). The send is `mlkapp-send
// --pending` over that folder, which removes each file once it went and
// keeps what could not go. So a server stopped or killed at any point leaves
// each application either sent or waiting there, and the next send (this
// server's next start, or a cron line's `mlkapp-send --pending`) sends what
// waits, once. A folder that is full takes nothing: no half-written file is
// left in it.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const { kApplicationSuffix } = require('./session');
const { logEvent, logFault } = require('./log');
const { asideName, sweepAside } = require('./sweep');

// A taken name gives way to a numbered one as mlkapp's own files do
// (aside::NumberedName in src/aside), up to the same number.
const kLastNumber = 99;
// A send that takes longer is ended, its whole process group: SIGTERM, then
// SIGKILL after the grace. What it did not finish stays pending.
const kSendBoundMs = 120_000;
const kSendGraceMs = 5000;
// The most of mlkapp-send's words kept: its lines name what went wrong.
const kLongestSaid = 64 * 1024;

// `name`, then PREFIX-2-mlk!.app, PREFIX-3-mlk!.app, ...
function* freeNames(name) {
  yield name;
  const stem = name.slice(0, name.length - kApplicationSuffix.length);
  for (let number = 2; number <= kLastNumber; ++number) yield `${stem}-${number}${kApplicationSuffix}`;
}

// The name mlkapp-send --pending attaches as `name`: the time in UTC and
// this server's process id in front.
function pendingName(name, now = new Date()) {
  return `${now.toISOString().replace(/[-:T]|\.\d+Z$/g, '')}-${process.pid}.${name}`;
}

function syncDirectory(directory) {
  const descriptor = fs.openSync(directory, 'r');
  try {
    fs.fsyncSync(descriptor);
  } finally {
    fs.closeSync(descriptor);
  }
}

// Writes `bytes` into `directory` under the first of `names` that is free,
// never replacing a file, and whole or not at all: written aside, then linked
// in (a link fails on a name taken); the aside copy goes whatever fails. The
// file's mode is the umask's, as mlkapp makes its own. The path it got.
function placeExclusively(directory, names, bytes) {
  const aside = path.join(directory, asideName());
  try {
    const descriptor = fs.openSync(aside, 'wx', 0o666);
    try {
      fs.writeFileSync(descriptor, bytes);
      fs.fsyncSync(descriptor);
    } finally {
      fs.closeSync(descriptor);
    }
    for (const candidate of names) {
      const placed = path.join(directory, candidate);
      try {
        fs.linkSync(aside, placed);
        syncDirectory(directory);
        return placed;
      } catch (error) {
        if (error.code !== 'EEXIST') throw error;
      }
    }
    throw new Error('every free name is taken');
  } finally {
    fs.rmSync(aside, { force: true });
  }
}

// Runs `program` with `args` in a process group of its own, bounded in time;
// resolves to { status, signal, said } (said: its standard error).
function runBounded(program, args) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
    let said = '';
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => { if (said.length < kLongestSaid) said += text; });
    const endGroup = (signal) => {
      try {
        process.kill(-child.pid, signal);
      } catch {
        // gone already
      }
    };
    let overdue = false;
    const bound = setTimeout(() => {
      overdue = true;
      endGroup('SIGTERM');
      setTimeout(() => endGroup('SIGKILL'), kSendGraceMs).unref();
    }, kSendBoundMs);
    child.on('error', (error) => {
      clearTimeout(bound);
      resolve({ status: null, signal: null, said: `cannot run ${program}: ${error.message}` });
    });
    child.on('close', (status, signal) => {
      clearTimeout(bound);
      const over = overdue ? `did not finish within ${kSendBoundMs / 1000} s\n` : '';
      resolve({ status, signal, said: said + over });
    });
  });
}

// Why `copy` is still pending after the run that `result` tells of: the
// last of mlkapp-send's lines that names it, else its last line.
function whyNotSent(result, copy) {
  const lines = result.said.split('\n').map((line) => line.replace(/^mlkapp-send: /, '')).filter(Boolean);
  const own = lines.filter((line) => line.includes(copy));
  const why = own.at(-1) ?? lines.at(-1) ??
    (result.signal ? `mlkapp-send ended by ${result.signal}` : `mlkapp-send ended with status ${result.status}`);
  return why.replaceAll(copy, path.basename(copy));
}

class Delivery {
  #options;
  #outcomes;
  #pendingNames;
  #running;
  #stopping;
  #waiting;

  // `options`: inboxDir, sendConfig (null: keep only), sendProgram,
  // pendingDir, sendWay (the first word of mlkapp-send --check's answer:
  // "netmail" or "email"); `outcomes`: the protocol's kOutcome, what Deliver
  // answers.
  constructor(options, outcomes) {
    this.#options = options;
    this.#outcomes = outcomes;
    this.#waiting = [];     // copies placed since the last run began: { copy, application, resolve }
    this.#running = null;   // the run of mlkapp-send, while there is one
    this.#stopping = false;
    // Each name this server gave a pending copy: never given again, though
    // the copy has gone, so no record a send left of it can be taken for
    // another's.
    this.#pendingNames = new Set();
  }

  get sends() { return Boolean(this.#options.sendConfig); }

  // What runs that are gone left: their files written aside, and what waits
  // in the pending folder, which is sent now.
  start() {
    for (const folder of [this.#options.inboxDir, this.#options.pendingDir]) if (folder) sweepAside(folder);
    if (!this.sends) return;
    const waiting = fs.readdirSync(this.#options.pendingDir).filter((name) => name.endsWith(kApplicationSuffix));
    if (waiting.length === 0) return;
    logEvent(`sending ${waiting.length} application(s) waiting in ${this.#options.pendingDir}`);
    this.runSoon();
  }

  // Keeps `bytes`, the file a session's program wrote as `name` (as the
  // visitor is shown it), when it is an application; resolves to what
  // became of it (one of `outcomes`), or null for no application. `from`
  // names the session in the log.
  async deliver(name, bytes, from) {
    if (!name.endsWith(kApplicationSuffix) || name.includes('/') || bytes === null) return null;
    const application = `${from}: application ${name}`;
    const { inboxDir, pendingDir } = this.#options;
    let copy = null;
    let reason = null;
    if (this.sends) {
      try {
        const names = [...freeNames(name)].map((n) => pendingName(n)).filter((n) => !this.#pendingNames.has(n));
        copy = placeExclusively(pendingDir, names, bytes);
        this.#pendingNames.add(path.basename(copy));
      } catch (error) {
        reason = `cannot keep it for sending in ${pendingDir}: ${error.message}`;
      }
    }
    try {
      const kept = placeExclusively(inboxDir, freeNames(name), bytes);
      logEvent(`${application} kept as ${kept}`);
    } catch (error) {
      logFault(`${application} not kept in ${inboxDir}: ${error.message}`);
    }
    if (!this.sends) return this.#outcomes.notSending;
    if (!copy) {
      logFault(`${application} not sent: ${reason}`);
      return this.#outcomes.unsent;
    }
    return new Promise((resolve) => {
      this.#waiting.push({ copy, application, resolve });
      this.runSoon();
    });
  }

  // One run of mlkapp-send at a time: a copy placed while one runs goes with
  // the next. Once the server stops there is no next one (tellKept).
  runSoon() {
    if (this.#stopping) this.#tellKept();
    if (this.#running || this.#stopping) return;
    this.#running = this.run().finally(() => {
      this.#running = null;
      if (this.#waiting.length > 0) this.runSoon();
    });
  }

  async run() {
    const waiters = this.#waiting.splice(0);
    const { sendProgram, sendConfig, pendingDir } = this.#options;
    const result = await runBounded(sendProgram, ['--config', sendConfig, '--pending', pendingDir]);
    // Netmail that went is queued for the board's mailer; e-mail is in the MTA's hands.
    const queued = this.#options.sendWay === 'netmail';
    for (const { copy, application, resolve } of waiters) {
      if (!fs.existsSync(copy)) {
        logEvent(`${application} ${queued ? 'queued for the network' : 'sent'}`);
        resolve(queued ? this.#outcomes.queued : this.#outcomes.sent);
        continue;
      }
      const why = whyNotSent(result, copy);
      logFault(`${application} not sent yet, kept for sending as ${copy}: ${why}`);
      resolve(this.#outcomes.waiting);
    }
    if (waiters.length > 0) return;
    if (result.status === 0) logEvent(`what waited in ${pendingDir} went`);
    else logFault(`sending what waits in ${pendingDir}: ${whyNotSent(result, pendingDir)}`);
  }

  // Starts no more sends: what waits for the next one, and what is delivered
  // from now on, waits in the pending folder for the next start.
  hold() {
    this.#stopping = true;
    this.#tellKept();
  }

  // Each copy waiting for a send that will not start now is kept for
  // sending, synced in the pending folder, and its page is told so while the
  // session is still there to hear it. The copies stay listed for stop().
  #tellKept() {
    for (const { resolve } of this.#waiting) resolve(this.#outcomes.waiting);
  }

  // Resolves once the send running (if any) has ended.
  async stop() {
    this.hold();
    await this.#running;
    if (!this.sends) return;
    // Whatever waits there now: what a send left, and what came after the hold.
    let left = this.#waiting.length;
    try {
      left = fs.readdirSync(this.#options.pendingDir).filter((name) => name.endsWith(kApplicationSuffix)).length;
    } catch {
      // unreadable: what this run placed since the hold is all it can count
    }
    if (left > 0) logEvent(`${left} application(s) left waiting in ${this.#options.pendingDir}`);
  }
}

module.exports = { Delivery, pendingName };
