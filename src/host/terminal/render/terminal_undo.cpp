#include "render/terminal_undo.hpp"

#include "render/frame_writer.hpp"
#include "sequences/control_sequences.hpp"

namespace host::terminal {
namespace {

void AppendPaletteReset(const TerminalUndo& undo, std::string& out) {
  const std::string_view end = sequences::kStringTerminator;
  out.append(sequences::kOsc).append(sequences::kOscResetPalette).append(end);
  if (undo.entry_by_entry) {
    for (int entry = 0; entry < 16; ++entry) {
      out.append(sequences::kOsc).append(sequences::kOscResetPalette);
      out.append(";").append(std::to_string(entry)).append(end);
    }
  }
  if (!undo.terminal_palette) return;
  // At most 16 entries of 20 bytes and a terminator.
  char buffer[16 * 24 + 8];
  FrameWriter writer(buffer);
  for (int entry = 0; entry < 16; ++entry) {
    if (entry == 0 || undo.entry_by_entry) writer.BeginPalette();
    writer.PaletteEntry(entry, (*undo.terminal_palette)[static_cast<std::size_t>(entry)]);
    if (entry == 15 || undo.entry_by_entry) writer.EndString();
  }
  out.append(buffer, writer.End());
}

}  // namespace

std::string UndoBytes(const TerminalUndo& undo) {
  std::string out;
  if (undo.scroll_region) out.append(sequences::kResetScrollRegion);
  if (undo.palette) AppendPaletteReset(undo, out);
  if (undo.ice_colours) out.append(sequences::kIceColoursOff);
  if (undo.autowrap_off) out.append(sequences::kAutowrapOn);
  return out;
}

}  // namespace host::terminal
