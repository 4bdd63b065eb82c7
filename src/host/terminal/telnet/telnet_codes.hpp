#pragma once
// The bytes of TELNET (RFC 854) the door reads and writes, and the options
// the board has negotiated before it starts a door: binary (RFC 856), echo
// (RFC 857) and suppress-go-ahead (RFC 858).

#include <cstdint>

namespace host::terminal::telnet {

constexpr std::uint8_t kIac = 255;   // interpret as command; doubled, a data byte 255
constexpr std::uint8_t kDont = 254;  // option negotiation, followed by the option
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;  // subnegotiation begins: option, data, IAC SE
constexpr std::uint8_t kIp = 244;  // interrupt process: the client's own Ctrl-C
constexpr std::uint8_t kSe = 240;  // subnegotiation ends

constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kEcho = 1;
constexpr std::uint8_t kSuppressGoAhead = 3;

constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kLf = '\n';
constexpr std::uint8_t kNul = 0;
constexpr std::uint8_t kCtrlC = 3;

}  // namespace host::terminal::telnet
