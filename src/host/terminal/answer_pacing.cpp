#include "host/terminal/answer_pacing.hpp"

namespace host::terminal {

void AnswerPacing::FrameOut(std::int64_t now_us, bool asked) {
  if (asked) asked_at_us_ = now_us;
  hold_from_us_ = now_us;
}

void AnswerPacing::Answered() {
  // A late answer still shows the terminal answers: pacing starts again.
  answers_ = Answers::kYes;
  asked_at_us_.reset();
}

bool AnswerPacing::Holds(std::int64_t now_us) {
  if (!asked_at_us_ || answers_ == Answers::kSilent) return false;
  if (now_us < hold_from_us_ + Bound()) return true;
  if (answers_ == Answers::kUnknown) answers_ = Answers::kSilent;
  return false;
}

std::optional<std::int64_t> AnswerPacing::HoldEndsUs() const {
  if (!asked_at_us_ || answers_ == Answers::kSilent) return std::nullopt;
  return hold_from_us_ + Bound();
}

std::int64_t AnswerPacing::Bound() const {
  return answers_ == Answers::kYes ? kAnsweringTerminalBoundUs : kAnswerBoundUs;
}

}  // namespace host::terminal
