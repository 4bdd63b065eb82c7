#include "menu_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "console/console.hpp"
#include "menu/menu_bar.hpp"

namespace menu_test {

namespace {
std::size_t Offset(int column, int row) {
  return static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2);
}
}  // namespace

Look LookOf(std::uint8_t ch, std::uint8_t attribute) {
  const auto foreground = static_cast<std::uint8_t>(attribute & 0x0F);
  const auto background = static_cast<std::uint8_t>((attribute >> 4) & 0x07);
  if (ch == ' ' || ch == 0 || ch == 255) return {' ', 0, background};
  if (ch == 219) return {' ', 0, foreground};
  return {ch, foreground, background};
}

std::array<Look, 80> RowLooks(std::span<const std::uint8_t> screen, int row) {
  std::array<Look, 80> looks;
  for (int column = 1; column <= 80; ++column) {
    looks[static_cast<std::size_t>(column - 1)] =
        LookOf(CharAt(screen, column, row), AttributeAt(screen, column, row));
  }
  return looks;
}

int LitCellsOfRow1(std::span<const std::uint8_t> screen) {
  const auto looks = RowLooks(screen, 1);
  return static_cast<int>(std::count_if(looks.begin(), looks.end(),
                                        [](const Look& look) { return look.background == 7; }));
}

std::uint8_t CharAt(std::span<const std::uint8_t> screen, int column, int row) {
  return screen[Offset(column, row)];
}

std::uint8_t AttributeAt(std::span<const std::uint8_t> screen, int column, int row) {
  return screen[Offset(column, row) + 1];
}

Screen ScreenOf(std::span<const std::uint8_t> memory) {
  Screen screen{};
  std::copy_n(memory.begin(), kScreenBytes, screen.begin());
  return screen;
}

int FadeLevel(const host::script::Frame& frame) {
  return frame.dac[63].red;
}

std::string Fades(const std::vector<host::script::Frame>& frames) {
  std::string fades;
  bool lit = true;  // the palette found at launch
  int previous = 63;
  for (const host::script::Frame& frame : frames) {
    const int level = FadeLevel(frame);
    EXPECT_LE(std::abs(level - previous), 1) << "at " << frame.time_us << " us";
    previous = level;
    if (lit && level == 0) {
      fades.push_back('O');
      lit = false;
    } else if (!lit && level == 63) {
      fades.push_back('I');
      lit = true;
    }
  }
  return fades;
}

Screen FreshMenu(MenuItem item) {
  const auto outcome = host::script::Run({}, [item] {
    CurrentItem = item;
    DrawMenu();
  });
  return ScreenOf(outcome.video_memory);
}

}  // namespace menu_test
