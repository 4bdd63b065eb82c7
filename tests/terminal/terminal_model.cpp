/*
 * Interprets the renderer's bytes as a terminal would and compares the result with the machine.
 * Apply splits the stream into glyphs, which Put stores at the cursor, and control sequences,
 * which Control carries out, passing colour and blink changes to Select. Cursor, colours and cells
 * persist from one Apply to the next, so frames must be applied in the order they were sent.
 * Anything outside the accepted subset is added to the error list, so a test should look there
 * before relying on the cells.
 */
#include "terminal_model.hpp"

#include <algorithm>
#include <sstream>

#include "base/code_page_437.hpp"

namespace host::terminal::testing {
namespace {

// Splits at semicolons, with an empty field as 0: "12;40" gives {12, 40}, "5;" gives {5, 0} and ""
// gives {0}, so the result has at least one element. Characters are not checked here; Control
// rejects anything but digits and semicolons first.
std::vector<int> Numbers(std::string_view parameters) {
  std::vector<int> numbers{0};
  for (char ch : parameters) {
    if (ch == ';') {
      numbers.push_back(0);
    } else {
      numbers.back() = numbers.back() * 10 + (ch - '0');
    }
  }
  return numbers;
}

// In cursor moves a missing or zero parameter counts as 1.
int OrOne(int value) {
  return value == 0 ? 1 : value;
}

}  // namespace

std::string DepthName(ColourDepth depth) {
  switch (depth) {
    case ColourDepth::kTrueColour:
      return "TrueColour";
    case ColourDepth::k256:
      return "Colours256";
    case ColourDepth::k16:
      return "Colours16";
  }
  return "Unknown";
}

// Counts cells, not glyphs: one written twice in the last Apply counts once.
int TerminalModel::WrittenCount() const {
  return static_cast<int>(std::count(written_.begin(), written_.end(), true));
}

// No partial state is kept between calls, so a sequence or UTF-8 character cut off at the end of
// `bytes` is an error. Broken framing ends the call with the rest unread, while a raw control byte
// is noted and skipped.
void TerminalModel::Apply(std::string_view bytes) {
  written_.fill(false);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    if (byte == 0x1B) {
      if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
        Error("ESC not followed by [");
        return;
      }
      // Parameter and intermediate bytes run from 0x20 to 0x3F; the first byte outside that range
      // is the final one. ESC [ 12;40H gives parameters "12;40" and final byte 'H'.
      std::size_t end = at + 2;
      while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F)
        ++end;
      if (end == bytes.size()) {
        Error("unfinished CSI");
        return;
      }
      Control(bytes.substr(at + 2, end - at - 2), bytes[end]);
      at = end + 1;
    } else if (byte == 0x07) {
      ++bells_;
      ++at;
    } else if (byte < 0x20 || byte == 0x7F) {
      Error("raw control byte " + std::to_string(byte));
      ++at;
    } else if (byte < 0x80) {
      Put(byte);
      ++at;
    } else {
      // Length from the lead byte. A stray continuation byte, 0xC0 or 0xC1 gives 0 and is
      // malformed.
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
      if (length == 0 || at + length > bytes.size()) {
        Error("malformed UTF-8 at " + std::to_string(at));
        return;
      }
      // The mask keeps the lead byte's payload bits. For E2 96 88 it leaves 2, and the loop goes
      // on to 0x96 and then 0x2588, the full block.
      char32_t code_point = byte & (0x7F >> length);
      for (std::size_t index = 1; index < length; ++index) {
        const auto next = static_cast<std::uint8_t>(bytes[at + index]);
        if ((next & 0xC0) != 0x80) {
          Error("malformed UTF-8 at " + std::to_string(at));
          return;
        }
        code_point = (code_point << 6) | (next & 0x3F);
      }
      Put(code_point);
      at += length;
    }
  }
}

// Column 80 can be filled, which leaves column_ at 81. There is no wrapping: a further glyph is an
// error and changes nothing.
void TerminalModel::Put(char32_t glyph) {
  if (column_ > 80) {
    Error("glyph sent into a full line");
    return;
  }
  const std::size_t index = Index(column_, row_);
  cells_[index] = {glyph, fg_, bg_, blink_};
  written_[index] = true;
  ++column_;
}

