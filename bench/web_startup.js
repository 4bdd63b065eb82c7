#!/usr/bin/env node
'use strict';
// Time from opening mlkapp-web's page in headless Chromium to the menu fully
// lit (every cell of the terminal showing the menu picture's colours, read
// from the terminal at each animation frame), over a number of fresh visits.
//
// Usage: node bench/web_startup.js build/bench/src/shell/mlkapp [runs]
// The server runs under `taskset -c 0,1`, the browser on the other cores.

const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { launchBrowser, kViewport, pictureLooks } = require('../tests/web/browser');
const { readPicture } = require('../tests/web/pictures');

async function startServer(program) {
  const sessionsDir = fs.mkdtempSync(path.join(os.tmpdir(), 'mlkapp-web-bench-'));
  const child = spawn('taskset', ['-c', '0,1', process.execPath, path.join(__dirname, '..', 'web', 'server.js'),
                                  '--listen', '127.0.0.1:0', '--program', program, '--sessions-dir', sessionsDir],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  child.stdout.on('data', (data) => { output += data; });
  while (!/serving (http:\/\/\S+)\//.test(output)) {
    if (child.exitCode !== null) throw new Error('the server did not start');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return { url: /serving (http:\/\/\S+)\//.exec(output)[1], child, sessionsDir };
}

async function main() {
  const [program, runsArg] = process.argv.slice(2);
  if (!program) {
    process.stderr.write('usage: node bench/web_startup.js PATH/TO/mlkapp [runs]\n');
    process.exit(2);
  }
  const runs = Math.min(Number(runsArg ?? 10), 50);
  const cores = os.cpus().length;
  if (cores > 2) execFileSync('taskset', ['-p', '-c', `2-${cores - 1}`, String(process.pid)], { stdio: 'ignore' });
  const menu = readPicture('MenuImage');
  const wanted = menu.slice(0, 25).map((_, row) => pictureLooks(menu, row));
  const server = await startServer(path.resolve(program));
  const browser = await launchBrowser();
  const times = { firstByte: [], lit: [] };
  try {
    for (let run = 0; run < runs; ++run) {
      const context = await browser.newContext({ viewport: kViewport });
      const page = await context.newPage();
      const opened = Date.now();
      await page.goto(`${server.url}/`);
      // The first output, then every cell lit: both seen from inside the page.
      const [firstByte, lit] = await page.evaluate((rows) => new Promise((resolve) => {
        const lookOf = (glyph, ink, paper) => {
          if (glyph === '' || glyph === ' ' || glyph === '\u00a0' || ink === paper) return `  ${paper.toString(16)}`;
          if (glyph === '\u2588') return `  ${ink.toString(16)}`;
          return `${glyph} ${ink.toString(16)} ${paper.toString(16)}`;
        };
        let first = null;
        const check = () => {
          const terminal = window.mlkTerminal;
          const buffer = terminal?.buffer.active;
          if (buffer && first === null && buffer.getLine(0).translateToString(true) !== '') first = Date.now();
          const lit = buffer && rows.every((looks, r) => {
            const line = buffer.getLine(r);
            return looks.every((look, c) => {
              const cell = line.getCell(c);
              // A palette colour as the palette stands now (the fades may go through OSC 4).
              const palette = terminal._core?._themeService?.colors.ansi;
              const colourOf = (rgb, isDefault, value, fallback) =>
                rgb ? value : isDefault ? fallback : palette ? palette[value].rgba >>> 8 : -1;
              const ink = colourOf(cell.isFgRGB(), cell.isFgDefault(), cell.getFgColor(), 0xaaaaaa);
              const paper = colourOf(cell.isBgRGB(), cell.isBgDefault(), cell.getBgColor(), 0x000000);
              return lookOf(cell.getChars(), ink, paper) === look;
            });
          });
          if (lit) resolve([first, Date.now()]);
          else requestAnimationFrame(check);
        };
        check();
      }), wanted);
      times.firstByte.push(firstByte - opened);
      times.lit.push(lit - opened);
      await context.close();
    }
  } finally {
    await browser.close();
    const exited = new Promise((resolve) => server.child.on('exit', resolve));
    server.child.kill('SIGTERM');
    await exited;
    fs.rmSync(server.sessionsDir, { recursive: true, force: true });
  }
  const stats = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return `median ${sorted[Math.floor(sorted.length / 2)]} ms, best ${sorted[0]} ms, worst ${sorted.at(-1)} ms`;
  };
  console.log(`page opened to the first row drawn: ${stats(times.firstByte)} over ${runs} visits`);
  console.log(`page opened to the menu fully lit:  ${stats(times.lit)} over ${runs} visits`);
}

main().catch((error) => {
  process.stderr.write(`${error.stack}\n`);
  process.exit(1);
});
