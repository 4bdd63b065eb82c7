'use strict';
// The page on phones, in headless Chromium's mobile emulation with the real
// mlkapp: the screen scaled to the width where the font at its own size does
// not fit (and whole multiples of it, square pixels, on desktops), and the
// keys a phone's keyboard lacks as buttons under the screen, tapped with
// touch events through a whole walk from the menu to the form.

const assert = require('node:assert');
const { test } = require('node:test');

const { waitUntil, webRequire } = require('./support');
const { serverAndBrowser, rowLooks, pictureLooks, waitForLooks, waitForRow, waitForTyped, menuAt, kSettleMs,
        screenPixels, artifactPath } = require('./browser');
const { readPicture } = require('./pictures');

const { devices } = webRequire('playwright-core');
const news = readPicture('NewsPage');
const form = readPicture('FormImage1');

const shared = serverAndBrowser();

// Where the page is seen, and the screen's width on it (its height is 25/80
// of the cells' width, 8 x 16 each); the font is drawn at 16 px or a whole
// multiple, and only a touch screen gets the buttons, kept in sight under the
// screen: a phone held sideways scales the screen to the height left.
const kLayouts = [
  { on: 'a large desktop window', context: { viewport: { width: 1680, height: 960 } }, fontSize: 32, width: 1280 },
  { on: 'a small desktop window', context: { viewport: { width: 1024, height: 600 } }, fontSize: 16, width: 640 },
  { on: 'a window just wide enough for the font', context: { viewport: { width: 648, height: 600 } },
    fontSize: 16, width: 640 },
  { on: 'a window too narrow for it', context: { viewport: { width: 500, height: 600 } }, fontSize: 16, width: 480 },
  { on: 'a short desktop window', context: { viewport: { width: 1024, height: 300 } }, fontSize: 16, width: 640 },
  // Scaled, a cell is a whole number of the phone's pixels wide: 13 of
  // Pixel 7's 2.625 a CSS pixel, 14 of iPhone 15's 3.
  { on: 'Pixel 7', context: devices['Pixel 7'], fontSize: 16, width: 640 * 13 / 21, keys: true },
  { on: 'iPhone 15', context: devices['iPhone 15'], fontSize: 16, width: 640 * 14 / 24, keys: true },
  { on: 'Pixel 7 held sideways', context: devices['Pixel 7 landscape'], fontSize: 16, keys: true },
];

for (const { on, context: options, fontSize, width, keys = false } of kLayouts) {
  test(`the screen's size on ${on}`, async () => {
    const context = await shared.browser.newContext(options);
    try {
      const page = await context.newPage();
      await page.goto(`${shared.server.url}/`);
      await waitForLooks(page, 1, menuAt('apply'), 0);
      const seen = await page.evaluate(() => {
        const box = document.querySelector('#screen .xterm-screen').getBoundingClientRect();
        const page = document.documentElement;
        return { fontSize: window.mlkTerminal.options.fontSize, left: box.left, width: box.width,
                 height: box.height, room: page.clientWidth, scrolls: page.scrollWidth > page.clientWidth,
                 keysBottom: document.getElementById('keys').getBoundingClientRect().bottom,
                 pageHeight: page.clientHeight, ratio: window.devicePixelRatio };
      });
      const text = JSON.stringify(seen);
      assert.strictEqual(seen.fontSize, fontSize, text);
      if (width !== undefined) assert.ok(Math.abs(seen.width - width) < 0.01, text);
      assert.ok(Math.abs(seen.height - seen.width * 25 * 16 / (80 * 8)) < 0.01, text);
      assert.ok(seen.left >= 0 && seen.left + seen.width <= seen.room && !seen.scrolls, text);
      assert.strictEqual(await page.locator('#keys').isVisible(), keys);
      if (keys) {
        assert.ok(seen.keysBottom <= seen.pageHeight, text);
        // Held sideways it takes the height, but for what whole pixels a
        // cell leave over: under 2 of the phone's pixels a row.
        if (width === undefined) {
          assert.ok(seen.width < 640 && seen.keysBottom > seen.pageHeight - 20 - 50 / seen.ratio, text);
        }
        await screenPixels(page, artifactPath(`menu-${on.replace(/\W+/g, '-')}.png`));
      }
    } finally {
      await context.close();
      // One address may hold only a few places: each row gives its own back.
      await waitUntil(() => shared.server.directories().length === 0, 'the session gone');
    }
  });
}

