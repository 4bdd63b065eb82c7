#pragma once
// Running the viewer on the script host the way the main loop does: the
// screen faded out first, DocumentRows set for the page, then ViewDocument.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/script/script_host.hpp"
#include "pc/keyboard.hpp"

namespace viewer_test {

// The fade-out before the viewer and its fade-in take 1536 ms; the keys of a
// viewing come after, kKeyGapMs apart, so none is flushed as typed too early.
constexpr std::int64_t kFirstKeyMs = 2000;
constexpr std::int64_t kKeyGapMs = 100;
constexpr std::int64_t kFadeInEndMs = 1536;

// DocumentRows of the pages of menu items 2 to 6.
std::int16_t DocumentRowsOf(std::uint16_t item);
const std::uint8_t* PageImageOf(std::uint16_t item);

inline pc::KeyEvent Plain(std::uint8_t character) {
  return {character, 0};
}
inline pc::KeyEvent Extended(std::uint8_t scan_code) {
  return {0, scan_code};
}

// `keys` typed one by one from kFirstKeyMs on.
host::script::Script Typed(const std::vector<pc::KeyEvent>& keys);

struct Viewing {
  host::script::Outcome outcome;
  std::int16_t top_row_after = -1;
  const std::uint8_t* current_image_after = nullptr;
  std::uint8_t viewer_key_after = 0;
};

Viewing View(std::uint16_t item, const host::script::Script& script,
             host::script::Options options = {});

// The first frame presented at `time_us`, or nullptr.
const host::script::Frame* FrameAt(const host::script::Outcome& outcome, std::int64_t time_us);
// The frame that shows the screen once the viewer has handled key `index` of Typed().
const host::script::Frame* FrameAfterKey(const host::script::Outcome& outcome, int index);

// Screen rows 1-5 hold the header's rows 1-5 and screen rows 6-25 the page's
// rows top..top + 19 (counted from 0).
testing::AssertionResult ShowsPage(const host::script::Frame& frame, const std::uint8_t* page,
                                   int top);

}  // namespace viewer_test
