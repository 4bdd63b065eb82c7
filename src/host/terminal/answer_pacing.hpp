#pragma once
// Pacing frames on the terminal's own answers. Behind a deep buffer (an SSH
// channel) every write is taken at once, however far the terminal is
// behind, so a blocked write cannot tell the host to drop frames. A frame
// that ends with a device attributes request (DA1) is known to be on screen
// when the answer comes back; until then, or until a bound passes, no new
// frame is made, and the states meanwhile are never sent.
//
// At most one request is outstanding. A terminal that did not answer the
// start-up probe, or lets the bound pass on its first request, is taken to
// stay silent and is treated as fast, as if it were never asked: frames go
// out unpaced and it is not asked again (an answer that turns up late turns
// pacing back on). A terminal known to answer is waited for as long as its
// answers have shown they may take, four times the slowest so far, at least
// 250 ms and at most 4 s: on a slow link the answer to a big frame takes as
// long as the frame, and frames let out every 250 ms meanwhile would fill
// the buffers the pacing is there to keep empty; on a fast one the answers
// come in milliseconds. Until its first answer to a frame it is given the
// longest bound, as the first frame is the biggest. On a link slower than
// the terminal the answer comes only when every byte before it has been
// shown, so the bound is also at least twice the time the link needs for
// the bytes written since the last answer, at the slowest a byte has been
// carried so far, at most 16 s: a big frame after small ones is not taken
// as lost while it is still on the wire. That time is learnt from answers
// to at least 1 KiB (a small frame's answer shows the delay, and the burst
// a buffer on the way takes at once, more than the rate), counted from the
// first request since the last answer, so that a late answer never makes
// the link look faster. An answer that does not come within the bound is
// taken as lost (a link may drop one): the request is given up, and the
// next frame asks anew, so one lost answer costs one bound and nothing
// after it.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace host::terminal {

// How long a frame waits for the answer to the one before it, from a
// terminal not yet known to answer, and the least it waits from one that is.
constexpr std::int64_t kAnswerBoundUs = 250'000;
// The most it waits from a terminal known to answer.
constexpr std::int64_t kAnsweringTerminalBoundUs = 4'000'000;
// How many times the slowest answer so far a terminal known to answer is given.
constexpr std::int64_t kAnswerTimeMargin = 4;
// How many times the link needs for the bytes not yet answered, and the most.
constexpr std::int64_t kWireTimeMargin = 2;
constexpr std::int64_t kLongestWireBoundUs = 16'000'000;
// The least a frame's bytes before a request must be for its answer to
// show the link's rate.
constexpr std::size_t kRateSampleBytes = 1024;

class AnswerPacing {
 public:
  // Whether the frame about to be written should end with a request.
  bool ShouldAsk() const { return !asked_at_us_ && answers_ != Answers::kSilent; }

  // What asking the terminal at start-up found: whether it answers at all.
  void Probed(bool answered) { answers_ = answered ? Answers::kYes : Answers::kSilent; }

  // A frame of `bytes` was taken whole by the terminal at `now_us`;
  // `asked`: it ended with a request.
  void FrameOut(std::int64_t now_us, bool asked, std::size_t bytes);

  // A device attributes answer came back at `now_us`.
  void Answered(std::int64_t now_us);

  // Whether a new frame must still wait at `now_us`. Once the bound has
  // passed, the request outstanding is given up.
  bool Holds(std::int64_t now_us);

  // When the wait ends at the latest, while a frame waits.
  std::optional<std::int64_t> HoldEndsUs() const;

  // An answer is awaited from a terminal known to answer, so it will come.
  bool AnswerExpected() const { return asked_at_us_ && answers_ == Answers::kYes; }

  // The terminal's input was thrown away (a stop): a request outstanding
  // will not be answered.
  void Forget() {
    asked_at_us_.reset();
    sample_.reset();
  }

  // How long an answer is waited for now.
  std::int64_t BoundUs() const;

 private:
  enum class Answers : std::uint8_t { kUnknown, kYes, kSilent };
  // The first request since the last answer: when, and the bytes written
  // since that answer up to it.
  struct RateSample {
    std::int64_t asked_at_us;
    std::size_t bytes;
  };

  // How long the link needs for the bytes not yet answered; 0 until an
  // answer has shown its rate.
  std::int64_t WireUs() const;

  Answers answers_ = Answers::kUnknown;
  std::optional<std::int64_t> asked_at_us_;  // the request outstanding
  std::int64_t hold_from_us_ = 0;            // the last frame went out
  std::optional<std::int64_t> slowest_us_;   // the longest a frame's answer has taken
  std::size_t unanswered_bytes_ = 0;         // written since the last answer
  std::optional<RateSample> sample_;
  double us_per_byte_ = 0;  // the slowest a byte has been carried; 0: not known yet
};

}  // namespace host::terminal
