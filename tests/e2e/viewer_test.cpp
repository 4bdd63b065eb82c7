// The viewer as a user sees it through the whole program on a pseudo-terminal:
// News chosen from the menu, scrolled to its end, and left with Esc.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "base/code_page_437.hpp"
#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"

namespace {

using e2e::FullyLit;
using e2e::Look;
using e2e::LookOf;
using e2e::TextColour;

using namespace std::chrono_literals;

constexpr int kRowBytes = 160;
constexpr int kNewsLargestTopRow = 24;  // DocumentRows 48 - 24

const e2e::Rgb kBlack = TextColour(0);
const e2e::Rgb kGrey = TextColour(7);
const e2e::Rgb kWhite = TextColour(15);

// The News page as the build compiled it: the picture compiler leaves every
// image as <build>/art/<name>.bin beside <build>/src/shell/mlkapp.
std::vector<std::uint8_t> CompiledNewsPage() {
  const std::filesystem::path build = std::filesystem::path(MLKAPP_PATH).parent_path() / "../..";
  std::ifstream in(build / "art" / "NewsPage.bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

char32_t Glyph(const e2e::Cell& cell) {
  return cell.character == 0 || cell.character == U'\u00A0' ? U' ' : cell.character;
}

// Screen rows 6-25 show page rows top..top + 19 (from 0), glyph for glyph.
bool ShowsNewsFrom(const e2e::TerminalSession& session, const std::vector<std::uint8_t>& page,
                   int top) {
  for (int row = 6; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::uint8_t code =
          page[static_cast<std::size_t>((top + row - 6) * kRowBytes + (column - 1) * 2)];
      const char32_t expected = code == 255 ? U' ' : pc::Cp437ToUnicode(code);
      if (Glyph(session.CellAt(column, row)) != expected) return false;
    }
  }
  return true;
}

// The menu bar with `label` highlighted from `column`: white letters on grey.
bool Highlighted(const e2e::TerminalSession& session, int column, std::string_view label) {
  for (int at = column; at < column + static_cast<int>(label.size()); ++at) {
    const Look look = LookOf(session.CellAt(at, 1));
    const char32_t expected =
        static_cast<unsigned char>(label[static_cast<std::size_t>(at - column)]);
    if (look.glyph != expected || look.paper != kGrey) return false;
    if (look.glyph != U' ' && look.ink != kWhite) return false;
  }
  return true;
}

bool KeyHelpShown(const e2e::TerminalSession& session) {
  return session.Text(1, 5, 16) == "Keys: ESC, \u2191, \u2193," &&
         session.Text(18, 5, 23) == "pg up,\u2584pg dn, home, end";
}

TEST(ViewerEndToEnd, NewsScrolledToItsEndAndLeftWithEsc) {
  const std::vector<std::uint8_t> news = CompiledNewsPage();
  ASSERT_GE(news.size(), static_cast<std::size_t>(48 * kRowBytes)) << "the compiled News page";

  e2e::TerminalSession session(MLKAPP_PATH);
  ASSERT_TRUE(session.WaitFor([&] {
    return Highlighted(session, 4, "  Apply  ") && FullyLit(session);
  })) << session.ScreenText();
  // Apply, Areas, Rules, News: three moves, each waited for before the next.
  const int starts[] = {15, 26, 37};
  const char* labels[] = {"  Areas  ", "  Rules  ", "  News!  "};
  for (int move = 0; move < 3; ++move) {
    session.Key(VTERM_KEY_RIGHT);
    ASSERT_TRUE(session.WaitFor([&] { return Highlighted(session, starts[move], labels[move]); }))
        << session.ScreenText();
    session.Pump(300ms);  // the move ends by draining what was typed meanwhile
  }
  session.Key(VTERM_KEY_ENTER);

  // The header with its key help over the page's first rows, faded in.
  ASSERT_TRUE(session.WaitFor([&] {
    return KeyHelpShown(session) && ShowsNewsFrom(session, news, 0) && FullyLit(session);
  })) << session.ScreenText();
  EXPECT_FALSE(session.GetCursor().visible);
  EXPECT_EQ(session.CellAt(1, 5).foreground, kWhite) << "\"Keys\" in white on grey";
  EXPECT_EQ(session.CellAt(1, 5).background, kGrey);
  EXPECT_EQ(session.CellAt(6, 5).foreground, kBlack);

  // The last step of the fade-in still pauses 12 ms, and a key typed before
  // the viewer reads its first is discarded: leave a gap.
  session.Pump(150ms);
  session.Key(VTERM_KEY_PAGEDOWN);
  ASSERT_TRUE(session.WaitFor([&] { return ShowsNewsFrom(session, news, kNewsLargestTopRow); }))
      << session.ScreenText();
  session.Key(VTERM_KEY_UP);
  ASSERT_TRUE(session.WaitFor([&] { return ShowsNewsFrom(session, news, kNewsLargestTopRow - 1); }))
      << session.ScreenText();
  session.Key(VTERM_KEY_END);
  ASSERT_TRUE(session.WaitFor([&] { return ShowsNewsFrom(session, news, kNewsLargestTopRow); }))
      << session.ScreenText();
  // The page's last text row (row 44 counted from 1) stands on the bottom row.
  bool bottom_has_text = false;
  for (int column = 1; column <= 80; ++column) {
    bottom_has_text |= Glyph(session.CellAt(column, 25)) != U' ';
  }
  EXPECT_TRUE(bottom_has_text) << session.RowText(25);
  EXPECT_TRUE(KeyHelpShown(session));
  EXPECT_FALSE(session.GetCursor().visible);

  session.Key(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(session.WaitFor([&] {
    return Highlighted(session, 37, "  News!  ") && FullyLit(session);
  })) << session.ScreenText();
  for (int column = 4; column <= 12; ++column) {
    EXPECT_EQ(LookOf(session.CellAt(column, 1)).paper, kBlack)
        << "Apply at rest, column " << column;
  }
  EXPECT_FALSE(session.GetCursor().visible);
  EXPECT_TRUE(session.Running());
}

}  // namespace
