'use strict';
// The server's command line. Everything is read and checked before anything
// listens, so a wrong command line ends with one line and status 2.

const kUsage = `Usage: mlkapp-web [options]
Serves mlkapp on a web page: each visitor gets the program on a pseudo-terminal
of its own, in a fresh directory, shown in a terminal on the page.

  --listen ADDR:PORT     where to listen (default 127.0.0.1:8080; [::1]:PORT for IPv6)
  --program PATH         the mlkapp to run (the launcher passes the installed one)
  --max-sessions N       visitors served at once (default 16); others get a busy page
  --idle DURATION        a session without a key for this long is hung up (default 10m)
  --keep DIR             move the answers of a form left unfinished (dead-mlk!.app) here
                         when its tab closes; without it they go with the session
  --keep-for DURATION    how long kept files stay in DIR (default 7d)
  --sessions-dir DIR     where the sessions' directories are made (default: the system's
                         temporary directory)
  --help                 show this and end

A DURATION is a number with a unit: ms, s, m, h or d (a bare number is seconds).
`;

const kUnits = { ms: 1, s: 1000, m: 60_000, h: 3_600_000, d: 86_400_000 };

// Milliseconds for "10m", "30s", "1500ms", "2"; null when it is not one.
function ParseDuration(text) {
  const match = /^(\d+(?:\.\d+)?)(ms|s|m|h|d)?$/.exec(text);
  if (!match) return null;
  const milliseconds = Number(match[1]) * kUnits[match[2] ?? 's'];
  return milliseconds > 0 && Number.isFinite(milliseconds) ? Math.round(milliseconds) : null;
}

// { host, port } for "127.0.0.1:8080", "[::1]:8080", "0.0.0.0:80"; null otherwise.
function ParseListen(text) {
  const match = /^(?:\[([0-9A-Fa-f:.]+)\]|([^:[\]]+)):(\d{1,5})$/.exec(text);
  if (!match) return null;
  const port = Number(match[3]);
  if (port > 65535) return null;
  return { host: match[1] ?? match[2], port };
}

// { options } or { error } for the arguments after the script's name.
function ParseOptions(argv) {
  const options = {
    help: false,
    listen: { host: '127.0.0.1', port: 8080 },
    program: process.env.MLKAPP_PROGRAM || null,
    maxSessions: 16,
    idleMs: 10 * 60_000,
    keepDir: null,
    keepForMs: 7 * 86_400_000,
    sessionsDir: null,
  };
  const takesValue = new Set(['--listen', '--program', '--max-sessions', '--idle', '--keep',
                              '--keep-for', '--sessions-dir']);
  for (let at = 0; at < argv.length; ++at) {
    let name = argv[at];
    let value = null;
    const equals = name.indexOf('=');
    if (name.startsWith('--') && equals > 0) {
      value = name.slice(equals + 1);
      name = name.slice(0, equals);
    }
    if (name === '--help' && value === null) {
      options.help = true;
      continue;
    }
    if (!takesValue.has(name)) return { error: `unknown option ${JSON.stringify(argv[at])}` };
    if (value === null) {
      if (at + 1 >= argv.length) return { error: `${name} needs a value` };
      value = argv[++at];
    }
    switch (name) {
      case '--listen':
        options.listen = ParseListen(value);
        if (!options.listen) return { error: `--listen takes ADDR:PORT, not ${JSON.stringify(value)}` };
        break;
      case '--program':
        options.program = value;
        break;
      case '--max-sessions':
        if (!/^\d+$/.test(value) || Number(value) < 1 || Number(value) > 10000) {
          return { error: `--max-sessions takes a number from 1 to 10000, not ${JSON.stringify(value)}` };
        }
        options.maxSessions = Number(value);
        break;
      case '--idle':
      case '--keep-for': {
        const milliseconds = ParseDuration(value);
        if (milliseconds === null) return { error: `${name} takes a duration such as 10m, not ${JSON.stringify(value)}` };
        if (name === '--idle') options.idleMs = milliseconds;
        else options.keepForMs = milliseconds;
        break;
      }
      case '--keep':
        options.keepDir = value;
        break;
      case '--sessions-dir':
        options.sessionsDir = value;
        break;
    }
  }
  if (!options.help && !options.program) return { error: 'no program to run: give --program PATH' };
  return { options };
}

module.exports = { ParseOptions, ParseDuration, ParseListen, kUsage };
