#include "pc/machine.hpp"

#include <cstdlib>

namespace pc {

Machine::Machine(Host& host) : host_(host) {
  for (std::size_t offset = 0; offset < video_memory_.size(); offset += 2) {
    video_memory_[offset] = ' ';
    video_memory_[offset + 1] = 0x07;
  }
}

std::uint8_t Machine::PortIn(std::uint16_t port) {
  switch (port) {
    case kDacReadIndexPort:
      return dac_.State();
    case kDacWriteIndexPort:
      return dac_.WriteIndex();
    case kDacDataPort:
      return dac_.ReadData();
    default:
      return 0xFF;
  }
}

void Machine::PortOut(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kDacReadIndexPort:
      dac_.WriteReadIndex(value);
      break;
    case kDacWriteIndexPort:
      dac_.WriteWriteIndex(value);
      break;
    case kDacDataPort:
      dac_.WriteData(value);
      break;
    default:
      break;
  }
}

void Machine::SetCursorPosition(CursorPosition position) {
  if (position.column < 1 || position.column > kScreenColumns) return;
  if (position.row < 1 || position.row > kScreenRows) return;
  cursor_position_ = position;
}

bool Machine::KeyWaiting() {
  host_.Present(*this);
  if (keyboard_.Empty() && !break_pending_) {
    pause_chain_open_ = false;  // the program is idle: the next pause starts afresh
    host_.PollKeys(*this);
  }
  return !keyboard_.Empty() || break_pending_;
}

void Machine::WaitForKey() {
  host_.Present(*this);
  while (keyboard_.Empty() && !break_pending_) {
    pause_chain_open_ = false;
    host_.WaitForKeys(*this);
  }
}

KeyEvent Machine::ReadKey() {
  return keyboard_.Pop();
}

void Machine::FlushKeyboard() {
  keyboard_.Clear();
  host_.DiscardPendingKeys();
}

void Machine::Pause(std::uint16_t ms) {
  if (ms == 0) return;
  const std::int64_t length_us = std::int64_t{ms} * 1000;
  const std::int64_t now_us = host_.NowUs();
  std::int64_t deadline_us = pause_deadline_us_ + length_us;
  if (!pause_chain_open_ || deadline_us < now_us) deadline_us = now_us + length_us;
  pause_deadline_us_ = deadline_us;
  pause_chain_open_ = true;
  host_.Present(*this);
  host_.SleepUntil(deadline_us, *this);
}

// A host's Exit and Fail never return; the abort only tells the compiler so.
void Machine::Exit(int code) {
  host_.Exit(*this, code);
  std::abort();
}

void Machine::Fail(int code, std::string_view report, std::span<const std::uint8_t> salvage) {
  host_.Fail(*this, code, report, salvage);
  std::abort();
}

}  // namespace pc
