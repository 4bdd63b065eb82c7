'use strict';
// The limits of a public page in headless Chromium, with the real mlkapp:
// sixteen visitors at once by default and a busy page for the seventeenth,
// a page whose socket finds no place, a paste longer than a message,
// and an idle session hung up on time, its answers kept with --keep.

const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test, before, after } = require('node:test');

const { waitUntil, makeScratch, startServer, programsUnder, processAlive } = require('./support');
const { launchBrowser, kViewport, textOfRow, waitForLooks, waitForTyped } = require('./browser');
const { readPicture } = require('./pictures');

const menu = readPicture('MenuImage');
let browser;

before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

test('sixteen visitors by default; the seventeenth gets the busy page until one leaves', async () => {
  // All from one address here, which may hold every place when told so.
  const server = await startServer(['--per-address', '16'], { program: process.env.MLKAPP });
  try {
    const context = await browser.newContext({ viewport: kViewport });
    const pages = await Promise.all(Array.from({ length: 16 }, async () => {
      const page = await context.newPage();
      await page.goto(`${server.url}/`);
      return page;
    }));
    await Promise.all(pages.map((page) => waitForLooks(page, 1, menu, 0, 30000)));
    assert.strictEqual(programsUnder(server.sessionsDir).length, 16);

    const late = await context.newPage();
    const response = await late.goto(`${server.url}/`);
    assert.strictEqual(response.status(), 503);
    assert.strictEqual(await late.locator('h1').textContent(), 'All places are taken');
    assert.match(await late.locator('p').textContent(), /16 visitors at a time/);
    assert.strictEqual(server.directories().length, 16);

    await pages.pop().close();
    await waitUntil(() => server.directories().length === 15, 'a place to come free');
    const again = await late.goto(`${server.url}/`);
    assert.strictEqual(again.status(), 200);
    await waitForLooks(late, 1, menu, 0, 30000);
    assert.strictEqual(programsUnder(server.sessionsDir).length, 16);
    await context.close();
    await waitUntil(() => server.directories().length === 0 && programsUnder(server.sessionsDir).length === 0,
                    'every session gone', 30000);
  } finally {
    await server.stop();
  }
});

// A page loaded while a place was free, whose socket then finds none (its
// script held back until the others took the places): the page says which
// place is wanting.
const kRefusals = [
  { full: 'the server', flags: ['--max-sessions', '2', '--per-address', '2'], others: 2, says: 'All places are taken' },
  { full: 'the address', flags: ['--max-sessions', '4', '--per-address', '1'], others: 1,
    says: 'Your address holds all its places' },
];

for (const { full, flags, others, says } of kRefusals) {
  test(`a page whose socket finds ${full} full says so`, async () => {
    const server = await startServer(flags, { program: process.env.MLKAPP });
    try {
      const context = await browser.newContext({ viewport: kViewport });
      const late = await context.newPage();
      let release;
      const released = new Promise((resolve) => { release = resolve; });
      await late.route('**/page.js', async (route) => {
        await released;
        await route.continue();
      });
      await late.goto(`${server.url}/`, { waitUntil: 'commit' });
      for (let i = 0; i < others; ++i) {
        const page = await context.newPage();
        await page.goto(`${server.url}/`);
        await waitForLooks(page, 1, menu, 0);
      }
      release();
      await late.locator('h1', { hasText: says }).waitFor({ timeout: 10000 });
      assert.strictEqual(programsUnder(server.sessionsDir).length, others);
      await context.close();
    } finally {
      await server.stop();
    }
  });
}

test('a 100 KB paste into the first field: the field takes what fits, and the session goes on', async () => {
  const server = await startServer([], { program: process.env.MLKAPP });
  try {
    const context = await browser.newContext({ viewport: kViewport });
    const page = await context.newPage();
    await page.goto(`${server.url}/`);
    await waitForLooks(page, 1, menu, 0);
    await page.keyboard.press('Enter');
    await waitForTyped(page, 14, 9, '');
    const field = /^\.+/.exec((await textOfRow(page, 9)).slice(13))[0].length;
    // More than a message may hold, with characters of two and three bytes
    // across the pieces' edges.
    const paste = 'N\u00e9on \u2591 Spektr '.repeat(7000);
    assert.ok(Buffer.byteLength(paste) > 100 * 1024);
    await page.evaluate((text) => window.mlkTerminal.paste(text), paste);
    await page.waitForFunction(([text]) => window.mlkTerminal.buffer.active.getLine(8).translateToString(false)
      .slice(13, 13 + text.length) === text, [paste.slice(0, field)], { timeout: 30000, polling: 50 });
    // The rest went to the program, in order, and the next key after it.
    await page.keyboard.press('Enter');
    await waitForTyped(page, 18, 10, '', 30000);
    assert.strictEqual(await page.locator('#status').textContent(), 'Running.');
    await context.close();
  } finally {
    await server.stop();
  }
});

test('an idle session is hung up after its time, and the answers typed are kept', async () => {
  const kIdleMs = 2500;
  const keep = makeScratch('mlkapp-web-keep-');
  const server = await startServer(['--idle', `${kIdleMs}ms`, '--keep', keep], { program: process.env.MLKAPP });
  try {
    const context = await browser.newContext({ viewport: kViewport });
    const page = await context.newPage();
    await page.goto(`${server.url}/`);
    await waitForLooks(page, 1, menu, 0);
    const [program] = programsUnder(server.sessionsDir);
    await page.keyboard.press('Enter');
    await waitForTyped(page, 14, 9, '');  // the form's first field
    await page.keyboard.type('N\u00e9on');
    await waitForTyped(page, 14, 9, 'N\u00e9on');
    const typed = Date.now();
    await page.waitForFunction(() => /without a key/.test(document.getElementById('status').textContent),
                               null, { timeout: 20000, polling: 50 });
    const ended = Date.now();
    // The page says why and when, and that the form was left open.
    assert.match(await page.locator('#status').textContent(),
                 /^The session was ended after a long time without a key\. It ended at \d\d:\d\d:\d\d\. The form was not finished\.$/);
    assert.ok(ended - typed >= kIdleMs - 100, `ended ${ended - typed} ms after the last key`);
    assert.ok(ended - typed <= kIdleMs + 10000, `ended ${ended - typed} ms after the last key`);
    await waitUntil(() => server.directories().length === 0, 'the directory removed');
    assert.deepStrictEqual(programsUnder(server.sessionsDir), []);
    assert.ok(!processAlive(program.pid));
    // The program saved the answers on the hang-up; the server kept them.
    const kept = fs.readdirSync(keep);
    assert.strictEqual(kept.length, 1);
    assert.match(kept[0], /-dead-mlk!\.app$/);
    const lines = fs.readFileSync(path.join(keep, kept[0]), 'latin1').split('\r\n');
    assert.ok(lines.includes('Alias              : N\x82on'), lines.slice(0, 8).join('|'));
    await context.close();
  } finally {
    await server.stop();
    fs.rmSync(keep, { recursive: true, force: true });
  }
});
