'use strict';
// What runs that are gone left on disk. A server killed outright (SIGKILL, a
// power cut) leaves its sessions' directories with the visitors' answers in
// them; the next run removes them before it listens. Only names of the
// sessions' own pattern are touched, and only those of a server that is no
// longer running, so two servers may share one folder.

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const { logFault } = require('./log');
const { keepDeadLetter, kDeadLetterName, kDirectoryPattern } = require('./session');

function processRuns(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (error) {
    return error.code === 'EPERM';
  }
}

// A file the server writes aside before it links it in: its process id,
// so that a later run can tell what a run that is gone left behind.
const kAsidePattern = /^\.mlkapp-web-(\d+)-[0-9a-f]{12}\.part$/;

function asideName() {
  return `.mlkapp-web-${process.pid}-${crypto.randomBytes(6).toString('hex')}.part`;
}

// Removes the files a server that is gone was writing aside in `directory`.
function sweepAside(directory) {
  for (const name of fs.readdirSync(directory)) {
    const match = kAsidePattern.exec(name);
    if (match && Number(match[1]) !== process.pid && !processRuns(Number(match[1]))) {
      fs.rmSync(path.join(directory, name), { force: true });
    }
  }
}

// Removes the sessions' directories of earlier runs in `sessionsDir`, keeping
// their saved answers in `keepDir` where one is given; the names removed.
function sweepEarlierRuns(sessionsDir, keepDir) {
  const swept = [];
  for (const entry of fs.readdirSync(sessionsDir, { withFileTypes: true })) {
    const match = kDirectoryPattern.exec(entry.name);
    if (!match || !entry.isDirectory()) continue;
    const pid = Number(match[1]);
    if (pid !== process.pid && processRuns(pid)) continue;
    const directory = path.join(sessionsDir, entry.name);
    try {
      keepDeadLetter(directory, keepDir);
    } catch (error) {
      logFault(`could not keep ${directory}/${kDeadLetterName}: ${error.message}`);
      continue;
    }
    fs.rmSync(directory, { recursive: true, force: true });
    swept.push(entry.name);
  }
  return swept;
}

// Removes the kept answers in `keepDir` older than `keepForMs`: only names of
// the kept files' own form.
function sweepKept(keepDir, keepForMs) {
  const pattern = new RegExp(`^\\d{8}T\\d{6}Z-[0-9a-f]{8}-${kDeadLetterName.replace(/[.!]/g, '\\$&')}$`);
  let names;
  try {
    names = fs.readdirSync(keepDir);
  } catch {
    return;
  }
  for (const name of names.filter((n) => pattern.test(n))) {
    const file = path.join(keepDir, name);
    const stat = fs.lstatSync(file, { throwIfNoEntry: false });
    if (stat?.isFile() && Date.now() - stat.mtimeMs > keepForMs) fs.rmSync(file, { force: true });
  }
}

module.exports = { sweepEarlierRuns, sweepKept, sweepAside, asideName };
