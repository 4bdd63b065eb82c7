#pragma once
// A node's address in the network: zone:net/node. Points are not taken:
// a board and the coordinator are nodes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace send {

struct FtnAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  friend bool operator==(const FtnAddress&, const FtnAddress&) = default;
};

// "77:1/0" and "2:5020/123"; zone from 1, every part below 65536.
std::optional<FtnAddress> ParseFtnAddress(std::string_view text);

std::string FormatFtnAddress(const FtnAddress& address);

}  // namespace send
