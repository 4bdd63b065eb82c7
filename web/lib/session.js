'use strict';
// One visitor's mlkapp: a fresh directory, the program on a pseudo-terminal of
// the protocol's size (80 x 25) in it, and the way out. Every way a session
// ends (the tab closed, the idle time-out, the server stopping) hangs the
// program up with SIGHUP, waits for it, and then removes the directory,
// keeping a form's saved answers first where the server was told to.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const pty = require('node-pty');

const { InputPipe } = require('./input_pipe');
const { logFault } = require('./log');

// The application the program writes ends so, whatever its prefix; its
// answers saved on a hang-up have a name of their own.
const kApplicationSuffix = '-mlk!.app';
const kApplicationSuffixBytes = Buffer.from(kApplicationSuffix);
const kDeadLetterName = 'dead-mlk!.app';
// A session's directory: the server's process id, so that a later run can
// tell what a run that is gone left behind, and mkdtemp's six characters.
const kDirectoryPrefix = 'mlkapp-web-';
const kDirectoryPattern = /^mlkapp-web-(\d+)-[A-Za-z0-9]{6}$/;
// A program that does not end on SIGHUP gets SIGTERM, then SIGKILL.
const kSignalGraceMs = 5000;
// Output waiting for a slow browser beyond this stops reading the
// pseudo-terminal, so the program blocks instead of the server buffering.
const kHighWaterBytes = 1 << 20;
const kLowWaterBytes = 1 << 18;

function isApplicationName(name) {
  return name.length >= kApplicationSuffixBytes.length &&
         name.subarray(name.length - kApplicationSuffixBytes.length).equals(kApplicationSuffixBytes);
}

// A file name as the visitor is shown it: its bytes as UTF-8 where they are,
// one character a byte otherwise.
function shownName(bytes) {
  const text = bytes.toString('utf8');
  return Buffer.from(text, 'utf8').equals(bytes) ? text : bytes.toString('latin1');
}

// The regular file named by the bytes `name` in `directory`, never through a
// link; null otherwise.
function readRegularFile(directory, name) {
  let descriptor;
  try {
    descriptor = fs.openSync(Buffer.concat([Buffer.from(directory + path.sep), name]),
                             fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW);
    if (!fs.fstatSync(descriptor).isFile()) return null;
    return fs.readFileSync(descriptor);
  } catch {
    return null;
  } finally {
    if (descriptor !== undefined) fs.closeSync(descriptor);
  }
}

class Session {
  #applications;
  #config;
  #directory;
  #ending;
  #events;
  #exitPromise;
  #exited;
  #idleTimer;
  #input;
  #paused;
  #program;
  #queuedBytes;
  #watcher;

