#pragma once
// The fewest bytes a frame can be sent in, whatever renders it: a floor to
// read the renderers' bytes against. Counted for each frame from the one
// before it (for the first, a terminal just cleared), on a route:
//   - each cell whose look changes is written: its glyph (UTF-8, or one byte
//     in code page 437), a run of blanks of one background at most 4 bytes
//     (an erase takes no more), one byte of cursor move before each run;
//   - a row that a row move could bring from the frame before costs nothing,
//     and a changed row is counted against the row of that frame it differs
//     from least;
//   - the colours the written cells show are each set once, in as few SGRs
//     as there are colours of the more numerous kind (foreground or
//     background), less one of each, which the pen may already hold;
//     24-bit colours on the cell route, the 16 indexed colours on the
//     palette route, where each of the 16 entries the DAC changed is one
//     item of an OSC 4 (all in one);
//   - what shows decides: a blank shows only its background, a full block
//     only its ink; the cursor and synchronized output are left out.

#include <vector>

#include "host/script/script_host.hpp"

namespace bench {

struct FloorRoute {
  bool palette = false;          // indexed colours, the DAC as OSC 4
  bool one_byte_glyphs = false;  // code page 437 on the wire
};

// The floor of each frame of `frames`, the first counted from `before`
// (none: a terminal just cleared).
std::vector<long> ByteFloor(const std::vector<host::script::Frame>& before,
                            const std::vector<host::script::Frame>& frames, FloorRoute route);

}  // namespace bench
