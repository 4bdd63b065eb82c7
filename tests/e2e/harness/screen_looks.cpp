#include "harness/screen_looks.hpp"

#include <chrono>

#include "pc/dac.hpp"

namespace e2e {

bool FramesStopped(TerminalSession& session) {
  for (int tries = 0; tries < 40; ++tries) {
    const std::size_t before = session.Output().size();
    session.Pump(std::chrono::milliseconds(200));
    if (session.Output().size() == before) return true;
  }
  return false;
}

Rgb TextColour(int colour) {
  const pc::DacColour entry = pc::DefaultPaletteEntry(pc::kDefaultAttributeMap[colour & 0x0F]);
  auto widen = [](std::uint8_t component) {
    return static_cast<std::uint8_t>((component << 2) | (component >> 4));
  };
  return {widen(entry.red), widen(entry.green), widen(entry.blue)};
}

std::ostream& operator<<(std::ostream& out, const Look& look) {
  return out << "U+" << std::hex << static_cast<std::uint32_t>(look.glyph) << std::dec << " "
             << look.ink << " on " << look.paper;
}

Look LookOf(const Cell& cell) {
  const char32_t glyph = cell.character;
  if (glyph == 0 || glyph == U' ' || glyph == U'\u00A0') return {U' ', {}, cell.background};
  if (glyph == U'\u2588') return {U' ', {}, cell.foreground};
  return {glyph, cell.foreground, cell.background};
}

bool FullyLit(const TerminalSession& session) {
  auto full = [](const Rgb& colour) {
    for (int index = 0; index < 16; ++index) {
      if (colour == TextColour(index)) return true;
    }
    return false;
  };
  const Rgb black = TextColour(0);
  bool all_black = true;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const Look look = LookOf(session.CellAt(column, row));
      if (!full(look.paper) || (look.glyph != U' ' && !full(look.ink))) return false;
      all_black = all_black && look.paper == black && (look.glyph == U' ' || look.ink == black);
    }
  }
  return !all_black;
}

bool MenuItemLit(const TerminalSession& session, int column) {
  const auto paper = [&](int at) { return LookOf(session.CellAt(at, 1)).paper; };
  const Rgb rest = paper(1);
  return paper(column) != rest && paper(column + 8) != rest && paper(column - 1) == rest &&
         paper(column + 9) == rest;
}

bool WaitForItemLit(TerminalSession& session, int column) {
  return session.WaitFor([&] { return MenuItemLit(session, column); });
}

void AnswerTheForm(const std::function<void(std::string_view)>& answer, std::string_view prefix) {
  answer("Rust Pixel");
  for (int input = 2; input <= 11; ++input)
    answer("");
  answer("Pixel Loft");
  for (int input = 13; input <= 30; ++input)
    answer("");
  answer(prefix);
}

std::ostream& operator<<(std::ostream& out, const CellPosition& position) {
  return out << "column " << position.column << ", row " << position.row;
}

std::optional<CellPosition> FirstDifference(const TerminalSession& a, const TerminalSession& b) {
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (!(LookOf(a.CellAt(column, row)) == LookOf(b.CellAt(column, row)))) {
        return CellPosition{column, row};
      }
    }
  }
  return std::nullopt;
}

}  // namespace e2e
