#include "host/terminal/terminal_text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "base/code_page_437.hpp"
#include "base/utf8.hpp"
#include "pc/machine.hpp"
#include "sequences/control_sequences.hpp"

namespace host::terminal {

namespace {

// `text` in lines of at most `width` characters, broken at spaces.
std::vector<std::string_view> WrapWords(std::string_view text, std::size_t width) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t length = std::min(text.size(), width);
    if (length < text.size()) {
      const std::size_t space = text.rfind(' ', length);
      if (space != std::string_view::npos && space > 0) length = space;
    }
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
    while (!text.empty() && text.front() == ' ')
      text.remove_prefix(1);
  }
  return lines;
}

}  // namespace

std::string SizeNotice(TerminalSize size) {
  char text[96];
  const int length =
      std::snprintf(text, sizeof text, "mlkapp needs a terminal of %d x %d; this one is %d x %d",
                    pc::kScreenColumns, pc::kScreenRows, size.columns, size.rows);
  const int columns = std::max(size.columns, 1);
  const int rows = std::max(size.rows, 1);
  std::vector<std::string_view> lines =
      WrapWords({text, static_cast<std::size_t>(std::clamp(length, 0, int{sizeof text} - 1))},
                static_cast<std::size_t>(columns));
  if (lines.size() > static_cast<std::size_t>(rows)) lines.resize(static_cast<std::size_t>(rows));
  std::string notice;
  for (std::string_view part : {sequences::kSyncEnd, sequences::kResetPen, sequences::kHideCursor,
                                sequences::kCursorHome, sequences::kEraseScreen}) {
    notice += part;
  }
  const int first_row = (rows - static_cast<int>(lines.size())) / 2 + 1;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const int column = (columns - static_cast<int>(lines[index].size())) / 2 + 1;
    notice.append(sequences::kCsi)
        .append(std::to_string(first_row + static_cast<int>(index)))
        .append(";")
        .append(std::to_string(column))
        .push_back(sequences::kCursorPosition);
    notice += lines[index];
  }
  return notice;
}

}  // namespace host::terminal
