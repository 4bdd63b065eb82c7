#include "host/terminal/answer_pacing.hpp"

#include <algorithm>

namespace host::terminal {

void AnswerPacing::FrameOut(std::int64_t now_us, bool asked) {
  if (asked) asked_at_us_ = now_us;
  hold_from_us_ = now_us;
}

void AnswerPacing::Answered(std::int64_t now_us) {
  // A late answer still shows the terminal answers: pacing starts again.
  answers_ = Answers::kYes;
  if (asked_at_us_) round_trip_us_ = now_us - *asked_at_us_;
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
  if (answers_ != Answers::kYes) return kAnswerBoundUs;
  return std::clamp(2 * round_trip_us_, kAnswerBoundUs, kLongestAnswerBoundUs);
}

}  // namespace host::terminal
