/*
 * Turns a zone:net/node text into three 16-bit numbers and back. The parser passes one shrinking
 * view through three reads, and each takes its part and the separator off the front, so they have
 * to run in the order zone, net, node.
 */
#include "send/packet/ftn_address.hpp"

#include <charconv>

namespace send {
namespace {

// Reads a decimal number up to `end` (or the end of the text) into `value`.
bool ReadPart(std::string_view& text, char end, std::uint16_t& value) {
  const std::size_t stop = end == 0 ? text.size() : text.find(end);
  // Five characters are enough for 65535 and keep the conversion from overflowing; leading zeros
  // count, so 00077 passes and 000077 does not.
  if (stop == std::string_view::npos || stop == 0 || stop > 5) return false;
  const std::string_view digits = text.substr(0, stop);
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  unsigned number = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (number > 0xFFFF) return false;
  value = static_cast<std::uint16_t>(number);
  text.remove_prefix(end == 0 ? stop : stop + 1);
  return true;
}

}  // namespace

std::optional<FtnAddress> ParseFtnAddress(std::string_view text) {
  FtnAddress address;
  if (!ReadPart(text, ':', address.zone) || !ReadPart(text, '/', address.net) ||
      !ReadPart(text, 0, address.node)) {
    return std::nullopt;
  }
  if (address.zone == 0) return std::nullopt;
  return address;
}

std::string FormatFtnAddress(const FtnAddress& address) {
  return std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
         std::to_string(address.node);
}

}  // namespace send
