#pragma once
// What the tests of the menu look at: row 1 as a user sees it, the fade level
// of a frame, and the menu as its drawing leaves the screen.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/script/script_host.hpp"
#include "menu/menu_item.hpp"

namespace menu_test {

constexpr std::size_t kScreenBytes = 4000;
using Screen = std::array<std::uint8_t, kScreenBytes>;

// How a cell looks: a blank shows only its background, a full block only its
// foreground, so (32, 0x7F) and (219, 0x07) look alike: a light grey cell.
struct Look {
  std::uint8_t glyph = ' ';
  std::uint8_t foreground = 0;
  std::uint8_t background = 0;
  friend bool operator==(const Look&, const Look&) = default;
};

Look LookOf(std::uint8_t ch, std::uint8_t attribute);
std::array<Look, 80> RowLooks(std::span<const std::uint8_t> screen, int row);
int LitCellsOfRow1(std::span<const std::uint8_t> screen);

std::uint8_t CharAt(std::span<const std::uint8_t> screen, int column, int row);
std::uint8_t AttributeAt(std::span<const std::uint8_t> screen, int column, int row);
Screen ScreenOf(std::span<const std::uint8_t> memory);

// The fade level a frame shows: with the power-on palette, entry 63 (white)
// has red = level.
int FadeLevel(const host::script::Frame& frame);

// The fades of a run in order, 'O' for out and 'I' for in, from the frames'
// levels. Adds a failure when the level ever jumps by more than one step.
std::string Fades(const std::vector<host::script::Frame>& frames);

// The screen as DrawMenu leaves it with `item` current, drawn on a machine of its own.
Screen FreshMenu(MenuItem item);

}  // namespace menu_test
