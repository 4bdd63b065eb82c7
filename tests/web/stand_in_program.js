#!/usr/bin/env node
// Stands in for mlkapp in the server's own tests, so they can show what the
// server does with a program's output, input, files and signals one at a time:
// it reports what it was started with, answers every input byte with its hex
// code, writes an application on "w", saves answers on SIGHUP (as the form
// does), ignores SIGHUP after "i", and ends on "q". After "s" it is a slow
// sink: everything read from then on is appended to the file "received",
// with a pause after each read, so that a fast sender outruns it; after "z"
// it is that sink, reading nothing for its first 3 s. "." writes
// applications whose prefixes are hidden, empty or not UTF-8, and a file
// written aside; "g" writes a finished application, ABC-mlk!.app, as the
// program would (written aside, then under its name at once).
'use strict';
const fs = require('node:fs');
const path = require('node:path');

let hangUpIgnored = false;
process.on('SIGHUP', () => {
  if (hangUpIgnored) return;
  fs.writeFileSync('dead-mlk!.app', 'saved answers\r\n');
  process.exit(129);
});
process.stdin.setRawMode(true);
// A terminal hung up ends its input too; the hang-up's signal, which
// follows, says what to do.
process.stdin.on('error', () => {});
process.stdin.on('end', () => setTimeout(() => process.exit(0), 2000));
const started = { term: process.env.TERM, colorterm: process.env.COLORTERM,
                  args: process.argv.slice(2), cwd: process.cwd(),
                  columns: process.stdout.columns, rows: process.stdout.rows };
process.stdout.write(`started ${JSON.stringify(started)}\r\n`);
let sinking = false;
function sink(bytes) {
  fs.appendFileSync('received', bytes);
  process.stdin.pause();
  setTimeout(() => process.stdin.resume(), 2);
}
process.stdin.on('data', (bytes) => {
  if (sinking) {
    sink(bytes);
    return;
  }
  for (const [at, byte] of bytes.entries()) {
    if (byte === 0x77) {  // w
      fs.writeFileSync('n\u00e9on-mlk!.app', 'line one\r\nline two\r\n');
      process.stdout.write('written\r\n');
    } else if (byte === 0x69) {  // i
      hangUpIgnored = true;
      process.stdout.write('ignoring\r\n');
    } else if (byte === 0x66) {  // f: each write blocks while the terminal is full
      const mebibyte = Buffer.alloc(1 << 20, 0x2e);
      for (let sent = 1; sent <= 64; ++sent) {
        fs.writeSync(1, mebibyte);
        fs.writeFileSync('flood-progress', String(sent));
      }
    } else if (byte === 0x73) {  // s
      sinking = true;
      process.stdout.write('sinking\r\n');
      sink(bytes.subarray(at + 1));
      return;
    } else if (byte === 0x7a) {  // z: a sink that reads nothing for its first 3 s
      sinking = true;
      process.stdin.pause();
      setTimeout(() => process.stdin.resume(), 3000);
      process.stdout.write('sleeping\r\n');
      if (at + 1 < bytes.length) fs.appendFileSync('received', bytes.subarray(at + 1));
      return;
    } else if (byte === 0x2e) {  // .
      for (const name of ['.ab-mlk!.app', '-mlk!.app', Buffer.from('N\x82o-mlk!.app', 'latin1')]) {
        fs.writeFileSync(name, Buffer.concat([Buffer.from(name), Buffer.from('\r\n')]));
      }
      fs.writeFileSync('.Q7x2.tmp', 'a file written aside');
      process.stdout.write('hidden\r\n');
    } else if (byte === 0x67) {  // g
      const golden = path.join(__dirname, '..', 'application', 'golden', 'full_run.app');
      fs.writeFileSync('.ABC.part', fs.readFileSync(golden));
      fs.renameSync('.ABC.part', 'ABC-mlk!.app');
      process.stdout.write('application\r\n');
    } else if (byte === 0x71) {  // q
      process.exit(0);
    } else {
      process.stdout.write(`key ${byte.toString(16).padStart(2, '0')}\r\n`);
    }
  }
});
