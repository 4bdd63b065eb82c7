#include "host/terminal/answer_pacing.hpp"

#include <algorithm>

namespace host::terminal {

void AnswerPacing::FrameOut(std::int64_t now_us, bool asked, std::size_t bytes) {
  unanswered_bytes_ += bytes;
  if (asked) {
    asked_at_us_ = now_us;
    if (!sample_) sample_ = RateSample{now_us, unanswered_bytes_};
  }
  hold_from_us_ = now_us;
}

void AnswerPacing::Answered(std::int64_t now_us) {
  if (asked_at_us_) slowest_us_ = std::max(slowest_us_.value_or(0), now_us - *asked_at_us_);
  // The answer may be to any request since the last one, the first of them
  // at the latest, so the time taken from the first is never too short.
  if (sample_ && sample_->bytes >= kRateSampleBytes) {
    const double us_per_byte =
        static_cast<double>(now_us - sample_->asked_at_us) / static_cast<double>(sample_->bytes);
    us_per_byte_ = std::max(us_per_byte_, us_per_byte);
  }
  // A late answer still shows the terminal answers: pacing starts again.
  answers_ = Answers::kYes;
  asked_at_us_.reset();
  sample_.reset();
  unanswered_bytes_ = 0;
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
  const std::int64_t answer_us = slowest_us_ ? std::clamp(kAnswerTimeMargin * *slowest_us_,
                                                          kAnswerBoundUs, kAnsweringTerminalBoundUs)
                                             : kAnsweringTerminalBoundUs;
  return std::max(answer_us, std::min(kWireTimeMargin * WireUs(), kLongestWireBoundUs));
}

std::int64_t AnswerPacing::WireUs() const {
  const double wire_us = static_cast<double>(unanswered_bytes_) * us_per_byte_;
  return static_cast<std::int64_t>(std::min(wire_us, static_cast<double>(kLongestWireBoundUs)));
}

}  // namespace host::terminal
