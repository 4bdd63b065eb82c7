/*
 * Drives ViewDocument with scripted keys and checks what it leaves behind: the recorded frames,
 * the final video memory, and globals such as TopRow. Keys and frames are tied together by time,
 * so a key typed at a given moment is checked in the frame presented at that same moment. One
 * visit normally goes through View, which fades out and sets DocumentRows first; the test of
 * repeated visits calls Run itself, because both visits must share one run. The checks depend on
 * the fades' exact length, so a change in fade timing shifts the expected times and frame numbers.
 */
#include "viewer/viewer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/console.hpp"
#include "console/palette.hpp"
#include "pc/services.hpp"
#include "screens/screen_images.hpp"
#include "screens/show_image.hpp"
#include "viewing.hpp"

namespace {

using host::script::Frame;
using host::script::Outcome;
using host::script::Script;
using viewer_test::Extended;
using viewer_test::FrameAfterKey;
using viewer_test::FrameAt;
using viewer_test::PageImageOf;
using viewer_test::Plain;
using viewer_test::ShowsPage;
using viewer_test::Typed;
using viewer_test::View;

// 80 columns of two bytes each, the character and then its attribute.
constexpr std::size_t kRowBytes = 160;
const pc::KeyEvent kEsc = Plain(27);
const pc::KeyEvent kEnter = Plain(13);
// Extended keys carry character 0 and are told apart by scan code. Those codes are also the ASCII
// codes of capital letters, 72 being 'H' and 80 'P', which is why the walks below can type every
// step both ways.
const pc::KeyEvent kUp = Extended(72), kDown = Extended(80), kPageUp = Extended(73),
                   kPageDown = Extended(81), kHome = Extended(71), kEnd = Extended(79);

// Accepts code 255 as well as the space, since both show as an empty cell in code page 437.
// Attributes are not looked at, so a coloured but empty row still counts as blank.
bool BlankScreenRow(const Frame& frame, int row) {
  for (int column = 1; column <= 80; ++column) {
    if (frame.Char(column, row) != 32 && frame.Char(column, row) != 255) return false;
  }
  return true;
}

// At the bottom of each page (TopRow = DocumentRows - 24) its last text row
// stands on screen row 25. Rows here are counted from 1, as on the page.
TEST(ViewDocument, AtTheEndOfEachPageItsLastTextRowIsOnScreenRow25) {
  // The row numbers follow from DocumentRows. Item 2 has 34 rows, so End gives TopRow 34 - 24 = 10
  // and the twenty text rows on screen are page rows 11 to 30.
  struct Case {
    std::uint16_t item;
    int first_row_shown, last_row_shown;
  };
  const Case cases[] = {{2, 11, 30}, {3, 9, 28}, {4, 25, 44}, {5, 4, 23}, {6, 25, 44}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.item);
    const auto viewing = View(c.item, Typed({kEnd, kEsc}));
    // Key 0 is End; the frame at its time already shows the scrolled page.
    const Frame* at_end = FrameAfterKey(viewing.outcome, 0);
    ASSERT_NE(at_end, nullptr);
    EXPECT_TRUE(ShowsPage(*at_end, PageImageOf(c.item), c.first_row_shown - 1));
    EXPECT_EQ(c.last_row_shown - c.first_row_shown, 19);
    // A blank bottom row would mean that the scroll limit lets the page run past its text.
    EXPECT_FALSE(BlankScreenRow(*at_end, 25)) << "the page's last text row";
    EXPECT_EQ(viewing.top_row_after, c.first_row_shown - 1);
    EXPECT_EQ(viewing.current_image_after, PageImageOf(c.item));
    EXPECT_FALSE(viewing.outcome.ran_out_of_keys);
  }
}

// Each step: the key as an extended key, the same code typed as a capital
// letter, and the TopRow the screen must then show.
struct Step {
  pc::KeyEvent key;
  char letter;
  int top;
};

// The steps of a walk happen in one visit, so each expected top depends on the one before it.
// Inserting or dropping a step changes the tops after it.
struct Walk {
  std::uint16_t item;
  std::vector<Step> steps;
};

