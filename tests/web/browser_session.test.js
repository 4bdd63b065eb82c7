'use strict';
// The real mlkapp on the page, in headless Chromium: the menu as lit on
// screen, News! scrolled to its end, keys while text is selected, a whole
// application with accented letters downloaded byte for byte, Ctrl-C, and
// Quit; a second visitor at the same time in a session and directory of its
// own; and nothing left behind when the tabs close.

const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');

const { waitUntil, programsUnder } = require('./support');
const { serverAndBrowser, kViewport, textOfRow, rowLooks, pictureLooks, waitForLooks, waitForRow, waitForTyped,
        screenPixels, cursorCellRows, wouldAskBeforeLeaving, menuAt, kMenuLabelStarts, kSettleMs,
        artifactPath } = require('./browser');
const { readPicture, rowText, solidColour, kVgaColours } = require('./pictures');

const kLightGrey = 0xaaaaaa;
const kWhite = 0xffffff;
const kBlack = 0x000000;

const menu = readPicture('MenuImage');
const news = readPicture('NewsPage');
const kNewsRows = 48;  // the rows the viewer scrolls through
const closing = readPicture('ClosingImage');

// The inputs in the order the form asks for them: where each is typed, the
// keys ("\b" is Backspace) and what the field then holds.
const kInputs = [
  [14, 9, 'Néon Spektr', 'Néon Spektr'], [18, 10, 'Jonas Kvla\b\balheim', 'Jonas Kvalheim'],
  [12, 11, '29', '29'], [8, 13, '+1 555 0143', '+1 555 0143'], [13, 14, 'Lüneborg', 'Lüneborg'],
  [14, 15, '', ''], [16, 16, 'Norvania', 'Norvania'], [32, 17, 'LBG/NV', 'LBG/NV'],
  [8, 19, 'Ringlight', 'Ringlight'], [8, 21, 'neon@example.org', 'neon@example.org'],
  [8, 23, 'e-mail', 'e-mail'],
  [17, 9, 'The Velvet Crater', 'The Velvet Crater'], [21, 10, '300-28800', '300-28800'],
  [8, 12, '+1 555 0187', '+1 555 0187'], [23, 13, 'Kestrel Mail 2.1', 'Kestrel Mail 2.1'],
  [20, 14, 'yes', 'yes'], [20, 15, '1200 MB', '1200 MB'], [24, 16, '420', '420'],
  [22, 17, '3 years', '3 years'], [26, 18, 'ANSI art', 'ANSI art'],
  [8, 20, 'Ringlight WHQ', 'Ringlight WHQ'], [8, 21, '', ''], [19, 22, '', ''], [8, 23, 'ArtNet', 'ArtNet'],
  [26, 24, '9', '9'],
  [5, 17, 'I run The Velvet Crater for art packs.', 'I run The Velvet Crater for art packs.'],
  [5, 18, 'We poll nightly.', 'We poll nightly.'], [5, 19, '', ''],
  [5, 20, 'Mail by e-mail suits us best.', 'Mail by e-mail suits us best.'],
  [5, 21, 'Thank you. Néon', 'Thank you. Néon'],
  [47, 23, 'zq1', 'zq1'],
].map(([column, row, keys, kept]) => ({ column, row, keys, kept }));

const kCp437 = new Map([['é', 0x82], ['ü', 0x81]]);
function cp437(text) {
  return Buffer.from([...text].map((c) => (c < '\x80' ? c.charCodeAt(0) : kCp437.get(c))));
}

