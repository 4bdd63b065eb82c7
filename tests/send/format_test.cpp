// The formats mlkapp-send reads and writes, as pure functions: the
// application file, the packet and its packed message, the outbound's names,
// the MIME parts.
#include <gtest/gtest.h>

#include <string>

#include "application_fixture.hpp"
#include "send/application/application_reader.hpp"
#include "send/mail/mime_message.hpp"
#include "send/outbound/outbound.hpp"
#include "send/packet/packet.hpp"
#include "support/case_table.hpp"

namespace send {
namespace {

using send_test::ApplicationBytes;
using send_test::CrLfLines;
using send_test::WordAt;
using test_support::ForEachRow;
using test_support::Rows;

TEST(ApplicationReader, TakesWhatMlkappWritesWhateverTheAnswersHold) {
  // Every byte an answer can hold: all but CR, which ends a field.
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte != '\r') every_byte.push_back(static_cast<char>(byte));
  }
  send_test::Answers answers;
  answers.alias = every_byte.substr(0, 26);
  answers.board_name = every_byte.substr(200, 23);
  answers.essay = {every_byte.substr(0, 71), every_byte.substr(71, 71), every_byte.substr(142, 71),
                   every_byte.substr(213), ""};
  answers.other = "\x01\n\x00 x";
  for (const send_test::Answers& case_answers : {answers, send_test::Answers{"", "", {}, ""}}) {
    const std::string bytes = ApplicationBytes(case_answers);
    const ReadApplication read = ParseApplication(bytes);
    ASSERT_TRUE(read.application) << read.fault;
    EXPECT_EQ(read.application->bytes, bytes);
    EXPECT_EQ(read.application->lines, CrLfLines(bytes));
    EXPECT_EQ(read.application->Alias(), case_answers.alias);
    EXPECT_EQ(read.application->BoardName(), case_answers.board_name);
  }
}

TEST(ApplicationReader, RefusesWhatIsNotAnApplication) {
  const std::string good = ApplicationBytes({});
  std::string lf_ends;
  for (const std::string& line : CrLfLines(good))
    lf_ends += line + "\n";
  std::string wrong_label = good;
  wrong_label.replace(wrong_label.find("Alias  "), 5, "alias");
  std::string lone_cr = good;
  lone_cr.insert(lone_cr.find("Rust"), "\r");
  ForEachRow(
      Rows<std::string, std::string, std::string>{
          {"empty", "", "0 lines, not 41"},
          {"LF line ends", lf_ends, "its last line has no CR LF"},
          {"40 lines", good.substr(0, good.rfind("\r\n", good.size() - 3) + 2), "40 lines, not 41"},
          {"42 lines", good + "more\r\n", "more than 41 lines"},
          {"bytes after the last line", good + "x", "its last line has no CR LF"},
          {"a label changed", wrong_label, "line 7 is not as mlkapp writes it"},
          {"a CR inside a line", lone_cr, "line 7 ends without CR LF"},
          {"too large", std::string(kLargestApplication + 1, '.'), "larger than any application"},
      },
      [](const std::string&, const std::string& bytes, const std::string& fault) {
        const ReadApplication read = ParseApplication(bytes);
        EXPECT_FALSE(read.application);
        EXPECT_EQ(read.fault, fault);
      });
}

Netmail SampleMail() {
  Netmail mail;
  mail.from = {2, 5020, 123};
  mail.to = {77, 1, 0};
  mail.from_name = "Rust Pixel";
  mail.to_name = "Tarnhelm";
  mail.subject = "Morlaknet! application: The Pixel Loft";
  mail.origin = "The Pixel Loft";
  mail.serial = 0x1a2b3c4d;
  mail.time.local.tm_year = 126;
  mail.time.local.tm_mon = 11;
  mail.time.local.tm_mday = 5;
  mail.time.local.tm_hour = 9;
  mail.time.local.tm_min = 7;
  mail.time.local.tm_sec = 3;
  mail.time.utc_offset_minutes = 60;
  mail.lines = {"first", "second"};
  return mail;
}

TEST(Packet, HeaderIsTheTypeTwoPlusHeader) {
  const Netmail mail = SampleMail();
  const std::string header = PacketHeader(mail.from, mail.to, mail.time);
  ASSERT_EQ(header.size(), kPacketHeaderBytes);
  // Offset, the little-endian word there.
  ForEachRow(
      Rows<std::size_t, std::uint16_t>{
          {0, 123},      // origin node
          {2, 0},        // destination node
          {4, 2026},     // year
          {6, 11},       // month, 0-11
          {8, 5},        // day
          {10, 9},       // hour
          {12, 7},       // minute
          {14, 3},       // second
          {18, 2},       // packet type
          {20, 5020},    // origin net
          {22, 1},       // destination net
          {24, 0x01FE},  // product code low, revision major
          {34, 2},       // origin zone (the FTS-0001 copy)
          {36, 77},      // destination zone
          {40, 0x0100},  // the capability word byte-swapped
          {42, 0x0000},  // product code high, revision minor
          {44, 0x0001},  // the capability word: Type 2+
          {46, 2},       // origin zone
          {48, 77},      // destination zone
          {50, 0},       // origin point
          {52, 0},       // destination point
      },
      [&header](std::size_t offset, std::uint16_t word) {
        EXPECT_EQ(WordAt(header, offset), word);
      });
  EXPECT_EQ(header.substr(26, 8), std::string(8, '\0'));  // no password
}

