'use strict';
// Where a visitor's application goes besides the download: kept in the
// inbox (--inbox), never over another one, and sent on (--send) by
// mlkapp-send, as a door does. A send that fails leaves the application in
// the inbox as it is, and a copy in --pending for `mlkapp-send --pending`.

const crypto = require('node:crypto');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const { kApplicationSuffix } = require('./session');

// A taken name gives way to a numbered one as mlkapp's own files do
// (aside::NumberedName in src/aside), up to the same number.
const kLastNumber = 99;
const kSendTimeoutMs = 120_000;

// `name`, then PREFIX-2-mlk!.app, PREFIX-3-mlk!.app, ...
function* FreeNames(name) {
  yield name;
  const stem = name.slice(0, name.length - kApplicationSuffix.length);
  for (let number = 2; number <= kLastNumber; ++number) yield `${stem}-${number}${kApplicationSuffix}`;
}

// Writes `bytes` into `directory` under `name` or the next free name, never
// replacing a file, and whole or not at all: written aside, then linked in
// (a link fails on a name taken). The path it got.
function PlaceExclusively(directory, name, bytes) {
  const aside = path.join(directory, `.mlkapp-web-${crypto.randomBytes(6).toString('hex')}.part`);
  const descriptor = fs.openSync(aside, 'wx', 0o600);
  try {
    fs.writeFileSync(descriptor, bytes);
    fs.fsyncSync(descriptor);
  } finally {
    fs.closeSync(descriptor);
  }
  try {
    for (const candidate of FreeNames(name)) {
      const placed = path.join(directory, candidate);
      try {
        fs.linkSync(aside, placed);
        return placed;
      } catch (error) {
        if (error.code !== 'EEXIST') throw error;
      }
    }
    throw new Error(`every name of ${name} up to ${kLastNumber} is taken`);
  } finally {
    fs.rmSync(aside, { force: true });
  }
}

class Delivery {
  // `options`: inboxDir, sendConfig (null: keep only), sendProgram, pendingDir.
  constructor(options) {
    this.options_ = options;
    this.sending_ = Promise.resolve();  // one mlkapp-send at a time, in the order written
  }

  // Keeps `bytes`, the file a session's program wrote as `name` (as the
  // visitor is shown it), when it is an application; resolves once it is
  // kept (and sent, where the server sends).
  Deliver(name, bytes) {
    if (!name.endsWith(kApplicationSuffix) || name.includes('/') || bytes === null) return Promise.resolve();
    let kept;
    try {
      kept = PlaceExclusively(this.options_.inboxDir, name, bytes);
    } catch (error) {
      Report(`could not keep ${name} in ${this.options_.inboxDir}: ${error.message}`);
      return Promise.resolve();
    }
    if (!this.options_.sendConfig) return Promise.resolve();
    this.sending_ = this.sending_.then(() => this.Send(kept, bytes));
    return this.sending_;
  }

  Send(file, bytes) {
    const { sendProgram, sendConfig, pendingDir } = this.options_;
    return new Promise((resolve) => {
      execFile(sendProgram, ['--config', sendConfig, '--', file], { timeout: kSendTimeoutMs, encoding: 'utf8' },
               (error, _stdout, stderr) => {
                 if (error) {
                   const why = stderr.trim().split('\n').at(-1) || error.message;
                   Report(`sending ${file} failed: ${why}`);
                   if (pendingDir) this.LeavePending(file, bytes);
                 }
                 resolve();
               });
    });
  }

  LeavePending(file, bytes) {
    try {
      PlaceExclusively(this.options_.pendingDir, path.basename(file), bytes);
    } catch (error) {
      Report(`could not leave ${file} in ${this.options_.pendingDir}: ${error.message}`);
    }
  }
}

function Report(line) {
  process.stderr.write(`mlkapp-web: ${line}\n`);
}

module.exports = { Delivery };