test('on a phone, Esc, the arrows, Page Up, Page Down, Backspace and Enter are buttons, tapped', async () => {
  const context = await shared.browser.newContext(devices['Pixel 7']);
  try {
    const page = await context.newPage();
    await page.goto(`${shared.server.url}/`);
    await waitForLooks(page, 1, menuAt('apply'), 0);
    const tap = (key) => page.locator(`#keys button[data-key="${key}"]`).tap();
    const slide = async (key, to) => {
      await tap(key);
      await waitForLooks(page, 1, menuAt(to), 0);
      await page.waitForTimeout(kSettleMs);
    };

    for (const item of ['areas', 'rules', 'news']) await slide('ArrowRight', item);
    await tap('Enter');
    await waitForRow(page, 5, /^Keys: ESC/);
    await waitForLooks(page, 6, news, 0);
    await page.waitForTimeout(kSettleMs);
    await tap('ArrowDown');
    await waitForLooks(page, 6, news, 1);
    await tap('ArrowUp');
    await waitForLooks(page, 6, news, 0);
    await tap('PageDown');
    await waitUntil(async () => (await rowLooks(page, 6)).join() !== pictureLooks(news, 0).join(), 'Page Down to move');
    await tap('PageUp');
    await waitForLooks(page, 6, news, 0);
    await tap('Escape');
    await waitForLooks(page, 1, menuAt('news'), 0);
    await page.waitForTimeout(kSettleMs);

    for (const item of ['rules', 'areas', 'apply']) await slide('ArrowLeft', item);
    await tap('Enter');
    await waitForTyped(page, 14, 9, '');
    // The taps left the focus with the terminal, so the phone's own keyboard
    // (text put in as a phone's keyboard does, without key events) types there.
    const terminalFocused = () => page.evaluate(() => document.activeElement?.classList.contains('xterm-helper-textarea'));
    assert.ok(await terminalFocused());
    // Without the focus (the visitor tapped elsewhere), a tap on the screen gives it back.
    await page.locator('aside h1').tap();
    await page.evaluate(() => document.activeElement?.blur());
    assert.ok(!(await terminalFocused()));
    await page.locator('#screen').tap();
    assert.ok(await terminalFocused());
    await page.keyboard.insertText('N\u00e9onx');
    await waitForTyped(page, 14, 9, 'N\u00e9onx');
    await tap('Backspace');
    await waitForTyped(page, 14, 9, 'N\u00e9on');
    await tap('Enter');
    await waitForTyped(page, 18, 10, '');
    await screenPixels(page, artifactPath('form-phone.png'));
  } finally {
    await context.close();
  }
});

// The form's grey panel, where it is plain: each 2 x 2 block of cells that are
// blank on light grey in the picture (1-based column and row of its corner).
function plainGreyBlocks() {
  const plain = (column, row) => form[row - 1]?.[column - 1]?.glyph === ' ' &&
    (form[row - 1][column - 1].attribute >> 4) === 7;
  const blocks = [];
  for (let row = 1; row < 25; ++row) {
    for (let column = 1; column < 80; ++column) {
      if (plain(column, row) && plain(column + 1, row) && plain(column, row + 1) && plain(column + 1, row + 1)) {
        blocks.push([column, row]);
      }
    }
  }
  return blocks;
}

test('no seams between the cells of the form\'s grey panel at any scale the page uses', async () => {
  const blocks = plainGreyBlocks();
  assert.ok(blocks.length >= 10, `${blocks.length} blocks`);
  const phone = (width, ratio) => ({ viewport: { width, height: 844 }, deviceScaleFactor: ratio, isMobile: true,
                                     hasTouch: true });
  const screens = [['a phone 390 px wide at a pixel ratio of 2', phone(390, 2)],
                   ['a phone 390 px wide at a pixel ratio of 3', phone(390, 3)],
                   ['Pixel 7', devices['Pixel 7']], ['Pixel 7 held sideways', devices['Pixel 7 landscape']],
                   ['a narrow window', { viewport: { width: 500, height: 600 } }],
                   ['a large desktop window', { viewport: { width: 1680, height: 960 } }]];
  for (const [on, options] of screens) {
    const context = await shared.browser.newContext(options);
    try {
      const page = await context.newPage();
      await page.goto(`${shared.server.url}/`);
      await waitForLooks(page, 1, menuAt('apply'), 0);
      await page.keyboard.press('Enter');
      await waitForTyped(page, 14, 9, '');
      const pixels = await screenPixels(page, artifactPath(`form-${on.replace(/\W+/g, '-')}.png`));
      // From the middle of one cell to the middle of the one below and to the
      // right: across an edge between rows and one between cells.
      const seams = [];
      for (const [column, row] of blocks) {
        for (let dy = Math.floor(pixels.cellHeight / 2); dy < pixels.cellHeight * 1.5; ++dy) {
          for (let dx = Math.floor(pixels.cellWidth / 2); dx < pixels.cellWidth * 1.5; ++dx) {
            const colour = pixels.pixelAt(column, row, dx, dy);
            if (colour !== 0xaaaaaa) seams.push(`${column},${row} +${dx},${dy}: ${colour.toString(16)}`);
          }
        }
      }
      assert.deepStrictEqual(seams.slice(0, 5), [], `${on}: ${seams.length} pixels off the grey`);
    } finally {
      await context.close();
      await waitUntil(() => shared.server.directories().length === 0, 'the session gone');
    }
  }
});
