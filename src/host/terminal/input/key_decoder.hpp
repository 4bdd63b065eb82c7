#pragma once
// The key decoder: bytes from the terminal into PC key events. UTF-8 text
// becomes code page 437 characters (a glyph that stands for a control code is
// no key); the xterm, VT, rxvt and Linux console sequences of the cursor and
// editing keys and F1-F12, with Shift, Ctrl or Alt, become character 0 with
// the PC scan code, as do Shift+Tab and Alt with a letter or digit (ESC and
// the key); the application keypad gives its characters; DEL and ^H become 8,
// CR 13 (Enter: an LF right after it is its pair), a lone LF 10 (Ctrl-J),
// Ctrl-C a Ctrl-Break; Esc alone is known only when no further byte follows
// within the timeout. The BBS terminals' own keys (CTerm's manual: End
// CSI K, Page Up CSI V, Page Down CSI U) are read in every profile: no other
// terminal sends them, and a BBS terminal may reach the program through a
// host that names it otherwise.
//
// What the terminal sends that is not a key never becomes one: its answers
// (device attributes, cursor position reports, OSC and DCS strings) are kept
// as replies for whoever asked, and APC, PM and SOS strings and mouse reports
// are swallowed whole. That holds for an answer cut in two by the link with
// a gap longer than the timeout, or by a keyboard flush: the part given up
// is remembered, and the bytes that come next, whenever they come, are first
// read as its rest; only when they cannot be (a byte no answer holds there,
// or no end within the timeout) are they read as keys.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pc/keyboard.hpp"

namespace host::terminal {

struct DecodedInput {
  bool is_break = false;
  pc::KeyEvent key;
  friend bool operator==(const DecodedInput&, const DecodedInput&) = default;
};

// An answer from the terminal to a question the host asked.
struct TerminalReply {
  enum class Kind : std::uint8_t { kDeviceAttributes, kCursorPosition, kOsc, kDcs };
  Kind kind;
  // Between the introducer and the final byte or terminator: a DA answer
  // "?62;22", "=67;84;..." or ">1;10;0"; a cursor report "12;40" (or "?12;40"
  // answering the private request); OSC "4;1;rgb:aaaa/0000/0000"; DCS
  // "1+r524742=...".
  std::string text;
  friend bool operator==(const TerminalReply&, const TerminalReply&) = default;
};

// The answer to a DA1 request: primary attributes come as "?..." (xterm and
// the VT family) or "=..." (the BBS terminals); secondary ones (">...")
// answer someone else's question.
inline bool AnswersDeviceAttributesRequest(const TerminalReply& reply) {
  return reply.kind == TerminalReply::Kind::kDeviceAttributes && !reply.text.starts_with('>');
}

constexpr std::int64_t kEscTimeoutUs = 50'000;
// BBS terminals are reached over modems and long links, where Esc and the
// rest of its sequence arrive up to about 100 ms apart.
constexpr std::int64_t kBbsEscTimeoutUs = 250'000;

// The longest unfinished sequence held; a longer one is skipped to its end.
// Room for the longest device attributes answers terminals give.
constexpr std::size_t kMaxHeldBytes = 64;

// The longest OSC or DCS text kept; a longer string is swallowed to its end
// and not reported.
constexpr std::size_t kMaxReplyTextBytes = 256;

// Replies kept until taken; later ones are dropped while the list is full.
constexpr std::size_t kMaxPendingReplies = 64;

struct DecoderSettings {
  // Each byte 128-255 is the code page 437 character itself, as BBS terminals
  // send it, instead of a part of UTF-8.
  bool cp437_bytes = false;
  std::int64_t esc_timeout_us = kEscTimeoutUs;  // how long a lone Esc may wait for more
};

class KeyDecoder {
 public:
  explicit KeyDecoder(DecoderSettings settings = {}) : settings_(settings) {}

