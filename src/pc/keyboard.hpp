#pragma once
// The BIOS keyboard buffer: key events of a character byte and a scan code,
// with Ctrl-Break noted apart from the buffer, as the BIOS does.

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc {

// One key as the BIOS reports it. An extended key (arrows, Home, F1, ...) has
// character 0 and its scan code; a plain key has its code page 437 character.
struct KeyEvent {
  std::uint8_t character = 0;
  std::uint8_t scan_code = 0;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// PC scan codes of the keys the hosts decode.
namespace scan {
constexpr std::uint8_t kEsc = 1, kBackspace = 14, kTab = 15, kEnter = 28;
constexpr std::uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65,
                       kF8 = 66, kF9 = 67, kF10 = 68, kF11 = 133, kF12 = 134;
constexpr std::uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                       kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83;
}  // namespace scan

// Where a host delivers the keys it reads.
class KeySink {
 public:
  virtual ~KeySink() = default;
  // False when the buffer is full; the host then holds the key and offers it later.
  virtual bool PushKey(KeyEvent key) = 0;
  virtual void NoteBreak() = 0;
};

// The BIOS type-ahead buffer: a ring of 16 slots of which 15 hold keys.
class KeyboardBuffer {
 public:
  static constexpr std::size_t kCapacity = 15;

  bool Push(KeyEvent key);
  bool Empty() const { return count_ == 0; }
  KeyEvent Pop();  // precondition: !Empty()
  void Clear() { head_ = count_ = 0; }

 private:
  std::array<KeyEvent, kCapacity> slots_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace pc
