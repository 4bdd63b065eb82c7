/*
 * Builds packets as byte strings and takes them apart again. MessageText makes the text,
 * PackedMessage puts the fixed words, the date and the names in front of it, and NewPacket joins
 * header, message and closing zero word. SplitPacket and ReadPackedMessage go the other way. Both
 * directions share the field sizes and the low-byte-first word order, so a change of layout has to
 * be made on both sides.
 */
#include "send/packet/packet.hpp"

#include <array>
#include <charconv>
#include <cstdio>

namespace send {
namespace {

constexpr std::uint16_t kPacketType = 2;
constexpr std::uint16_t kPackedMessageType = 2;
constexpr std::uint16_t kCapabilityType2Plus = 0x0001;
constexpr std::size_t kPackedFixedBytes = 14;  // type, nodes, nets, attribute, cost
constexpr std::size_t kDateField = 20;         // with its NUL
constexpr char kKludge = '\x01';

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Low byte first, whatever the machine's own order: 5020 is 0x139C and goes out as 9C 13.
void PutWord(std::string& out, std::uint16_t word) {
  out.push_back(static_cast<char>(word & 0xFF));
  out.push_back(static_cast<char>(word >> 8));
}

// Needs two bytes from `at` on; the callers test the size first. Without the casts to uint8_t a
// byte above 0x7F could be sign-extended and overwrite the other half of the word.
std::uint16_t WordAt(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// A name or subject as its NUL-terminated field holds it: no NUL inside, at
// most `field - 1` bytes.
void PutField(std::string& out, std::string_view text, std::size_t field) {
  std::string value(text.substr(0, field - 1));
  for (char& c : value) {
    if (c == '\0') c = ' ';
  }
  out += value;
  out.push_back('\0');
}

// Reads a NUL-terminated field of at most `limit` bytes (0: no limit).
std::optional<std::string> TakeField(std::string_view& bytes, std::size_t limit) {
  const std::size_t nul = bytes.find('\0');
  // The NUL itself has to lie inside the field: with a limit of 36 it stands at index 35 at the
  // latest, after 35 bytes of text. On failure the view is left as it was.
  if (nul == std::string_view::npos || (limit != 0 && nul >= limit)) return std::nullopt;
  std::string field(bytes.substr(0, nul));
  bytes.remove_prefix(nul + 1);
  return field;
}

// A line of the application as the text carries it.
std::string TextLine(std::string line) {
  for (char& c : line) {
    if (c == '\0') c = ' ';
  }
  if (!line.empty() && line.front() == kKludge) line.insert(line.begin(), ' ');
  return line;
}

}  // namespace

std::string MessageDate(const std::tm& local) {
  char date[kDateField + 8];
  // tm_year counts from 1900, so 2026 is 126 and prints as 26. The remainder by 12 keeps the
  // month's index inside the table.
  std::snprintf(date, sizeof date, "%02d %s %02d  %02d:%02d:%02d", local.tm_mday,
                kMonths[static_cast<std::size_t>(local.tm_mon) % 12], local.tm_year % 100,
                local.tm_hour, local.tm_min, local.tm_sec);
  return date;
}

std::string UtcOffset(int minutes) {
  // The sign comes off first, so hours and minutes are both split from a positive number: -330
  // becomes 330, then 5 and 30, and prints as -0530.
  const int magnitude = minutes < 0 ? -minutes : minutes;
  char text[12];
  std::snprintf(text, sizeof text, "%s%02d%02d", minutes < 0 ? "-" : "", magnitude / 60 % 100,
                magnitude % 60);
  return text;
}

// The order and width of these writes are the format. Nine words up to the baud word put the
// packet type at offset 18, where SplitPacket looks for it, and the four bytes of product data
// bring the whole to 58, kPacketHeaderBytes. A field added or dropped here shifts everything after
// it.
std::string PacketHeader(const FtnAddress& from, const FtnAddress& to, const MessageTime& time) {
  std::string header;
  PutWord(header, from.node);
  PutWord(header, to.node);
  PutWord(header, static_cast<std::uint16_t>(time.local.tm_year + 1900));
  PutWord(header, static_cast<std::uint16_t>(time.local.tm_mon));  // 0-11
  PutWord(header, static_cast<std::uint16_t>(time.local.tm_mday));
  PutWord(header, static_cast<std::uint16_t>(time.local.tm_hour));
  PutWord(header, static_cast<std::uint16_t>(time.local.tm_min));
  PutWord(header, static_cast<std::uint16_t>(time.local.tm_sec));
  PutWord(header, 0);  // baud
  PutWord(header, kPacketType);
  PutWord(header, from.net);
  PutWord(header, to.net);
  header.push_back(static_cast<char>(kProductCodeLow));
  header.push_back(static_cast<char>(MLK_VERSION_MAJOR));
  header.append(8, '\0');  // no session password
  PutWord(header, from.zone);
  PutWord(header, to.zone);
  PutWord(header, 0);  // auxiliary net: only for points
  // The capability word's copy, byte-swapped, then the product's high byte
  // and minor revision, then the word itself (FSC-0048).
  PutWord(header, static_cast<std::uint16_t>(kCapabilityType2Plus << 8));
  header.push_back('\0');
  header.push_back(static_cast<char>(MLK_VERSION_MINOR));
  PutWord(header, kCapabilityType2Plus);
  PutWord(header, from.zone);
  PutWord(header, to.zone);
  PutWord(header, 0);      // origin point
  PutWord(header, 0);      // destination point
  header.append(4, '\0');  // product data
  return header;
}

std::string MessageText(const Netmail& mail) {
  const std::string from = FormatFtnAddress(mail.from);
  const std::string serial = SerialHex(mail.serial);
  std::string text;
  auto kludge = [&text](const std::string& line) { text += kKludge + line + '\r'; };
  kludge("INTL " + FormatFtnAddress(mail.to) + " " + from);
  // MsgidSerial searches for exactly this spelling, with byte 1 in front, the address in its plain
  // form and single blanks, so the two have to change together.
  kludge("MSGID: " + from + " " + serial);
  kludge("PID: mlkapp-send " MLK_VERSION);
  kludge("TZUTC: " + UtcOffset(mail.time.utc_offset_minutes));
  kludge("CHRS: CP437 2");
  for (const std::string& line : mail.lines)
    text += TextLine(line) + '\r';
  text += "--- mlkapp-send " MLK_VERSION "\r";
  // The origin goes through TextLine as well: a NUL in it would end the text before the address.
  text += " * Origin: " + TextLine(mail.origin) + " (" + from + ")\r";
  return text;
}

std::string PackedMessage(const Netmail& mail) {
  std::string message;
  PutWord(message, kPackedMessageType);
  PutWord(message, mail.from.node);
  PutWord(message, mail.to.node);
  PutWord(message, mail.from.net);
  PutWord(message, mail.to.net);
  PutWord(message, kAttributePrivate);
  PutWord(message, 0);  // cost
  std::string date = MessageDate(mail.time.local);
  // The date is the one text field of fixed width here: 19 characters and the NUL make 20 bytes,
  // while the names and the subject after it are only as long as their text.
  date.resize(kDateField - 1, ' ');
  message += date;
  message.push_back('\0');
  PutField(message, mail.to_name, kNameField);
  PutField(message, mail.from_name, kNameField);
  PutField(message, mail.subject, kSubjectField);
  message += MessageText(mail);
  message.push_back('\0');
  return message;
}

std::string NewPacket(const std::string& header, const std::string& message) {
  std::string packet = header + message;
  PutWord(packet, 0);
  return packet;
}

std::optional<PackedFields> ReadPackedMessage(std::string_view message) {
  // The size is tested before the first word is read. At least 34 bytes, the 14 fixed ones and the
  // date, also cover the reads up to offset 11 below.
  if (message.size() < kPackedFixedBytes + kDateField || WordAt(message, 0) != kPackedMessageType) {
    return std::nullopt;
  }
  PackedFields fields;
  fields.orig_node = WordAt(message, 2);
  fields.dest_node = WordAt(message, 4);
  fields.orig_net = WordAt(message, 6);
  fields.dest_net = WordAt(message, 8);
  fields.attribute = WordAt(message, 10);
  message.remove_prefix(kPackedFixedBytes);
  // The fields follow each other without lengths, so each can only be found once the one before it
  // was read. A field that fails leaves the later ones empty, and the single test of `text`
  // catches them all.
  std::optional<std::string> date = TakeField(message, kDateField);
  std::optional<std::string> to = date ? TakeField(message, kNameField) : std::nullopt;
  std::optional<std::string> from = to ? TakeField(message, kNameField) : std::nullopt;
  std::optional<std::string> subject = from ? TakeField(message, kSubjectField) : std::nullopt;
  std::optional<std::string> text = subject ? TakeField(message, 0) : std::nullopt;
  // Bytes left after the text's NUL are refused too: this takes one message as SplitPacket cuts
  // it, without the packet's zero word.
  if (!text || !message.empty()) return std::nullopt;
  fields.date = *date;
  fields.to_name = *to;
  fields.from_name = *from;
  fields.subject = *subject;
  fields.text = *text;
  return fields;
}

// Messages read before a fault stay in the answer, so a caller has to look at `fault` before it
// takes the list as complete.
ReadPacket SplitPacket(std::string_view bytes) {
  ReadPacket read;
  // The shortest packet is a header and the zero word, 60 bytes with no message between them.
  if (bytes.size() < kPacketHeaderBytes + 2 || WordAt(bytes, 18) != kPacketType) {
    read.fault = "not a packet";
    return read;
  }
  std::string_view rest = bytes.substr(kPacketHeaderBytes);
  while (rest.size() >= 2 && WordAt(rest, 0) == kPackedMessageType) {
    // The message runs to the NUL after its date, three fields and text.
    std::size_t end = kPackedFixedBytes;
    // Five NULs close a message: those of date, to, from, subject and text. The search starts
    // behind the 14 fixed bytes because these hold zero bytes of their own, such as the high half
    // of the type word. Each round starts one past the last NUL, so `end` finishes as the
    // message's length.
    for (int field = 0; field < 5 && end != std::string_view::npos; ++field) {
      end = rest.find('\0', end);
      if (end != std::string_view::npos) ++end;
    }
    if (end == std::string_view::npos) {
      read.fault = "a packed message is cut short";
      return read;
    }
    read.messages.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  // The loop stops at the first word that is not a message type. Only a zero word with nothing
  // behind it is a proper end; a single left-over byte, another type or trailing bytes are a
  // fault.
  if (rest.size() != 2 || WordAt(rest, 0) != 0) read.fault = "the packet does not end as one";
  return read;
}

std::string SerialHex(std::uint32_t serial) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(serial));
  return text;
}

std::optional<std::uint32_t> MsgidSerial(std::string_view text, const FtnAddress& from) {
  const std::string start = std::string(1, kKludge) + "MSGID: " + FormatFtnAddress(from) + " ";
  const std::size_t at = text.find(start);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view hex = text.substr(at + start.size(), 8);
  std::uint32_t serial = 0;
  const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), serial, 16);
  // The digits have to fill the whole view: 0000001f gives 31, while 1f followed by a CR stops
  // early and is refused. At the end of the text the view may be shorter than eight, and an empty
  // one fails in from_chars.
  if (error != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
  return serial;
}

}  // namespace send
