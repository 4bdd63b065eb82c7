'use strict';
// Where the applications go besides the download, with a stand-in program
// and the real mlkapp-send: --inbox keeps every one, never one over
// another, and --send sends each on as netmail into a binkd outbound.

const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { WaitUntil, Scratch, StartServer, Connect, Started, kWebDir, kStandIn } = require('./support');

const kSendProgram = process.env.MLKAPP_SEND ??
  path.join(__dirname, '..', '..', 'build', 'default', 'src', 'send', 'mlkapp-send');
const kGolden = fs.readFileSync(path.join(__dirname, '..', 'application', 'golden', 'full_run.app'));

// `count` visitors, each writing the application ABC-mlk!.app.
async function WriteApplications(server, count) {
  const visitors = await Promise.all(Array.from({ length: count }, () => Connect(server)));
  await WaitUntil(() => visitors.every(Started), 'the programs');
  for (const visitor of visitors) {
    visitor.Send('g');
    await WaitUntil(() => visitor.Message('application'), 'the application');
  }
  return visitors;
}

test('the inbox keeps every visitor\'s application, one prefix or not, and replaces none', async () => {
  const inbox = Scratch('mlkapp-web-inbox-');
  fs.writeFileSync(path.join(inbox, 'ABC-mlk!.app'), 'an earlier one');
  const server = await StartServer(['--inbox', inbox]);
  try {
    const [first] = await WriteApplications(server, 2);
    first.Send('w');
    await WaitUntil(() => fs.existsSync(path.join(inbox, 'n\u00e9on-mlk!.app')), 'the other prefix');
    await WaitUntil(() => fs.readdirSync(inbox).length === 4, 'both of one prefix kept');
    assert.deepStrictEqual(fs.readdirSync(inbox).sort(),
                           ['ABC-2-mlk!.app', 'ABC-3-mlk!.app', 'ABC-mlk!.app', 'n\u00e9on-mlk!.app']);
    assert.strictEqual(fs.readFileSync(path.join(inbox, 'ABC-mlk!.app'), 'utf8'), 'an earlier one');
    for (const name of ['ABC-2-mlk!.app', 'ABC-3-mlk!.app']) {
      assert.ok(fs.readFileSync(path.join(inbox, name)).equals(kGolden), name);
    }
    // The visitors' own downloads keep the names their programs gave.
    assert.strictEqual(first.Message('application').name, 'ABC-mlk!.app');
  } finally {
    await server.Stop();
    fs.rmSync(inbox, { recursive: true, force: true });
  }
});

test('--send sends each kept application with mlkapp-send; a failed send is left pending', async () => {
  const cases = [
    { what: 'into an outbound', outbound: true, queued: 2 },
    { what: 'into an outbound gone since the start', outbound: false, queued: 0 },
  ];
  for (const { what, outbound, queued } of cases) {
    const scratch = Scratch('mlkapp-web-send-');
    const inbox = path.join(scratch, 'inbox');
    const pending = path.join(scratch, 'pending');
    const out = path.join(scratch, 'outbound');
    fs.mkdirSync(out);
    const config = path.join(scratch, 'send.conf');
    fs.writeFileSync(config, `# netmail to the coordinator\n--netmail\n\n--from=2:5020/123\n--outbound ${out}\n`);
    const server = await StartServer(['--inbox', inbox, '--send', config, '--pending', pending,
                                      '--send-program', kSendProgram]);
    if (!outbound) fs.rmdirSync(out);
    try {
      await WriteApplications(server, 2);
      // What the node's flow file names for binkd to send: a packet for each application.
      const flow = path.join(`${out}.04d`, '00010000.flo');
      const queuedText = () => (fs.existsSync(flow) ? fs.readFileSync(flow, 'latin1') : '')
        .split('\n').filter((line) => line.startsWith('^'))
        .map((line) => fs.readFileSync(line.slice(1), 'latin1')).join('');
      if (queued) {
        await WaitUntil(() => (queuedText().match(/\x01MSGID:/g) ?? []).length === queued, what);
        const text = queuedText();
        assert.match(text, /Zephyr Vane/, what);
        // Sent once: each one's record lies beside it, and nothing waits.
        await WaitUntil(() => fs.readdirSync(inbox).filter((n) => n.endsWith('.sent')).length === 2, 'the records');
        assert.deepStrictEqual(fs.existsSync(pending) ? fs.readdirSync(pending) : [], [], what);
      } else {
        await WaitUntil(() => fs.existsSync(pending) && fs.readdirSync(pending).length === 2, 'the pending copies');
        assert.deepStrictEqual(fs.readdirSync(pending).sort(), ['ABC-2-mlk!.app', 'ABC-mlk!.app']);
        assert.ok(!fs.existsSync(`${out}.04d`), what);
        assert.match(server.errors(), /sending .*ABC-mlk!\.app failed: /);
      }
      const kept = fs.readdirSync(inbox).filter((n) => n.endsWith('-mlk!.app')).sort();
      assert.deepStrictEqual(kept, ['ABC-2-mlk!.app', 'ABC-mlk!.app'], what);
    } finally {
      await server.Stop();
      fs.rmSync(scratch, { recursive: true, force: true });
    }
  }
});

test('mlkapp-send checks the send configuration at start: a fault stops the server before it listens', async () => {
  const scratch = Scratch('mlkapp-web-send-');
  const outbound = `--outbound ${scratch}\n`;
  // The configuration, and the one line that refuses it (null: the server starts).
  const cases = [['--netmail\n--from\t2:5020/123\n--again\n' + outbound, null],
                 ['--netmail\n--from 2:5020/123\n--outbond /x\n', /^mlkapp-web: --send: .*line 3: not an option .*'--outbond' /],
                 ['--netmail\n--from 2:5020/123\n--outbound /nowhere\n', /^mlkapp-web: --send: --outbound '\/nowhere' is no directory$/],
                 ['--pending /x\n', /belongs on a command line/], ['--from 2:5020/123\n' + outbound, /give --netmail or --email/],
                 ['from 2:5020/123\n--netmail\n', /not an option of mlkapp-send: 'from'/], ['--outbound\n--netmail\n', /needs a value/]];
  try {
    for (const [text, expected] of cases) {
      const config = path.join(scratch, 'send.conf');
      fs.writeFileSync(config, text);
      const args = ['--inbox', path.join(scratch, 'inbox'), '--send', config, '--send-program', kSendProgram];
      if (expected === null) {
        await (await StartServer(args)).Stop();
        continue;
      }
      const run = spawnSync(process.execPath, [path.join(kWebDir, 'server.js'), '--program', kStandIn,
                                               '--listen', '127.0.0.1:0', ...args],
                            { encoding: 'utf8', timeout: 10000 });
      assert.strictEqual(run.status, 2, text);
      assert.match(run.stderr.trimEnd(), expected, text);
      assert.strictEqual(run.stderr.split('\n').length, 2, run.stderr);
    }
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
});
