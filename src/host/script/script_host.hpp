#pragma once
// The script host: runs the program against scripted keys in virtual time and
// records every frame the PC presents. A pause advances the virtual clock at
// once; a key wait with nothing due, or a second keyboard poll in a row that
// finds nothing, moves it on to the next scripted key; with no key left the
// run ends as `ran_out_of_keys` instead of hanging.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/machine.hpp"

namespace host::script {

struct ScriptedInput {
  std::int64_t due_us = 0;
  bool is_break = false;
  pc::KeyEvent key;
};

// Keys with the virtual times at which they are typed. Times are milliseconds
// since the program started; a key without a time of its own is typed at the
// time of the key before it (0 for the first).
class Script {
 public:
  Script& At(std::int64_t ms);    // the next keys are typed at `ms`
  Script& Wait(std::int64_t ms);  // the next keys are typed `ms` after the last time set

  Script& Key(std::uint8_t character);       // a plain key: its code page 437 character
  Script& Extended(std::uint8_t scan_code);  // an extended key: character 0 and the scan code
  Script& Text(std::string_view bytes);      // one plain key for each byte
  Script& Break();                           // Ctrl-Break

  Script& Enter() { return Key(13); }
  Script& Esc() { return Key(27); }
  Script& Backspace() { return Key(8); }
  Script& Right() { return Extended(pc::scan::kRight); }
  Script& Left() { return Extended(pc::scan::kLeft); }
  Script& Up() { return Extended(pc::scan::kUp); }
  Script& Down() { return Extended(pc::scan::kDown); }
  Script& PageUp() { return Extended(pc::scan::kPageUp); }
  Script& PageDown() { return Extended(pc::scan::kPageDown); }
  Script& Home() { return Extended(pc::scan::kHome); }
  Script& End() { return Extended(pc::scan::kEnd); }

  const std::vector<ScriptedInput>& Inputs() const { return inputs_; }

 private:
  std::vector<ScriptedInput> inputs_;
  std::int64_t time_us_ = 0;
};

// The PC's state as one present showed it.
struct Frame {
  std::int64_t time_us = 0;
  std::array<std::uint8_t, pc::kVisiblePageBytes> cells{};
  std::array<pc::DacColour, 64> dac{};
  pc::CursorShape cursor_shape;
  pc::CursorPosition cursor_position;
  std::uint32_t bells = 0;

  // Column and row are 1-based.
  std::uint8_t Char(int column, int row) const { return cells[Offset(column, row)]; }
  std::uint8_t Attribute(int column, int row) const { return cells[Offset(column, row) + 1]; }
  std::string RowText(int row) const;  // the 80 characters of a row, as bytes

 private:
  static std::size_t Offset(int column, int row) {
    return static_cast<std::size_t>((row - 1) * pc::kScreenRowBytes +
                                    (column - 1) * pc::kCellBytes);
  }
};

struct Options {
  bool record_frames = true;
  // Runs on the new machine before the program starts (for example to set a launch palette).
  std::function<void(pc::Machine&)> setup;
  // Called when the program waits for a key after the script's last: it may
  // add keys to `more`, whose times count from that moment, and returns true
  // to go on, or false to end the run as `ran_out_of_keys`. A test uses it to
  // steer by what the screen shows.
  std::function<bool(const pc::Machine& machine, Script& more)> when_out_of_keys;
  // A timer of the host's own: `on_alarm` runs in the first wait that reaches
  // `alarm_us` of virtual time, before the keys due then (it may end the program).
  std::optional<std::int64_t> alarm_us;
  std::function<void()> on_alarm;
};

struct Outcome {
  std::optional<int> exit_code;  // empty when the program function returned by itself
  bool ran_out_of_keys = false;  // the program waited for a key after the script's last
  std::string error_report;      // the runtime error line, if the program failed
  std::vector<std::uint8_t> salvage;
  std::vector<Frame> frames;
  std::vector<std::uint8_t> video_memory;  // all 32 KiB at the end
  std::array<pc::DacColour, 256> dac{};
  pc::CursorShape cursor_shape;
  pc::CursorPosition cursor_position;
  std::int64_t end_time_us = 0;
  std::size_t keys_unread = 0;  // scripted keys never delivered

  const Frame& LastFrame() const { return frames.back(); }
};

// Runs `program` (the whole program, or a part of it) on a fresh machine.
Outcome Run(const Script& script, const std::function<void()>& program, Options options = {});

}  // namespace host::script
