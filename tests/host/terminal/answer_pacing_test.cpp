// AnswerPacing over scripted terminals, in virtual time.

#include "host/terminal/answer_pacing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host::terminal {
namespace {

// One thing that happens to the pacing, and what it must say right after.
struct Step {
  enum Event {
    kProbeAnswered,
    kProbeSilent,
    kAskingFrameOut,
    kFrameOut,
    kAnswer,
    kLook,
    kForget
  } event;
  std::int64_t at_us;
  bool holds;             // Holds(at_us)
  bool should_ask;        // ShouldAsk() after it
  std::size_t bytes = 0;  // the frame's, for kAskingFrameOut and kFrameOut
};

struct Script {
  const char* name;
  std::vector<Step> steps;
};

TEST(AnswerPacingTest, ScriptedTerminals) {
  const Script scripts[] = {
      {"a terminal that answers at once paces every frame",
       {{Step::kLook, 0, false, true},
        {Step::kAskingFrameOut, 0, true, false},
        {Step::kLook, 1'000, true, false},
        {Step::kAnswer, 2'000, false, true},
        {Step::kAskingFrameOut, 12'000, true, false},
        {Step::kAnswer, 13'000, false, true}}},
      {"a silent terminal holds one bound, then is never asked again",
       {{Step::kAskingFrameOut, 0, true, false},
        {Step::kLook, 249'999, true, false},
        {Step::kLook, 250'000, false, false},
        {Step::kFrameOut, 300'000, false, false},
        {Step::kLook, 10'000'000, false, false}}},
      {"a first answer after the bound turns pacing on, with the longer bound",
       {{Step::kAskingFrameOut, 0, true, false},
        {Step::kLook, 300'000, false, false},
        {Step::kAnswer, 400'000, false, true},
        {Step::kAskingFrameOut, 400'000, true, false},
        {Step::kLook, 4'399'999, true, false},
        {Step::kLook, 4'400'000, false, true}}},
      {"a lost answer costs one bound, and the next frame asks anew",
       {{Step::kAskingFrameOut, 0, true, false},
        {Step::kAnswer, 5'000, false, true},  // 5 ms: the bound is its least, 250 ms
        {Step::kAskingFrameOut, 10'000, true, false},
        {Step::kLook, 259'999, true, false},
        {Step::kLook, 260'000, false, true},
        {Step::kAskingFrameOut, 270'000, true, false},
        {Step::kAnswer, 272'000, false, true},
        {Step::kAskingFrameOut, 280'000, true, false},
        {Step::kLook, 529'999, true, false}}},
      {"the bound is four times the slowest answer so far",
       {{Step::kAskingFrameOut, 0, true, false},
        {Step::kAnswer, 600'000, false, true},  // a first answer after the least bound
        {Step::kAskingFrameOut, 600'000, true, false},
        {Step::kLook, 2'999'999, true, false},
        {Step::kLook, 3'000'000, false, true},
        {Step::kAskingFrameOut, 3'000'000, true, false},
        {Step::kAnswer, 3'010'000, false, true},  // a quicker one does not shorten it
        {Step::kAskingFrameOut, 3'010'000, true, false},
        {Step::kLook, 5'409'999, true, false},
        {Step::kLook, 5'410'000, false, true}}},
      {"a slow link's answer is waited for at most 4 s",
       {{Step::kProbeAnswered, 0, false, true},
        {Step::kAskingFrameOut, 0, true, false},
        {Step::kAnswer, 3'000'000, false, true},
        {Step::kAskingFrameOut, 3'000'000, true, false},
        {Step::kLook, 6'999'999, true, false},
        {Step::kLook, 7'000'000, false, true}}},
      {"a big frame after small ones is waited for as long as the link needs for it",
       {{Step::kProbeAnswered, 0, false, true},
        {Step::kAskingFrameOut, 0, true, false, 1'250},
        {Step::kAnswer, 50'000, false, true},  // 40 us a byte; 4 x 50 ms is less than 250 ms
        {Step::kAskingFrameOut, 50'000, true, false, 40},
        {Step::kAnswer, 110'000, false, true},  // a small frame's answer shows the delay, no rate
        {Step::kAskingFrameOut, 120'000, true, false, 24'000},  // 960 ms on the wire
        {Step::kLook, 370'000, true, false},
        {Step::kLook, 2'039'999, true, false},
        {Step::kLook, 2'040'000, false, true},
        // Given up, its bytes may still be on the wire: they count for the next.
        {Step::kAskingFrameOut, 2'050'000, true, false, 12'000},
        {Step::kLook, 4'929'999, true, false},
        {Step::kLook, 4'930'000, false, true}}},
      {"an answer after the bound passed shows the slower rate, and the next bound follows it",
       {{Step::kProbeAnswered, 0, false, true},
        {Step::kAskingFrameOut, 0, true, false, 8'000},
        {Step::kAnswer, 1'000'000, false, true},  // 8 bytes a ms, the slowest 1 s: 4 s
        {Step::kAskingFrameOut, 1'000'000, true, false, 16'000},
        {Step::kLook, 4'999'999, true, false},
        {Step::kLook, 5'000'000, false, true},
        {Step::kAnswer, 9'000'000, false, true},  // 16,000 bytes in 8 s: 2 bytes a ms
        {Step::kAskingFrameOut, 9'000'000, true, false, 12'000},
        {Step::kLook, 20'999'999, true, false},
        {Step::kLook, 21'000'000, false, true},
        {Step::kAskingFrameOut, 21'000'000, true, false, 100'000},  // 62 s on the wire
        {Step::kLook, 36'999'999, true, false},
        {Step::kLook, 37'000'000, false, true}}},
      {"a local terminal's lost answer to a big frame costs the least bound",
       {{Step::kProbeAnswered, 0, false, true},
        {Step::kAskingFrameOut, 0, true, false, 20'000},
        {Step::kAnswer, 2'000, false, true},
        {Step::kAskingFrameOut, 10'000, true, false, 20'000},
        {Step::kLook, 259'999, true, false},
        {Step::kLook, 260'000, false, true}}},
      {"a terminal silent to the start-up probe is never asked, until an answer turns up",
       {{Step::kProbeSilent, 0, false, false},
        {Step::kFrameOut, 10'000, false, false},
        {Step::kAnswer, 500'000, false, true},
        {Step::kAskingFrameOut, 510'000, true, false}}},
      {"a terminal that answered the probe is paced from its first frame on, the longest bound "
       "until it answers one",
       {{Step::kProbeAnswered, 0, false, true},
        {Step::kAskingFrameOut, 10'000, true, false},
        {Step::kLook, 4'009'999, true, false},
        {Step::kLook, 4'010'000, false, true},
        {Step::kAskingFrameOut, 4'020'000, true, false},
        {Step::kAnswer, 4'021'000, false, true},
        {Step::kAskingFrameOut, 4'030'000, true, false},
        {Step::kLook, 4'279'999, true, false},
        {Step::kLook, 4'280'000, false, true}}},
      {"a request forgotten after a stop neither holds nor blocks the next",
       {{Step::kAskingFrameOut, 0, true, false},
        {Step::kForget, 1'000, false, true},
        {Step::kAskingFrameOut, 2'000, true, false}}},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    AnswerPacing pacing;
    for (std::size_t index = 0; index < script.steps.size(); ++index) {
      const Step& step = script.steps[index];
      SCOPED_TRACE("step " + std::to_string(index));
      switch (step.event) {
        case Step::kAskingFrameOut:
          ASSERT_TRUE(pacing.ShouldAsk()) << "a frame carries a request only when asked for";
          pacing.FrameOut(step.at_us, true, step.bytes);
          break;
        case Step::kFrameOut:
          pacing.FrameOut(step.at_us, false, step.bytes);
          break;
        case Step::kProbeAnswered:
        case Step::kProbeSilent:
          pacing.Probed(step.event == Step::kProbeAnswered);
          break;
        case Step::kAnswer:
          pacing.Answered(step.at_us);
          break;
        case Step::kForget:
          pacing.Forget();
          break;
        case Step::kLook:
          break;
      }
      EXPECT_EQ(pacing.Holds(step.at_us), step.holds);
      EXPECT_EQ(pacing.ShouldAsk(), step.should_ask);
      if (step.holds) {
        EXPECT_GT(pacing.HoldEndsUs().value_or(0), step.at_us);
      }
    }
  }
}

// The answer is waited for at the end only where it will surely come.
TEST(AnswerPacingTest, AnswerExpectedOnlyFromATerminalKnownToAnswer) {
  AnswerPacing pacing;
  pacing.FrameOut(0, true, 0);
  EXPECT_FALSE(pacing.AnswerExpected()) << "never answered yet";
  pacing.Answered(5);
  EXPECT_FALSE(pacing.AnswerExpected()) << "nothing outstanding";
  pacing.FrameOut(10, true, 0);
  EXPECT_TRUE(pacing.AnswerExpected());
  pacing.Forget();
  EXPECT_FALSE(pacing.AnswerExpected());
}

}  // namespace
}  // namespace host::terminal
