#pragma once
// What stands between a program writing code page 437 and the UTF-8 terminal
// emulator of the harness: either the caller's BBS terminal itself, which
// draws every byte as its code page 437 glyph but for the controls it acts
// on, or a BBS host that converts a door's code page 437 to UTF-8 for a
// caller with a UTF-8 terminal. Keys go the other way: the emulator's UTF-8
// becomes code page 437 bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

enum class ByteLink {
  kUtf8,           // nothing between: an ordinary UTF-8 terminal
  kBbsTerminal,    // a BBS terminal reading raw code page 437
  kConvertingHost  // a BBS host converting code page 437 (bytes 128-255) to UTF-8
};

// The device attributes answer of the BBS terminal most callers use, which
// has a real 16-entry palette ("CTerm" in decimal, then its version).
constexpr std::string_view kBbsTerminalDeviceAttributes = "\x1b[=67;84;101;114;109;1;316c";

// The controls a BBS terminal acts on; every other byte outside a control
// sequence is drawn as its glyph.
bool IsBbsTerminalControl(std::uint8_t byte);

// An X11 colour "rgb:R/G/B" (one to four hex digits a component) as 0xRRGGBB.
std::optional<std::uint32_t> ParseRgbSpec(std::string_view text);

class Cp437Link {
 public:
  explicit Cp437Link(ByteLink link = ByteLink::kUtf8) : link_(link) {}

  ByteLink Link() const { return link_; }

  // The program's bytes as the emulator is to read them. A control sequence
  // passes untouched; its state carries over from one call to the next.
  std::string ToEmulator(std::string_view bytes);

  // The emulator's key bytes (UTF-8) as the program receives them: each
  // character with a code page 437 twin as that byte, the rest dropped. A
  // BBS terminal answers the device attributes request as its own.
  std::string ToProgram(std::string_view bytes);

  // What a BBS terminal does that the emulator does not: iCE colours (CSI ?
  // 33 h: the blink bit gives the bright backgrounds) and a real 16-entry
  // palette (OSC 4 sets an entry, OSC 104 resets it).
  bool IceColours() const { return ice_colours_; }
  struct PaletteChange {
    int entry = 0;                        // 0-15, in the ANSI colour order
    std::optional<std::uint32_t> colour;  // 0xRRGGBB; none: back to the terminal's own
  };
  // The palette changes read since the last call, oldest first.
  std::vector<PaletteChange> TakePaletteChanges();

 private:
  enum class State { kText, kEscape, kCsi, kString, kStringEscape };

  void SequenceEnded();

  ByteLink link_;
  State state_ = State::kText;
  std::string sequence_;  // the control sequence being read, from its ESC
  bool ice_colours_ = false;
  std::vector<PaletteChange> palette_changes_;
  std::string pending_keys_;  // a UTF-8 sequence cut by a read
};

}  // namespace e2e
