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
                         temporary directory); what an earlier run left there is swept at start
  --per-address N        sessions one visitor's address may hold at once (default 4)
  --public-name NAME     a host name the server is reached by, behind a proxy (again for more);
                         besides it only --listen's address and localhost are answered
  --trust-proxy          take the visitor's address from X-Forwarded-For when the connection
                         comes from loopback (a reverse proxy on this machine)
  --request-timeout DURATION
                         time for a request's headers and the WebSocket handshake (default 10s)
  --ping DURATION        ping each session's socket this often; one that has not answered the
                         last ping by the next is closed (default 30s)
  --inbox DIR            keep every visitor's application in DIR as well, never replacing
                         one: a name taken already gets the next free number (ABC-2-mlk!.app)
  --send CONFIG          send each application kept in the inbox on with mlkapp-send and the
                         options in CONFIG (one long option a line, # comments), as a door does;
                         \`mlkapp-send --config CONFIG --check\` must find it good at start
  --pending DIR          with --send: each application waits here until it has gone, so that
                         one the server could not send (or did not, being stopped) is sent
                         by its next start or \`mlkapp-send --pending DIR\` (default INBOX/pending)
  --send-program PATH    the mlkapp-send to run (default: the one beside --program)
  --help                 show this and end

A DURATION is a number with a unit: ms, s, m, h or d (a bare number is seconds).
`;

const kDurationOptions = { '--idle': 'idleMs', '--keep-for': 'keepForMs', '--request-timeout': 'requestTimeoutMs',
                           '--ping': 'pingMs' };

const kPathOptions = { '--inbox': 'inboxDir', '--send': 'sendConfig', '--pending': 'pendingDir',
                       '--send-program': 'sendProgram' };

const kUnits = { ms: 1, s: 1000, m: 60_000, h: 3_600_000, d: 86_400_000 };

// Milliseconds for "10m", "30s", "1500ms", "2"; null when it is not one.
function parseDuration(text) {
  const match = /^(\d+(?:\.\d+)?)(ms|s|m|h|d)?$/.exec(text);
  if (!match) return null;
  const milliseconds = Number(match[1]) * kUnits[match[2] ?? 's'];
  return milliseconds > 0 && Number.isFinite(milliseconds) ? Math.round(milliseconds) : null;
}

// { host, port } for "127.0.0.1:8080", "[::1]:8080", "0.0.0.0:80"; null otherwise.
function parseListen(text) {
  const match = /^(?:\[([0-9A-Fa-f:.]+)\]|([^:[\]]+)):(\d{1,5})$/.exec(text);
  if (!match) return null;
  const port = Number(match[3]);
  if (port > 65535) return null;
  return { host: match[1] ?? match[2], port };
}

// { options } or { error } for the arguments after the script's name.
function parseOptions(argv) {
  const options = {
    help: false,
    listen: { host: '127.0.0.1', port: 8080 },
    program: process.env.MLKAPP_PROGRAM || null,
    maxSessions: 16,
    idleMs: 10 * 60_000,
    keepDir: null,
    keepForMs: 7 * 86_400_000,
    sessionsDir: null,
    perAddress: 4,
    publicNames: [],
    trustProxy: false,
    requestTimeoutMs: 10_000,
    pingMs: 30_000,
    inboxDir: null,
    sendConfig: null,
    pendingDir: null,
    sendProgram: null,
  };
  const takesValue = new Set(['--listen', '--program', '--max-sessions', '--idle', '--keep',
                              '--keep-for', '--sessions-dir', '--per-address', '--public-name',
                              '--request-timeout', '--ping', '--inbox', '--send', '--pending', '--send-program']);
  const switches = new Set(['--help', '--trust-proxy']);
  for (let at = 0; at < argv.length; ++at) {
    let name = argv[at];
    let value = null;
    const equals = name.indexOf('=');
    if (name.startsWith('--') && equals > 0) {
      value = name.slice(equals + 1);
      name = name.slice(0, equals);
    }
    if (switches.has(name) && value === null) {
      if (name === '--help') options.help = true;
      else options.trustProxy = true;
      continue;
    }
    if (!takesValue.has(name)) return { error: `unknown option ${JSON.stringify(argv[at])}` };
    if (value === null) {
      if (at + 1 >= argv.length) return { error: `${name} needs a value` };
      value = argv[++at];
    }
    switch (name) {
      case '--listen':
        options.listen = parseListen(value);
        if (!options.listen) return { error: `--listen takes ADDR:PORT, not ${JSON.stringify(value)}` };
        break;
      case '--program':
        options.program = value;
        break;
      case '--max-sessions':
      case '--per-address':
        if (!/^\d+$/.test(value) || Number(value) < 1 || Number(value) > 10000) {
          return { error: `${name} takes a number from 1 to 10000, not ${JSON.stringify(value)}` };
        }
        options[name === '--max-sessions' ? 'maxSessions' : 'perAddress'] = Number(value);
        break;
      case '--idle':
      case '--keep-for':
      case '--request-timeout':
      case '--ping': {
        const milliseconds = parseDuration(value);
        if (milliseconds === null) return { error: `${name} takes a duration such as 10m, not ${JSON.stringify(value)}` };
        options[kDurationOptions[name]] = milliseconds;
        break;
      }
      case '--inbox':
      case '--send':
      case '--pending':
      case '--send-program':
        options[kPathOptions[name]] = value;
        break;
      case '--public-name':
        if (!/^[A-Za-z0-9](?:[A-Za-z0-9.-]{0,251}[A-Za-z0-9])?$/.test(value)) {
          return { error: `--public-name takes a host name such as apply.example.org, not ${JSON.stringify(value)}` };
        }
        options.publicNames.push(value.toLowerCase());
        break;
      case '--keep':
        options.keepDir = value;
        break;
      case '--sessions-dir':
        options.sessionsDir = value;
        break;
    }
  }
  if (options.help) return { options };
  if (!options.program) return { error: 'no program to run: give --program PATH' };
  if (options.sendConfig && !options.inboxDir) return { error: '--send sends what the inbox keeps: give --inbox DIR' };
  if (options.pendingDir && !options.sendConfig) return { error: '--pending is for applications --send sends' };
  if (options.sendConfig && !options.pendingDir) options.pendingDir = `${options.inboxDir.replace(/\/+$/, '')}/pending`;
  return { options };
}

module.exports = { parseOptions, parseDuration, parseListen, kUsage };
