'use strict';
// The program's pictures as the tests expect to see them, read from their
// sources in art/: each cell's glyph (its Unicode twin) and attribute byte.

const fs = require('node:fs');
const path = require('node:path');

const kArtDir = process.env.MLK_ART_DIR ?? path.join(__dirname, '..', '..', 'art');

// The VGA's text colours by attribute nibble, as 0xRRGGBB.
const kVgaColours = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
                     0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];

// [row][column] of { glyph, attribute }, 0-based, 80 cells a row.
function readPicture(name) {
  const lines = fs.readFileSync(path.join(kArtDir, `${name}.pic`), 'utf8').split('\n');
  const legend = new Map();
  const layers = { glyphs: [], colours: [] };
  let section = null;
  let rows = 0;
  for (const line of lines) {
    if (/^rows \d+$/.test(line)) {
      rows = Number(line.slice(5));
    } else if (/^(legend|glyphs|colours)$/.test(line)) {
      section = line;
    } else if (section === 'legend' && /^\S [0-9A-Fa-f]{2}\b/.test(line)) {
      legend.set(line[0], parseInt(line.slice(2, 4), 16));
    } else if (section !== 'legend' && line.startsWith('|')) {
      layers[section].push([...line.slice(1, line.lastIndexOf('|'))]);
    }
  }
  const picture = layers.glyphs.map((glyphs, row) => glyphs.map((glyph, column) => ({
    glyph, attribute: legend.get(layers.colours[row][column]),
  })));
  // Rows after the layers are blanks in light grey on black.
  while (picture.length < Math.max(rows, 25)) {
    picture.push(Array.from({ length: 80 }, () => ({ glyph: ' ', attribute: 0x07 })));
  }
  return picture;
}

function rowText(picture, row) {
  return picture[row].map((cell) => cell.glyph).join('');
}

// The one colour a cell shows all over, or null when it shows a glyph in two:
// a blank shows only its background, a full block only its foreground.
function solidColour({ glyph, attribute }) {
  if (glyph === ' ' || glyph === '\u00a0') return kVgaColours[(attribute >> 4) & 7];
  if (glyph === '\u2588') return kVgaColours[attribute & 15];
  return null;
}

module.exports = { readPicture, rowText, solidColour, kVgaColours };
