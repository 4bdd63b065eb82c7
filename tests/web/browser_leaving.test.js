'use strict';
// Leaving the page in the middle of the form, with the real mlkapp in
// headless Chromium: the browser asks first, and staying keeps the session;
// the menu is left without a word; and when a session ends under the page
// (or cannot start), the page says when and why.

const assert = require('node:assert');
const fs = require('node:fs');
const { test, before, after } = require('node:test');

const { waitUntil, startServer, programsUnder } = require('./support');
const { launchBrowser, kViewport, waitForLooks, waitForTyped, wouldAskBeforeLeaving, menuAt,
        kSettleMs } = require('./browser');

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

async function openPage(server) {
  const context = await browser.newContext({ viewport: kViewport });
  const page = await context.newPage();
  await page.goto(`${server.url}/`);
  await waitForLooks(page, 1, menuAt('apply'), 0);
  return page;
}

// The form's first field, with an answer begun.
async function beginForm(page) {
  await page.keyboard.press('Enter');
  await waitForTyped(page, 14, 9, '');
  await page.keyboard.type('N\u00e9on');
  await waitForTyped(page, 14, 9, 'N\u00e9on');
}

// Closes the page as a visitor would, answering the browser's leave-page
// prompt with `answer` if it asks; returns the prompts it saw.
async function leave(page, answer) {
  const prompts = [];
  const onDialog = (dialog) => {
    prompts.push(dialog.type());
    return answer === 'stay' ? dialog.dismiss() : dialog.accept();
  };
  page.on('dialog', onDialog);
  await page.close({ runBeforeUnload: true });
  await waitUntil(() => page.isClosed() || prompts.length > 0, 'the page to close or ask');
  if (answer === 'leave') await waitUntil(() => page.isClosed(), 'the page to close');
  page.off('dialog', onDialog);
  return prompts;
}

test('leaving with the form open asks first, and staying keeps the session; the menu just closes', async () => {
  const server = await startServer([], { program: process.env.MLKAPP });
  try {
    const inForm = await openPage(server);
    const onMenu = await openPage(server);
    await beginForm(inForm);
    // A key on the menu page too: a browser asks only on a page its visitor has used.
    await onMenu.keyboard.press('ArrowRight');
    await waitForLooks(onMenu, 1, menuAt('areas'), 0);
    await onMenu.waitForTimeout(kSettleMs);
    await onMenu.keyboard.press('ArrowLeft');
    await waitForLooks(onMenu, 1, menuAt('apply'), 0);

    assert.deepStrictEqual(await leave(inForm, 'stay'), ['beforeunload']);
    assert.ok(!inForm.isClosed());
    await inForm.keyboard.type('!');
    await waitForTyped(inForm, 14, 9, 'N\u00e9on!');
    assert.strictEqual(programsUnder(server.sessionsDir).length, 2);
    // The page's own links (the licences) open beside it, and take nothing away.
    const [licence] = await Promise.all([inForm.context().waitForEvent('page'),
                                         inForm.locator('footer a').first().click()]);
    await licence.waitForLoadState();
    assert.match(await licence.locator('body').textContent(), /CC BY-SA|Creative Commons/i);
    await licence.close();
    assert.strictEqual(inForm.url(), `${server.url}/`);
    await inForm.keyboard.type('?');
    await waitForTyped(inForm, 14, 9, 'N\u00e9on!?');

    assert.deepStrictEqual(await leave(onMenu, 'stay'), []);
    await waitUntil(() => server.directories().length === 1, 'the menu page\'s session gone');

    assert.deepStrictEqual(await leave(inForm, 'leave'), ['beforeunload']);
    await waitUntil(() => server.directories().length === 0 && programsUnder(server.sessionsDir).length === 0,
                    'nothing left');
  } finally {
    await server.stop();
  }
});

// The time of day a status line gives, in seconds, and the clock's now.
function secondsOfDay(text) {
  const [hours, minutes, seconds] = text.split(':').map(Number);
  return hours * 3600 + minutes * 60 + seconds;
}
function secondsNow() {
  const now = new Date();
  return now.getHours() * 3600 + now.getMinutes() * 60 + now.getSeconds();
}

// The ends the server gives without the visitor's doing (the idle hang-up is
// in browser_limits), each where the visitor stood; a session that could not
// start at all (its server's sessions folder gone) ends before the menu.
const kEndings = [
  { end: 'the server stopped', where: 'form', endSession: (server) => server.stop(),
    says: /^The server has stopped\. It ended at (\d\d:\d\d:\d\d)\. The form was not finished\.$/ },
  { end: 'the connection lost', where: 'menu', endSession: (server) => server.child.kill('SIGKILL'),
    says: /^The connection was lost\. It ended at (\d\d:\d\d:\d\d)\.$/ },
  { end: 'no session to be had', where: 'start', endSession: (server) => fs.rmSync(server.sessionsDir, { recursive: true }),
    says: /^The program could not be started\. It ended at (\d\d:\d\d:\d\d)\.$/ },
];

for (const { end, where, endSession, says } of kEndings) {
  test(`the page says when and why its session ended: ${end}, ${where === 'start' ? 'at the start' : `on the ${where}`}`,
       async () => {
    const server = await startServer([], { program: process.env.MLKAPP });
    try {
      const started = secondsNow();
      let page;
      if (where === 'start') {
        await endSession(server);
        page = await (await browser.newContext({ viewport: kViewport })).newPage();
        await page.goto(`${server.url}/`);
      } else {
        page = await openPage(server);
        if (where === 'form') await beginForm(page);
        await endSession(server);
      }
      await page.waitForFunction(() => /It ended at/.test(document.getElementById('status').textContent),
                                 null, { timeout: 15000, polling: 50 });
      const status = await page.locator('#status').textContent();
      const said = says.exec(status);
      assert.ok(said, status);
      assert.ok(secondsOfDay(said[1]) >= started && secondsOfDay(said[1]) <= secondsNow(), `${said[1]} for ${end}`);
      // Nothing is left to lose, and keys no longer go anywhere.
      assert.strictEqual(await wouldAskBeforeLeaving(page), false);
      assert.strictEqual(await page.evaluate(() => window.mlkTerminal.options.disableStdin), true);
      await page.context().close();
    } finally {
      await server.stop();
    }
  });
}
