'use strict';
// The configuration of mlkapp-send that --send names: one long option of
// mlkapp-send a line ("--from 2:5020/123" or "--from=2:5020/123"), blank
// lines and lines starting with "#" skipped, as the door reads it. The
// options become mlkapp-send's arguments, one argument each, never a shell
// line; mlkapp-send itself checks them.

const fs = require('node:fs');

// Options that say how one run goes: they belong on a command line, not here.
const kCommandLineOnly = new Set(['--pending', '--dry-run', '--help', '--version', '--again']);
const kSwitches = new Set(['--netmail', '--email']);

// { arguments } or { error } for the file at `file`.
function ReadSendConfig(file) {
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (error) {
    return { error: `cannot read the send configuration ${JSON.stringify(file)}: ${error.code ?? error.message}` };
  }
  const args = [];
  for (const [index, raw] of text.split(/\r?\n/).entries()) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) continue;
    const where = `${file}:${index + 1}`;
    const match = /^(--[a-z][a-z-]*)(?:[= ]\s*(.*))?$/.exec(line);
    if (!match) return { error: `${where}: not a long option: ${JSON.stringify(line)}` };
    const [, name, value] = match;
    if (kCommandLineOnly.has(name)) return { error: `${where}: ${name} belongs on a command line` };
    if (kSwitches.has(name)) {
      if (value !== undefined) return { error: `${where}: ${name} takes no value` };
      args.push(name);
    } else {
      if (value === undefined || value === '') return { error: `${where}: ${name} needs a value` };
      args.push(name, value);
    }
  }
  if (!args.some((arg) => kSwitches.has(arg))) return { error: `${file}: names no way to send (--netmail or --email)` };
  return { arguments: args };
}

module.exports = { ReadSendConfig };