TEST(Packet, PackedMessageCarriesTheFieldsAndTheText) {
  const Netmail mail = SampleMail();
  const std::string message = PackedMessage(mail);
  EXPECT_EQ(WordAt(message, 0), 2);
  const std::optional<PackedFields> fields = ReadPackedMessage(message);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->orig_node, 123);
  EXPECT_EQ(fields->dest_node, 0);
  EXPECT_EQ(fields->orig_net, 5020);
  EXPECT_EQ(fields->dest_net, 1);
  EXPECT_EQ(fields->attribute, kAttributePrivate);
  EXPECT_EQ(fields->date, "05 Dec 26  09:07:03");
  EXPECT_EQ(fields->to_name, "Tarnhelm");
  EXPECT_EQ(fields->from_name, "Rust Pixel");
  EXPECT_EQ(fields->subject, "Morlaknet! application: The Pixel Loft");
  EXPECT_EQ(fields->text,
            "\x01INTL 77:1/0 2:5020/123\r"
            "\x01MSGID: 2:5020/123 1a2b3c4d\r"
            "\x01PID: mlkapp-send " MLK_VERSION
            "\r"
            "\x01TZUTC: 0100\r"
            "\x01"
            "CHRS: CP437 2\r"
            "first\rsecond\r"
            "--- mlkapp-send " MLK_VERSION
            "\r"
            " * Origin: The Pixel Loft (2:5020/123)\r");
}

TEST(Packet, AnswersNeverEndTheTextOrReadAsKludges) {
  Netmail mail = SampleMail();
  mail.lines = {std::string("\x01PID: fake", 10), std::string("a\0b", 3),
                "c\x01"
                "d",
                "\x01"};
  mail.from_name = std::string("Rust\0Pixel", 10);
  mail.subject = std::string(100, 's');
  const std::optional<PackedFields> fields = ReadPackedMessage(PackedMessage(mail));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->from_name, "Rust Pixel");
  EXPECT_EQ(fields->subject, std::string(71, 's'));
  const std::string text = fields->text;
  EXPECT_NE(text.find("\r \x01PID: fake\ra b\rc\x01"
                      "d\r \x01\r---"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("\r\x01PID: fake"), std::string::npos);
}

TEST(Packet, TzutcAndDateForms) {
  ForEachRow(Rows<int, std::string>{{0, "0000"},
                                    {60, "0100"},
                                    {-300, "-0500"},
                                    {330, "0530"},
                                    {-570, "-0930"},
                                    {780, "1300"}},
             [](int minutes, const std::string& text) { EXPECT_EQ(UtcOffset(minutes), text); });
}

TEST(Packet, SplitsWhatItWritesAndRefusesWhatIsNoPacket) {
  const Netmail mail = SampleMail();
  Netmail second = mail;
  second.lines = {"third"};
  std::string packet = NewPacket(PacketHeader(mail.from, mail.to, mail.time), PackedMessage(mail));
  packet.resize(packet.size() - 2);
  packet += PackedMessage(second) + std::string(2, '\0');
  const ReadPacket read = SplitPacket(packet);
  EXPECT_EQ(read.fault, "");
  ASSERT_EQ(read.messages.size(), 2u);
  EXPECT_EQ(read.messages[0], PackedMessage(mail));
  EXPECT_EQ(MsgidSerial(ReadPackedMessage(read.messages[1])->text, mail.from), 0x1a2b3c4du);
  EXPECT_EQ(MsgidSerial(ReadPackedMessage(read.messages[1])->text, FtnAddress{2, 5020, 124}),
            std::nullopt);
  ForEachRow(
      Rows<std::string, std::string>{
          {"", "not a packet"},
          {std::string(60, 'x'), "not a packet"},
          {packet.substr(0, packet.size() - 2), "the packet does not end as one"},
          {packet.substr(0, packet.size() - 40), "a packed message is cut short"},
          {packet + "x", "the packet does not end as one"},
      },
      [](const std::string& bytes, const std::string& fault) {
        EXPECT_EQ(SplitPacket(bytes).fault, fault);
      });
}

