#include "harness/bbs_stream_check.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "base/code_page_437.hpp"
#include "base/utf8.hpp"
#include "harness/cp437_link.hpp"
#include "pc/dac.hpp"

namespace e2e {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// The control sequences the BBS terminal's manual lists that a full-screen
// program has a use for: cursor moves and positions, erasing, colours, the
// modes (origin, autowrap, cursor shown, iCE colours), reports and device
// attributes, scroll region and scrolling, insert and delete, repeat.
constexpr std::string_view kPlainCsiFinals = "ABCDEFGHJKLMPSTXZ@`abdfhlmnrsuc";
constexpr int kPrivateModes[] = {6, 7, 25, 31, 32, 33, 34, 35};
constexpr int kSgrParameters[] = {0,  1,  5,  22, 25, 30, 31, 32, 33, 34, 35, 36,
                                  37, 39, 40, 41, 42, 43, 44, 45, 46, 47, 49};

struct Csi {
  char prefix = 0;  // '?', '=', '<', '>' or none
  std::vector<int> parameters;
  std::string intermediates;
  char final = 0;
  std::string text;  // the whole sequence, for a fault's message
};

class Checker {
 public:
  Checker(std::string_view stream, const BbsTerminal& terminal)
      : stream_(stream), terminal_(terminal), music_at_csi_m_(terminal.music_at_csi_m) {}

  BbsStreamReport Run() {
    RunThrough();
    // What follows the modes given back is the program's report to the
    // shell's screen, which scrolls as any text does.
    for (const auto& [offset, what] : scroll_faults_) {
      if (!given_back_at_ || offset < *given_back_at_) Fault(offset, what);
    }
    std::sort(report_.faults.begin(), report_.faults.end(),
              [](const std::string& a, const std::string& b) {
                return std::stoul(a.substr(8)) < std::stoul(b.substr(8));
              });
    return report_;
  }

 private:
  void ScrollFault(std::size_t offset, const std::string& what) {
    scroll_faults_.emplace_back(offset, what);
  }

  void RunThrough() {
    while (at_ < stream_.size()) {
      const std::size_t start = at_;
      const auto byte = static_cast<std::uint8_t>(stream_[at_]);
      if (byte == 0x1b) {
        Escape(start);
      } else if (byte >= 0x80 && terminal_.utf8_glyphs && Utf8Glyph(start)) {
        continue;
      } else if (byte >= 0x80 && LooksLikeUtf8(start)) {
        continue;
      } else if (IsBbsTerminalControl(byte)) {
        Control(byte, start);
        ++at_;
      } else {
        Print(start);
        ++at_;
      }
    }
  }

  void Fault(std::size_t offset, const std::string& what) {
    report_.faults.push_back("at byte " + std::to_string(offset) + ": " + what);
  }

  // A terminal taking UTF-8 draws a whole sequence as one glyph.
  bool Utf8Glyph(std::size_t start) {
    const pc::Utf8Decoded decoded = pc::DecodeUtf8(stream_.substr(start));
    if (decoded.status != pc::Utf8Decoded::Status::kComplete) return false;
    Print(start);
    at_ += decoded.length;
    return true;
  }

  // A UTF-8 sequence for a glyph of code page 437 is what a program writing
  // UTF-8 sends; a BBS terminal shows two or three wrong glyphs for it.
  bool LooksLikeUtf8(std::size_t start) {
    const pc::Utf8Decoded decoded = pc::DecodeUtf8(stream_.substr(start));
    if (decoded.status != pc::Utf8Decoded::Status::kComplete || decoded.length < 2 ||
        pc::UnicodeToCp437(decoded.code_point) < 0) {
      return false;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(decoded.code_point));
    Fault(start, std::string("UTF-8 sequence of ") + hex);
    for (std::size_t index = 0; index < decoded.length; ++index) {
      Print(start);
    }
    at_ += decoded.length;
    return true;
  }

