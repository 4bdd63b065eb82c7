#pragma once
// The network's packet (FTS-0001): a 58-byte header (the Type 2+ header of
// FSC-0048, with the capability word and its byte-swapped copy), packed
// messages, and a zero word at the end. Everything here is a pure function
// of its input.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "send/packet/ftn_address.hpp"

namespace send {

constexpr std::size_t kPacketHeaderBytes = 58;
constexpr std::uint8_t kProductCodeLow = 0xFE;  // the code for a product without one of its own
constexpr std::uint16_t kAttributePrivate = 0x0001;
constexpr std::size_t kNameField = 36;     // to and from, with the NUL
constexpr std::size_t kSubjectField = 72;  // with the NUL

// The local time of a message and how far it is from UTC.
struct MessageTime {
  std::tm local{};
  int utc_offset_minutes = 0;
};

struct Netmail {
  FtnAddress from;
  FtnAddress to;
  std::string from_name;
  std::string to_name;
  std::string subject;
  std::string origin;        // the origin line's text (the board's name)
  std::uint32_t serial = 0;  // the MSGID's serial number
  MessageTime time;
  std::vector<std::string> lines;  // the body, without line ends
};

std::string PacketHeader(const FtnAddress& from, const FtnAddress& to, const MessageTime& time);

// "25 Dec 26  13:05:09": the packed message's date (FTS-0001), without its NUL.
std::string MessageDate(const std::tm& local);

// "0100", "-0500": the TZUTC kludge's value.
std::string UtcOffset(int minutes);

// The message's text: the kludges (MSGID as FTS-0009 gives it), the lines
// each ended by CR, the tear line and the origin line (FTS-0004). A NUL in
// a line is carried as a space (its glyph is a blank too), and a line that
// starts with byte 1 gets a space in front, so no answer ends the text early
// or reads as a kludge.
std::string MessageText(const Netmail& mail);

// The packed message (FTS-0001), starting with its type word 2 and ending
// with the text's NUL.
std::string PackedMessage(const Netmail& mail);

// A new packet holding `message`, with the zero word at its end.
std::string NewPacket(const std::string& header, const std::string& message);

struct ReadPacket {
  std::vector<std::string> messages;  // each packed message, from its type word to its NUL
  std::string fault;                  // empty when the bytes are a whole packet
};

// Splits a packet into its packed messages; a fault when the bytes are not a
// packet ending with its zero word.
ReadPacket SplitPacket(std::string_view bytes);

// The fields of a packed message as a reader sees them.
struct PackedFields {
  std::uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0, attribute = 0;
  std::string date, to_name, from_name, subject, text;
};
std::optional<PackedFields> ReadPackedMessage(std::string_view message);

// The serial of the MSGID kludge (FTS-0009) in `text` when it names `from`.
std::optional<std::uint32_t> MsgidSerial(std::string_view text, const FtnAddress& from);

// A MSGID serial as the kludge writes it, eight lowercase hex digits; the
// packet's name, the intent, the outbound's book and the report write it so.
std::string SerialHex(std::uint32_t serial);

}  // namespace send
