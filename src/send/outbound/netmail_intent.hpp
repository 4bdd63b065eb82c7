#pragma once
// What a netmail send is doing, written before the node's queue changes, so
// a run cut short at any point is finished by the next run of the same
// application, never done twice. One file an application, named by its
// fingerprint, in the node's work folder beside its packets: the MSGID serial
// decided for it, and whether its packet was already written whole under
// its name. A packet once written leaves only by the mailer, after it is
// named in the flow file: so a packet written whole and now gone was sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace send {

struct NetmailIntent {
  std::uint32_t serial = 0;
  bool packed = false;  // the packet is written whole
  friend bool operator==(const NetmailIntent&, const NetmailIntent&) = default;
};

// "0a1b2c3d decided\n", "0a1b2c3d packed\n".
std::string IntentText(const NetmailIntent& intent);

std::optional<NetmailIntent> ReadIntent(std::string_view text);

// "0a1b2c3d.pkt": the packet that carries the message of `serial`.
std::string PacketName(std::uint32_t serial);

}  // namespace send
