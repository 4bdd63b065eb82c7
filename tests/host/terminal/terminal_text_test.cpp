// The terminal host's own text: the size notice laid out on terminals of
// every size.

#include "host/terminal/terminal_text.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using host::terminal::SizeNotice;
using host::terminal::TerminalSize;

struct PlacedText {
  int row, column;
  std::string text;
};

// The pieces of text the notice puts on the screen, each after its cursor move.
std::vector<PlacedText> Placed(const std::string& notice) {
  std::vector<PlacedText> placed;
  const std::string clear = "\x1b[H\x1b[2J";
  std::size_t at = notice.find(clear);
  if (at == std::string::npos) return placed;
  at += clear.size();
  while (at < notice.size()) {
    int row = 0, column = 0, length = 0;
    if (std::sscanf(notice.c_str() + at, "\x1b[%d;%dH%n", &row, &column, &length) != 2) break;
    at += static_cast<std::size_t>(length);
    const std::size_t end = notice.find('\x1b', at);
    placed.push_back({row, column, notice.substr(at, end - at)});
    at = end == std::string::npos ? notice.size() : end;
  }
  return placed;
}

TEST(SizeNotice, IsWrappedToTheWidthCentredAndCutToTheHeight) {
  const struct {
    TerminalSize size;
    std::vector<PlacedText> expected;
  } cases[] = {
      {{79, 25}, {{13, 13, "mlkapp needs a terminal of 80 x 25; this one is 79 x 25"}}},
      {{40, 10}, {{5, 1, "mlkapp needs a terminal of 80 x 25; this"}, {6, 14, "one is 40 x 10"}}},
      {{20, 9},
       {{4, 4, "mlkapp needs a"}, {5, 1, "terminal of 80 x 25;"}, {6, 2, "this one is 20 x 9"}}},
      {{20, 2}, {{1, 4, "mlkapp needs a"}, {2, 1, "terminal of 80 x 25;"}}},  // cut to the height
      {{5, 2}, {{1, 1, "mlkap"}, {2, 3, "p"}}},  // a word wider than the terminal is cut
      {{0, 0}, {{1, 1, "m"}}},                   // a terminal that gives no size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.columns) + " x " + std::to_string(c.size.rows));
    const std::vector<PlacedText> placed = Placed(SizeNotice(c.size));
    ASSERT_EQ(placed.size(), c.expected.size());
    for (std::size_t index = 0; index < placed.size(); ++index) {
      EXPECT_EQ(placed[index].row, c.expected[index].row) << index;
      EXPECT_EQ(placed[index].column, c.expected[index].column) << index;
      EXPECT_EQ(placed[index].text, c.expected[index].text) << index;
    }
  }
}

}  // namespace
