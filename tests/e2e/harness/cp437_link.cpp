#include "harness/cp437_link.hpp"

#include <algorithm>

#include "base/code_page_437.hpp"
#include "base/utf8.hpp"

namespace e2e {
namespace {

constexpr std::uint8_t kEsc = 0x1b;
constexpr std::uint8_t kBell = 0x07;

void AppendGlyph(std::string& out, std::uint8_t byte) {
  char utf8[4];
  out.append(utf8, pc::EncodeUtf8(pc::Cp437ToUnicode(byte), utf8));
}

}  // namespace

std::optional<std::uint32_t> ParseRgbSpec(std::string_view text) {
  if (!text.starts_with("rgb:")) return std::nullopt;
  text.remove_prefix(4);
  std::uint32_t colour = 0;
  for (int component = 0; component < 3; ++component) {
    const std::size_t end = std::min(text.find('/'), text.size());
    const std::string_view digits = text.substr(0, end);
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    const std::uint32_t top = (1u << (4 * digits.size())) - 1;
    colour = colour << 8 | (value * 255 + top / 2) / top;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return colour;
}

bool IsBbsTerminalControl(std::uint8_t byte) {
  switch (byte) {
    case 0x00:  // NUL
    case 0x07:  // BEL
    case 0x08:  // BS
    case 0x09:  // HT
    case 0x0a:  // LF
    case 0x0c:  // FF: clears the screen
    case 0x0d:  // CR
    case 0x1b:  // ESC
      return true;
    default:
      return false;
  }
}

std::string Cp437Link::ToEmulator(std::string_view bytes) {
  if (link_ == ByteLink::kUtf8) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::kText:
        if (byte == kEsc) {
          state_ = State::kEscape;
          sequence_.assign(1, c);
          out.push_back(c);
        } else if (byte >= 0x80 ||
                   (link_ == ByteLink::kBbsTerminal && !IsBbsTerminalControl(byte))) {
          // A converting host leaves 0-127 as they are (as ASCII); a BBS
          // terminal draws every byte that is not one of its controls.
          if (byte < 0x20 || byte == 0x7f || byte >= 0x80) {
            AppendGlyph(out, byte);
          } else {
            out.push_back(c);
          }
        } else {
          out.push_back(c);
        }
        break;
      case State::kEscape:
        out.push_back(c);
        sequence_.push_back(c);
        if (byte == '[') {
          state_ = State::kCsi;
        } else if (byte == ']' || byte == 'P' || byte == '_' || byte == '^') {
          state_ = State::kString;
        } else if (byte >= 0x30 && byte <= 0x7e) {
          state_ = State::kText;  // a two-byte escape
        }
        break;
      case State::kCsi:
        out.push_back(c);
        sequence_.push_back(c);
        if (byte >= 0x40 && byte <= 0x7e) {
          state_ = State::kText;
          SequenceEnded();
        }
        break;
      case State::kString:
        out.push_back(c);
        sequence_.push_back(c);
        if (byte == kBell) {
          state_ = State::kText;
          SequenceEnded();
        }
        if (byte == kEsc) state_ = State::kStringEscape;
        break;
      case State::kStringEscape:
        out.push_back(c);
        sequence_.push_back(c);
        state_ = byte == '\\' ? State::kText : State::kString;
        if (state_ == State::kText) SequenceEnded();
        break;
    }
  }
  return out;
}

std::vector<Cp437Link::PaletteChange> Cp437Link::TakePaletteChanges() {
  std::vector<PaletteChange> changes;
  changes.swap(palette_changes_);
  return changes;
}

void Cp437Link::SequenceEnded() {
  if (sequence_ == "\x1b[?33h") ice_colours_ = true;
  if (sequence_ == "\x1b[?33l") ice_colours_ = false;
  if (!sequence_.starts_with("\x1b]")) return;
  std::string_view body = sequence_;
  body.remove_prefix(2);
  body.remove_suffix(body.ends_with('\x07') ? 1 : 2);
  std::vector<std::string_view> fields;
  for (std::size_t at = 0; at <= body.size();) {
    const std::size_t end = std::min(body.find(';', at), body.size());
    fields.push_back(body.substr(at, end - at));
    at = end + 1;
  }
  const auto entry_of = [](std::string_view text) {
    int value = 0;
    for (char c : text) {
      if (c < '0' || c > '9' || value > 255) return -1;
      value = value * 10 + (c - '0');
    }
    return text.empty() || value > 15 ? -1 : value;
  };
  if (fields[0] == "104") {
    if (fields.size() == 1) {
      for (int entry = 0; entry < 16; ++entry)
        palette_changes_.push_back({entry, std::nullopt});
    }
    for (std::size_t index = 1; index < fields.size(); ++index) {
      if (const int entry = entry_of(fields[index]); entry >= 0) {
        palette_changes_.push_back({entry, std::nullopt});
      }
    }
    return;
  }
  if (fields[0] != "4") return;
  for (std::size_t index = 1; index + 1 < fields.size(); index += 2) {
    const int entry = entry_of(fields[index]);
    const std::string_view rgb = fields[index + 1];
    if (entry < 0) continue;
    const std::optional<std::uint32_t> colour = ParseRgbSpec(rgb);
    if (colour) palette_changes_.push_back({entry, colour});
  }
}

std::string Cp437Link::ToProgram(std::string_view bytes) {
  if (link_ == ByteLink::kUtf8) return std::string(bytes);
  // The emulator's device attributes answer, as the BBS terminal gives its own.
  if (link_ == ByteLink::kBbsTerminal && bytes.starts_with("\x1b[?") && bytes.ends_with('c')) {
    return std::string(kBbsTerminalDeviceAttributes);
  }
  pending_keys_.append(bytes);
  std::string out;
  std::string_view rest = pending_keys_;
  while (!rest.empty()) {
    const pc::Utf8Decoded decoded = pc::DecodeUtf8(rest);
    if (decoded.status == pc::Utf8Decoded::Status::kIncomplete) break;
    if (decoded.status == pc::Utf8Decoded::Status::kComplete) {
      if (decoded.code_point < 0x80) {
        out.push_back(static_cast<char>(decoded.code_point));
      } else if (const int code = pc::UnicodeToCp437(decoded.code_point); code >= 0) {
        out.push_back(static_cast<char>(code));
      }
    }
    rest.remove_prefix(decoded.length);
  }
  pending_keys_ = std::string(rest);
  return out;
}

}  // namespace e2e
