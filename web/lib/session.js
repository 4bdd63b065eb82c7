'use strict';
// One visitor's mlkapp: a fresh directory, the program on a pseudo-terminal of
// 80 x 25 in it, and the way out. Every way a session ends (the tab closed,
// the idle time-out, the server stopping) hangs the program up with SIGHUP,
// waits for it, and then removes the directory, keeping a form's saved
// answers first where the server was told to.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const pty = require('node-pty');

const { InputPipe } = require('./input_pipe');
const { LogFault } = require('./log');

const kColumns = 80;
const kRows = 25;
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

function IsApplicationName(name) {
  return name.length >= kApplicationSuffixBytes.length &&
         name.subarray(name.length - kApplicationSuffixBytes.length).equals(kApplicationSuffixBytes);
}

// A file name as the visitor is shown it: its bytes as UTF-8 where they are,
// one character a byte otherwise.
function ShownName(bytes) {
  const text = bytes.toString('utf8');
  return Buffer.from(text, 'utf8').equals(bytes) ? text : bytes.toString('latin1');
}

// The regular file named by the bytes `name` in `directory`, never through a
// link; null otherwise.
function ReadRegularFile(directory, name) {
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
  // `config`: program, sessionsDir, idleMs, keepDir; `events`: output(Buffer),
  // application({index, name}), exit({code, signal}), idle() when no key came
  // for idleMs, ended(reason).
  constructor(config, events) {
    this.id = crypto.randomBytes(16).toString('base64url');
    this.config_ = config;
    this.events_ = events;
    this.applications_ = [];  // the files' names as bytes, in the order they were written
    this.queued_bytes_ = 0;
    this.paused_ = false;
    this.exited_ = null;
    this.ending_ = null;
    this.directory_ = fs.mkdtempSync(path.join(config.sessionsDir, `${kDirectoryPrefix}${process.pid}-`));
    try {
      this.watcher_ = fs.watch(this.directory_, () => this.LookForApplications());
      this.program_ = this.Spawn();
      this.input_ = new InputPipe(this.program_.fd, this.program_.ptsName,
                                  { drained: () => this.events_.inputDrained() });
    } catch (error) {
      this.watcher_?.close();
      fs.rmSync(this.directory_, { recursive: true, force: true });
      throw error;
    }
    this.exit_promise_ = new Promise((resolve) => {
      this.program_.onExit(({ exitCode, signal }) => {
        this.exited_ = { code: exitCode, signal };
        this.input_.Close();
        this.LookForApplications();
        this.events_.exit(this.exited_);
        resolve();
      });
    });
    this.program_.onData((bytes) => {
      this.input_.ProgramWrote();
      this.events_.output(bytes);
    });
    this.RestartIdleTimer();
  }

  Spawn() {
    // A second application of the same prefix takes the next free name
    // (PREFIX-2-mlk!.app), so each is offered, never one over another.
    return pty.spawn(this.config_.program, ['--colours=24bit', '--no-clobber'], {
      name: 'xterm-256color',
      cols: kColumns,
      rows: kRows,
      cwd: this.directory_,
      encoding: null,  // the bytes as they come, never decoded on the way
      env: {
        TERM: 'xterm-256color',
        COLORTERM: 'truecolor',
        LANG: 'C.UTF-8',
        HOME: this.directory_,
        PATH: '/usr/local/bin:/usr/bin:/bin',
      },
    });
  }

  get directory() { return this.directory_; }
  get pid() { return this.program_.pid; }
  get running() { return this.exited_ === null; }

  // Bytes the visitor typed (or the browser's terminal answered). False when
  // the program's input is full: read no more from the visitor until
  // inputDrained().
  Input(bytes) {
    if (this.ending_ || !this.running) return true;
    this.RestartIdleTimer();
    return this.input_.Push(bytes);
  }

  // Flow control: `bytes` handed to the socket, and later confirmed sent.
  Queued(bytes) {
    this.queued_bytes_ += bytes;
    if (!this.paused_ && this.queued_bytes_ > kHighWaterBytes && this.running) {
      this.paused_ = true;
      this.program_.pause();
    }
  }
  Sent(bytes) {
    this.queued_bytes_ -= bytes;
    if (this.paused_ && this.queued_bytes_ < kLowWaterBytes) {
      this.paused_ = false;
      if (this.running) this.program_.resume();
    }
  }

  // The contents of the index-th application written, or null.
  Application(index) {
    const name = this.applications_[index];
    return name === undefined ? null : { name: ShownName(name), bytes: ReadRegularFile(this.directory_, name) };
  }

  // Hangs the program up and cleans away; resolves once all is gone. Safe to call again.
  End(reason) {
    if (!this.ending_) this.ending_ = this.Finish(reason);
    return this.ending_;
  }

  async Finish(reason) {
    clearTimeout(this.idle_timer_);
    this.events_.ended(reason);
    if (this.running) {
      this.program_.resume();  // a paused reader would keep a blocked program from its signal
      await this.Signal(['SIGHUP', 'SIGTERM', 'SIGKILL']);
    }
    this.watcher_.close();
    try {
      KeepDeadLetter(this.directory_, this.config_.keepDir);
    } catch (error) {
      // The answers stay where they are rather than go with the directory.
      LogFault(`could not keep ${this.directory_}/${kDeadLetterName}: ${error.message}`);
      return;
    }
    fs.rmSync(this.directory_, { recursive: true, force: true });
  }

  async Signal(signals) {
    for (const signal of signals) {
      try {
        this.program_.kill(signal);
      } catch {
        return;  // already gone
      }
      let timer;
      const waited = new Promise((resolve) => { timer = setTimeout(resolve, kSignalGraceMs); });
      await Promise.race([this.exit_promise_, waited]);
      clearTimeout(timer);
      if (!this.running) return;
    }
    await this.exit_promise_;
  }

  RestartIdleTimer() {
    clearTimeout(this.idle_timer_);
    this.idle_timer_ = setTimeout(() => this.events_.idle(), this.config_.idleMs);
  }

  LookForApplications() {
    let entries;
    try {
      entries = fs.readdirSync(this.directory_, { encoding: 'buffer', withFileTypes: true });
    } catch {
      return;
    }
    // Every application the program writes is offered, whatever its prefix
    // (a hidden ".ab", nothing, bytes that are not UTF-8); a name of the
    // dead letter's only while the session is not ending. Nothing else: the
    // program's files written aside are not its applications.
    const applications = entries.filter((e) => e.isFile() && IsApplicationName(e.name));
    for (const entry of applications.sort((a, b) => Buffer.compare(a.name, b.name))) {
      if (this.applications_.some((name) => name.equals(entry.name))) continue;
      if (entry.name.equals(Buffer.from(kDeadLetterName)) && this.ending_) continue;
      this.applications_.push(entry.name);
      this.events_.application({ index: this.applications_.length - 1, name: ShownName(entry.name) });
    }
  }

}

// Moves the answers of an unfinished form in a session's `directory` to
// `keepDir`, under a name of its own, when the server keeps them.
function KeepDeadLetter(directory, keepDir) {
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

module.exports = { Session, KeepDeadLetter, kApplicationSuffix, kDeadLetterName, kDirectoryPattern, kColumns, kRows };
