#pragma once
// What the caller's TELNET client sends (RFC 854), read into the caller's
// data: every command and subnegotiation taken out, IAC IAC read as one data
// byte 255, CR NUL and CR LF as the one CR of Enter, however the reads cut
// them. The board negotiated the session before it started the door, so
// binary, echo and suppress-go-ahead stay as they are: nothing is said about
// them. A request to take on any other option (DO or WILL) is refused (WONT
// or DONT), once for each option and side, so a client that asks again gets
// no answer to loop on. The client's interrupt (IAC IP) is its Ctrl-C.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace host::terminal::telnet {

class TelnetReader {
 public:
  // Reads `bytes` (one read's worth) in place: the caller's data takes the
  // first bytes of the span, and their count is returned (never more than
  // the span holds). The refusals owed to the client are appended to `answers`.
  std::size_t Read(std::span<std::uint8_t> bytes, std::string& answers);

 private:
  enum class State : std::uint8_t {
    kData,
    kCommand,            // after an IAC
    kOption,             // after IAC and a negotiation verb: the option comes
    kSubnegotiation,     // after IAC SB: its bytes up to IAC SE
    kSubnegotiationIac,  // an IAC inside the subnegotiation
  };

  // False for the NUL or LF that ends a CR's pair.
  bool KeepsData(std::uint8_t byte);
  // The byte after an IAC; true when it stands for a data byte, set in `data`.
  bool Command(std::uint8_t byte, std::uint8_t& data);
  void Negotiate(std::uint8_t option, std::string& answers);

  State state_ = State::kData;
  std::uint8_t verb_ = 0;          // in kOption: WILL, WONT, DO or DONT
  bool after_cr_ = false;          // the last data byte was a CR
  std::bitset<256> refused_do_;    // DO x answered with WONT x
  std::bitset<256> refused_will_;  // WILL x answered with DONT x
};

}  // namespace host::terminal::telnet
