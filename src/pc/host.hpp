#pragma once
// What the emulated PC needs from the machine it runs on: a screen to present
// its state to, a clock, a source of keys, and a way to end the program.
// The terminal host puts the PC on a real tty; the script host on a test script.

#include <cstdint>
#include <span>
#include <string_view>

#include "pc/keyboard.hpp"

namespace pc {

class Machine;

class Host {
 public:
  virtual ~Host() = default;

  // Shows the machine's state (visible page, DAC, cursor) as one frame.
  virtual void Present(const Machine& machine) = 0;

  // Monotonic time in microseconds since the host started.
  virtual std::int64_t NowUs() = 0;

  // Sleeps until `deadline_us`; keys that arrive meanwhile go to `keys`.
  virtual void SleepUntil(std::int64_t deadline_us, KeySink& keys) = 0;

  // A keyboard poll found nothing: moves any input that is ready into `keys`,
  // waiting briefly (never long enough to delay a key) when there is none.
  virtual void PollKeys(KeySink& keys) = 0;

  // Blocks until at least one key event or a Ctrl-Break has reached `keys`.
  virtual void WaitForKeys(KeySink& keys) = 0;

  // Discards every key the host holds unread (DOS flush).
  virtual void DiscardPendingKeys() = 0;

  // Ends the program with `code` after presenting the final frame.
  [[noreturn]] virtual void Exit(const Machine& machine, int code) = 0;

  // Ends the program with a runtime error: `report` is one line without a line end;
  // `salvage` is text in code page 437 that must not be lost (shown as glyphs).
  [[noreturn]] virtual void Fail(const Machine& machine, int code, std::string_view report,
                                 std::span<const std::uint8_t> salvage) = 0;
};

}  // namespace pc
