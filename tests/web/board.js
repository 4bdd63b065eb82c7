'use strict';
// A board that sends on what the web server collects: a scratch folder with
// an inbox, a pending folder, binkd's outbound and the send configuration
// of netmail to the coordinator, and what mlkapp-send left there.

const fs = require('node:fs');
const path = require('node:path');

const { makeScratch } = require('./support');

const kSendProgram = process.env.MLKAPP_SEND ??
  path.join(__dirname, '..', '..', 'build', 'default', 'src', 'send', 'mlkapp-send');

function makeBoard({ busyWait = 5 } = {}) {
  const scratch = makeScratch('mlkapp-web-send-');
  const board = {
    scratch,
    inbox: path.join(scratch, 'inbox'),
    pending: path.join(scratch, 'pending'),
    out: path.join(scratch, 'outbound'),
    config: path.join(scratch, 'send.conf'),
    // The node's flag: held, mlkapp-send waits for it (--busy-wait), then gives up.
    flag: path.join(scratch, 'outbound.04d', '00010000.bsy'),
    args: () => ['--inbox', board.inbox, '--send', board.config, '--pending', board.pending,
                 '--send-program', kSendProgram],
    // The netmail messages the node's flow file names packets of, for binkd to send.
    queued: () => {
      const flow = path.join(`${board.out}.04d`, '00010000.flo');
      if (!fs.existsSync(flow)) return 0;
      return fs.readFileSync(flow, 'latin1').split('\n').filter((line) => line.startsWith('^'))
        .map((line) => (fs.readFileSync(line.slice(1), 'latin1').match(/\x01MSGID:/g) ?? []).length)
        .reduce((a, b) => a + b, 0);
    },
    waiting: () => (fs.existsSync(board.pending) ? fs.readdirSync(board.pending) : [])
      .filter((name) => name.endsWith('-mlk!.app')),
    // Files written aside and left: none, whatever stopped the server.
    aside: () => [board.inbox, board.pending].filter(fs.existsSync)
      .flatMap((folder) => fs.readdirSync(folder).filter((name) => name.endsWith('.part'))),
    remove: () => fs.rmSync(scratch, { recursive: true, force: true }),
  };
  fs.mkdirSync(board.out);
  fs.writeFileSync(board.config, `# netmail to the coordinator\n--netmail\n\n--from=2:5020/123\n--outbound ${board.out}\n` +
                                 `--busy-wait ${busyWait}\n`);
  return board;
}

// The mlkapp-send processes sending what waits in `pending`.
function sendsRunning(pending) {
  return fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).filter((pid) => {
    try {
      const words = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      return words[0].endsWith('mlkapp-send') && words.includes('--pending') && words.includes(pending);
    } catch {
      return false;
    }
  });
}

module.exports = { makeBoard, sendsRunning, kSendProgram };
