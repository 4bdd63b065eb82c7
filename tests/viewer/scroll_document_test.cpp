#include "viewer/scroll_document.hpp"

#include <gtest/gtest.h>

#include "support/case_table.hpp"
#include "viewer/viewer.hpp"

namespace {

constexpr std::uint8_t kUp = 72, kDown = 80, kPageUp = 73, kPageDown = 81, kHome = 71, kEnd = 79;

std::int16_t Scrolled(std::int16_t document_rows, std::int16_t top, std::uint8_t key) {
  DocumentRows = document_rows;
  ScrollDocument(top, key);
  return top;
}

// Each row: a page's DocumentRows, a starting row, and where each of the six
// keys takes it from there.
struct Start {
  const char* page;
  std::int16_t document_rows;
  std::int16_t top;
  std::int16_t up, down, page_up, page_down, home, end;
};

TEST(ScrollDocument, TheSixKeysOnEveryPage) {
  const Start starts[] = {
      // page            D  top  Up Down PgUp PgDn Home End
      {"Areas", 34, 0, 0, 1, 0, 10, 0, 10},       {"Areas", 34, 5, 4, 6, 0, 10, 0, 10},
      {"Areas", 34, 10, 9, 10, 0, 10, 0, 10},     {"Rules", 32, 0, 0, 1, 0, 8, 0, 8},
      {"Rules", 32, 4, 3, 5, 0, 8, 0, 8},         {"Rules", 32, 8, 7, 8, 0, 8, 0, 8},
      {"News", 48, 0, 0, 1, 0, 24, 0, 24},        {"News", 48, 12, 11, 13, 0, 24, 0, 24},
      {"News", 48, 24, 23, 24, 0, 24, 0, 24},  // 24 - 24 = 0 is not at least 1
      {"Contact", 27, 0, 0, 1, 0, 3, 0, 3},    // 0 + 48 < 27 fails
      {"Contact", 27, 1, 0, 2, 0, 3, 0, 3},       {"Contact", 27, 3, 2, 3, 0, 3, 0, 3},
      {"Internet", 48, 0, 0, 1, 0, 24, 0, 24},    {"Internet", 48, 13, 12, 14, 0, 24, 0, 24},
      {"Internet", 48, 24, 23, 24, 0, 24, 0, 24},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(testing::Message() << s.page << " from " << s.top);
    EXPECT_EQ(Scrolled(s.document_rows, s.top, kUp), s.up);
    EXPECT_EQ(Scrolled(s.document_rows, s.top, kDown), s.down);
    EXPECT_EQ(Scrolled(s.document_rows, s.top, kPageUp), s.page_up);
    EXPECT_EQ(Scrolled(s.document_rows, s.top, kPageDown), s.page_down);
    EXPECT_EQ(Scrolled(s.document_rows, s.top, kHome), s.home);
    EXPECT_EQ(Scrolled(s.document_rows, s.top, kEnd), s.end);
  }
}

// The five pages are too short for a whole page step; a page of 100 rows
// shows both branches of Page Up and Page Down.
TEST(ScrollDocument, WholePageStepsOnALongPage) {
  // TopRow before, the key (as a number), TopRow after
  const test_support::Rows<std::int16_t, int, std::int16_t> rows = {
      {0, kPageDown, 24},  {24, kPageDown, 48}, {51, kPageDown, 75}, {52, kPageDown, 76},
      {60, kPageDown, 76}, {76, kPageDown, 76}, {76, kPageUp, 52},   {25, kPageUp, 1},
      {24, kPageUp, 0},    {1, kPageUp, 0},     {76, kDown, 76},     {75, kDown, 76},
  };
  test_support::ForEachRow(rows, [](std::int16_t top, int key, std::int16_t expected) {
    EXPECT_EQ(Scrolled(100, top, static_cast<std::uint8_t>(key)), expected);
  });
}

// Sums wrap as in a 16-bit register; they are never this large in use.
TEST(ScrollDocument, SumsAndComparisonsAreSigned16Bit) {
  EXPECT_EQ(Scrolled(48, 32760, kPageDown), -32752);  // 32808 wraps below 48
  EXPECT_EQ(Scrolled(48, -32760, kPageUp), 32752);    // -32784 wraps above 1
  EXPECT_EQ(Scrolled(-32760, 0, kEnd), 32752);        // D - 24 wraps
  EXPECT_EQ(Scrolled(-32760, 32751, kDown), 32752);
}

TEST(ScrollDocument, EveryOtherCodeChangesNothing) {
  for (int code = 0; code < 256; ++code) {
    const auto key = static_cast<std::uint8_t>(code);
    if (key == kUp || key == kDown || key == kPageUp || key == kPageDown || key == kHome ||
        key == kEnd)
      continue;
    EXPECT_EQ(Scrolled(48, 12, key), 12) << "key " << code;
    EXPECT_EQ(Scrolled(48, 0, key), 0) << "key " << code;
    EXPECT_EQ(Scrolled(48, 24, key), 24) << "key " << code;
  }
}

}  // namespace
