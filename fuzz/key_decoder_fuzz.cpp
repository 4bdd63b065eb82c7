// The key decoder under libFuzzer, in the UTF-8 and the code page 437
// profile. The input is cut into reads, each with a gap of time before it,
// and the decoder must hold to its contract throughout: no crash, a bounded
// number of held bytes, a deadline whenever bytes are held, only well-formed
// keys and bounded replies, never more inputs than bytes, and the same keys
// and replies whichever way the bytes are cut when no time passes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "input/key_decoder.hpp"

namespace {

using host::terminal::DecodedInput;
using host::terminal::DecoderSettings;
using host::terminal::KeyDecoder;
using host::terminal::TerminalReply;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The scan codes the decoder may give with character 0: Shift+Tab,
// Alt with a letter or the top row, F1-F12 and the cursor and editing keys
// plain and with Shift, Ctrl or Alt.
bool IsExtendedScanCode(std::uint8_t scan_code) {
  static constexpr std::uint8_t kSingles[] = {15,  71,  72,  73,  75,  77,  79,  80,  81,
                                              82,  83,  141, 145, 146, 147, 151, 152, 153,
                                              155, 157, 159, 160, 161, 162, 163};
  struct Range {
    std::uint8_t first, last;
  };
  static constexpr Range kRanges[] = {{16, 25}, {30, 38}, {44, 50}, {59, 68}, {84, 140}};
  for (std::uint8_t single : kSingles) {
    if (scan_code == single) return true;
  }
  for (const Range& range : kRanges) {
    if (scan_code >= range.first && scan_code <= range.last && scan_code != 114) return true;
  }
  return false;
}

void CheckInputs(const std::vector<DecodedInput>& inputs) {
  for (const DecodedInput& input : inputs) {
    if (input.is_break) {
      Check(input.key == pc::KeyEvent{});
    } else if (input.key.character == 0) {
      Check(IsExtendedScanCode(input.key.scan_code));
    } else {
      Check(input.key.scan_code == 0);
      Check(input.key.character != 3);  // Ctrl-C's byte is only ever a Ctrl-Break
    }
  }
}

void CheckReplies(const std::vector<TerminalReply>& replies) {
  Check(replies.size() <= host::terminal::kMaxPendingReplies);
  for (const TerminalReply& reply : replies) {
    switch (reply.kind) {
      case TerminalReply::Kind::kDeviceAttributes:
      case TerminalReply::Kind::kCursorPosition:
        Check(reply.text.size() < host::terminal::kMaxHeldBytes);
        break;
      case TerminalReply::Kind::kOsc:
      case TerminalReply::Kind::kDcs:
        Check(reply.text.size() <= host::terminal::kMaxReplyTextBytes);
        break;
      default:
        Check(false);
    }
  }
}

void CheckHeld(const KeyDecoder& decoder) {
  Check(decoder.HeldBytes() <= host::terminal::kMaxHeldBytes);
  if (decoder.HeldBytes() > 0) Check(decoder.Deadline().has_value());
}

struct Decoded {
  std::vector<DecodedInput> inputs;
  std::vector<TerminalReply> replies;
  friend bool operator==(const Decoded&, const Decoded&) = default;
};

// Cut into reads of `piece` bytes at one moment, then left to expire.
Decoded DecodeAtOnce(std::span<const std::uint8_t> bytes, std::size_t piece,
                     DecoderSettings settings) {
  KeyDecoder decoder(settings);
  std::vector<DecodedInput> out;
  for (std::size_t from = 0; from < bytes.size(); from += piece) {
    decoder.Feed(bytes.subspan(from, std::min(piece, bytes.size() - from)), 0, out);
    CheckHeld(decoder);
  }
  decoder.Expire(settings.esc_timeout_us, out);
  Check(decoder.HeldBytes() == 0);
  return {out, decoder.TakeReplies()};
}

// Gaps before a read, around the profile's Esc timeout.
std::int64_t GapUs(int index, std::int64_t timeout_us) {
  const std::int64_t gaps_us[8] = {
      0, 1, 10'000, timeout_us - 1, timeout_us, timeout_us + 1, 4 * timeout_us, 100 * timeout_us};
  return gaps_us[index];
}

void FuzzProfile(std::span<const std::uint8_t> input, DecoderSettings settings) {
  // Reads in virtual time: a header byte gives the read's length (low four
  // bits), whether the host looks at the deadline first, as it does when it
  // wakes with nothing to read (bit 4), and the gap before it (high three).
  // An empty read that looks at the deadline is a keyboard flush instead.
  KeyDecoder decoder(settings);
  std::vector<DecodedInput> out;
  std::vector<std::uint8_t> payload;
  std::int64_t now_us = 0;
  std::size_t at = 0;
  while (at < input.size()) {
    const std::uint8_t header = input[at++];
    const std::size_t length = std::min<std::size_t>(header & 0x0F, input.size() - at);
    now_us += GapUs(header >> 5, settings.esc_timeout_us);
    if ((header & 0x1F) == 0x10) {
      decoder.Reset();
      CheckHeld(decoder);
    } else if ((header & 0x10) != 0) {
      // An Esc, or the bytes held as the rest of an answer given up, read as keys.
      const std::size_t before = out.size();
      const std::size_t held = decoder.HeldBytes();
      decoder.Expire(now_us, out);
      Check(out.size() <= before + std::max<std::size_t>(held, 1));
    }
    const std::span<const std::uint8_t> read = input.subspan(at, length);
    decoder.Feed(read, now_us, out);
    CheckHeld(decoder);
    payload.insert(payload.end(), read.begin(), read.end());
    at += length;
  }
  decoder.Expire(now_us + settings.esc_timeout_us, out);
  Check(decoder.HeldBytes() == 0);
  Check(!decoder.Deadline().has_value());
  CheckInputs(out);
  CheckReplies(decoder.TakeReplies());
  Check(out.size() <= payload.size());

  // With no time between reads, where the bytes are cut does not matter.
  const Decoded whole = DecodeAtOnce(payload, payload.size() + 1, settings);
  CheckInputs(whole.inputs);
  CheckReplies(whole.replies);
  Check(whole.inputs.size() <= payload.size());
  Check(DecodeAtOnce(payload, 1, settings) == whole);
  Check(DecodeAtOnce(payload, 7, settings) == whole);
}

}  // namespace

// Every input runs through both profiles: UTF-8 terminals and BBS terminals.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  FuzzProfile(input, {});
  FuzzProfile(input, {true, host::terminal::kBbsEscTimeoutUs});
  return 0;
}