TEST(ViewDocument, ArrowsPagesHomeAndEndAndTheirLettersScrollTheScreen) {
  // The walks press against both limits. Item 2 stops at 10, item 4 at 48 - 24 = 24 and item 5 at
  // 27 - 24 = 3; a key that would go further leaves the top at the limit, as the second PageDown
  // of item 4 and the Up at top 0 of item 2 do.
  const Walk walks[] = {
      {2,
       {{kPageDown, 'Q', 10},
        {kDown, 'P', 10},
        {kUp, 'H', 9},
        {kPageUp, 'I', 0},
        {kUp, 'H', 0},
        {kEnd, 'O', 10},
        {kHome, 'G', 0},
        {kDown, 'P', 1}}},
      {4,
       {{kPageDown, 'Q', 24},
        {kPageDown, 'Q', 24},
        {kUp, 'H', 23},
        {kPageUp, 'I', 0},
        {kDown, 'P', 1},
        {kPageDown, 'Q', 24},
        {kPageUp, 'I', 0}}},
      {5,
       {{kPageDown, 'Q', 3},
        {kDown, 'P', 3},
        {kHome, 'G', 0},
        {kDown, 'P', 1},
        {kDown, 'P', 2},
        {kDown, 'P', 3},
        {kDown, 'P', 3}}},
  };
  for (const Walk& walk : walks) {
    // A fresh viewing is run for each form, so the letters are tested from the same starting state
    // as the extended keys.
    for (bool as_letters : {false, true}) {
      SCOPED_TRACE(testing::Message() << "item " << walk.item << (as_letters ? ", letters" : ""));
      std::vector<pc::KeyEvent> keys;
      for (const Step& step : walk.steps)
        keys.push_back(as_letters ? Plain(static_cast<std::uint8_t>(step.letter)) : step.key);
      // Esc ends the viewing, and it has no entry in the steps; the loop over frames therefore
      // stops one key short.
      keys.push_back(kEsc);
      const auto viewing = View(walk.item, Typed(keys));
      for (std::size_t i = 0; i < walk.steps.size(); ++i) {
        const Frame* frame = FrameAfterKey(viewing.outcome, static_cast<int>(i));
        // Stops the test here, because ShowsPage would read through a null frame.
        ASSERT_NE(frame, nullptr) << "step " << i;
        EXPECT_TRUE(ShowsPage(*frame, PageImageOf(walk.item), walk.steps[i].top)) << "step " << i;
      }
      EXPECT_EQ(viewing.top_row_after, walk.steps.back().top);
    }
  }
}

TEST(ViewDocument, SmallLettersSideArrowsAndFunctionKeysDoNothing) {
  // The small letters matter because their capitals do scroll: 'H' is 72, the code of Up, while
  // 'h' is 104.
  const std::vector<pc::KeyEvent> idle = {Plain('h'),   Plain('p'),    Plain('i'),   Plain('q'),
                                          Plain('g'),   Plain('o'),    Plain('a'),   Plain('2'),
                                          Plain(' '),   Extended(75),  Extended(77), Extended(59),
                                          Extended(68), Extended(134), Extended(82), Extended(83)};
  // One Down comes first so that the page stands at top 1. From there a wrongly handled Up, Down,
  // Home or End would each show as a different top; at top 0 an Up or Home would go unnoticed.
  std::vector<pc::KeyEvent> keys = {kDown};
  keys.insert(keys.end(), idle.begin(), idle.end());
  keys.push_back(kEsc);
  const auto viewing = View(3, Typed(keys));
  // Covers Down, the idle keys and the closing Esc, whose frame must still show the page at top 1.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Frame* frame = FrameAfterKey(viewing.outcome, static_cast<int>(i));
    ASSERT_NE(frame, nullptr) << "key " << i;
    EXPECT_TRUE(ShowsPage(*frame, RulesPage, 1)) << "key " << i;
  }
  EXPECT_EQ(viewing.top_row_after, 1);
  // Nothing left unread shows that the idle keys were taken from the keyboard and then ignored,
  // not left waiting.
  EXPECT_EQ(viewing.outcome.keys_unread, 0u);
}