function expectedApplication() {
  const kept = kInputs.map((input) => input.kept);
  const dots = '.'.repeat(79);
  const lines = [
    dots, '                       Morlaknet! Dedicated To The Art Scene', dots, '',
    'GENERAL INFORMATION', '',
    ...['Alias', 'Real Name', 'Age', 'Voice Phone Number', 'City', 'State', 'Country', 'City/State Abbr.',
        'My Current Affils', 'Email Address', 'Method of Contact'].map((label, i) => `${label.padEnd(19)}: ${kept[i]}`),
    '', 'BBS INFORMATION', ' ',
    ...['BBS Name', 'Baud Rate(s)', 'Board Number(s)', 'Type Of Mailer', 'up 24 hours', 'Megs Online',
        'Number Of Users', 'Length Bbs Up', 'Main Focus Of BBS'].map((label, i) => `${label.padEnd(19)}: ${kept[11 + i]}`),
    `BBS Affiliations 1 : ${kept[20]}`, `BBS Affiliations 2 : ${kept[21]}`,
    `Other Nets         : ${kept[22]} ${kept[23]}`, `Bbs Rating         : ${kept[24]}`,
    '', 'ESSAY QUESTION', '', ...kept.slice(25, 30),
  ];
  assert.strictEqual(lines.length, 41);
  return Buffer.concat(lines.map((line) => Buffer.concat([cp437(line), Buffer.from('\r\n')])));
}

const shared = serverAndBrowser();

async function openVisitor() {
  const context = await shared.browser.newContext({ viewport: kViewport, acceptDownloads: true });
  const page = await context.newPage();
  // The palette changes (OSC 4 setting a colour, not asking one) the program sent.
  const visitor = { paletteChanges: 0 };
  page.on('websocket', (socket) => socket.on('framereceived', ({ payload }) => {
    const text = Buffer.isBuffer(payload) ? payload.toString('latin1') : '';
    visitor.paletteChanges += (text.match(/\x1b\]4;\d+;rgb:/g) ?? []).length;
  }));
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  await page.goto(`${shared.server.url}/`);
  return Object.assign(visitor, { context, page, problems });
}

// The menu is up, and every cell of one colour on screen shows the VGA colour
// the picture gives it: the fade is over.
async function waitForLitMenu(page, shot) {
  await waitForLooks(page, 1, menu, 0);
  let wrong = [];
  await waitUntil(async () => {
    const pixels = await screenPixels(page);
    wrong = [];
    for (let row = 1; row <= 25; ++row) {
      for (let column = 1; column <= 80; ++column) {
        const wanted = solidColour(menu[row - 1][column - 1]);
        if (wanted !== null && pixels.pixelAt(column, row) !== wanted) wrong.push([column, row]);
      }
    }
    return wrong.length === 0;
  }, 'the menu fully lit', 15000).catch((error) => {
    throw new Error(`${error.message}: ${wrong.length} cells off, first ${JSON.stringify(wrong.slice(0, 5))}`);
  });
  return screenPixels(page, artifactPath(shot));
}

// One step of the visit; the first that fails ends it, named.
async function step(name, body) {
  try {
    await body();
  } catch (error) {
    error.message = `${name}: ${error.message}`;
    throw error;
  }
}

// The PC's underline cursor: scan lines 13 and 14 of the cell's 16, in the
// ink of the cell it stands on (a field's dot: dark grey on light grey, where
// a cursor in the terminal's own light grey would not show), and blinking.
async function checkPcCursor(page) {
  const { column, row } = await page.evaluate(() => {
    const buffer = window.mlkTerminal.buffer.active;
    return { column: buffer.cursorX, row: buffer.cursorY + 1 };
  });
  const [glyph, ink, paper] = (await rowLooks(page, row))[column].split(' ');
  assert.deepStrictEqual([glyph, ink, paper], ['.', '555555', 'aaaaaa'], 'the cell under the cursor');
  const seen = { on: 0, off: 0 };
  await waitUntil(async () => {
    const rows = await cursorCellRows(page);
    const scanLine = rows.length / 16;
    const inked = rows.flatMap((colour, y) => (colour === parseInt(ink, 16) ? [y] : []));
    const cursor = Array.from({ length: 2 * scanLine }, (_, i) => 13 * scanLine + i);
    if (inked.length === 0) ++seen.off;
    else if (inked.join() === cursor.join()) ++seen.on;
    else throw new Error(`the cursor's cell has its ink across pixel rows ${inked.join()}`);
    return seen.on >= 2 && seen.off >= 2;
  }, 'the cursor to be seen on and off', 5000).catch((error) => {
    throw new Error(`${error.message} (seen on ${seen.on} times, off ${seen.off})`);
  });
}

