/*
 * Runs one scripted visit to the viewer and gives the tests the means to check it. Typed turns a
 * key list into a timed script, View runs it and copies the viewer's globals, and FrameAfterKey
 * uses the same time constants to find the frame for a key. Typed and FrameAfterKey must therefore
 * keep the same spacing.
 */
#include "viewing.hpp"

#include <cstring>

#include "console/palette.hpp"
#include "screens/screen_images.hpp"
#include "screens/show_image.hpp"
#include "viewer/viewer.hpp"

namespace viewer_test {

namespace {
constexpr std::size_t kRowBytes = 160;
}  // namespace

std::int16_t DocumentRowsOf(std::uint16_t item) {
  // Indexed by item - 2, so only items 2 to 6 are valid. The order must match kPages below.
  constexpr std::int16_t kRows[] = {34, 32, 48, 27, 48};
  return kRows[item - 2];
}

const std::uint8_t* PageImageOf(std::uint16_t item) {
  const std::uint8_t* const kPages[] = {AreasPage, RulesPage, NewsPage, ContactPage, InternetPage};
  return kPages[item - 2];
}

host::script::Script Typed(const std::vector<pc::KeyEvent>& keys) {
  host::script::Script script;
  script.At(kFirstKeyMs);
  for (const pc::KeyEvent& key : keys) {
    // Character 0 marks an extended key, which is sent by its scan code instead.
    if (key.character == 0) {
      script.Extended(key.scan_code);
    } else {
      script.Key(key.character);
    }
    script.Wait(kKeyGapMs);
  }
  return script;
}

Viewing View(std::uint16_t item, const host::script::Script& script,
             host::script::Options options) {
  Viewing viewing;
  // The globals are copied inside the callback, right after ViewDocument returns, so the values
  // belong to this run and not to a later one.
  viewing.outcome = host::script::Run(
      script,
      [&] {
        FadeOut();
        DocumentRows = DocumentRowsOf(item);
        ViewDocument(item);
        viewing.top_row_after = TopRow;
        viewing.current_image_after = CurrentImage;
        viewing.viewer_key_after = ViewerKey;
      },
      std::move(options));
  return viewing;
}

const host::script::Frame* FrameAt(const host::script::Outcome& outcome, std::int64_t time_us) {
  for (const host::script::Frame& frame : outcome.frames) {
    // The time must match to the microsecond; a frame slightly earlier or later is not accepted.
    if (frame.time_us == time_us) return &frame;
  }
  return nullptr;
}

const host::script::Frame* FrameAfterKey(const host::script::Outcome& outcome, int index) {
  // Key 2 of Typed, for example, is at (2000 + 2 * 100) * 1000 = 2,200,000 microseconds.
  return FrameAt(outcome, (kFirstKeyMs + index * kKeyGapMs) * 1000);
}

testing::AssertionResult ShowsPage(const host::script::Frame& frame, const std::uint8_t* page,
                                   int top) {
  for (int row = 1; row <= 25; ++row) {
    const std::uint8_t* expected =
        row <= 5 ? ViewerHeaderImage + (row - 1) * kRowBytes : page + (top + row - 6) * kRowBytes;
    // Compares characters and attributes together and stops at the first row that differs. With
    // top 10, screen row 6 must equal page row 10 and screen row 25 page row 29.
    if (std::memcmp(frame.cells.data() + (row - 1) * kRowBytes, expected, kRowBytes) != 0) {
      return testing::AssertionFailure()
             << "screen row " << row << " is \"" << frame.RowText(row) << "\", expected "
             << (row <= 5 ? "header row " : "page row ") << (row <= 5 ? row - 1 : top + row - 6)
             << " (from 0)";
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace viewer_test