TEST(ViewDocument, KeysTypedWhileThePageFadesInAreDiscarded) {
  Script script;
  // The fade-in runs from 768 to 1536 ms, so End, Down and PageDown at 1000 and 1400 ms all fall
  // inside it. Esc at 2000 ms is the first key typed after it.
  script.At(1000).End().Down().At(1400).PageDown().At(viewer_test::kFirstKeyMs).Esc();
  const auto viewing = View(4, script);
  // Frame times are in microseconds while the script counts milliseconds, hence the factor of
  // 1000.
  const Frame* shown = FrameAt(viewing.outcome, viewer_test::kFadeInEndMs * 1000);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(ShowsPage(*shown, NewsPage, 0));
  EXPECT_TRUE(ShowsPage(*FrameAfterKey(viewing.outcome, 0), NewsPage, 0));
  EXPECT_EQ(viewing.top_row_after, 0);
  // The early keys must be gone from the buffer as well as without effect.
  EXPECT_EQ(viewing.outcome.keys_unread, 0u);
  EXPECT_FALSE(viewing.outcome.ran_out_of_keys);
}

// Keys that arrive together with the key being read stand for a held key's
// repeats that came while the step was drawn: only the first is acted on.
TEST(ViewDocument, KeysTypedWhileAStepIsDrawnAreDiscarded) {
  Script script;
  // Four presses at the same instant, the last as the letter form of Down. Acting on all of them
  // would end at top 4; the expected top is 1.
  script.At(viewer_test::kFirstKeyMs).Down().Down().Down().Key('P');
  // Esc needs its own later moment, or it would be discarded along with the repeats.
  script.Wait(viewer_test::kKeyGapMs).Esc();
  const auto viewing = View(6, script);
  EXPECT_TRUE(ShowsPage(*FrameAfterKey(viewing.outcome, 0), InternetPage, 1));
  EXPECT_EQ(viewing.top_row_after, 1);
  EXPECT_EQ(viewing.outcome.keys_unread, 0u);
}

// Each time the viewer waits for a key the test scribbles over screen rows
// 6-25 and the four rows past the visible page; the next key must copy the
// page rows back, Esc and Enter included.
TEST(ViewDocument, EveryKeyCopiesTheRowsAgainEscAndEnterIncluded) {
  for (const pc::KeyEvent leave : {kEsc, kEnter}) {
    SCOPED_TRACE(leave == kEsc ? "Esc" : "Enter");
    const std::vector<pc::KeyEvent> keys = {Plain('a'), Extended(75), kDown, leave};
    std::vector<std::int64_t> key_times_us;
    host::script::Options options;
    // Called when the script has no more keys, which here means each time the viewer waits,
    // because the run starts with an empty script. It spoils the screen, notes when the next key
    // will arrive and adds that key. The lambda holds references to local variables, so it may
    // only run while View does.
    options.when_out_of_keys = [&](const pc::Machine&, Script& more) {
      // Returning false supplies nothing more. The viewer should have left on the last key before
      // this is reached, which ran_out_of_keys confirms.
      if (key_times_us.size() == keys.size()) return false;
      // The machine passed in is const, so the writable one is fetched here.
      pc::Machine& machine = pc::CurrentMachine();
      // Offset 800 is the start of screen row 6, after five rows of 160 bytes. The 24 rows cover
      // the twenty text rows and the four past the visible page, ending at offset 4640; the header
      // is left alone.
      std::memset(machine.VideoMemory() + 800, 'Z', 24 * kRowBytes);
      key_times_us.push_back(machine.NowUs() + viewer_test::kKeyGapMs * 1000);
      // The time was pushed just above, so the size minus one is the index of the key now being
      // sent.
      const pc::KeyEvent key = keys[key_times_us.size() - 1];
      more.Wait(viewer_test::kKeyGapMs);
      if (key.character == 0) {
        more.Extended(key.scan_code);
      } else {
        more.Key(key.character);
      }
      return true;
    };
    const auto viewing = View(2, Script(), options);
    EXPECT_FALSE(viewing.outcome.ran_out_of_keys) << "the last key leaves the viewer";
    EXPECT_EQ(viewing.viewer_key_after, leave.character);
    ASSERT_EQ(key_times_us.size(), keys.size());
    // 'a' and the left arrow do not scroll, Down moves to 1, and leaving keeps 1. The scribbles
    // must be gone in all four frames, so keys that do not move the page redraw it too.
    const int tops[] = {0, 0, 1, 1};
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const Frame* frame = FrameAt(viewing.outcome, key_times_us[i]);
      ASSERT_NE(frame, nullptr) << "key " << i;
      EXPECT_TRUE(ShowsPage(*frame, AreasPage, tops[i])) << "key " << i;
    }
    // A refresh copies 24 page rows from TopRow on. With top 1 the twenty-first of them is page
    // row 21, counted from 0, and it lands at offset 4000, just past the visible 25 rows.
    EXPECT_EQ(std::memcmp(viewing.outcome.video_memory.data() + 4000, AreasPage + 21 * kRowBytes,
                          4 * kRowBytes),
              0);
  }
}

