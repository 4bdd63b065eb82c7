'use strict';
// Headless Chromium for the web tests, driven by playwright-core, and what
// they read off a page: the terminal's buffer (text, cell colours, cursor) and
// the colours of its cells on screen.

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const { before, after } = require('node:test');

const { webRequire, waitUntil, startServer } = require('./support');
const { kVgaColours, readPicture } = require('./pictures');
const { decodePng } = require('./png');

const { chromium } = webRequire('playwright-core');

function chromiumPath() {
  if (process.env.MLK_CHROMIUM) return process.env.MLK_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`]).toString().trim();
    } catch {
      // try the next name
    }
  }
  throw new Error('no chromium on PATH: run tools/install-dependencies');
}

function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    // Nothing but loopback: no background connections of the browser's own.
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
}

// For a test file: a server running the real program, and the browser,
// started before its tests and stopped after them whatever failed.
function serverAndBrowser() {
  const shared = { server: null, browser: null };
  before(async () => {
    shared.server = await startServer([], { program: process.env.MLKAPP });
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.stop();
  });
  return shared;
}

// A person's short wait after the menu's highlight comes to rest: the
// slide's last pause drops keys, and the screen cannot show when it is over.
const kSettleMs = 300;

// The viewport in which the page draws the font at twice its size.
const kViewport = { width: 1680, height: 960 };

// Screen row `row` (1-based) as text.
function textOfRow(page, row) {
  return page.evaluate((r) => window.mlkTerminal.buffer.active.getLine(r - 1).translateToString(false), row);
}

async function waitForRow(page, row, wanted, timeout = 15000) {
  await page.waitForFunction(([r, w]) => {
    const line = window.mlkTerminal?.buffer.active.getLine(r - 1);
    return line && (typeof w === 'string' ? line.translateToString(false) === w
                                          : new RegExp(w.source).test(line.translateToString(false)));
  }, [row, typeof wanted === 'string' ? wanted : { source: wanted.source }], { timeout, polling: 20 });
}

// Waits until `text` stands at column, row (1-based) and the cursor just after it.
async function waitForTyped(page, column, row, text, timeout = 10000) {
  await page.waitForFunction(([c, r, t]) => {
    const buffer = window.mlkTerminal.buffer.active;
    const shown = buffer.getLine(r - 1).translateToString(false).slice(c - 1, c - 1 + t.length);
    return shown === t && buffer.cursorX === c - 1 + t.length && buffer.cursorY === r - 1;
  }, [column, row, text], { timeout, polling: 20 });
}

// How a cell looks: its glyph, ink and paper as the eye sees them (a blank
// shows only its paper, a full block only its ink), as one comparable string.
function lookOf(glyph, ink, paper) {
  if (glyph === '' || glyph === ' ' || glyph === '\u00a0' || ink === paper) return `  ${paper.toString(16)}`;
  if (glyph === '\u2588') return `  ${ink.toString(16)}`;
  return `${glyph} ${ink.toString(16)} ${paper.toString(16)}`;
}

// The looks of screen row `row` (1-based), from the terminal's buffer.
async function rowLooks(page, row) {
  const cells = await page.evaluate((r) => {
    const terminal = window.mlkTerminal;
    const theme = terminal.options.theme;
    const line = terminal.buffer.active.getLine(r - 1);
    // A palette colour as the palette stands now (OSC 4 may have changed it);
    // xterm.js keeps the current palette in its theme service.
    const palette = terminal._core?._themeService?.colors.ansi;
    const colourOf = (rgb, isDefault, value, fallback) => {
      if (rgb) return value;
      if (isDefault) return parseInt(fallback.slice(1), 16);
      return palette ? palette[value].rgba >>> 8 : -1;
    };
    const found = [];
    for (let column = 0; column < 80; ++column) {
      const cell = line.getCell(column);
      const inverse = cell.isInverse();
      let ink = colourOf(cell.isFgRGB(), cell.isFgDefault(), cell.getFgColor(), theme.foreground);
      let paper = colourOf(cell.isBgRGB(), cell.isBgDefault(), cell.getBgColor(), theme.background);
      if (inverse) [ink, paper] = [paper, ink];
      found.push([cell.getChars(), ink, paper]);
    }
    return found;
  }, row);
  return cells.map(([glyph, ink, paper]) => lookOf(glyph, ink, paper));
}

// The looks a picture's row should have.
function pictureLooks(picture, row) {
  return picture[row].map(({ glyph, attribute }) =>
    lookOf(glyph, kVgaColours[attribute & 15], kVgaColours[(attribute >> 4) & 7]));
}

async function waitForLooks(page, screenRow, picture, pictureRow, timeoutMs = 15000) {
  const wanted = pictureLooks(picture, pictureRow);
  let seen = [];
  await waitUntil(async () => {
    seen = await rowLooks(page, screenRow);
    return seen.every((look, i) => look === wanted[i]);
  }, `screen row ${screenRow} to show picture row ${pictureRow}`, timeoutMs).catch((error) => {
    const column = seen.findIndex((look, i) => look !== wanted[i]);
    throw new Error(`${error.message}: column ${column + 1} is "${seen[column]}", not "${wanted[column]}"`);
  });
}

// Waits until the cell at column, row (1-based) shows `colour` all over.
async function waitForSolid(page, column, row, colour, timeoutMs = 10000) {
  await waitUntil(async () => (await rowLooks(page, row))[column - 1] === `  ${colour.toString(16)}`,
                  `column ${column}, row ${row} in ${colour.toString(16)}`, timeoutMs);
}

// The terminal's cells as drawn: { pixelAt(column, row, dx, dy) -> 0xRRGGBB,
// colours(column, row) -> Set }, 1-based cells, dx and dy inside a cell.
async function screenPixels(page, savePath) {
  const screen = await page.$('#screen .xterm-screen');
  const image = decodePng(await screen.screenshot());
  if (savePath) fs.writeFileSync(savePath, await page.screenshot());
  const width = image.width / 80;
  const height = image.height / 25;
  return {
    cellWidth: width,
    cellHeight: height,
    pixelAt: (column, row, dx = width / 2, dy = height / 2) =>
      image.pixelAt(Math.floor((column - 1) * width + dx), Math.floor((row - 1) * height + dy)),
    colours(column, row) {
      const seen = new Set();
      for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) seen.add(this.pixelAt(column, row, x, y));
      }
      return seen;
    },
  };
}

// The cell under the cursor as drawn now: for each of its pixel rows, the one
// colour the whole row shows (0xRRGGBB), or null where it shows several.
async function cursorCellRows(page) {
  const clip = await page.evaluate(() => {
    const box = document.querySelector('#screen .xterm-screen').getBoundingClientRect();
    const buffer = window.mlkTerminal.buffer.active;
    const width = box.width / 80;
    const height = box.height / 25;
    return { x: box.x + buffer.cursorX * width, y: box.y + buffer.cursorY * height, width, height };
  });
  const image = decodePng(await page.screenshot({ clip }));
  const rows = [];
  for (let y = 0; y < image.height; ++y) {
    const colour = image.pixelAt(0, y);
    let uniform = true;
    for (let x = 1; x < image.width && uniform; ++x) uniform = image.pixelAt(x, y) === colour;
    rows.push(uniform ? colour : null);
  }
  return rows;
}

// Whether the page would have the browser ask before leaving it now.
function wouldAskBeforeLeaving(page) {
  return page.evaluate(() => {
    const event = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(event);
    return event.defaultPrevented;
  });
}

// The menu picture with the highlight at rest on `item` (and Apply drawn
// back in normal colours when it is elsewhere).
const kMenuLabels = { apply: '  Apply  ', areas: '  Areas  ', rules: '  Rules  ', news: '  News!  ',
                      contact: ' Contact ', internet: 'Interneto', quit: '  Quit!  ' };
const kMenuLabelStarts = { apply: 4, areas: 15, rules: 26, news: 37, contact: 48, internet: 59, quit: 70 };
let menuPicture = null;
function menuAt(item) {
  menuPicture ??= readPicture('MenuImage');
  const picture = menuPicture.map((row) => row.map((cell) => ({ ...cell })));
  const put = (name, attribute) => [...kMenuLabels[name]].forEach((glyph, i) => {
    picture[0][kMenuLabelStarts[name] - 1 + i] = { glyph, attribute };
  });
  put('apply', 0x07);
  put(item, 0x7f);
  return picture;
}

function artifactPath(name) {
  const directory = process.env.MLK_WEB_ARTIFACTS;
  if (!directory) return null;
  fs.mkdirSync(directory, { recursive: true });
  return path.join(directory, name);
}

module.exports = { launchBrowser, serverAndBrowser, kViewport, textOfRow, rowLooks, pictureLooks, waitForLooks, waitForRow, waitForTyped, waitForSolid,
                   screenPixels, cursorCellRows, wouldAskBeforeLeaving, menuAt, kMenuLabelStarts, kSettleMs, artifactPath };
