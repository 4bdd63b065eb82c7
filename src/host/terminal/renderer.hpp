#pragma once
// The renderer: turns the PC's state into the bytes that bring an
// xterm-compatible terminal from the frame it shows to the PC's frame.

#include <cstdint>
#include <string>

#include "pc/machine.hpp"

namespace host::terminal {

enum class ColourDepth { kTrueColour, k256, k16 };

// From the environment's TERM and COLORTERM (either may be null).
ColourDepth DetectColourDepth(const char* term, const char* colorterm);

class Renderer {
 public:
  explicit Renderer(ColourDepth depth);

  // Appends to `out` what takes the terminal from the last frame rendered to
  // `machine`'s visible page, colours (through the attribute map and the DAC),
  // cursor shape and position, and bell. Nothing when nothing changed.
  // The screen is drawn at the top left of the terminal, 80 x 25.
  void Render(const pc::Machine& machine, std::string& out);

  // The terminal's content is unknown (start, resize, resume): the next
  // Render repaints everything.
  void Invalidate();

 private:
  ColourDepth depth_;
  // The renderer's author adds the last frame presented and what else it keeps.
};

}  // namespace host::terminal