  void Control(std::uint8_t byte, std::size_t offset) {
    switch (byte) {
      case 0x08:
        column_ = std::max(1, column_ - 1);
        break;
      case 0x09:
        column_ = std::min(kColumns, (column_ - 1) / 8 * 8 + 9);
        break;
      case 0x0a:
        if (row_ == kRows) ScrollFault(offset, "a line feed on the last row scrolls the screen");
        row_ = std::min(kRows, row_ + 1);
        break;
      case 0x0c:
        row_ = column_ = 1;
        break;
      case 0x0d:
        column_ = 1;
        break;
      default:
        break;
    }
  }

  // A glyph lands at the cursor; at column 80 the cursor wraps at once
  // unless autowrap is off, and on the last row that scrolls the screen.
  void Print(std::size_t offset) {
    if (column_ < kColumns) {
      ++column_;
      return;
    }
    if (!autowrap_ && terminal_.heeds_autowrap_off) return;
    if (row_ == kRows) {
      ScrollFault(offset, autowrap_
                              ? "a glyph at row 25, column 80 with autowrap on scrolls the screen"
                              : "a glyph at row 25, column 80 scrolls the screen of a terminal "
                                "that ignores CSI ? 7 l");
    }
    column_ = 1;
    row_ = std::min(kRows, row_ + 1);
  }

  void Escape(std::size_t start) {
    if (at_ + 1 >= stream_.size()) {
      Fault(start, "the stream ends inside an escape sequence");
      at_ = stream_.size();
      return;
    }
    const char kind = stream_[at_ + 1];
    at_ += 2;
    if (kind == '[') {
      const std::optional<Csi> csi = ReadCsi(start);
      if (csi) CheckCsi(*csi, start);
      return;
    }
    if (kind == ']') {
      OperatingSystemCommand(start);
      return;
    }
    Fault(start, "escape sequence ESC " + Printable(std::string(1, kind)) +
                     " is not in the BBS terminal's manual");
  }

  std::optional<Csi> ReadCsi(std::size_t start) {
    Csi csi;
    if (at_ < stream_.size() && std::string_view("?=<>").find(stream_[at_]) != std::string::npos) {
      csi.prefix = stream_[at_++];
    }
    int number = 0;  // a parameter left out is 0
    bool any = false;
    while (at_ < stream_.size()) {
      const char c = stream_[at_];
      if (c >= '0' && c <= '9') {
        number = std::min(number * 10 + (c - '0'), 1'000'000);
        any = true;
      } else if (c == ';' || c == ':') {
        csi.parameters.push_back(number);
        number = 0;
        any = true;
      } else if (c >= 0x20 && c <= 0x2f) {
        csi.intermediates.push_back(c);
      } else if (c >= 0x40 && c <= 0x7e) {
        if (any) csi.parameters.push_back(number);
        csi.final = c;
        ++at_;
        csi.text = std::string(stream_.substr(start, at_ - start));
        return csi;
      } else {
        Fault(start, "a control sequence broken by byte " + std::to_string(c & 0xff));
        return std::nullopt;
      }
      ++at_;
    }
    Fault(start, "the stream ends inside a control sequence");
    return std::nullopt;
  }

  int Parameter(const Csi& csi, std::size_t index, int fallback) const {
    if (index >= csi.parameters.size() || csi.parameters[index] == 0) return fallback;
    return csi.parameters[index];
  }