TEST(Outbound, NamesAsBinkdScansThem) {
  // Outbound as given, from, to; the packet and the flag.
  ForEachRow(
      Rows<std::string, FtnAddress, FtnAddress, std::string, std::string>{
          {"/srv/ftn/out",
           {2, 5020, 123},
           {77, 1, 0},
           "/srv/ftn/out.04d/00010000.out",
           "/srv/ftn/out.04d/00010000.bsy"},
          {"/srv/ftn/out/",
           {2, 5020, 123},
           {77, 1, 0},
           "/srv/ftn/out.04d/00010000.out",
           "/srv/ftn/out.04d/00010000.bsy"},
          {"out", {2, 5020, 123}, {2, 5020, 1}, "out/139c0001.out", "out/139c0001.bsy"},
          {"out", {1, 1, 1}, {4095, 65535, 43981}, "out.fff/ffffabcd.out", "out.fff/ffffabcd.bsy"},
      },
      [](const std::string& outbound, FtnAddress from, FtnAddress to, const std::string& packet,
         const std::string& flag) {
        const OutboundPaths paths = OutboundFor(outbound, from, to);
        EXPECT_EQ(paths.packet, packet);
        EXPECT_EQ(paths.flag, flag);
      });
}

TEST(Addresses, NodeAndMailAddresses) {
  ForEachRow(Rows<std::string, bool>{{"77:1/0", true},
                                     {"2:5020/123", true},
                                     {"65535:65535/65535", true},
                                     {"0:1/0", false},
                                     {"77:1/0.1", false},
                                     {"77:1", false},
                                     {"77:1/", false},
                                     {"77:65536/0", false},
                                     {"77:1/0@fidonet", false},
                                     {"-1:1/0", false},
                                     {" 77:1/0", false}},
             [](const std::string& text, bool good) {
               EXPECT_EQ(ParseFtnAddress(text).has_value(), good);
               if (good) {
                 EXPECT_EQ(FormatFtnAddress(*ParseFtnAddress(text)), text);
               }
             });
  ForEachRow(Rows<std::string, bool>{{"sysop@example.net", true},
                                     {"a.b+c@mail.example.com", true},
                                     {"-f@example.net", false},
                                     {"sysop@example.net\nBcc: x@example.org", false},
                                     {"sysop example@example.net", false},
                                     {"sysop", false},
                                     {"@example.net", false},
                                     {"sysop@", false},
                                     {"a@b@example.net", false},
                                     {"<sysop@example.net>", false},
                                     {"s\xC3\xA9@example.net", false}},
             [](const std::string& text, bool good) { EXPECT_EQ(IsPlainAddress(text), good); });
}

TEST(Mime, Base64AsTheStandardSpellsIt) {
  ForEachRow(
      Rows<std::string, std::string>{{"", ""},
                                     {"f", "Zg=="},
                                     {"fo", "Zm8="},
                                     {"foo", "Zm9v"},
                                     {"foob", "Zm9vYg=="},
                                     {"fooba", "Zm9vYmE="},
                                     {"foobar", "Zm9vYmFy"},
                                     {std::string("\0\xff\xfe", 3), "AP/+"}},
      [](const std::string& bytes, const std::string& text) { EXPECT_EQ(Base64(bytes, 0), text); });
  const std::string wrapped = Base64(std::string(120, 'x'), 76);
  EXPECT_EQ(wrapped.find('\n'), 76u);
  EXPECT_EQ(wrapped.size(), 160u + 2);  // 76, 76 and 8 digits
  EXPECT_EQ(wrapped.rfind('\n'), 153u);
}

TEST(Mime, HeadersStayPlainOrEncodedAndTheFileNameIsKept) {
  EmailParts parts;
  parts.from = "sysop@example.net";
  parts.to = "tarnhelm@example.com";
  parts.message_id = "1.2@example.net";
  parts.local.tm_year = 126;
  parts.local.tm_mon = 11;
  parts.local.tm_mday = 25;
  parts.local.tm_wday = 5;
  parts.local.tm_hour = 13;
  parts.alias = "Rust Pixel";
  parts.board_name = "\xB0\xB1 Shade";
  parts.file_name = "AB\"-mlk!.app";
  parts.file_bytes = std::string("\0\r\n", 3);
  parts.boundary = "=_b";
  const std::string mail = ComposeEmail(parts);
  EXPECT_NE(mail.find("\nDate: Fri, 25 Dec 2026 13:00:00 +0000\n"), std::string::npos);
  // "Morlaknet! application: ░▒ Shade" in UTF-8.
  EXPECT_NE(mail.find("\nSubject: =?UTF-8?B?" +
                      Base64("Morlaknet! application: \u2591\u2592 Shade", 0) + "?=\n"),
            std::string::npos)
      << mail;
  EXPECT_NE(mail.find("filename*=UTF-8''AB%22-mlk!.app\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("\n\nAA0K\n\n--=_b--\n"), std::string::npos) << mail;
  EXPECT_EQ(mail.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace send
