#pragma once
// What the renderer changed in the terminal beyond its cells, and the bytes
// that give it back. The restore sends them on every way out.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace host::terminal {

struct TerminalUndo {
  bool scroll_region = false;  // a scroll region was set (a frame cut short may leave it)
  bool palette = false;        // palette entries 0-15 were set
  bool autowrap_off = false;   // autowrap was switched off
  bool ice_colours = false;    // iCE colours were switched on
  // The terminal's own entries 0-15 (0xRRGGBB), where it told them: set
  // again after the reset, for terminals whose reset does not reach them.
  std::optional<std::array<std::uint32_t, 16>> terminal_palette = std::nullopt;
  // The terminal resets an entry only when it is named (104;n), and takes
  // one entry per OSC 4.
  bool entry_by_entry = false;
  // The terminal takes synchronized output and the cursor's shape, so the
  // restore ends the one and gives the other back (a BBS terminal takes neither).
  bool synchronized_output = true;
  bool cursor_shape = true;
  friend bool operator==(const TerminalUndo&, const TerminalUndo&) = default;
};

// The bytes that give back what `undo` says was changed (none for nothing).
std::string UndoBytes(const TerminalUndo& undo);

}  // namespace host::terminal
