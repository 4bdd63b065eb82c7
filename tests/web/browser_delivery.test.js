'use strict';
// What the page says became of an application, in headless Chromium with
// the stand-in program writing one: sent on, kept for sending, or to be sent
// by the visitor, to the coordinator the network's own Contact page names.

const assert = require('node:assert');
const fs = require('node:fs');
const { test, before, after } = require('node:test');

const { Board } = require('./board');
const { StartServer } = require('./support');
const { LaunchBrowser, kViewport } = require('./browser');
const { ReadPicture } = require('./pictures');

let browser;
before(async () => { browser = await LaunchBrowser(); });
after(async () => { await browser?.close(); });

// The coordinator's netmail address and e-mail, as the Contact page gives them.
function CoordinatorOfContactPage() {
  const text = ReadPicture('ContactPage').map((row) => row.map((cell) => cell.glyph).join('')).join('\n')
    .replace(/\s+/g, ' ');
  return { netmail: /netmail to Tarnhelm at (\d+:\d+\/\d+)/.exec(text)[1],
           email: /Tarnhelm, founder \.+ (\S+@\S+)/.exec(text)[1] };
}

// The line under the application's link, once the server has said what became of it.
async function OutcomeShown(server) {
  const context = await browser.newContext({ viewport: kViewport });
  try {
    const page = await context.newPage();
    await page.goto(`${server.url}/`);
    await page.waitForFunction(() => /started/.test(window.mlkTerminal?.buffer.active.getLine(0)
      ?.translateToString(true)));
    await page.keyboard.type('g');
    await page.waitForFunction(() => document.querySelector('#files .outcome')?.textContent, null, { timeout: 15000 });
    return await page.evaluate(() => document.getElementById('downloads').innerText);
  } finally {
    await context.close();
  }
}

test('the page says what became of the application, and asks the visitor to send only what the server did not', async () => {
  const { netmail, email } = CoordinatorOfContactPage();
  const sendItYourself = `Send the file to the network's coordinator, Tarnhelm: by netmail to ${netmail}, ` +
    `or by e-mail to ${email}.`;
  const cases = [
    { what: 'no --inbox', board: false, words: [sendItYourself] },
    { what: '--send into an outbound', board: true, words: ['Sent: this board has sent it on'], never: /Send the file/ },
    { what: '--send into an outbound gone', board: true, outboundGone: true,
      words: ['Kept for sending: this board could not send it on yet'], never: /Send the file/ },
  ];
  for (const { what, board: sends, outboundGone, words, never } of cases) {
    const board = sends ? Board() : null;
    const server = await StartServer(board ? board.Args() : []);
    if (outboundGone) fs.rmdirSync(board.out);
    try {
      const shown = await OutcomeShown(server);
      assert.match(shown, /ABC-mlk!\.app/, what);
      for (const expected of words) assert.ok(shown.includes(expected), `${what}: ${shown}`);
      if (never) assert.doesNotMatch(shown, never, what);
    } finally {
      await server.Stop();
      board?.Remove();
    }
  }
});
