#include "input/key_input.hpp"

namespace host::terminal {

void KeyInput::Feed(std::span<const std::uint8_t> bytes, std::int64_t now_us) {
  decoder_.Feed(bytes, now_us, decoded_);
  Take();
}

void KeyInput::ExpireIfDue(std::int64_t now_us) {
  const std::optional<std::int64_t> deadline = decoder_.Deadline();
  if (!deadline || now_us < *deadline) return;
  decoder_.Expire(now_us, decoded_);
  Take();
}

bool KeyInput::Deliver(pc::KeySink& keys) {
  bool delivered = false;
  if (break_pending_) {
    keys.NoteBreak();
    break_pending_ = false;
    delivered = true;
  }
  while (!backlog_.empty() && keys.PushKey(backlog_.front())) {
    backlog_.pop_front();
    delivered = true;
  }
  return delivered;
}

void KeyInput::Discard() {
  decoder_.Reset();
  backlog_.clear();
}

void KeyInput::Take() {
  for (const DecodedInput& input : decoded_) {
    if (input.is_break) {
      break_pending_ = true;
    } else if (backlog_.size() < kBacklogLimit) {
      backlog_.push_back(input.key);
    }
  }
  decoded_.clear();
}

}  // namespace host::terminal
