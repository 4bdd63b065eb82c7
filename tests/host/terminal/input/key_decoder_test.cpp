#include "input/key_decoder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace host::terminal {
namespace {

using Inputs = std::vector<DecodedInput>;
using Replies = std::vector<TerminalReply>;
using ReplyKind = TerminalReply::Kind;

DecodedInput Char(std::uint8_t character) {
  return {false, {character, 0}};
}
DecodedInput Ext(std::uint8_t scan_code) {
  return {false, {0, scan_code}};
}
const DecodedInput kBreak{true, {}};

Inputs Chars(std::string_view text) {
  Inputs inputs;
  for (char ch : text)
    inputs.push_back(Char(static_cast<std::uint8_t>(ch)));
  return inputs;
}

std::string Printable(std::string_view bytes) {
  std::string text;
  for (char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == 0x1B) {
      text += "<ESC>";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", byte);
      text += hex;
    } else {
      text += ch;
    }
  }
  return text;
}

std::string Describe(const Inputs& inputs) {
  std::string text;
  for (const DecodedInput& input : inputs) {
    if (input.is_break) {
      text += "[break]";
      continue;
    }
    text += '[';
    text += std::to_string(input.key.character);
    text += ',';
    text += std::to_string(input.key.scan_code);
    text += ']';
  }
  return text.empty() ? "(nothing)" : text;
}

std::string Describe(const Replies& replies) {
  static const char* const kKindNames[] = {"da", "cpr", "osc", "dcs"};
  std::string text;
  for (const TerminalReply& reply : replies)
    text += std::string("{") + kKindNames[static_cast<int>(reply.kind)] + " " +
            Printable(reply.text) + "}";
  return text.empty() ? "(none)" : text;
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Feeds `bytes` in pieces cut at `cuts` (all at one time), then lets any
// held bytes expire. The terminal's replies go to `replies`.
Inputs Decode(std::string_view bytes, const std::vector<std::size_t>& cuts,
              Replies* replies = nullptr, DecoderSettings settings = {}) {
  KeyDecoder decoder(settings);
  Inputs out;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    decoder.Feed(Bytes(bytes.substr(from, cut - from)), 1000, out);
    EXPECT_LE(decoder.HeldBytes(), kMaxHeldBytes);
    from = cut;
  }
  decoder.Feed(Bytes(bytes.substr(from)), 1000, out);
  decoder.Expire(1000 + settings.esc_timeout_us, out);
  EXPECT_EQ(decoder.HeldBytes(), 0u);
  EXPECT_FALSE(decoder.Deadline().has_value());
  if (replies != nullptr) *replies = decoder.TakeReplies();
  return out;
}

// The profile of BBS terminals: code page 437 bytes, a longer Esc timeout.
constexpr DecoderSettings kBbsSettings{true, kBbsEscTimeoutUs};

struct Row {
  std::string_view bytes;
  Inputs expected;
  Replies replies = {};
};

