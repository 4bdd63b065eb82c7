#include "host/terminal/answer_pacing.hpp"

#include <algorithm>

namespace host::terminal {

void AnswerPacing::FrameOut(std::int64_t now_us, bool asked) {
  if (asked) asked_at_us_ = now_us;
  hold_from_us_ = now_us;
}

void AnswerPacing::Answered(std::int64_t now_us) {
  if (asked_at_us_) slowest_us_ = std::max(slowest_us_.value_or(0), now_us - *asked_at_us_);
  // A late answer still shows the terminal answers: pacing starts again.
  answers_ = Answers::kYes;
  asked_at_us_.reset();
}

bool AnswerPacing::Holds(std::int64_t now_us) {
  if (!asked_at_us_ || answers_ == Answers::kSilent) return false;
  if (now_us < hold_from_us_ + BoundUs()) return true;
  if (answers_ == Answers::kUnknown) answers_ = Answers::kSilent;
  asked_at_us_.reset();  // lost: the next frame asks anew
  return false;
}

std::optional<std::int64_t> AnswerPacing::HoldEndsUs() const {
  if (!asked_at_us_ || answers_ == Answers::kSilent) return std::nullopt;
  return hold_from_us_ + BoundUs();
}

std::int64_t AnswerPacing::BoundUs() const {
  if (answers_ != Answers::kYes) return kAnswerBoundUs;
  if (!slowest_us_) return kAnsweringTerminalBoundUs;
  return std::clamp(kAnswerTimeMargin * *slowest_us_, kAnswerBoundUs, kAnsweringTerminalBoundUs);
}

}  // namespace host::terminal