void TerminalModel::Control(std::string_view parameters, char final_byte) {
  // Sequences containing '?' or a space are matched first, because the digits-and-semicolons check
  // further down would reject them.
  const std::string text = std::string(parameters) + final_byte;
  if (text == "?25h" || text == "?25l") {
    cursor_visible_ = final_byte == 'h';
  } else if (text == "?2026h") {
    if (in_sync_) Error("nested synchronized output");
    in_sync_ = true;
  } else if (text == "?2026l") {
    if (!in_sync_) Error("synchronized output ended twice");
    in_sync_ = false;
    // Counted at the closing mark, so a frame still open is not included.
    ++sync_frames_;
  } else if (final_byte == 'q' && parameters.size() == 2 && parameters[1] == ' ') {
    cursor_style_ = parameters[0] - '0';
  } else if (parameters.find_first_not_of("0123456789;") != std::string_view::npos) {
    Error("unexpected sequence " + text);
  } else if (final_byte == 'm') {
    Select(parameters);
  } else {
    const std::vector<int> numbers = Numbers(parameters);
    const int first = OrOne(numbers[0]);
    switch (final_byte) {
      case 'H':
        row_ = first;
        column_ = numbers.size() > 1 ? OrOne(numbers[1]) : 1;
        break;
      case 'G':
        column_ = first;
        break;
      case 'C':
      case 'D':
        // After filling column 80 a real cursor still stands on 80 while column_ is 81, so a step
        // left of 1 would give 80 here but 79 there.
        if (column_ > 80) Error("relative move from a full line");
        column_ += final_byte == 'C' ? first : -first;
        break;
      default:
        Error("unexpected sequence " + text);
        return;
    }
    // Checked after the move. Column 81 is out of range here too, since that state belongs to Put.
    if (row_ < 1 || row_ > 25 || column_ < 1 || column_ > 80) Error("move off the screen " + text);
  }
}

// Applies the codes from left to right, and an empty list acts as 0, a reset. An unexpected code
// ends the call, but those before it have taken effect.
void TerminalModel::Select(std::string_view parameters) {
  const std::vector<int> numbers = Numbers(parameters);
  for (std::size_t at = 0; at < numbers.size(); ++at) {
    const int code = numbers[at];
    // Decides which colour the code sets; 0, 5 and 25 do not use `target`.
    const bool background = code == 48 || (code >= 40 && code <= 47) || code >= 100;
    TerminalColour& target = background ? bg_ : fg_;
    if (code == 0) {
      fg_ = bg_ = 0xFFFFFFFF;  // the terminal's own colours, which the renderer never uses
      blink_ = false;
    } else if (code == 5 || code == 25) {
      blink_ = code == 5;
    } else if ((code == 38 || code == 48) && at + 1 < numbers.size() && numbers[at + 1] == 2 &&
               depth_ == ColourDepth::kTrueColour && at + 4 < numbers.size()) {
      target = static_cast<TerminalColour>((numbers[at + 2] << 16) | (numbers[at + 3] << 8) |
                                           numbers[at + 4]);
      // Skips the 2 and the three components, which would otherwise be read as codes of their own.
      at += 4;
    } else if ((code == 38 || code == 48) && at + 2 < numbers.size() && numbers[at + 1] == 5 &&
               depth_ == ColourDepth::k256 && numbers[at + 2] >= 16 && numbers[at + 2] <= 255) {
      // Indexes 0 to 15 do not reach this branch and end as errors.
      target = static_cast<TerminalColour>(numbers[at + 2]);
      at += 2;
    } else if (depth_ == ColourDepth::k16 &&
               ((code >= 30 && code <= 37) || (code >= 40 && code <= 47))) {
      target = static_cast<TerminalColour>(code % 10);
    } else if (depth_ == ColourDepth::k16 &&
               ((code >= 90 && code <= 97) || (code >= 100 && code <= 107))) {
      // The bright half: 94 and 104 both give 12, as foreground and background.
      target = static_cast<TerminalColour>(8 + code % 10);
    } else {
      Error("unexpected SGR " + std::string(parameters));
      return;
    }
  }
}

// Scans row by row from the top left and stops at the first mismatch, describing the machine's
// cell and what the model holds there.
std::string FirstCellNotShown(const TerminalModel& model, const pc::Machine& machine,
                              ColourDepth depth) {
  const auto text_colour = [&](int colour) {
    const std::uint8_t entry = machine.AttributeMap()[static_cast<std::size_t>(colour)];
    return ResolveColour(depth, machine.GetDac().Entry(entry));
  };
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::uint8_t* cell = machine.VideoMemory() + (row - 1) * 160 + (column - 1) * 2;
      const std::uint8_t character = cell[0], attribute = cell[1];
      const TerminalColour fg = text_colour(attribute & 0x0F);
      const TerminalColour bg = text_colour((attribute >> 4) & 0x07);
      const bool blink = (attribute & 0x80) != 0;
      const ModelCell& shown = model.Cell(column, row);
      bool same = false;
      if (character == 0 || character == 32 || character == 255 || fg == bg) {
        same = (shown.glyph == U' ' || shown.glyph == U'\u00A0') && shown.bg == bg;
      } else if (shown.glyph == pc::Cp437ToUnicode(character) && shown.fg == fg) {
        // `same` stays false if glyph or ink differ. A steady block needs no more than those two;
        // other glyphs must match in background and blink as well.
        same = (character == 219 && !blink) || (shown.bg == bg && shown.blink == blink);
      }
      if (same) continue;
      std::ostringstream out;
      out << "cell " << column << "," << row << " code " << int{character} << " attribute "
          << int{attribute} << " shows U+" << std::hex << static_cast<std::uint32_t>(shown.glyph)
          << " fg " << shown.fg << " bg " << shown.bg << " blink " << shown.blink;
      return out.str();
    }
  }
  return {};
}

}  // namespace host::terminal::testing
