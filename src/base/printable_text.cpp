#include "base/printable_text.hpp"

#include <cstddef>

#include "base/utf8.hpp"

namespace pc {
namespace {

// The length of the UTF-8 sequence of a character from U+00A0 up that starts
// `text`, or 0: C1 controls, overlong forms, surrogates and broken sequences.
std::size_t PrintableUtf8Length(std::string_view text) {
  const Utf8Decoded decoded = DecodeUtf8(text);
  const bool printable =
      decoded.status == Utf8Decoded::Status::kComplete && decoded.code_point >= 0xA0;
  return printable ? decoded.length : 0;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (std::size_t index = 0; index < text.size();) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += static_cast<char>(byte);
      ++index;
    } else if (const std::size_t length = PrintableUtf8Length(text.substr(index)); length > 0) {
      shown += text.substr(index, length);
      index += length;
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
      ++index;
    }
  }
  return shown;
}

std::string Quoted(std::string_view text) {
  // Appended, not "'" + ...: g++ 12 at -O3 warns of an overlap (-Wrestrict) there.
  std::string quoted = "'";
  quoted += PrintableText(text);
  quoted += '\'';
  return quoted;
}

}  // namespace pc