  void CheckCsi(const Csi& csi, std::size_t start) {
    const std::string shown = Printable(csi.text);
    if (csi.prefix == '=' && csi.final == 'M' && csi.intermediates.empty() && terminal_.cterm) {
      music_at_csi_m_ = Parameter(csi, 0, 0) >= 2;
      return;
    }
    if (!csi.intermediates.empty() || csi.prefix == '<' || csi.prefix == '>' || csi.prefix == '=') {
      Fault(start, shown + " is not in the BBS terminal's manual");
      return;
    }
    if (csi.prefix == '?') {
      PrivateMode(csi, start, shown);
      return;
    }
    if (kPlainCsiFinals.find(csi.final) == std::string_view::npos) {
      Fault(start, shown + " is not in the BBS terminal's manual");
      return;
    }
    if (std::string_view("LM@").find(csi.final) != std::string_view::npos && !terminal_.cterm) {
      Fault(start, shown + ": IL, DL and ICH are not in ANSI.SYS");
      return;
    }
    if (csi.final == 'M' && music_at_csi_m_) {
      Fault(start, shown + " starts ANSI music: what follows up to a Ctrl-N is taken as notes");
      return;
    }
    switch (csi.final) {
      case 'm':
        CheckSgr(csi.parameters.empty() ? std::vector<int>{0} : csi.parameters, start, shown);
        break;
      case 'H':
      case 'f':
        row_ = std::clamp(Parameter(csi, 0, 1), 1, kRows);
        column_ = std::clamp(Parameter(csi, 1, 1), 1, kColumns);
        break;
      case 'A':
        row_ = std::max(1, row_ - Parameter(csi, 0, 1));
        break;
      case 'B':
        row_ = std::min(kRows, row_ + Parameter(csi, 0, 1));
        break;
      case 'C':
        column_ = std::min(kColumns, column_ + Parameter(csi, 0, 1));
        break;
      case 'D':
        column_ = std::max(1, column_ - Parameter(csi, 0, 1));
        break;
      case 'G':
        Fault(start, shown + ": CHA, which ANSI.SYS and the art scene's viewers know not");
        [[fallthrough]];
      case '`':
        column_ = std::clamp(Parameter(csi, 0, 1), 1, kColumns);
        break;
      case 'd':
        row_ = std::clamp(Parameter(csi, 0, 1), 1, kRows);
        break;
      default:
        break;
    }
  }

  // 38 and 48 take the colour that follows (5;n or 2;r;g;b) with them.
  void CheckSgr(const std::vector<int>& parameters, std::size_t start, const std::string& shown) {
    for (std::size_t index = 0; index < parameters.size(); ++index) {
      const int parameter = parameters[index];
      if (parameter == 38 || parameter == 48) {
        Fault(start, shown + ": SGR " + std::to_string(parameter) +
                         " (256 or 24-bit colour) is not an ANSI-BBS colour");
        const bool indexed = index + 1 < parameters.size() && parameters[index + 1] == 5;
        index += indexed ? 2 : 4;
        continue;
      }
      if (std::find(std::begin(kSgrParameters), std::end(kSgrParameters), parameter) ==
          std::end(kSgrParameters)) {
        Fault(start, shown + ": SGR " + std::to_string(parameter) + " is not an ANSI-BBS colour");
      }
    }
  }

  void PrivateMode(const Csi& csi, std::size_t start, const std::string& shown) {
    if (csi.final != 'h' && csi.final != 'l') {
      Fault(start, shown + " is not in the BBS terminal's manual");
      return;
    }
    const bool set = csi.final == 'h';
    for (int mode : csi.parameters) {
      if (std::find(std::begin(kPrivateModes), std::end(kPrivateModes), mode) ==
          std::end(kPrivateModes)) {
        Fault(start,
              shown + ": mode " + std::to_string(mode) + " is not in the BBS terminal's manual");
      }
      if (mode == 7) {
        autowrap_ = set;
        if (!set) ++report_.autowrap_cleared;
        if (set && report_.autowrap_cleared > 0) given_back_at_ = start;
        if (!set) given_back_at_.reset();
      }
      if (mode == 33) {
        report_.ice_colours_at_end = set;
        if (set) ++report_.ice_colours_set;
      }
    }
    report_.autowrap_at_end = autowrap_;
  }

