#include "base/utf8.hpp"

namespace pc {

std::size_t EncodeUtf8(char32_t code_point, char* out) {
  auto byte = [](char32_t value) { return static_cast<char>(value); };
  if (code_point < 0x80) {
    out[0] = byte(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = byte(0xC0 | (code_point >> 6));
    out[1] = byte(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    out[0] = byte(0xE0 | (code_point >> 12));
    out[1] = byte(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = byte(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (code_point >> 18));
  out[1] = byte(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = byte(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = byte(0x80 | (code_point & 0x3F));
  return 4;
}

Utf8Decoded DecodeUtf8(std::span<const std::uint8_t> bytes) {
  using Status = Utf8Decoded::Status;
  const std::uint8_t lead = bytes[0];
  if (lead < 0x80) return {Status::kComplete, 1, lead};
  std::size_t length = 0;
  char32_t code_point = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {Status::kInvalid, 1, 0};
  }
  for (std::size_t index = 1; index < length; ++index) {
    if (index == bytes.size()) return {Status::kIncomplete, 0, 0};
    const std::uint8_t byte = bytes[index];
    if (byte < low || byte > high) return {Status::kInvalid, index, 0};
    low = 0x80;
    high = 0xBF;
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  return {Status::kComplete, length, code_point};
}

}  // namespace pc
