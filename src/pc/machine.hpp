#pragma once
// The emulated PC: exactly the hardware and firmware the program uses, with
// no knowledge of terminals. The host behind it presents its state whenever
// the program waits (a pause, a key wait, a keyboard poll).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/text_mode.hpp"
#include "pc/dac.hpp"
#include "pc/host.hpp"
#include "pc/keyboard.hpp"

namespace pc {

constexpr std::size_t kVideoMemoryBytes = 32 * 1024;  // segment 0xB800, colour text

// BIOS video service 0x01. Bit 5 of the start value switches the cursor off.
struct CursorShape {
  std::uint8_t start = 0x06;  // the BIOS's underline for colour text mode
  std::uint8_t end = 0x07;
  bool Visible() const { return (start & 0x20) == 0; }
  friend bool operator==(const CursorShape&, const CursorShape&) = default;
};

// Invariant: column is 1..80 and row 1..25.
struct CursorPosition {
  std::uint8_t column = 1;
  std::uint8_t row = 1;
  friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

class Machine final : private KeySink {
 public:
  explicit Machine(Host& host);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Video memory: every cell a blank in 0x07 at power-on.
  std::uint8_t* VideoMemory() { return video_memory_.data(); }
  const std::uint8_t* VideoMemory() const { return video_memory_.data(); }

  // I/O ports. Only the DAC's are decoded; others read 0xFF and ignore writes.
  std::uint8_t PortIn(std::uint16_t port);
  void PortOut(std::uint16_t port, std::uint8_t value);
  const Dac& GetDac() const { return dac_; }
  const std::array<std::uint8_t, 16>& AttributeMap() const { return attribute_map_; }

  // BIOS video services 0x01 (cursor shape) and 0x02 (cursor position, 1-based).
  void SetCursorShape(std::uint8_t start, std::uint8_t end) { cursor_shape_ = {start, end}; }
  CursorShape GetCursorShape() const { return cursor_shape_; }
  void SetCursorPosition(CursorPosition position);
  CursorPosition GetCursorPosition() const { return cursor_position_; }

  // The speaker: the host sounds the bell once for each ring since its last frame.
  void RingBell() { ++bell_count_; }
  std::uint32_t BellCount() const { return bell_count_; }

  // The keyboard. KeyWaiting polls (and presents); WaitForKey blocks until a
  // key event or a Ctrl-Break is there; ReadKey takes the oldest event.
  bool KeyWaiting();
  void WaitForKey();
  KeyEvent ReadKey();  // precondition: a key event is waiting
  bool BreakPending() const { return break_pending_; }
  void ClearBreak() { break_pending_ = false; }
  // DOS service 0x0C asked to flush only: the buffer and the host's unread keys go.
  void FlushKeyboard();

  // The timer. Pauses that follow each other with only drawing between them
  // form a chain: each ends a fixed time after the end of the previous one, so
  // the time spent drawing a fade step is absorbed. Waiting for a key, a poll
  // that found nothing, or falling a whole pause behind starts a new chain.
  std::int64_t NowUs() { return host_.NowUs(); }
  void Pause(std::uint16_t ms);

  // Program exit.
  [[noreturn]] void Exit(int code);
  [[noreturn]] void Fail(int code, std::string_view report, std::span<const std::uint8_t> salvage);

 private:
  bool PushKey(KeyEvent key) override { return keyboard_.Push(key); }
  void NoteBreak() override { break_pending_ = true; }

  Host& host_;
  std::array<std::uint8_t, kVideoMemoryBytes> video_memory_{};
  Dac dac_;
  std::array<std::uint8_t, 16> attribute_map_ = kDefaultAttributeMap;
  CursorShape cursor_shape_;
  CursorPosition cursor_position_;
  KeyboardBuffer keyboard_;
  bool break_pending_ = false;
  std::uint32_t bell_count_ = 0;
  std::int64_t pause_deadline_us_ = 0;
  bool pause_chain_open_ = false;
};

}  // namespace pc
