/*
 * Turns a picture's cells back into source text. Trailing blank rows are cut first, then the
 * attributes in the remaining rows get legend characters in order of first appearance, and then
 * the glyph and colour layers are built side by side. The legend has to be complete before the
 * layers, since each colour cell is looked up in it. The output string is assigned only at the
 * end, so running out of legend characters sets the error text and leaves the output as it was.
 */
#include "picture/write_source.hpp"

#include <array>
#include <cstdio>
#include <string_view>

#include "base/code_page_437.hpp"
#include "base/utf8.hpp"

namespace mlkpic {
namespace {

// Legend characters in the order they are handed out; '.' is kept for 0x07.
constexpr std::string_view kLegendPool =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
    "!\"$%&'()*+,-/:;<=>?@[\\]^_`{}~ ";

constexpr std::array<std::string_view, 16> kColourNames = {
    "black",     "blue",          "green",     "cyan",       "red",         "magenta",
    "brown",     "light grey",    "dark grey", "light blue", "light green", "light cyan",
    "light red", "light magenta", "yellow",    "white"};

// Bit 7 is blink, which leaves three bits for the background: 0x9E gives "yellow on blue,
// blinking".
std::string Describe(std::uint8_t attribute) {
  std::string text = std::string(kColourNames[attribute & 0x0F]) + " on " +
                     std::string(kColourNames[(attribute >> 4) & 0x07]);
  if ((attribute & 0x80) != 0) text += ", blinking";
  return text;
}

bool BlankRow(const Picture& picture, int row) {
  for (int column = 0; column < pc::kScreenColumns; ++column) {
    const std::size_t at = static_cast<std::size_t>(row * pc::kScreenRowBytes + column * 2);
    if (picture.cells[at] != kBlankCharacter || picture.cells[at + 1] != kBlankAttribute) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool WritePictureSource(const Picture& picture, std::string& out, std::string& error) {
  int layer_rows = picture.rows;
  // Stops at the last row with content, so blank rows above it stay. An all-blank picture gets
  // down to 0 and is written with an empty legend and empty layers.
  while (layer_rows > 0 && BlankRow(picture, layer_rows - 1))
    --layer_rows;
  const std::size_t cell_bytes = static_cast<std::size_t>(layer_rows) * pc::kScreenRowBytes;

  std::array<char, 256> legend{};  // 0: attribute not used
  std::size_t next = 0;
  std::string legend_text;
  auto assign = [&](std::uint8_t attribute, char character) {
    legend[attribute] = character;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", attribute);
    legend_text += std::string(1, character) + " " + hex + " " + Describe(attribute) + "\n";
  };
  for (std::size_t at = 1; at < cell_bytes; at += 2) {
    const std::uint8_t attribute = picture.cells[at];
    if (legend[attribute] != 0) continue;
    if (attribute == kBlankAttribute) {
      assign(attribute, '.');
      continue;
    }
    // 0x07 takes nothing from the pool, so its 92 characters plus '.' cover 93 distinct
    // attributes; a 94th fails here.
    if (next == kLegendPool.size()) {
      error = "more distinct attributes than legend characters";
      return false;
    }
    assign(attribute, kLegendPool[next++]);
  }

  std::string glyphs;
  std::string colours;
  for (int row = 0; row < layer_rows; ++row) {
    glyphs += '|';
    colours += '|';
    for (int column = 0; column < pc::kScreenColumns; ++column) {
      const std::size_t at = static_cast<std::size_t>(row * pc::kScreenRowBytes + column * 2);
      char utf8[4];
      const std::size_t length = pc::EncodeUtf8(pc::Cp437ToUnicode(picture.cells[at]), utf8);
      glyphs.append(utf8, length);
      colours += legend[picture.cells[at + 1]];
    }
    glyphs += "|\n";
    colours += "|\n";
  }

  out = "# " + picture.name + ", imported from a .BIN.\n";
  out += "image " + picture.name + "\n";
  // The full row count, not layer_rows, so that the trimmed rows come back as blanks.
  out += "rows " + std::to_string(picture.rows) + "\n";
  out += "legend\n" + legend_text;
  out += "glyphs\n" + glyphs;
  out += "colours\n" + colours;
  return true;
}

}  // namespace mlkpic