// Rows 20-23 of a refresh fall past the visible page, at offsets 4000-4639,
// and stay there after the screen is cleared; nothing further is written.
TEST(ViewDocument, TheFourRowsPastTheVisiblePageLandAt4000To4639) {
  constexpr std::uint8_t kMarker = 0xEE;
  for (std::uint16_t item = 2; item <= 6; ++item) {
    SCOPED_TRACE(testing::Message() << "item " << item);
    host::script::Options options;
    options.setup = [](pc::Machine& machine) {
      // Marks everything past the visible page before the viewer runs, so that any byte written
      // there later can be told from one left alone.
      std::memset(machine.VideoMemory() + 4000, kMarker, pc::kVideoMemoryBytes - 4000);
    };
    // Two Downs fit every page, since even the shortest allows a top of 3. All items thus end at
    // top 2.
    const auto viewing = View(item, Typed({kDown, kDown, kEsc}), options);
    const std::uint8_t* memory = viewing.outcome.video_memory.data();
    // Top 2 plus the twenty rows on screen gives page row 22 as the first one past the visible
    // page; four rows make 640 bytes.
    EXPECT_EQ(std::memcmp(memory + 4000, PageImageOf(item) + 22 * kRowBytes, 640), 0);
    for (std::size_t offset = 4640; offset < pc::kVideoMemoryBytes; ++offset)
      ASSERT_EQ(memory[offset], kMarker) << "offset " << offset;
  }
}

// The fade level of a frame against the lit palette.
int LevelOf(const Frame& frame, const std::array<pc::DacColour, 64>& lit) {
  // Tries the levels upwards and returns the lowest that matches the first 64 colours, or -1 if
  // none does. Level 0 is black and 63 the lit palette itself.
  for (int level = 0; level <= 63; ++level) {
    bool match = true;
    for (std::size_t i = 0; i < 64 && match; ++i) {
      // Whole-number division, rounding down: a component of 42 at level 31 gives 31 * 42 / 63 =
      // 20.
      auto scale = [level](std::uint8_t c) { return static_cast<std::uint8_t>(level * c / 63); };
      match =
          frame.dac[i] == pc::DacColour{scale(lit[i].red), scale(lit[i].green), scale(lit[i].blue)};
    }
    if (match) return level;
  }
  return -1;
}

