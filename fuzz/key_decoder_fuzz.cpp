// The key decoder under libFuzzer. The input is cut into reads, each with a
// gap of time before it, and the decoder must hold to its contract
// throughout: no crash, a bounded number of held bytes, a deadline whenever
// bytes are held, only well-formed keys and bounded replies, never more
// inputs than bytes, and the same keys and replies whichever way the bytes
// are cut when no time passes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "host/terminal/key_decoder.hpp"

namespace {

using host::terminal::DecodedInput;
using host::terminal::KeyDecoder;
using host::terminal::TerminalReply;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsExtendedScanCode(std::uint8_t scan_code) {
  switch (scan_code) {
    case 3:  // Ctrl-@
    case 59:
    case 60:
    case 61:
    case 62:
    case 63:
    case 64:
    case 65:
    case 66:
    case 67:
    case 68:
    case 133:
    case 134:
    case 71:
    case 72:
    case 73:
    case 75:
    case 77:
    case 79:
    case 80:
    case 81:
    case 82:
    case 83:
      return true;
    default:
      return false;
  }
}

void CheckInputs(const std::vector<DecodedInput>& inputs) {
  for (const DecodedInput& input : inputs) {
    if (input.is_break) {
      Check(input.key == pc::KeyEvent{});
    } else if (input.key.character == 0) {
      Check(IsExtendedScanCode(input.key.scan_code));
    } else {
      Check(input.key.scan_code == 0);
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
Decoded DecodeAtOnce(std::span<const std::uint8_t> bytes, std::size_t piece) {
  KeyDecoder decoder;
  std::vector<DecodedInput> out;
  for (std::size_t from = 0; from < bytes.size(); from += piece) {
    decoder.Feed(bytes.subspan(from, std::min(piece, bytes.size() - from)), 0, out);
    CheckHeld(decoder);
  }
  decoder.Expire(host::terminal::kEscTimeoutUs, out);
  Check(decoder.HeldBytes() == 0);
  return {out, decoder.TakeReplies()};
}

// Gaps before a read, around the Esc timeout.
constexpr std::int64_t kGapsUs[8] = {0, 1, 10'000, 49'999, 50'000, 50'001, 200'000, 5'000'000};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);

  // Reads in virtual time: a header byte gives the read's length (low four
  // bits), whether the host looks at the deadline first, as it does when it
  // wakes with nothing to read (bit 4), and the gap before it (high three).
  KeyDecoder decoder;
  std::vector<DecodedInput> out;
  std::vector<std::uint8_t> payload;
  std::int64_t now_us = 0;
  std::size_t at = 0;
  while (at < input.size()) {
    const std::uint8_t header = input[at++];
    const std::size_t length = std::min<std::size_t>(header & 0x0F, input.size() - at);
    now_us += kGapsUs[header >> 5];
    if ((header & 0x10) != 0) {
      const std::size_t before = out.size();
      decoder.Expire(now_us, out);
      Check(out.size() <= before + 1);
    }
    const std::span<const std::uint8_t> read = input.subspan(at, length);
    decoder.Feed(read, now_us, out);
    CheckHeld(decoder);
    payload.insert(payload.end(), read.begin(), read.end());
    at += length;
  }
  decoder.Expire(now_us + host::terminal::kEscTimeoutUs, out);
  Check(decoder.HeldBytes() == 0);
  Check(!decoder.Deadline().has_value());
  CheckInputs(out);
  CheckReplies(decoder.TakeReplies());
  Check(out.size() <= payload.size());

  // With no time between reads, where the bytes are cut does not matter.
  const Decoded whole = DecodeAtOnce(payload, payload.size() + 1);
  CheckInputs(whole.inputs);
  CheckReplies(whole.replies);
  Check(whole.inputs.size() <= payload.size());
  Check(DecodeAtOnce(payload, 1) == whole);
  Check(DecodeAtOnce(payload, 7) == whole);
  return 0;
}
