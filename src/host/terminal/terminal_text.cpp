#include "host/terminal/terminal_text.hpp"

#include <algorithm>
#include <cstdio>

#include "base/code_page_437.hpp"
#include "base/utf8.hpp"
#include "pc/machine.hpp"

namespace host::terminal {

std::string GlyphText(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  char encoded[4];
  for (std::uint8_t byte : bytes) {
    text.append(encoded, pc::EncodeUtf8(pc::Cp437ToUnicode(byte), encoded));
  }
  return text;
}

std::string GlyphText(std::string_view bytes) {
  return GlyphText(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string SalvageText(std::span<const std::uint8_t> salvage) {
  std::string text;
  std::size_t line_start = 0;
  for (std::size_t at = 0; at < salvage.size(); ++at) {
    if (salvage[at] == '\r' && at + 1 < salvage.size() && salvage[at + 1] == '\n') {
      text += GlyphText(salvage.subspan(line_start, at - line_start));
      text += '\n';
      line_start = at + 2;
      ++at;
    }
  }
  if (line_start < salvage.size()) {
    text += GlyphText(salvage.subspan(line_start));
    text += '\n';
  }
  return text;
}

std::string SizeNotice(TerminalSize size) {
  char line[96];
  const int length =
      std::snprintf(line, sizeof line, "mlkapp needs a terminal of %d x %d; this one is %d x %d",
                    pc::kScreenColumns, pc::kScreenRows, size.columns, size.rows);
  const int columns = std::max(size.columns, 1);
  const int shown = std::clamp(length, 0, columns);
  const int column = (columns - shown) / 2 + 1;
  const int row = std::max(size.rows, 1) / 2 + 1;
  char position[32];
  std::snprintf(position, sizeof position, "\x1b[%d;%dH", row, column);
  std::string notice = "\x1b[?2026l\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
  notice += position;
  notice.append(line, static_cast<std::size_t>(shown));
  return notice;
}

}  // namespace host::terminal
