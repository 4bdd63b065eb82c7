#pragma once
// The key decoder: bytes from the terminal into PC key events. UTF-8 text
// becomes code page 437 characters; the xterm, VT, rxvt and Linux console
// sequences of the cursor and editing keys and F1-F12 become character 0 with
// the PC scan code; DEL and ^H become 8, CR 13, Ctrl-C a Ctrl-Break; Esc alone
// is known only when no further byte follows within the timeout.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pc/keyboard.hpp"

namespace host::terminal {

struct DecodedInput {
  bool is_break = false;
  pc::KeyEvent key;
  friend bool operator==(const DecodedInput&, const DecodedInput&) = default;
};

constexpr std::int64_t kEscTimeoutUs = 50'000;

// The longest unfinished sequence held; a longer one is skipped to its end.
constexpr std::size_t kMaxHeldBytes = 32;

class KeyDecoder {
 public:
  // Decodes `bytes` read at `now_us`, appending complete inputs to `out`.
  // Bytes of an unfinished sequence are held for the next call.
  void Feed(std::span<const std::uint8_t> bytes, std::int64_t now_us,
            std::vector<DecodedInput>& out);

  // When held bytes are pending, the time at which they are given up on.
  std::optional<std::int64_t> Deadline() const;

  // The deadline has passed with no more bytes: a lone Esc becomes 27; an
  // unfinished sequence is dropped whole.
  void Expire(std::int64_t now_us, std::vector<DecodedInput>& out);

  // Forgets held bytes (keyboard flush).
  void Reset();

  // Bytes of an unfinished sequence held now; never more than kMaxHeldBytes.
  std::size_t HeldBytes() const { return held_.size(); }

 private:
  std::vector<std::uint8_t> held_;
  std::int64_t held_since_us_ = 0;  // when the last byte held (or skipped) arrived
  bool skipping_ = false;           // inside an overlong sequence, dropping to its end
  bool skip_digits_only_ = false;   // and it has had only digits, so rxvt's '$' ends it
  bool after_cr_ = false;           // the last byte was a CR: an LF right after it is its pair
  std::int64_t cr_at_us_ = 0;
};

}  // namespace host::terminal