  // Decodes `bytes` read at `now_us`, appending complete inputs to `out`.
  // Bytes of an unfinished sequence are held for the next call.
  void Feed(std::span<const std::uint8_t> bytes, std::int64_t now_us,
            std::vector<DecodedInput>& out);

  // When held bytes are pending, the time at which they are given up on.
  std::optional<std::int64_t> Deadline() const;

  // The terminal owes an answer until `until_us` (none: it owes none): an
  // Esc alone may be the answer's first byte, the rest cut off by the link,
  // so it is not taken for the Esc key before then. No frame is drawn while
  // an answer is owed, so a typed Esc is seen no later for it.
  void AwaitAnswer(std::optional<std::int64_t> until_us) { answer_until_us_ = until_us; }

  // The deadline has passed with no more bytes: a lone Esc becomes 27; an
  // unfinished sequence or string is given up (and remembered, as the first
  // part of an answer whose rest may come late). Bytes held as the rest of
  // one given up earlier that did not finish it are read as keys.
  void Expire(std::int64_t now_us, std::vector<DecodedInput>& out);

  // Forgets the held bytes of an unfinished key (keyboard flush); they are
  // remembered as the first part of an answer, so its rest is no key. A
  // control string or an overlong sequence being read is still read to its
  // end, so no part of a terminal's answer becomes a key; replies stay until
  // taken.
  void Reset();

  // The terminal's replies decoded so far, oldest first; the list is emptied.
  std::vector<TerminalReply> TakeReplies();

  // Bytes of an unfinished sequence held now; never more than kMaxHeldBytes.
  std::size_t HeldBytes() const { return held_.size(); }

  const DecoderSettings& Settings() const { return settings_; }

 private:
  enum class StringKind : std::uint8_t { kNone, kOsc, kDcs, kSwallowed };

  // A sequence or string given up (at its timeout or a flush) whose rest may
  // still come: an Esc alone, a sequence's first bytes, or a string's text.
  struct GivenUp {
    std::vector<std::uint8_t> sequence;  // from the Esc on; empty for a string
    StringKind string = StringKind::kNone;
    std::string text;          // the string's text so far
    bool ends_in_esc = false;  // the string's last byte held was an Esc: ST's first half
  };
  enum class TailFound : std::uint8_t { kWait, kTail, kNoTail };
  struct Tail {
    TailFound found = TailFound::kNoTail;
    std::size_t length = 0;  // kTail: the held bytes that finish it
  };

  // The string an introducer opens: an OSC or DCS whose text is reported, or one swallowed.
  static StringKind StringOf(bool reported, TerminalReply::Kind kind);
  void DecodeHeld(std::int64_t now_us, std::vector<DecodedInput>& out);
  void GiveUpHeld();
  Tail ReadTailOfGivenUp(std::vector<DecodedInput>& out);
  Tail ReadTailOfString(std::size_t from, StringKind kind, const std::string& text,
                        bool ends_in_esc);
  void AddReply(TerminalReply reply);
  void FinishString();
  void ForgetString();

  DecoderSettings settings_;
  std::vector<std::uint8_t> held_;
  std::int64_t held_since_us_ = 0;  // when the last byte held (or skipped) arrived
  bool skipping_ = false;           // inside an overlong sequence, dropping to its end
  bool skip_digits_only_ = false;   // and it has had only digits, so rxvt's '$' ends it
  bool after_cr_ = false;           // the last byte was a CR: an LF right after it is its pair
  std::int64_t cr_at_us_ = 0;
  StringKind string_ = StringKind::kNone;  // inside a control string, up to its terminator
  bool string_overlong_ = false;           // its text outgrew kMaxReplyTextBytes
  std::string string_text_;
  std::optional<GivenUp> given_up_;              // whose rest the next bytes are read as first
  std::optional<std::int64_t> answer_until_us_;  // an answer is owed until then
  std::vector<TerminalReply> replies_;
};

}  // namespace host::terminal
