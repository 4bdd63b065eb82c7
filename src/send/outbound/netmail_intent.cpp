#include "send/outbound/netmail_intent.hpp"

#include <charconv>

#include "send/packet/packet.hpp"

namespace send {
namespace {

constexpr std::string_view kDecided = " decided\n";
constexpr std::string_view kPacked = " packed\n";
constexpr std::size_t kSerialDigits = 8;

}  // namespace

std::string IntentText(const NetmailIntent& intent) {
  return SerialHex(intent.serial) + std::string(intent.packed ? kPacked : kDecided);
}

std::optional<NetmailIntent> ReadIntent(std::string_view text) {
  if (text.size() <= kSerialDigits) return std::nullopt;
  const std::string_view rest = text.substr(kSerialDigits);
  if (rest != kDecided && rest != kPacked) return std::nullopt;
  NetmailIntent intent;
  intent.packed = rest == kPacked;
  const char* end = text.data() + kSerialDigits;
  const auto [stop, error] = std::from_chars(text.data(), end, intent.serial, 16);
  if (error != std::errc() || stop != end) return std::nullopt;
  return intent;
}

std::string PacketName(std::uint32_t serial) {
  return SerialHex(serial) + ".pkt";
}

}  // namespace send
