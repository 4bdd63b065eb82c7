#pragma once
// What stands between a program writing code page 437 and the UTF-8 terminal
// emulator of the harness: either the caller's BBS terminal itself, which
// draws every byte as its code page 437 glyph but for the controls it acts
// on, or a BBS host that converts a door's code page 437 to UTF-8 for a
// caller with a UTF-8 terminal. Keys go the other way: the emulator's UTF-8
// becomes code page 437 bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace e2e {

enum class ByteLink {
  kUtf8,           // nothing between: an ordinary UTF-8 terminal
  kBbsTerminal,    // a BBS terminal reading raw code page 437
  kConvertingHost  // a BBS host converting code page 437 (bytes 128-255) to UTF-8
};

// The controls a BBS terminal acts on; every other byte outside a control
// sequence is drawn as its glyph.
bool IsBbsTerminalControl(std::uint8_t byte);

class Cp437Link {
 public:
  explicit Cp437Link(ByteLink link = ByteLink::kUtf8) : link_(link) {}

  ByteLink Link() const { return link_; }

  // The program's bytes as the emulator is to read them. A control sequence
  // passes untouched; its state carries over from one call to the next.
  std::string ToEmulator(std::string_view bytes);

  // The emulator's key bytes (UTF-8) as the program receives them: each
  // character with a code page 437 twin as that byte, the rest dropped.
  std::string ToProgram(std::string_view bytes);

 private:
  enum class State { kText, kEscape, kCsi, kString, kStringEscape };

  ByteLink link_;
  State state_ = State::kText;
  std::string pending_keys_;  // a UTF-8 sequence cut by a read
};

}  // namespace e2e
