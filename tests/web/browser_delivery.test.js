'use strict';
// What the page says became of an application, in headless Chromium with
// the stand-in program writing one: sent on, kept for sending, or to be sent
// by the visitor, to the coordinator the network's own Contact page names.

const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');

const { makeBoard } = require('./board');
const { startServer } = require('./support');
const { launchBrowser, kViewport } = require('./browser');
const { readPicture } = require('./pictures');

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

// The coordinator's netmail address and e-mail, as the Contact page gives them.
function coordinatorOfContactPage() {
  const text = readPicture('ContactPage').map((row) => row.map((cell) => cell.glyph).join('')).join('\n')
    .replace(/\s+/g, ' ');
  return { netmail: /netmail to Tarnhelm at (\d+:\d+\/\d+)/.exec(text)[1],
           email: /Tarnhelm, founder \.+ (\S+@\S+)/.exec(text)[1] };
}

// The line under the application's link, once the server has said what became of it.
async function outcomeShown(server) {
  const context = await browser.newContext({ viewport: kViewport });
  try {
    const page = await context.newPage();
    await page.goto(`${server.url}/`);
    await page.waitForFunction(() => /started/.test(window.mlkTerminal?.buffer.active.getLine(0)
      ?.translateToString(true)));
    await page.keyboard.type('g');
    await page.waitForFunction(() => document.querySelector('#files .outcome')?.textContent, null, { timeout: 15000 });
    const first = await page.evaluate(() => document.querySelector('#files .outcome').textContent);
    await page.waitForFunction(() => !/^Sending/.test(document.querySelector('#files .outcome').textContent), null,
                               { timeout: 15000 });
    return { first, shown: await page.evaluate(() => document.getElementById('downloads').innerText) };
  } finally {
    await context.close();
  }
}

test('the page says what became of the application, and asks the visitor to send only what the server did not', async () => {
  const { netmail, email } = coordinatorOfContactPage();
  const sendItYourself = `Send the file to the network's coordinator, Tarnhelm: by netmail to ${netmail}, ` +
    `or by e-mail to ${email}.`;
  const cases = [
    { what: 'no --inbox', board: false, words: [sendItYourself] },
    { what: '--send into an outbound', board: true, words: ['Queued for the network: this board has queued it as netmail'], never: /Send the file/ },
    { what: '--send into an outbound gone', board: true, outboundGone: true,
      words: ['Kept for sending: this board could not send it on yet'], never: /Send the file/ },
    // The node's flag held for a second: the page says it is being sent meanwhile.
    { what: '--send, the node busy for a while', board: true, busy: true, first: /^Sending it on/,
      words: ['Queued for the network: this board has queued it as netmail'], never: /Send the file/ },
  ];
  for (const { what, board: sends, outboundGone, busy, first, words, never } of cases) {
    const board = sends ? makeBoard() : null;
    const server = await startServer(board ? board.args() : []);
    if (outboundGone) fs.rmdirSync(board.out);
    if (busy) {
      fs.mkdirSync(path.dirname(board.flag));
      fs.writeFileSync(board.flag, `${process.pid}\n`);
      setTimeout(() => fs.rmSync(board.flag, { force: true }), 1000);
    }
    try {
      const { first: said, shown } = await outcomeShown(server);
      if (first) assert.match(said, first, what);
      assert.match(shown, /ABC-mlk!\.app/, what);
      for (const expected of words) assert.ok(shown.includes(expected), `${what}: ${shown}`);
      if (never) assert.doesNotMatch(shown, never, what);
    } finally {
      await server.stop();
      board?.remove();
    }
  }
});