const std::vector<Row>& Rows() {
  using namespace pc::scan;
  static const std::vector<Row> rows = {
      // Text.
      {"a", Chars("a")},
      {"Hello, World~", Chars("Hello, World~")},
      {"\xC3\xA9t\xC3\xA9", {Char(130), Char('t'), Char(130)}},  // é
      {"\xE2\x96\x91\xE2\x96\x88", {Char(176), Char(219)}},      // shade, block
      {"\xC2\xA0", {Char(255)}},                                 // no-break space
      // The glyphs of control codes are not those keys: smiley, bullet, inverse
      // bullet, inverse circle, notes, arrows, triangles, house.
      {"\xE2\x98\xBA\xE2\x80\xA2\xE2\x97\x98\xE2\x97\x99\xE2\x99\xAA\xE2\x99\xAB"
       "\xE2\x86\x90\xE2\x86\x92\xE2\x96\xB2\xE2\x96\xBA\xE2\x80\xBC\xE2\x8C\x82"
       "z",
       Chars("z")},
      {"\xE2\x82\xAC"
       "a",
       Chars("a")},  // euro: no glyph
      {"\xF0\x9F\x98\x80"
       "b",
       Chars("b")},  // emoji: no glyph
      // Malformed UTF-8 is dropped, the byte that breaks it read anew.
      {"\xC3"
       "A",
       Chars("A")},
      {"\x80\xBF"
       "c",
       Chars("c")},
      {"\xC0\xAF\xC1\x81"
       "d",
       Chars("d")},  // overlong
      {"\xE0\x80\x80"
       "e",
       Chars("e")},  // overlong
      {"\xED\xA0\x80"
       "f",
       Chars("f")},  // surrogate
      {"\xF4\x90\x80\x80"
       "g",
       Chars("g")},  // above U+10FFFF
      {"\xF5\xFF\xFE"
       "h",
       Chars("h")},
      {"\xE2\x96\x1B[A", {Ext(kUp)}},
      // Controls.
      {"\x7F", {Char(8)}},
      {"\x08", {Char(8)}},
      {"\r", {Char(13)}},
      {"\n", {Char(10)}},  // Ctrl-J
      {"a\nb", {Char('a'), Char(10), Char('b')}},
      {"\r\n", {Char(13)}},
      {"\r\r\n\n", {Char(13), Char(13), Char(10)}},
      {"a\r\nb\r\n", {Char('a'), Char(13), Char('b'), Char(13)}},  // pasted lines
      {"\t", {Char(9)}},
      {"\x01\x1A", {Char(1), Char(26)}},
      {"\x03", {kBreak}},
      {"a\x03"
       "b",
       {Char('a'), kBreak, Char('b')}},
      // A NUL is filler: CR NUL (telnet's Enter outside binary mode) is one Enter.
      {std::string_view("\0", 1), {}},
      {std::string_view("a\r\0b\r\0", 6), {Char('a'), Char(13), Char('b'), Char(13)}},
      {std::string_view("\0x\0\0\x1B[A\0", 8), {Char('x'), Ext(kUp)}},
      // Esc.
      {"\x1B", {Char(27)}},
      {"\x1B\x1B", {Char(27), Char(27)}},
      {"\x1B\x1B[B", {Char(27), Ext(kDown)}},
      {"\x1B\r", {Char(27), Char(13)}},
      {"\x1B\xC3\xA9", {Char(27), Char(130)}},
      // Cursor keys: CSI, SS3, with modifiers, rxvt's shifted and Ctrl forms.
      {"\x1B[A\x1B[B\x1B[C\x1B[D", {Ext(kUp), Ext(kDown), Ext(kRight), Ext(kLeft)}},
      {"\x1BOA\x1BOB\x1BOC\x1BOD", {Ext(kUp), Ext(kDown), Ext(kRight), Ext(kLeft)}},
      // As the PC gives them: Ctrl+Up 141, Shift+Down as Down, Alt+Right 157,
      // Alt before Ctrl before Shift (8 is all three).
      {"\x1B[1;5A\x1B[1;2B\x1B[1;3C\x1B[1;8D", {Ext(141), Ext(kDown), Ext(157), Ext(155)}},
      {"\x1B[1;5D\x1B[1;5C\x1B[1;3A\x1B[1;3B\x1B[1;9D\x1B[1;6B",
       {Ext(115), Ext(116), Ext(152), Ext(160), Ext(155), Ext(145)}},
      {"\x1B[a\x1B[b\x1BOc\x1BOd", {Ext(kUp), Ext(kDown), Ext(116), Ext(115)}},
      {"\x1B[H\x1B[F\x1BOH\x1BOF\x1B[1;5H\x1B[1;5F\x1B[1;3H\x1B[1;3F",
       {Ext(kHome), Ext(kEnd), Ext(kHome), Ext(kEnd), Ext(119), Ext(117), Ext(151), Ext(159)}},
      // The editing keys: VT220, Linux console and rxvt forms.
      {"\x1B[1~\x1B[4~\x1B[7~\x1B[8~", {Ext(kHome), Ext(kEnd), Ext(kHome), Ext(kEnd)}},
      {"\x1B[2~\x1B[3~\x1B[5~\x1B[6~", {Ext(kInsert), Ext(kDelete), Ext(kPageUp), Ext(kPageDown)}},
      {"\x1B[3;5~\x1B[5;2~\x1B[2^\x1B[3$\x1B[6@",
       {Ext(147), Ext(kPageUp), Ext(146), Ext(kDelete), Ext(118)}},
      {"\x1B[5;5~\x1B[6;5~\x1B[5;3~\x1B[6;3~\x1B[2;3~\x1B[3;3~",
       {Ext(132), Ext(118), Ext(153), Ext(161), Ext(162), Ext(163)}},
      // The BBS terminals' keys, in every profile; only their plain forms.
      {"\x1B[H\x1B[K\x1B[V\x1B[U\x7F\x1B[11~",
       {Ext(kHome), Ext(kEnd), Ext(kPageUp), Ext(kPageDown), Char(8), Ext(kF1)}},
      {"\x1B[2Kx\x1B[1;5Uy\x1BOVz", Chars("xyz")},
      // Function keys.
      {"\x1BOP\x1BOQ\x1BOR\x1BOS", {Ext(kF1), Ext(kF2), Ext(kF3), Ext(kF4)}},
      // Shift+F1 84, Ctrl+F1 94, Alt+F1 104 and on; F11 and F12 apart.
      {"\x1B[1;5P\x1B[1;2S\x1BO5Q\x1B[1;3R", {Ext(94), Ext(87), Ext(95), Ext(106)}},
      {"\x1B[15;3~\x1B[17;2~\x1B[21;5~\x1B[23;2~\x1B[24;3~",
       {Ext(108), Ext(89), Ext(103), Ext(135), Ext(140)}},
      {"\x1B[11~\x1B[12~\x1B[13~\x1B[14~\x1B[15~",
       {Ext(kF1), Ext(kF2), Ext(kF3), Ext(kF4), Ext(kF5)}},
      {"\x1B[[A\x1B[[B\x1B[[C\x1B[[D\x1B[[E", {Ext(kF1), Ext(kF2), Ext(kF3), Ext(kF4), Ext(kF5)}},
      {"\x1B[17~\x1B[18~\x1B[19~\x1B[20~\x1B[21~",
       {Ext(kF6), Ext(kF7), Ext(kF8), Ext(kF9), Ext(kF10)}},
      {"\x1B[23~\x1B[24~\x1B[24;5~", {Ext(kF11), Ext(kF12), Ext(138)}},
      // Shift+Tab and Alt with a letter or a digit of the top row.
      {"\x1B[Zx", {Ext(kTab), Char('x')}},
      {"\x1B"
       "a"
       "\x1B"
       "A"
       "\x1Bz\x1Bq\x1Bm\x1B"
       "1"
       "\x1B"
       "9"
       "\x1B"
       "0"
       "\x1B-\x1B=",
       {Ext(30), Ext(30), Ext(44), Ext(16), Ext(50), Ext(120), Ext(128), Ext(129), Ext(130),
        Ext(131)}},
      {"\x1B;\x1B~\x1B \x1B\x7Fx", Chars("x")},  // no Alt key of the PC's
      {"\x1B\x1Bq", {Char(27), Ext(16)}},
      // The application keypad.
      {"\x1BOp\x1BOq\x1BOy\x1BOM\x1BOj\x1BOk\x1BOl\x1BOm\x1BOn\x1BOo\x1BOX\x1BOI",
       {Char('0'), Char('1'), Char('9'), Char(13), Char('*'), Char('+'), Char(','), Char('-'),
        Char('.'), Char('/'), Char('='), Char(9)}},
      // Unknown and broken sequences go whole; what follows them is kept.
      {"\x1B[99~\x1B[22~\x1B[0~x", Chars("x")},
      // The terminal's answers are replies, never keys.
      {"\x1B[?1;2cx", Chars("x"), {{ReplyKind::kDeviceAttributes, "?1;2"}}},
      {"\x1B[?64;1;2;6;9;15;16;17;18;21;22;28c\x1B[>41;379;0cx\x1B[=67;84;101;114;109;1;316c",
       Chars("x"),
       {{ReplyKind::kDeviceAttributes, "?64;1;2;6;9;15;16;17;18;21;22;28"},
        {ReplyKind::kDeviceAttributes, ">41;379;0"},
        {ReplyKind::kDeviceAttributes, "=67;84;101;114;109;1;316"}}},
      {"\x1B[1;1Rx\x1B[24;80R\x1B[?12;40;1R",
       Chars("x"),
       {{ReplyKind::kCursorPosition, "1;1"},
        {ReplyKind::kCursorPosition, "24;80"},
        {ReplyKind::kCursorPosition, "?12;40;1"}}},
      // Row 1, columns 2-16 read as F3 with a modifier, which the key sends.
      {"\x1B[1;2R\x1B[1;5R", {Ext(86), Ext(96)}},
      {"\x1B[1cx\x1B[?1;2;3;4Ry\x1B[3Rz", Chars("xyz")},  // neither answers nor keys
      {"\x1B]11;rgb:0000/0000/0000\x1B\\x",
       Chars("x"),
       {{ReplyKind::kOsc, "11;rgb:0000/0000/0000"}}},
      {"\x1B]4;1;rgb:aaaa/0000/0000\ax\x1B]\a",
       Chars("x"),
       {{ReplyKind::kOsc, "4;1;rgb:aaaa/0000/0000"}, {ReplyKind::kOsc, ""}}},
      {"\x1BP1+r636f6c6f7273=323536\x1B\\y",
       Chars("y"),
       {{ReplyKind::kDcs, "1+r636f6c6f7273=323536"}}},
      // Controls and UTF-8 inside a string are its text: no break, no Enter.
      {"\x1B]2;\xC5\x9C\r\x03\x7F\ax", Chars("x"), {{ReplyKind::kOsc, "2;\xC5\x9C\r\x03\x7F"}}},
      // APC, PM and SOS are nobody's answer: swallowed.
      {"\x1B_Gi=1;OK\x1B\\\x1B^x\a\x1BXy\x1B\\z", Chars("z")},
      // Another sequence breaks a string off, unreported, and counts itself.
      {"\x1B]4;1\x1B[Ax\x1BP$q\x1B\x1B", {Ext(kUp), Char('x'), Char(27), Char(27)}},
      // Mouse reports: X10 (three raw bytes, whatever they are) and SGR.
      {"\x1B[M !!x\x1B[M\x03\x1B\x7Fy\x1B[M#\xC3\xA9z", Chars("xyz")},
      {"\x1B[<0;12;5Mx\x1B[<64;1;1my", Chars("xy")},
      {"\x1B[2;5;1~\x1B[1;17A\x1B[2;3Ax", Chars("x")},
      {"\x1B[>1Ax\x1B[1 Ay", Chars("xy")},
      {"\x1B[[Zx\x1B[[\x80y\x1B[[\xC3\xA9z\x1B[[\r", {Char('x'), Char('y'), Char('z'), Char(13)}},
      {"\x1BOZx\x1BOay", {Char('x'), Ext(141), Char('y')}},
      {"\x1B[1;2Zx\x1BO1px", Chars("xx")},
      {"\x1B[1;\x03", {kBreak}},
      {"\x1B[1\xC3\xA9z", Chars("z")},
      {"\x1B[1\x1B[C", {Ext(kRight)}},
      {"\x1B[12345678~x", Chars("x")},
      // Longer than can be held: dropped, complete or not.
      {"\x1BO"
       "0000000000000000000000000000000000000000"
       "0000000000000000000000000000001;5Fx",
       Chars("x")},
      {"\x1B["
       "0000000000000000000000000000000000000000"
       "0000000000000000000000000000002~x",
       Chars("x")},
      // Bracketed paste: the markers go, the text stays.
      {"\x1B[200~hi\r\x1B[201~", {Char('h'), Char('i'), Char(13)}},
      // Unfinished at the end: dropped when the time is up.
      {"x\x1B[", Chars("x")},
      {"x\x1B[1;5", Chars("x")},
      {"x\x1BO", Chars("x")},
      {"x\x1B[[", Chars("x")},
      {"x\xE2\x96", Chars("x")},
      {"x\x1B]11;rgb", Chars("x")},
      {"x\x1B]11;\x1B", Chars("x")},  // the start of a terminator, not an Esc key
      {"x\x1B[M!", Chars("x")},
  };
  return rows;
}