// The page is drawn whole while the palette is black and the cursor hidden,
// then faded in; leaving shows the cursor, fades out and clears the screen.
TEST(ViewDocument, DrawsInTheDarkFadesInAndLeavesDarkAndClear) {
  host::script::Options options;
  // Starts the cursor away from the corner, so that finding it at (1, 1) later shows that the
  // screen was cleared.
  options.setup = [](pc::Machine& machine) { machine.SetCursorPosition({40, 20}); };
  const auto viewing = View(5, Typed({kDown, kEsc}), options);
  const Outcome& outcome = viewing.outcome;
  // The caller's fade-out, the fade-in, two key waits, the fade-out on leaving.
  ASSERT_EQ(outcome.frames.size(), 64u + 64u + 2u + 64u);
  // The first frame belongs to the caller's fade-out at full brightness, so its colours serve as
  // the lit palette for every later comparison.
  std::array<pc::DacColour, 64> lit{};
  std::copy_n(outcome.frames[0].dac.begin(), 64, lit.begin());

  // Frames 64 to 127 are the fade-in at levels 0 to 63, and 128 and 129 the two waits at full
  // level. Only frame 129 comes after the Down, so only it shows top 1.
  for (std::size_t i = 64; i < 130; ++i) {
    const Frame& frame = outcome.frames[i];
    SCOPED_TRACE(testing::Message() << "frame " << i);
    EXPECT_EQ(LevelOf(frame, lit), i < 128 ? static_cast<int>(i) - 64 : 63);
    EXPECT_TRUE(ShowsPage(frame, ContactPage, i == 129 ? 1 : 0));
    EXPECT_FALSE(frame.cursor_shape.Visible());
    EXPECT_EQ(frame.cursor_position, (pc::CursorPosition{1, 1})) << "the screen was cleared";
  }
  // Frame 130 is still at level 63 and frame 193, the last, at level 0. The page stays in place
  // throughout, so the clearing must come after the fade.
  for (std::size_t i = 130; i < outcome.frames.size(); ++i) {
    const Frame& frame = outcome.frames[i];
    SCOPED_TRACE(testing::Message() << "frame " << i);
    EXPECT_EQ(LevelOf(frame, lit), 63 - static_cast<int>(i - 130));
    EXPECT_TRUE(ShowsPage(frame, ContactPage, 1));
    EXPECT_EQ(frame.cursor_shape, (pc::CursorShape{0x05, 0x06}));
  }

  // Characters are at even offsets and attributes at odd ones; 4000 bytes are the 25 visible rows.
  for (std::size_t offset = 0; offset < 4000; offset += 2) {
    ASSERT_EQ(outcome.video_memory[offset], ' ') << offset;
    ASSERT_EQ(outcome.video_memory[offset + 1], TextAttribute) << offset;
  }
  // The hardware colours end black while SavedPalette keeps the lit ones.
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(outcome.dac[i], (pc::DacColour{0, 0, 0})) << i;
    EXPECT_EQ((pc::DacColour{SavedPalette[i].red, SavedPalette[i].green, SavedPalette[i].blue}),
              lit[i])
        << i;
  }
  EXPECT_EQ(Brightness, 0);
  EXPECT_EQ(outcome.cursor_shape, (pc::CursorShape{0x05, 0x06}));
  EXPECT_EQ(outcome.cursor_position, (pc::CursorPosition{1, 1}));
  EXPECT_EQ(viewing.current_image_after, ContactPage);
}

TEST(ViewDocument, EveryVisitStartsAtTheTopOfThePage) {
  Script script;
  // Esc comes at 2100 ms and the fade takes 768 ms, which gives 2868; another 768 ms for the
  // fade-in gives 3636.
  script.At(viewer_test::kFirstKeyMs).End().Wait(100).Esc();
  // The first visit fades out by 2868 ms and the second has faded in by 3636 ms.
  script.At(4000).Esc();
  // Starts at a value no viewing leaves behind, so a first visit that never returned would fail
  // the check for 10.
  std::int16_t top_when_left = -1;
  const Outcome outcome = host::script::Run(script, [&] {
    FadeOut();
    DocumentRows = 34;
    ViewDocument(2);
    // Must be read between the visits, because the second one starts again at the top and
    // overwrites TopRow.
    top_when_left = TopRow;
    // No FadeOut is needed here, since the first visit has already left the screen dark.
    DocumentRows = 34;
    ViewDocument(2);
  });
  EXPECT_EQ(top_when_left, 10);
  EXPECT_TRUE(ShowsPage(*FrameAt(outcome, 2'000'000), AreasPage, 10));
  const Frame* second = FrameAt(outcome, 3'636'000);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(ShowsPage(*second, AreasPage, 0));
  EXPECT_EQ(TopRow, 0);
  EXPECT_FALSE(outcome.ran_out_of_keys);
  EXPECT_EQ(outcome.keys_unread, 0u);
}

}  // namespace
