#include "terminal_model.hpp"

#include <algorithm>
#include <sstream>
#include <utility>

#include "base/code_page_437.hpp"

namespace host::terminal::testing {
namespace {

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

int OrOne(int value) {
  return value == 0 ? 1 : value;
}

// "rgb:r/g/b" with 1 to 4 hexadecimal digits a component, as 0xRRGGBB.
bool ParseRgb(std::string_view text, std::uint32_t& rgb) {
  if (text.substr(0, 4) != "rgb:") return false;
  text.remove_prefix(4);
  rgb = 0;
  for (int component = 0; component < 3; ++component) {
    const std::size_t end = component < 2 ? text.find('/') : text.size();
    if (end == std::string_view::npos || end == 0 || end > 4) return false;
    unsigned value = 0;
    for (char digit : text.substr(0, end)) {
      const std::size_t at = std::string_view("0123456789abcdef").find(digit);
      if (at == std::string_view::npos) return false;
      value = value * 16 + static_cast<unsigned>(at);
    }
    const unsigned most = (1u << (4 * end)) - 1;
    rgb = (rgb << 8) | (value * 255 + most / 2) / most;
    text.remove_prefix(component < 2 ? end + 1 : end);
  }
  return true;
}

// Characters a BBS terminal takes as controls rather than glyphs.
bool IsBbsControl(std::uint8_t byte) {
  return byte == 0 || byte == 8 || byte == 9 || byte == 10 || byte == 12 || byte == 13 ||
         byte == 127;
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

char32_t BbsTerminalGlyph(std::uint8_t code) {
  constexpr std::pair<std::uint8_t, std::uint8_t> kStandIns[] = {
      {7, 249}, {8, 219}, {9, 'o'}, {10, 219}, {12, 11}, {13, 14}, {27, 17}, {127, 30}};
  for (const auto& [control, glyph] : kStandIns) {
    if (code == control) return pc::Cp437ToUnicode(glyph);
  }
  return pc::Cp437ToUnicode(code);
}

std::uint32_t OwnPaletteEntry(int index) {
  // Anything the renderer would not set by chance: a dim ramp of greenish greys.
  return static_cast<std::uint32_t>(0x102010 + index * 0x030503);
}

TerminalModel::TerminalModel(const TerminalProfile& profile)
    : profile_(profile),
      dialect_(profile.dialect),
      bbs_(profile.dialect.ansi_bbs_colours),
      cp437_(profile.glyphs == GlyphEncoding::kCp437) {
  for (int index = 0; index < 16; ++index)
    palette_[static_cast<std::size_t>(index)] = OwnPaletteEntry(index);
}

int TerminalModel::WrittenCount() const {
  return static_cast<int>(std::count(written_.begin(), written_.end(), true));
}

std::uint32_t TerminalModel::ShownRgb(TerminalColour colour) const {
  if (colour < 16 && (bbs_ || profile_.colours == ColourDepth::k16 || UsesPalette(profile_))) {
    return palette_[colour];
  }
  return colour;
}

bool TerminalModel::PaletteIsOwn() const {
  for (int index = 0; index < 16; ++index) {
    if (palette_[static_cast<std::size_t>(index)] != OwnPaletteEntry(index)) return false;
  }
  return true;
}

void TerminalModel::Apply(std::string_view bytes) {
  written_.fill(false);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    if (byte == 0x1B) {
      if (at + 1 < bytes.size() && bytes[at + 1] == ']') {
        at = ControlString(bytes, at + 2);
        continue;
      }
      if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
        Error("ESC not followed by [");
        return;
      }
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
    } else if (cp437_) {
      if (IsBbsControl(byte)) Error("control byte " + std::to_string(byte) + " sent as a glyph");
      Put(pc::Cp437ToUnicode(byte));
      ++at;
    } else if (byte < 0x20 || byte == 0x7F) {
      Error("raw control byte " + std::to_string(byte));
      ++at;
    } else if (byte < 0x80) {
      Put(byte);
      ++at;
    } else {
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
      if (length == 0 || at + length > bytes.size()) {
        Error("malformed UTF-8 at " + std::to_string(at));
        return;
      }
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
  if (top_ != 1 || bottom_ != 25) Error("scroll region left set");
}

// An OSC from `at` (after ESC ]) to BEL or ST; returns where it ends.
std::size_t TerminalModel::ControlString(std::string_view bytes, std::size_t at) {
  for (std::size_t end = at; end < bytes.size(); ++end) {
    if (bytes[end] == '\a') {
      if (bbs_) Error("OSC ended by BEL");
      OperatingSystemCommand(bytes.substr(at, end - at));
      return end + 1;
    }
    if (bytes[end] == 0x1B) {
      if (end + 1 >= bytes.size() || bytes[end + 1] != '\\') break;
      OperatingSystemCommand(bytes.substr(at, end - at));
      return end + 2;
    }
  }
  Error("unfinished OSC");
  return bytes.size();
}

void TerminalModel::OperatingSystemCommand(std::string_view text) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(';', start);
    fields.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const auto index_of = [](std::string_view field) {
    int index = 0;
    for (char digit : field) {
      if (digit < '0' || digit > '9') return -1;
      index = index * 10 + (digit - '0');
    }
    return field.empty() || index > 15 ? -1 : index;
  };
  if (fields[0] == "4") {
    if (fields.size() < 3 || fields.size() % 2 != 1) return Error("malformed OSC 4");
    if (profile_.palette_entry_by_entry && fields.size() > 3) Error("OSC 4 of several entries");
    for (std::size_t at = 1; at + 1 < fields.size(); at += 2) {
      std::uint32_t rgb = 0;
      const int index = index_of(fields[at]);
      if (index < 0 || !ParseRgb(fields[at + 1], rgb)) {
        return Error("malformed OSC 4 entry " + std::string(fields[at]));
      }
      palette_[static_cast<std::size_t>(index)] = rgb;
    }
  } else if (fields[0] == "104") {
    if (fields.size() == 1) {
      if (profile_.palette_entry_by_entry) return;  // such a terminal ignores it
      for (int index = 0; index < 16; ++index)
        palette_[static_cast<std::size_t>(index)] = OwnPaletteEntry(index);
    }
    for (std::size_t at = 1; at < fields.size(); ++at) {
      const int index = index_of(fields[at]);
      if (index < 0) return Error("malformed OSC 104");
      palette_[static_cast<std::size_t>(index)] = OwnPaletteEntry(index);
    }
  } else {
    Error("unexpected OSC " + std::string(text));
  }
}

void TerminalModel::Put(char32_t glyph) {
  if (column_ > 80) {
    Error("glyph sent into a full line");
    return;
  }
  const std::size_t index = Index(column_, row_);
  cells_[index] = {glyph, fg_, bg_, blink_};
  written_[index] = true;
  if (!dialect_.wraps_at_once || column_ < 80) {
    ++column_;
  } else {
    // A BBS terminal wraps as soon as the last column is written, and one
    // may ignore CSI ? 7 l: the model wraps whatever autowrap says.
    if (row_ == bottom_) {
      Error("autowrap scrolled the screen");
    } else {
      ++row_;
      column_ = 1;
    }
  }
}

void TerminalModel::Control(std::string_view parameters, char final_byte) {
  const std::string text = std::string(parameters) + final_byte;
  if (!parameters.empty() && parameters[0] == '?' && (final_byte == 'h' || final_byte == 'l')) {
    Mode(parameters.substr(1), final_byte == 'h');
  } else if (text == "c") {
    ++device_attribute_requests_;  // asks for an answer and changes nothing on screen
  } else if (dialect_.cursor_shape && final_byte == 'q' && parameters.size() == 2 &&
             parameters[1] == ' ') {
    cursor_style_ = parameters[0] - '0';
  } else if (text == "=0M" && dialect_.music_only_after_bar) {
    music_only_after_bar_ = true;
  } else if (parameters.find_first_not_of("0123456789;") != std::string_view::npos) {
    Error("unexpected sequence " + text);
  } else if (final_byte == 'm') {
    Select(parameters);
  } else if (final_byte == 'r' && dialect_.row_moves == RowMoves::kScrollRegion) {
    const std::vector<int> numbers = Numbers(parameters);
    const int top = OrOne(numbers[0]);
    const int bottom = numbers.size() > 1 && numbers[1] != 0 ? numbers[1] : 25;
    if (top >= bottom || bottom > 25) return Error("bad scroll region " + text);
    top_ = top;
    bottom_ = bottom;
    row_ = column_ = 1;
  } else if ((final_byte == 'S' || final_byte == 'T') &&
             dialect_.row_moves == RowMoves::kScrollRegion) {
    const int rows = OrOne(Numbers(parameters)[0]);
    ScrollRegionRows(final_byte == 'S' ? rows : -rows);
  } else {
    const std::vector<int> numbers = Numbers(parameters);
    const int first = OrOne(numbers[0]);
    switch (final_byte) {
      case 'L':
      case 'M':
        if (dialect_.row_moves != RowMoves::kInsertDelete) return Error("IL or DL: " + text);
        if (final_byte == 'M' && dialect_.music_only_after_bar && !music_only_after_bar_) {
          return Error("DL before CSI = 0 M: ANSI music in \"all music\" mode");
        }
        MoveLines(final_byte == 'L' ? first : -first);
        return;
      case '@':
        if (!dialect_.wraps_at_once || !dialect_.insert_character) return Error("ICH: " + text);
        InsertBlanks(first);
        return;
      case 'K':
        if (!dialect_.wraps_at_once || numbers[0] != 0) return Error("EL: " + text);
        InsertBlanks(81 - column_);  // the cells to the end of the row as blanks
        return;
      case 'H':
        row_ = first;
        column_ = numbers.size() > 1 ? OrOne(numbers[1]) : 1;
        break;
      case 'G':
        if (!dialect_.column_moves) Error("CHA sent to a terminal that has none");
        column_ = first;
        break;
      case 'C':
        if (column_ > 80) Error("relative move from a full line");
        column_ += first;
        break;
      default:
        Error("unexpected sequence " + text);
        return;
    }
    if (row_ < 1 || row_ > 25 || column_ < 1 || column_ > 80) Error("move off the screen " + text);
  }
}

void TerminalModel::Mode(std::string_view parameters, bool set) {
  if (parameters == "25") {
    cursor_visible_ = set;
  } else if (parameters == "7") {
    autowrap_ = set;
  } else if (parameters == "33" && bbs_) {
    ice_colours_ = set;
  } else if (parameters == "2026" && dialect_.synchronized_output) {
    if (set && in_sync_) Error("nested synchronized output");
    if (!set && !in_sync_) Error("synchronized output ended twice");
    if (!set) ++sync_frames_;
    in_sync_ = set;
  } else {
    Error("unexpected mode ?" + std::string(parameters));
  }
}

// Rows of the region move up (rows > 0) or down; those that come in are
// blanks in the pen's background, as a terminal with background colour
// erase makes them, or in the default colours where the dialect says so.
void TerminalModel::ScrollRegionRows(int rows) {
  ++scrolls_;
  const int count = rows < 0 ? -rows : rows;
  const ModelCell blank = dialect_.incoming_row_in_default_colours
                              ? ModelCell{U' ', 0xFFFFFFFF, 0xFFFFFFFF, false}
                              : ModelCell{U' ', fg_, bg_, false};
  for (int step = 0; step < count; ++step) {
    if (rows > 0) {
      for (int row = top_; row < bottom_; ++row) {
        std::copy_n(cells_.begin() + static_cast<long>(Index(1, row + 1)), 80,
                    cells_.begin() + static_cast<long>(Index(1, row)));
      }
      std::fill_n(cells_.begin() + static_cast<long>(Index(1, bottom_)), 80, blank);
    } else {
      for (int row = bottom_; row > top_; --row) {
        std::copy_n(cells_.begin() + static_cast<long>(Index(1, row - 1)), 80,
                    cells_.begin() + static_cast<long>(Index(1, row)));
      }
      std::fill_n(cells_.begin() + static_cast<long>(Index(1, top_)), 80, blank);
    }
  }
}

// IL (rows > 0) or DL at the cursor's row: the rows from it to the bottom
// move, and those that come in are blanks in the pen's background.
void TerminalModel::MoveLines(int rows) {
  const int saved_top = top_;
  top_ = row_;
  ScrollRegionRows(-rows);
  top_ = saved_top;
  column_ = 1;
}

// ICH: the cells from the cursor move right, the last ones fall off, and
// blanks in the pen's background come in; the cursor stays. The cells moved
// count as written.
void TerminalModel::InsertBlanks(int count) {
  if (column_ > 80) return Error("ICH from a full line");
  const ModelCell blank{U' ', fg_, bg_, false};
  for (int column = 80; column >= column_; --column) {
    cells_[Index(column, row_)] =
        column - count >= column_ ? cells_[Index(column - count, row_)] : blank;
    written_[Index(column, row_)] = true;  // what it shows came with this call
  }
}

void TerminalModel::Select(std::string_view parameters) {
  const std::vector<int> numbers = Numbers(parameters);
  if (bbs_) return SelectBbs(numbers);
  const bool indexed = profile_.colours == ColourDepth::k16 || UsesPalette(profile_);
  for (std::size_t at = 0; at < numbers.size(); ++at) {
    const int code = numbers[at];
    const bool background = code == 48 || (code >= 40 && code <= 47) || code >= 100;
    TerminalColour& target = background ? bg_ : fg_;
    if (code == 0) {
      fg_ = bg_ = 0xFFFFFFFF;  // the terminal's own colours, which the renderer never uses
      blink_ = false;
    } else if (code == 5 || code == 25) {
      blink_ = code == 5;
    } else if ((code == 38 || code == 48) && at + 1 < numbers.size() && numbers[at + 1] == 2 &&
               !indexed && profile_.colours == ColourDepth::kTrueColour &&
               at + 4 < numbers.size()) {
      target = static_cast<TerminalColour>((numbers[at + 2] << 16) | (numbers[at + 3] << 8) |
                                           numbers[at + 4]);
      at += 4;
    } else if ((code == 38 || code == 48) && at + 2 < numbers.size() && numbers[at + 1] == 5 &&
               !indexed && profile_.colours == ColourDepth::k256 && numbers[at + 2] >= 16 &&
               numbers[at + 2] <= 255) {
      target = static_cast<TerminalColour>(numbers[at + 2]);
      at += 2;
    } else if (indexed && ((code >= 30 && code <= 37) || (code >= 40 && code <= 47))) {
      target = static_cast<TerminalColour>(code % 10);
    } else if (indexed && ((code >= 90 && code <= 97) || (code >= 100 && code <= 107))) {
      target = static_cast<TerminalColour>(8 + code % 10);
    } else {
      Error("unexpected SGR " + std::string(parameters));
      return;
    }
  }
}

// ANSI-BBS colours: SGR 1 brightens the foreground, SGR 5 (with iCE colours)
// the background; only SGR 0 takes either back.
void TerminalModel::SelectBbs(const std::vector<int>& numbers) {
  for (int code : numbers) {
    if (code == 0) {
      bold_ = blink_ = false;
      bbs_fg_ = bbs_bg_ = -1;
    } else if (code == 1) {
      bold_ = true;
    } else if (code == 5) {
      blink_ = true;
    } else if (code >= 30 && code <= 37) {
      bbs_fg_ = code - 30;
    } else if (code >= 40 && code <= 47) {
      bbs_bg_ = code - 40;
    } else {
      Error("SGR " + std::to_string(code) + " is not ANSI-BBS");
    }
  }
  if (blink_ && !ice_colours_) Error("blink without iCE colours");
  fg_ = bbs_fg_ < 0 ? 0xFFFFFFFF : static_cast<TerminalColour>(bbs_fg_ + (bold_ ? 8 : 0));
  bg_ = bbs_bg_ < 0 ? 0xFFFFFFFF : static_cast<TerminalColour>(bbs_bg_ + (blink_ ? 8 : 0));
}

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