// Decodes the row whole, cut at each position and byte by byte.
void CheckRow(const Row& row, DecoderSettings settings) {
  SCOPED_TRACE("input " + Printable(row.bytes));
  Replies replies;
  EXPECT_EQ(Describe(Decode(row.bytes, {}, &replies, settings)), Describe(row.expected)) << "whole";
  EXPECT_EQ(Describe(replies), Describe(row.replies)) << "whole";
  for (std::size_t cut = 1; cut < row.bytes.size(); ++cut) {
    EXPECT_EQ(Describe(Decode(row.bytes, {cut}, &replies, settings)), Describe(row.expected))
        << "cut at " << cut;
    EXPECT_EQ(Describe(replies), Describe(row.replies)) << "cut at " << cut;
  }
  std::vector<std::size_t> every;
  for (std::size_t cut = 1; cut < row.bytes.size(); ++cut)
    every.push_back(cut);
  EXPECT_EQ(Describe(Decode(row.bytes, every, &replies, settings)), Describe(row.expected))
      << "byte by byte";
  EXPECT_EQ(Describe(replies), Describe(row.replies)) << "byte by byte";
}

bool IsAscii(std::string_view bytes) {
  for (char ch : bytes) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

TEST(KeyDecoderTest, TableWholeSplitAndByteByByte) {
  for (const Row& row : Rows())
    CheckRow(row, {});
}

// Where the bytes are ASCII, the code page 437 profile reads them alike.
TEST(KeyDecoderTest, TableOfAsciiRowsInTheCp437Profile) {
  for (const Row& row : Rows()) {
    if (IsAscii(row.bytes)) CheckRow(row, kBbsSettings);
  }
}

// Bytes 128-255 are code page 437 characters themselves, never UTF-8.
TEST(KeyDecoderTest, Cp437ProfileTable) {
  const Row rows[] = {
      {"\x80\x82\xB0\xDB\xFE\xFF",
       {Char(128), Char(130), Char(176), Char(219), Char(254), Char(255)}},
      {"\xC3\xA9\xE2\x96\x91", {Char(0xC3), Char(0xA9), Char(0xE2), Char(0x96), Char(0x91)}},
      {"\x1B\xB0\x1B[A\xB1", {Char(27), Char(176), Ext(pc::scan::kUp), Char(177)}},
      {"\x1B[H\x1B[K\x1B[V\x1B[U\x7F\x1B[11~\x1B[24~",
       {Ext(pc::scan::kHome), Ext(pc::scan::kEnd), Ext(pc::scan::kPageUp), Ext(pc::scan::kPageDown),
        Char(8), Ext(pc::scan::kF1), Ext(pc::scan::kF12)}},
      {"\x1B]4;1;rgb:aa/00/00\x1B\\\x9C\x1B[=67;84;101;114;109;1;316c",
       {Char(0x9C)},
       {{ReplyKind::kOsc, "4;1;rgb:aa/00/00"},
        {ReplyKind::kDeviceAttributes, "=67;84;101;114;109;1;316"}}},
      {"\x1BP\x9C\xB0\x1B\\x", Chars("x"), {{ReplyKind::kDcs, "\x9C\xB0"}}},
  };
  for (const Row& row : rows)
    CheckRow(row, kBbsSettings);
}

TEST(KeyDecoderTest, OverlongSequenceIsSkippedToItsEnd) {
  std::string bytes = "\x1B[";
  bytes += std::string(500, '1');
  bytes += "Ab";
  EXPECT_EQ(Describe(Decode(bytes, {})), Describe(Chars("b")));
  EXPECT_EQ(Describe(Decode(bytes, {3, 40, 300, 502})), Describe(Chars("b")));
  // Cut or whole, it ends where it would end whole: here at rxvt's '$'.
  const std::string shifted = "\x1B[" + std::string(40, '3') + "$x";
  EXPECT_EQ(Describe(Decode(shifted, {})), Describe(Chars("x")));
  EXPECT_EQ(Describe(Decode(shifted, {35})), Describe(Chars("x")));
  const std::string broken = "\x1B[" + std::string(40, '3') + ";3$x";
  EXPECT_EQ(Describe(Decode(broken, {35})), Describe(Decode(broken, {})));
}

TEST(KeyDecoderTest, EscWaitsForTheTimeout) {
  KeyDecoder decoder;
  Inputs out;
  decoder.Feed(Bytes("\x1B"), 100, out);
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(decoder.Deadline().has_value());
  EXPECT_EQ(*decoder.Deadline(), 100 + kEscTimeoutUs);
  decoder.Expire(100 + kEscTimeoutUs - 1, out);
  EXPECT_TRUE(out.empty()) << "expired early";
  decoder.Expire(100 + kEscTimeoutUs, out);
  EXPECT_EQ(Describe(out), Describe({Char(27)}));
  EXPECT_FALSE(decoder.Deadline().has_value());
}

TEST(KeyDecoderTest, KeyAfterTheTimeoutFollowsTheEsc) {
  struct Case {
    DecoderSettings settings;
    std::int64_t gap_us;
    std::string_view next;
    Inputs expected;
  };
  const Case cases[] = {
      {{}, kEscTimeoutUs, "[A", {Char(27), Char('['), Char('A')}},
      {{}, kEscTimeoutUs + 1, "x", {Char(27), Char('x')}},
      {{}, kEscTimeoutUs - 1, "[A", {Ext(pc::scan::kUp)}},
      {{}, kEscTimeoutUs - 1, "x", {Ext(45)}},  // Alt-x
      {{}, 100'000, "[A", {Char(27), Char('['), Char('A')}},
      // Over a modem the rest of a sequence may come 100 ms after its Esc.
      {kBbsSettings, 100'000, "[A", {Ext(pc::scan::kUp)}},
      {kBbsSettings, kBbsEscTimeoutUs - 1, "[K", {Ext(pc::scan::kEnd)}},
      {kBbsSettings, kBbsEscTimeoutUs, "[A", {Char(27), Char('['), Char('A')}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE("timeout " + std::to_string(test.settings.esc_timeout_us) + ", gap " +
                 std::to_string(test.gap_us) + " then " + Printable(test.next));
    KeyDecoder decoder(test.settings);
    Inputs out;
    decoder.Feed(Bytes("\x1B"), 0, out);
    ASSERT_TRUE(decoder.Deadline().has_value());
    EXPECT_EQ(*decoder.Deadline(), test.settings.esc_timeout_us);
    decoder.Feed(Bytes(test.next), test.gap_us, out);
    EXPECT_EQ(Describe(out), Describe(test.expected));
  }
}

TEST(KeyDecoderTest, SplitSequenceTimesFromItsLastByte) {
  KeyDecoder decoder;
  Inputs out;
  decoder.Feed(Bytes("\x1B"), 0, out);
  decoder.Feed(Bytes("["), 40'000, out);
  EXPECT_EQ(*decoder.Deadline(), 40'000 + kEscTimeoutUs);
  decoder.Feed(Bytes("B"), 80'000, out);
  EXPECT_EQ(Describe(out), Describe({Ext(pc::scan::kDown)}));
}

TEST(KeyDecoderTest, LfLongAfterCrIsCtrlJ) {
  KeyDecoder decoder;
  Inputs out;
  decoder.Feed(Bytes("\r"), 0, out);
  decoder.Feed(Bytes("\n"), 1'000'000, out);
  EXPECT_EQ(Describe(out), Describe({Char(13), Char(10)}));
}

TEST(KeyDecoderTest, ResetForgetsHeldBytes) {
  KeyDecoder decoder;
  Inputs out;
  decoder.Feed(Bytes("\x1B[1;"), 0, out);
  EXPECT_GT(decoder.HeldBytes(), 0u);
  decoder.Reset();
  EXPECT_EQ(decoder.HeldBytes(), 0u);
  EXPECT_FALSE(decoder.Deadline().has_value());
  decoder.Feed(Bytes("A"), 10, out);
  EXPECT_EQ(Describe(out), Describe(Chars("A")));
}

TEST(KeyDecoderTest, ResetNeverLetsPartOfAnAnswerThrough) {
  struct Case {
    std::string_view before_reset;
    std::string_view after_reset;
    Inputs expected;
    Replies replies;
  };
  const std::string overlong = "\x1B[?" + std::string(kMaxHeldBytes + 10, '1');
  const Case cases[] = {
      {"\x1B]11;rgb:00",
       "00/0000/0000\x1B\\x",
       Chars("x"),
       {{ReplyKind::kOsc, "11;rgb:0000/0000/0000"}}},
      {"\x1BP1+r52\x1B", "\\y", Chars("y"), {{ReplyKind::kDcs, "1+r52"}}},
      {overlong, ";2cz", Chars("z"), {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE("reset after " + Printable(test.before_reset));
    KeyDecoder decoder;
    Inputs out;
    decoder.Feed(Bytes(test.before_reset), 0, out);
    decoder.Reset();
    decoder.Feed(Bytes(test.after_reset), 10, out);
    EXPECT_EQ(Describe(out), Describe(test.expected));
    EXPECT_EQ(Describe(decoder.TakeReplies()), Describe(test.replies));
  }
}

TEST(KeyDecoderTest, StringTextIsKeptUpToItsBound) {
  struct Case {
    std::size_t text_bytes;
    bool reported;
  };
  const Case cases[] = {
      {kMaxReplyTextBytes, true},
      {kMaxReplyTextBytes + 1, false},
      {100'000, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE("text of " + std::to_string(test.text_bytes) + " bytes");
    const std::string text(test.text_bytes, 'a');
    const std::string bytes = "\x1B]" + text + "\x1B\\x";
    const std::vector<std::size_t> cuts = {1, 3, kMaxReplyTextBytes + 2, bytes.size() - 2};
    for (const std::vector<std::size_t>& cut : {std::vector<std::size_t>{}, cuts}) {
      Replies replies;
      EXPECT_EQ(Describe(Decode(bytes, cut, &replies)), Describe(Chars("x")));
      EXPECT_EQ(Describe(replies),
                Describe(test.reported ? Replies{{ReplyKind::kOsc, text}} : Replies{}));
    }
  }
}

// A link may cut a terminal's answer in two with a gap longer than the
// timeout, or the program may flush the keyboard between the two parts: the
// rest, whenever it comes, finishes the answer and is never typed. Bytes
// that cannot be its rest are the keys typed after it, and are kept.
TEST(KeyDecoderTest, TheRestOfAnAnswerGivenUpIsNoKey) {
  struct Case {
    const char* name;
    std::string_view first, rest;
    std::int64_t gap_us;  // 0: a keyboard flush between the parts instead
    Inputs expected;
    Replies replies = {};
  };
  constexpr std::int64_t kLate = kEscTimeoutUs + 10'000;
  constexpr std::int64_t kVeryLate = 60'000'000;
  const Case cases[] = {
      {"attributes cut late",
       "\x1B[?62;2",
       "2cx",
       kLate,
       Chars("x"),
       {{ReplyKind::kDeviceAttributes, "?62;22"}}},
      {"attributes a minute later",
       "\x1B[?6",
       "2;22cx",
       kVeryLate,
       Chars("x"),
       {{ReplyKind::kDeviceAttributes, "?62;22"}}},
      {"a BBS terminal's attributes",
       "\x1B[=67;8",
       "4;101;114;109;1;316c",
       kLate,
       {},
       {{ReplyKind::kDeviceAttributes, "=67;84;101;114;109;1;316"}}},
      {"attributes cut by a flush",
       "\x1B[?62",
       ";22cx",
       0,
       Chars("x"),
       {{ReplyKind::kDeviceAttributes, "?62;22"}}},
      {"attributes cut after the bracket",
       "\x1B[",
       "?62;22c",
       kLate,
       {},
       {{ReplyKind::kDeviceAttributes, "?62;22"}}},
      {"a cursor report",
       "\x1B[12;4",
       "0Ry",
       kLate,
       Chars("y"),
       {{ReplyKind::kCursorPosition, "12;40"}}},
      {"a palette entry",
       "\x1B]4;1;rgb:aa",
       "aa/0000/0000\ax",
       kLate,
       Chars("x"),
       {{ReplyKind::kOsc, "4;1;rgb:aaaa/0000/0000"}}},
      {"a palette entry cut by a flush",
       "\x1B]4;1;rgb:aa",
       "aa/0000/0000\ax",
       0,
       Chars("x"),
       {{ReplyKind::kOsc, "4;1;rgb:aaaa/0000/0000"}}},
      {"a capability",
       "\x1BP1+r52",
       "4742=31\x1B\\y",
       kLate,
       Chars("y"),
       {{ReplyKind::kDcs, "1+r524742=31"}}},
      {"a string cut inside its terminator",
       "\x1B]4;1\x1B",
       "\\z",
       kLate,
       Chars("z"),
       {{ReplyKind::kOsc, "4;1"}}},
      {"a string nobody asked for", "\x1B_Gi=1", "\x1B\\q", kLate, Chars("q"), {}},
      {"a palette entry after its Esc",
       "\x1B",
       "]4;1;rgb:aaaa/0000/0000\a",
       kLate,
       {Char(27)},
       {{ReplyKind::kOsc, "4;1;rgb:aaaa/0000/0000"}}},
      {"attributes after their Esc",
       "\x1B",
       "[?62;22c",
       kLate,
       {Char(27)},
       {{ReplyKind::kDeviceAttributes, "?62;22"}}},
      // The rest of a key the terminal sent finishes the key.
      {"a key cut after its parameter", "\x1B[1;", "5A", kLate, {Ext(141)}},
      // Keys typed after the part given up.
      {"letters after an answer's start", "\x1B[?6", "abc", kLate, Chars("abc")},
      {"Enter after a string's start",
       "\x1B]11;rgb",
       "hi\r",
       kLate,
       {Char('h'), Char('i'), Char(13)}},
      {"a cursor key after a string's start", "\x1B]11;rgb", "\x1B[A", kLate, {Ext(pc::scan::kUp)}},
      {"Esc, then [ and A", "\x1B", "[A", kLate, {Char(27), Char('['), Char('A')}},
      {"Alt+[, then A", "\x1B[", "A", kLate, Chars("A")},
      {"Esc, then Alt+x", "\x1B", "\x1Bx", kLate, {Char(27), Ext(45)}},
      {"a flushed key, then A", "\x1B[1;", "A", 0, Chars("A")},
      {"a half string, then text that never ends", "\x1B]11;rgb:00", "abc", kLate, Chars("abc")},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    KeyDecoder decoder;
    Inputs out;
    decoder.Feed(Bytes(test.first), 0, out);
    std::int64_t now_us = test.gap_us;
    if (test.gap_us == 0) {
      decoder.Reset();
      now_us = 10;
    } else {
      decoder.Expire(now_us, out);  // the host's wait wakes at the deadline
      EXPECT_FALSE(decoder.Deadline().has_value()) << "the rest is awaited without a timer";
    }
    // The rest whole, then byte by byte: each of its bytes is read when it comes.
    decoder.Feed(Bytes(test.rest), now_us, out);
    decoder.Expire(now_us + kEscTimeoutUs, out);
    EXPECT_EQ(Describe(out), Describe(test.expected)) << "whole";
    EXPECT_EQ(Describe(decoder.TakeReplies()), Describe(test.replies)) << "whole";
    KeyDecoder by_byte;
    Inputs by_byte_out;
    by_byte.Feed(Bytes(test.first), 0, by_byte_out);
    if (test.gap_us == 0) {
      by_byte.Reset();
    } else {
      by_byte.Expire(test.gap_us, by_byte_out);
    }
    for (std::size_t at = 0; at < test.rest.size(); ++at)
      by_byte.Feed(Bytes(test.rest.substr(at, 1)), now_us, by_byte_out);
    by_byte.Expire(now_us + kEscTimeoutUs, by_byte_out);
    EXPECT_EQ(Describe(by_byte_out), Describe(test.expected)) << "byte by byte";
    EXPECT_EQ(Describe(by_byte.TakeReplies()), Describe(test.replies)) << "byte by byte";
  }
}

// While the terminal owes an answer, an Esc alone may be its first byte with
// the rest cut off by the link: it becomes the Esc key only once the answer
// is no longer owed, and it is no key at all when the rest comes.
TEST(KeyDecoderTest, AnEscWhileAnAnswerIsOwedWaitsForIt) {
  struct Case {
    const char* name;
    std::int64_t owed_until_us;
    std::int64_t rest_at_us;  // when `rest` comes
    std::string_view rest;
    std::int64_t esc_deadline_us;
    Inputs expected;
    Replies replies = {};
  };
  const Case cases[] = {
      {"the rest of the answer after its Esc",
       250'000,
       150'000,
       "[?62;22c",
       250'000,
       {},
       {{ReplyKind::kDeviceAttributes, "?62;22"}}},
      {"the answer whole after an Esc typed",
       250'000,
       100'000,
       "[?62;22c",
       250'000,
       {Char(27)},
       {{ReplyKind::kDeviceAttributes, "?62;22"}}},
      {"an Esc typed and no answer", 250'000, 300'000, "", 250'000, {Char(27)}},
      {"an Esc typed, then Alt+x", 250'000, 100'000, "x", 250'000, {Char(27), Ext(45)}},
      {"an answer owed for less than the timeout", 10'000, 60'000, "", kEscTimeoutUs, {Char(27)}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    KeyDecoder decoder;
    Inputs out;
    decoder.AwaitAnswer(test.owed_until_us);
    decoder.Feed(Bytes(""), 0, out);
    ASSERT_TRUE(decoder.Deadline().has_value());
    EXPECT_EQ(*decoder.Deadline(), test.esc_deadline_us);
    decoder.Expire(test.esc_deadline_us - 1, out);
    EXPECT_EQ(Describe(out), "(nothing)") << "taken for the Esc key early";
    decoder.Feed(Bytes(test.rest), test.rest_at_us, out);
    decoder.Expire(test.rest_at_us + kEscTimeoutUs, out);
    EXPECT_EQ(Describe(out), Describe(test.expected));
    EXPECT_EQ(Describe(decoder.TakeReplies()), Describe(test.replies));
  }
  // Once the answer has come, an Esc waits only the timeout.
  KeyDecoder decoder;
  Inputs out;
  decoder.AwaitAnswer(250'000);
  decoder.Feed(Bytes(""), 0, out);
  decoder.AwaitAnswer(std::nullopt);
  EXPECT_EQ(decoder.Deadline().value_or(0), kEscTimeoutUs);
}

// The rest must come in one piece: bytes that wait longer than the timeout
// without finishing the answer are read as keys.
TEST(KeyDecoderTest, ARestThatStallsIsReadAsKeys) {
  KeyDecoder decoder;
  Inputs out;
  decoder.Feed(Bytes("\x1B"), 0, out);
  decoder.Expire(kEscTimeoutUs, out);
  EXPECT_EQ(Describe(out), Describe({Char(27)}));
  decoder.Feed(Bytes("["), 1'000'000, out);
  EXPECT_EQ(Describe(out), Describe({Char(27)})) << "held: it may begin an answer's rest";
  ASSERT_TRUE(decoder.Deadline().has_value());
  EXPECT_EQ(*decoder.Deadline(), 1'000'000 + kEscTimeoutUs);
  decoder.Expire(1'000'000 + kEscTimeoutUs, out);
  EXPECT_EQ(Describe(out), Describe({Char(27), Char('[')}));
  EXPECT_FALSE(decoder.Deadline().has_value());
}

TEST(KeyDecoderTest, RepliesWaitUntilTakenAndAreBounded) {
  KeyDecoder decoder;
  Inputs out;
  std::string answers;
  for (std::size_t count = 0; count < kMaxPendingReplies + 10; ++count)
    answers += "\x1B[" + std::to_string(count + 1) + ";1R";
  decoder.Feed(Bytes(answers + "k"), 0, out);
  EXPECT_EQ(Describe(out), Describe(Chars("k")));
  const Replies replies = decoder.TakeReplies();
  ASSERT_EQ(replies.size(), kMaxPendingReplies);
  EXPECT_EQ(replies.front().text, "1;1") << "oldest first";
  EXPECT_EQ(replies.back().text, std::to_string(kMaxPendingReplies) + ";1");
  EXPECT_TRUE(decoder.TakeReplies().empty()) << "taken once";
  decoder.Feed(Bytes("\x1B[?62c"), 10, out);
  EXPECT_EQ(Describe(decoder.TakeReplies()),
            Describe(Replies{{ReplyKind::kDeviceAttributes, "?62"}}));
}

}  // namespace
}  // namespace host::terminal
