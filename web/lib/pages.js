'use strict';
// The fixed set of files the server hands out, read once at start. No part of
// a request's path ever names a file: a path is looked up in this table.

const fs = require('node:fs');
const path = require('node:path');

const kFontFile = '/usr/share/fonts/pc/Px_IBM_VGA8.ttf';
const kFontLicence = '/usr/share/doc/fonts-pc/copyright';

function xtermFile(name) {
  return path.join(path.dirname(require.resolve('@xterm/xterm/package.json')), name);
}

function loadPages() {
  const here = path.join(__dirname, '..', 'public');
  const table = [
    ['/', path.join(here, 'index.html'), 'text/html; charset=utf-8'],
    ['/page.js', path.join(here, 'page.js'), 'text/javascript; charset=utf-8'],
    ['/protocol.mjs', path.join(here, 'protocol.mjs'), 'text/javascript; charset=utf-8'],
    ['/page.css', path.join(here, 'page.css'), 'text/css; charset=utf-8'],
    ['/xterm.mjs', xtermFile('lib/xterm.mjs'), 'text/javascript; charset=utf-8'],
    ['/xterm.css', xtermFile('css/xterm.css'), 'text/css; charset=utf-8'],
    ['/xterm-licence.txt', xtermFile('LICENSE'), 'text/plain; charset=utf-8'],
    ['/vga.ttf', kFontFile, 'font/ttf'],
    ['/font-licence.txt', kFontLicence, 'text/plain; charset=utf-8'],
  ];
  const pages = new Map();
  for (const [route, file, type] of table) pages.set(route, { body: fs.readFileSync(file), type });
  return pages;
}

// The page for a visitor who finds no place: `full` says whether the server
// is full ('server') or the visitor's own address holds its share ('address').
function busyPage(full, { maxSessions, perAddress }) {
  const why = full === 'address'
    ? `<h1>Your address holds all its places</h1>
<p>The membership application is open to ${maxSessions} visitors at a time, and one address may hold at most
${perAddress} of them at once. Close a tab of it that is still open, or try again later.</p>`
    : `<h1>All places are taken</h1>
<p>The membership application is open to ${maxSessions} visitors at a time, and all of them are in use.
One address may hold at most ${perAddress} of them at once. Please try again in a few minutes.</p>`;
  return `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Morlaknet! membership application: busy</title>
<link rel="stylesheet" href="/page.css"></head>
<body class="busy"><main>${why}</main></body></html>
`;
}

module.exports = { loadPages, busyPage };
