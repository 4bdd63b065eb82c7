#include "harness/cp437_link.hpp"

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
        if (byte >= 0x40 && byte <= 0x7e) state_ = State::kText;
        break;
      case State::kString:
        out.push_back(c);
        if (byte == kBell) state_ = State::kText;
        if (byte == kEsc) state_ = State::kStringEscape;
        break;
      case State::kStringEscape:
        out.push_back(c);
        state_ = byte == '\\' ? State::kText : State::kString;
        break;
    }
  }
  return out;
}

std::string Cp437Link::ToProgram(std::string_view bytes) {
  if (link_ == ByteLink::kUtf8) return std::string(bytes);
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