  // `config`: program, sessionsDir, idleMs, keepDir, columns, rows;
  // `events`: output(Buffer), application({index, name}), exit({code,
  // signal}), idle() when no key came for idleMs, ended(reason).
  constructor(config, events) {
    this.id = crypto.randomBytes(16).toString('base64url');
    this.#config = config;
    this.#events = events;
    this.#applications = [];  // the files' names as bytes, in the order they were written
    this.#queuedBytes = 0;
    this.#paused = false;
    this.#exited = null;
    this.#ending = null;
    this.#directory = fs.mkdtempSync(path.join(config.sessionsDir, `${kDirectoryPrefix}${process.pid}-`));
    try {
      this.#watcher = fs.watch(this.#directory, () => this.lookForApplications());
      this.#program = this.spawn();
      this.#input = new InputPipe(this.#program.fd, this.#program.ptsName,
                                  { drained: () => this.#events.inputDrained() });
    } catch (error) {
      this.#watcher?.close();
      fs.rmSync(this.#directory, { recursive: true, force: true });
      throw error;
    }
    this.#exitPromise = new Promise((resolve) => {
      this.#program.onExit(({ exitCode, signal }) => {
        this.#exited = { code: exitCode, signal };
        this.#input.close();
        this.lookForApplications();
        this.#events.exit(this.#exited);
        resolve();
      });
    });
    this.#program.onData((bytes) => {
      this.#input.programWrote();
      this.#events.output(bytes);
    });
    this.restartIdleTimer();
  }

  spawn() {
    // A second application of the same prefix takes the next free name
    // (PREFIX-2-mlk!.app), so each is offered, never one over another.
    return pty.spawn(this.#config.program, ['--colours=24bit', '--no-clobber'], {
      name: 'xterm-256color',
      cols: this.#config.columns,
      rows: this.#config.rows,
      cwd: this.#directory,
      encoding: null,  // the bytes as they come, never decoded on the way
      env: {
        TERM: 'xterm-256color',
        COLORTERM: 'truecolor',
        LANG: 'C.UTF-8',
        HOME: this.#directory,
        PATH: '/usr/local/bin:/usr/bin:/bin',
      },
    });
  }

  get directory() { return this.#directory; }
  get pid() { return this.#program.pid; }
  get running() { return this.#exited === null; }

  // Bytes the visitor typed (or the browser's terminal answered). False when
  // the program's input is full: read no more from the visitor until
  // inputDrained().
  input(bytes) {
    if (this.#ending || !this.running) return true;
    this.restartIdleTimer();
    return this.#input.push(bytes);
  }

  // Flow control: `bytes` handed to the socket, and later confirmed sent.
  queued(bytes) {
    this.#queuedBytes += bytes;
    if (!this.#paused && this.#queuedBytes > kHighWaterBytes && this.running) {
      this.#paused = true;
      this.#program.pause();
    }
  }
  sent(bytes) {
    this.#queuedBytes -= bytes;
    if (this.#paused && this.#queuedBytes < kLowWaterBytes) {
      this.#paused = false;
      if (this.running) this.#program.resume();
    }
  }

  // The contents of the index-th application written, or null.
  application(index) {
    const name = this.#applications[index];
    return name === undefined ? null : { name: shownName(name), bytes: readRegularFile(this.#directory, name) };
  }

  // Hangs the program up and cleans away; resolves once all is gone. Safe to call again.
  end(reason) {
    if (!this.#ending) this.#ending = this.finish(reason);
    return this.#ending;
  }

  async finish(reason) {
    clearTimeout(this.#idleTimer);
    this.#events.ended(reason);
    if (this.running) {
      this.#program.resume();  // a paused reader would keep a blocked program from its signal
      await this.signal(['SIGHUP', 'SIGTERM', 'SIGKILL']);
    }
    this.#watcher.close();
    try {
      keepDeadLetter(this.#directory, this.#config.keepDir);
    } catch (error) {
      // The answers stay where they are rather than go with the directory.
      logFault(`could not keep ${this.#directory}/${kDeadLetterName}: ${error.message}`);
      return;
    }
    fs.rmSync(this.#directory, { recursive: true, force: true });
  }

  async signal(signals) {
    for (const signal of signals) {
      try {
        this.#program.kill(signal);
      } catch {
        return;  // already gone
      }
      let timer;
      const waited = new Promise((resolve) => { timer = setTimeout(resolve, kSignalGraceMs); });
      await Promise.race([this.#exitPromise, waited]);
      clearTimeout(timer);
      if (!this.running) return;
    }
    await this.#exitPromise;
  }

  restartIdleTimer() {
    clearTimeout(this.#idleTimer);
    this.#idleTimer = setTimeout(() => this.#events.idle(), this.#config.idleMs);
  }

  lookForApplications() {
    let entries;
    try {
      entries = fs.readdirSync(this.#directory, { encoding: 'buffer', withFileTypes: true });
    } catch {
      return;
    }
    // Every application the program writes is offered, whatever its prefix
    // (a hidden ".ab", nothing, bytes that are not UTF-8); a name of the
    // dead letter's only while the session is not ending. Nothing else: the
    // program's files written aside are not its applications.
    const applications = entries.filter((e) => e.isFile() && isApplicationName(e.name));
    for (const entry of applications.sort((a, b) => Buffer.compare(a.name, b.name))) {
      if (this.#applications.some((name) => name.equals(entry.name))) continue;
      if (entry.name.equals(Buffer.from(kDeadLetterName)) && this.#ending) continue;
      this.#applications.push(entry.name);
      this.#events.application({ index: this.#applications.length - 1, name: shownName(entry.name) });
    }
  }

}

// Moves the answers of an unfinished form in a session's `directory` to
// `keepDir`, under a name of its own, when the server keeps them.
function keepDeadLetter(directory, keepDir) {
  if (!keepDir) return;
  const from = path.join(directory, kDeadLetterName);
  if (!fs.lstatSync(from, { throwIfNoEntry: false })?.isFile()) return;
  const stamp = new Date().toISOString().replace(/[-:]/g, '').replace(/\.\d+Z$/, 'Z');
  const to = path.join(keepDir, `${stamp}-${crypto.randomBytes(4).toString('hex')}-${kDeadLetterName}`);
  try {
    fs.renameSync(from, to);
  } catch (error) {
    if (error.code !== 'EXDEV') throw error;
    fs.copyFileSync(from, to, fs.constants.COPYFILE_EXCL);
  }
}

module.exports = { Session, keepDeadLetter, kApplicationSuffix, kDeadLetterName, kDirectoryPattern };