  // OSC 4 (a palette entry) and OSC 104 (the palette reset), ended by BEL or ST.
  void OperatingSystemCommand(std::size_t start) {
    const std::size_t body = at_;
    while (at_ < stream_.size()) {
      if (stream_[at_] == '\x07') {
        CheckOsc(stream_.substr(body, at_ - body), start);
        ++at_;
        return;
      }
      if (stream_[at_] == '\x1b' && at_ + 1 < stream_.size() && stream_[at_ + 1] == '\\') {
        CheckOsc(stream_.substr(body, at_ - body), start);
        at_ += 2;
        return;
      }
      ++at_;
    }
    Fault(start, "the stream ends inside an operating system command");
  }

  void CheckOsc(std::string_view body, std::size_t start) {
    if (!terminal_.palette && (body.starts_with("4;") || body.starts_with("104"))) {
      Fault(start, "OSC " + Printable(std::string(body.substr(0, 12))) +
                       " is printed as text by a terminal without a palette");
      return;
    }
    if (body.starts_with("4;")) {
      SetPalette(body.substr(2));
      return;
    }
    if (body == "104") {
      report_.palette.fill(std::nullopt);
      return;
    }
    if (body.starts_with("104;")) {
      for (const std::string_view field : Fields(body.substr(4))) {
        const int entry = ToNumber(field);
        if (entry >= 0 && entry < 16) report_.palette[static_cast<std::size_t>(entry)].reset();
      }
      return;
    }
    Fault(start, "OSC " + Printable(std::string(body.substr(0, 12))) +
                     " is not in the BBS terminal's manual");
  }

  static std::vector<std::string_view> Fields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at <= text.size();) {
      const std::size_t end = std::min(text.find(';', at), text.size());
      fields.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return fields;
  }

  static int ToNumber(std::string_view text) {
    if (text.empty() || text.size() > 6) return -1;
    int value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return -1;
      value = value * 10 + (c - '0');
    }
    return value;
  }

  void SetPalette(std::string_view pairs) {
    const std::vector<std::string_view> fields = Fields(pairs);
    for (std::size_t index = 0; index + 1 < fields.size(); index += 2) {
      const int entry = ToNumber(fields[index]);
      const std::optional<std::uint32_t> colour = ParseRgbSpec(fields[index + 1]);
      if (entry >= 0 && entry < 16 && colour) {
        report_.palette[static_cast<std::size_t>(entry)] = colour;
      }
    }
  }

  static std::string Printable(const std::string& text) {
    std::string shown;
    for (char c : text) {
      if (c == '\x1b') {
        shown += "ESC ";
      } else if (static_cast<std::uint8_t>(c) < 0x20 || static_cast<std::uint8_t>(c) >= 0x7f) {
        shown += "\\x" + std::to_string(static_cast<std::uint8_t>(c));
      } else {
        shown.push_back(c);
      }
    }
    return shown;
  }

  std::string_view stream_;
  BbsTerminal terminal_;
  std::size_t at_ = 0;
  int column_ = 1;
  int row_ = 1;
  bool autowrap_ = true;
  bool music_at_csi_m_;
  std::optional<std::size_t> given_back_at_;  // the last CSI ? 7 h after a CSI ? 7 l
  std::vector<std::pair<std::size_t, std::string>> scroll_faults_;
  BbsStreamReport report_;
};

}  // namespace

bool BbsStreamReport::PaletteAtRest() const {
  // The ANSI colour order of the terminal's palette, as the VGA text colours.
  constexpr int kVgaColourOf[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (std::size_t entry = 0; entry < palette.size(); ++entry) {
    if (!palette[entry]) continue;
    const pc::DacColour rest = pc::DefaultPaletteEntry(
        pc::kDefaultAttributeMap[static_cast<std::size_t>(kVgaColourOf[entry])]);
    const std::uint32_t expected = std::uint32_t{pc::EightBitComponent(rest.red)} << 16 |
                                   std::uint32_t{pc::EightBitComponent(rest.green)} << 8 |
                                   pc::EightBitComponent(rest.blue);
    if (*palette[entry] != expected) return false;
  }
  return true;
}

BbsStreamReport CheckBbsStream(std::string_view stream, const BbsTerminal& terminal) {
  return Checker(stream, terminal).Run();
}

}  // namespace e2e
