/*
 * Computes, for each frame, a byte count from arithmetic alone: no output is built and no renderer
 * runs. FrameFloor reduces both frames to rows of Looks, prices each wanted row against the rows
 * shown before, and pools the colours of the cheapest matches. Colour changes, and palette changes
 * where they apply, are priced once per frame on top. ByteFloor chains the frames, each becoming
 * the screen the next is counted from.
 */
#include "byte_floor.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "base/code_page_437.hpp"
#include "base/utf8.hpp"
#include "pc/dac.hpp"

namespace bench {
namespace {

using host::script::Frame;

constexpr int kColumns = 80, kRows = 25;
constexpr long kLongestBlankRun = 4;  // an erase of any length: CSI n X

// What a cell shows: its glyph, and its colours where they show (-1 where not).
struct Look {
  char32_t glyph = U' ';
  long ink = -1;
  long paper = -1;
  friend bool operator==(const Look&, const Look&) = default;
};

using Row = std::array<Look, kColumns>;

// Packs the colour as 0xRRGGBB, never negative, so it cannot collide with the -1 of a Look.
// `colour` is an attribute colour, 0-15, mapped to its DAC entry first.
long RgbOf(const Frame& frame, int colour) {
  const pc::DacColour& entry =
      frame.dac[pc::kDefaultAttributeMap[static_cast<std::size_t>(colour)]];
  return (long{pc::EightBitComponent(entry.red)} << 16) |
         (long{pc::EightBitComponent(entry.green)} << 8) | pc::EightBitComponent(entry.blue);
}

// With `palette` the looks hold colour indices, so a fade that alters only the DAC leaves them
// equal; without it they hold RGB values, and the same fade changes every cell showing an altered
// colour.
Row RowOf(const Frame& frame, int row, bool palette) {
  Row looks;
  for (int column = 0; column < kColumns; ++column) {
    const std::size_t at = static_cast<std::size_t>((row * kColumns + column) * 2);
    const int ink = frame.cells[at + 1] & 0x0F, paper = (frame.cells[at + 1] >> 4) & 0x07;
    Look& look = looks[static_cast<std::size_t>(column)];
    look.glyph = pc::Cp437ToUnicode(frame.cells[at]);
    look.ink = palette ? ink : RgbOf(frame, ink);
    look.paper = palette ? paper : RgbOf(frame, paper);
    // Colours that cannot be seen are dropped here so that == compares appearance: a space with
    // attribute 0x07 equals one with 0x0F. Glyph 0 is folded into the space.
    if (look.glyph == U' ' || look.glyph == 0) look = {U' ', -1, look.paper};
    if (look.glyph == U'\u2588') look.paper = -1;
  }
  return looks;
}

// A terminal just cleared: blanks on black.
Row ClearedRow() {
  Row looks;
  // Paper 0 is black both as a palette index and as an RGB value, so one cleared row serves both
  // routes.
  looks.fill({U' ', -1, 0});
  return looks;
}

struct Colours {
  std::set<long> inks, papers;
};

long GlyphBytes(char32_t glyph, FloorRoute route) {
  char out[4];
  return route.one_byte_glyphs ? 1 : static_cast<long>(pc::EncodeUtf8(glyph, out));
}

// The bytes that write `wanted` over `shown`, and the colours they use.
long RowBytes(const Row& shown, const Row& wanted, FloorRoute route, Colours& colours) {
  long bytes = 0;
  for (int column = 0; column < kColumns;) {
    if (shown[static_cast<std::size_t>(column)] == wanted[static_cast<std::size_t>(column)]) {
      ++column;
      continue;
    }
    long glyphs = 0;
    bool blanks_of_one_paper = true;
    const long paper = wanted[static_cast<std::size_t>(column)].paper;
    for (; column < kColumns &&
           shown[static_cast<std::size_t>(column)] != wanted[static_cast<std::size_t>(column)];
         ++column) {
      const Look& look = wanted[static_cast<std::size_t>(column)];
      glyphs += GlyphBytes(look.glyph, route);
      blanks_of_one_paper = blanks_of_one_paper && look.glyph == U' ' && look.paper == paper;
      if (look.ink >= 0) colours.inks.insert(look.ink);
      if (look.paper >= 0) colours.papers.insert(look.paper);
    }
    // The 1 is the cursor move. Ten changed blanks of one paper cost 1 + 4 = 5 and three cost 1 +
    // 3 = 4, but one other glyph or paper in the run makes every glyph count.
    bytes += 1 + (blanks_of_one_paper ? std::min(glyphs, kLongestBlankRun) : glyphs);
  }
  return bytes;
}

long Digits(long value) {
  return static_cast<long>(std::to_string(value).size());
}

// An SGR parameter that sets the colour: "38;2;r;g;b" or "3n"/"9n".
long ParameterBytes(long colour, bool palette) {
  if (palette) return 2;
  // The 5 is "38;2;" and each 1 a ';': 0xAA5500 gives "38;2;170;85;0", 5 + 3 + 1 + 2 + 1 + 1 = 13.
  return 5 + Digits(colour >> 16) + 1 + Digits((colour >> 8) & 0xFF) + 1 + Digits(colour & 0xFF);
}

// Each colour once, the dearest of each kind left out (the pen may hold
// it), in max(inks, papers) SGRs of "ESC [" and "m" with ';' between.
long SgrBytes(const Colours& colours, bool palette) {
  long parameters = 0, bytes = 0;
  for (const std::set<long>* kind : {&colours.inks, &colours.papers}) {
    long dearest = 0, sum = 0;
    for (const long colour : *kind) {
      const long cost = ParameterBytes(colour, palette);
      sum += cost;
      dearest = std::max(dearest, cost);
    }
    // An empty kind must be skipped too, or it would add -1 to the parameters.
    if (kind->size() <= 1) continue;
    bytes += sum - dearest;
    parameters += static_cast<long>(kind->size()) - 1;
  }
  const long sgrs =
      std::max(static_cast<long>(colours.inks.size()), static_cast<long>(colours.papers.size())) -
      1;
  if (parameters == 0) return 0;
  // Parameters beyond one per SGR each need a ';'. Three inks and two papers on the palette route
  // leave 3 parameters in 2 SGRs: 6 + 1 + 6 = 13 bytes.
  return bytes + (parameters - sgrs) + 3 * sgrs;
}

// One OSC 4 for the attribute colours whose DAC entries changed:
// "ESC ] 4 ; n;rgb:rr/gg/bb ; ... BEL".
long PaletteBytes(const Frame& shown, const Frame& wanted) {
  long items = 0, bytes = 0;
  for (int colour = 0; colour < 16; ++colour) {
    const std::size_t entry = pc::kDefaultAttributeMap[static_cast<std::size_t>(colour)];
    if (shown.dac[entry] == wanted.dac[entry]) continue;
    ++items;
    // The index, a ';' and the 12 characters of "rgb:rr/gg/bb". Colour 7 alone totals 4 + 14 + 0 +
    // 1 = 19 bytes.
    bytes += Digits(colour) + 1 + 12;
  }
  return items == 0 ? 0 : 4 + bytes + (items - 1) + 1;
}

long FrameFloor(const Frame* shown, const Frame& wanted, FloorRoute route) {
  std::array<Row, kRows> before, after;
  for (int row = 0; row < kRows; ++row) {
    before[static_cast<std::size_t>(row)] =
        shown != nullptr ? RowOf(*shown, row, route.palette) : ClearedRow();
    after[static_cast<std::size_t>(row)] = RowOf(wanted, row, route.palette);
  }
  long bytes = 0;
  Colours colours;
  for (const Row& row : after) {
    long least = -1;
    Colours least_colours;
    for (const Row& source : before) {
      Colours used;
      const long cost = RowBytes(source, row, route, used);
      // The strict < keeps the topmost of equally cheap source rows, and only that row's colours
      // count.
      if (least < 0 || cost < least) {
        least = cost;
        least_colours = std::move(used);
      }
      if (least == 0) break;
    }
    bytes += least;
    colours.inks.insert(least_colours.inks.begin(), least_colours.inks.end());
    colours.papers.insert(least_colours.papers.begin(), least_colours.papers.end());
  }
  bytes += SgrBytes(colours, route.palette);
  // With no earlier frame there is no DAC to compare, so the first frame on a cleared terminal is
  // charged no palette bytes.
  if (route.palette && shown != nullptr) bytes += PaletteBytes(*shown, wanted);
  return bytes;
}

}  // namespace

std::vector<long> ByteFloor(const std::vector<Frame>& before, const std::vector<Frame>& frames,
                            FloorRoute route) {
  std::vector<long> floors;
  const Frame* shown = before.empty() ? nullptr : &before.back();
  for (const Frame& frame : frames) {
    floors.push_back(FrameFloor(shown, frame, route));
    // The pointer refers into the caller's vector, which stays unchanged during the loop.
    shown = &frame;
  }
  return floors;
}

}  // namespace bench