async function slide(page, key, to) {
  await page.keyboard.press(key);
  await waitForLooks(page, 1, menuAt(to), 0);
  await page.waitForTimeout(kSettleMs);
}

test('a whole visit, with a second visitor beside it', async () => {
  const first = await openVisitor();
  const second = await openVisitor();
  const { page } = first;

  await step('the menu, lit, as the picture has it', async () => {
    const pixels = await waitForLitMenu(page, 'menu.png');
    // The fade-in came as palette changes, which xterm.js applies to the cells drawn.
    assert.ok(first.paletteChanges > 0, 'no palette changes');
    // The lit Apply label: white letters on light grey, nothing else.
    assert.strictEqual(await textOfRow(page, 1).then((row) => row.slice(3, 12)), '  Apply  ');
    for (let column = 4; column <= 12; ++column) {
      const colours = pixels.colours(column, 1);
      const letter = 'Apply'.includes(menu[0][column - 1].glyph) && menu[0][column - 1].glyph !== ' ';
      assert.deepStrictEqual([...colours].sort(), letter ? [kLightGrey, kWhite].sort() : [kLightGrey], `column ${column}`);
    }
    // The other labels rest in light grey on black.
    assert.deepStrictEqual([...pixels.colours(kMenuLabelStarts.quit + 2, 1)].sort(), [kBlack, kLightGrey].sort());
    // A glyph of the picture in two colours, drawn whole in the cell.
    let checked = 0;
    for (let row = 3; row <= 25 && checked < 20; ++row) {
      for (let column = 1; column <= 80 && checked < 20; ++column) {
        const { glyph, attribute } = menu[row - 1][column - 1];
        if (glyph !== '\u2580' || (attribute & 15) === (attribute >> 4)) continue;  // ▀: top half ink
        assert.strictEqual(pixels.pixelAt(column, row, pixels.cellWidth / 2, 2), kVgaColours[attribute & 15]);
        assert.strictEqual(pixels.pixelAt(column, row, pixels.cellWidth / 2, pixels.cellHeight - 2),
                           kVgaColours[(attribute >> 4) & 7]);
        ++checked;
      }
    }
    assert.ok(checked > 0, 'the picture has half blocks to look at');
    await waitForLooks(second.page, 1, menu, 0);
    assert.strictEqual(await wouldAskBeforeLeaving(page), false, 'asks before leaving the menu');
  });

  await step('each visitor has its own program and directory', async () => {
    const programs = programsUnder(shared.server.sessionsDir);
    assert.strictEqual(programs.length, 2);
    assert.notStrictEqual(programs[0].cwd, programs[1].cwd);
    assert.deepStrictEqual(shared.server.directories().sort(), programs.map((p) => p.cwd).sort());
  });

  await step('News! scrolled to its end, and keys while text is selected', async () => {
    for (const item of ['areas', 'rules', 'news']) await slide(page, 'ArrowRight', item);
    await page.keyboard.press('Enter');
    await waitForRow(page, 5, /^Keys: ESC/);
    await waitForLooks(page, 6, news, 0);
    await page.waitForTimeout(kSettleMs);
    await page.keyboard.press('End');
    // The page's last text row on the screen's last row.
    await waitForLooks(page, 25, news, 43);
    assert.deepStrictEqual(await rowLooks(page, 6), pictureLooks(news, kNewsRows - 24));
    assert.notStrictEqual(rowText(news, 43).trim(), '');
    await screenPixels(page, artifactPath('news-end.png'));
    await page.keyboard.press('Home');
    await waitForLooks(page, 6, news, 0);
    await page.keyboard.press('PageDown');
    await waitUntil(async () => (await rowLooks(page, 6)).join() !== pictureLooks(news, 0).join(), 'Page Down to move');
    await page.keyboard.press('PageUp');
    await waitForLooks(page, 6, news, 0);

    // Select text on the screen with the mouse; the keys still reach the program.
    const box = await (await page.$('#screen .xterm-screen')).boundingBox();
    await page.mouse.move(box.x + 20, box.y + box.height * 0.5);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.6, box.y + box.height * 0.7, { steps: 5 });
    await page.mouse.up();
    assert.ok(await page.evaluate(() => window.mlkTerminal.getSelection().length > 0));
    await page.keyboard.press('ArrowDown');
    await waitForLooks(page, 6, news, 1);
    await page.keyboard.press('ArrowUp');
    await waitForLooks(page, 6, news, 0);
    await page.keyboard.press('Escape');
    await waitForLooks(page, 1, menuAt('news'), 0);
    await page.waitForTimeout(kSettleMs);
  });

  await step('a whole application, downloaded byte for byte', async () => {
    for (const item of ['rules', 'areas', 'apply']) await slide(page, 'ArrowLeft', item);
    await page.keyboard.press('Enter');
    for (const input of kInputs) {
      await waitForTyped(page, input.column, input.row, '').catch(() => {
        throw new Error(`the field at ${input.column}, ${input.row} never waited for its answer`);
      });
      for (const key of input.keys) {
        if (key === '\b') await page.keyboard.press('Backspace');
        else await page.keyboard.type(key);
      }
      await waitForTyped(page, input.column, input.row, input.kept);
      if (input === kInputs[0]) {
        // The form's cursor: an underline, set by the program (DECSCUSR).
        const cursor = await page.evaluate(() => document.querySelector('#screen .xterm-cursor')?.className ?? '');
        assert.match(cursor, /xterm-cursor-underline/);
        await checkPcCursor(page);
        await screenPixels(page, artifactPath('form.png'));
        assert.strictEqual(await wouldAskBeforeLeaving(page), true, 'asks before leaving the form');
      }
      await page.keyboard.press('Enter');
    }
    await waitForLooks(page, 1, menu, 0);
    const link = page.locator('#files a');
    await link.waitFor();
    assert.strictEqual(await link.textContent(), 'zq1-mlk!.app');
    assert.strictEqual(await wouldAskBeforeLeaving(page), true, 'asks before leaving the file unsaved');
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    assert.strictEqual(download.suggestedFilename(), 'zq1-mlk!.app');
    const bytes = fs.readFileSync(await download.path());
    assert.deepStrictEqual(bytes, expectedApplication());
    assert.strictEqual(bytes.toString('latin1').split('\r\n').length, 42);
    assert.strictEqual(await wouldAskBeforeLeaving(page), false, 'asks before leaving once the file is saved');

    // Only this visitor's directory holds it, and the other page offers nothing.
    const holders = shared.server.directories().filter((d) => fs.existsSync(path.join(d, 'zq1-mlk!.app')));
    assert.strictEqual(holders.length, 1);
    assert.strictEqual(await second.page.locator('#files a').count(), 0);
  });

  await step('Ctrl-C ends the second visitor\'s program; its tab closed leaves nothing', async () => {
    const before = programsUnder(shared.server.sessionsDir);
    await second.page.keyboard.press('Control+C');
    await second.page.waitForFunction(() => document.getElementById('status').textContent === 'The program has ended.');
    assert.match((await Promise.all([1, 2, 3, 4, 5].map((r) => textOfRow(second.page, r)))).join('\n'), /\^C/);
    await waitUntil(() => programsUnder(shared.server.sessionsDir).length === 1, 'the program gone');
    const kept = programsUnder(shared.server.sessionsDir)[0];
    assert.ok(before.some((p) => p.pid === kept.pid));
    await second.context.close();
    await waitUntil(() => shared.server.directories().length === 1, 'the second directory removed');
    assert.deepStrictEqual(shared.server.directories(), [kept.cwd]);
  });

  await step('Quit shows the closing picture', async () => {
    await slide(page, 'ArrowLeft', 'quit');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('status').textContent === 'The program has ended.');
    for (let row = 1; row <= 20; ++row) assert.deepStrictEqual(await rowLooks(page, row), pictureLooks(closing, row - 1), `row ${row}`);
    await screenPixels(page, artifactPath('closing.png'));
    assert.deepStrictEqual(first.problems, []);
  });

  await step('the tab closed leaves no program and no directory', async () => {
    await first.context.close();
    const { server } = shared;
    await waitUntil(() => server.directories().length === 0 && programsUnder(server.sessionsDir).length === 0,
                    'nothing left');
  });
});
