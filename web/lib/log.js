'use strict';
// The server's log: one line an event, "mlkapp-web: " and what happened,
// events on standard output and faults on standard error. Under systemd,
// whose journal stamps every line it is given, a line is written as it is;
// anywhere else (a log file, a terminal) it starts with the time in UTC, so
// a file of them reads on its own. Text from outside (a visitor's file name,
// mlkapp-send's words) never brings a control byte: each is written \xHH.

const fs = require('node:fs');

// systemd names the journal's stream in JOURNAL_STREAM ("DEVICE:INODE"):
// whether the descriptor `fd` is that stream.
function writesToJournal(fd) {
  const match = /^(\d+):(\d+)$/.exec(process.env.JOURNAL_STREAM ?? '');
  if (!match) return false;
  try {
    const stat = fs.fstatSync(fd, { bigint: true });
    return stat.dev === BigInt(match[1]) && stat.ino === BigInt(match[2]);
  } catch {
    return false;
  }
}

const kStamped = { 1: !writesToJournal(1), 2: !writesToJournal(2) };

// `text` with every control character (C0, DEL, C1) as \xHH.
function printable(text) {
  return String(text).replace(/[\x00-\x1f\x7f-\x9f]/g, (c) => `\\x${c.charCodeAt(0).toString(16).padStart(2, '0')}`);
}

// Every line is made printable here, whatever its parts came from: a part
// from outside that a caller did not think of (a forwarded address, an
// error's message) is shown as the rest are.
function write(fd, line) {
  const stamp = kStamped[fd] ? `${new Date().toISOString().replace(/\.\d+Z$/, 'Z')} ` : '';
  (fd === 1 ? process.stdout : process.stderr).write(`${stamp}mlkapp-web: ${printable(line)}\n`);
}

// An event: a session started or ended, an application received or sent.
function logEvent(line) {
  write(1, line);
}

// Something that went wrong.
function logFault(line) {
  write(2, line);
}

module.exports = { logEvent, logFault };
