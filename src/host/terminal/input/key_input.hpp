#pragma once
// The keys read from the terminal on their way to the PC's keyboard: the
// decoder, and a backlog of its own for the keys the BIOS buffer (15 keys)
// cannot take yet, handed on in order as the program reads.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "input/key_decoder.hpp"
#include "pc/keyboard.hpp"

namespace host::terminal {

class KeyInput {
 public:
  // 64 KiB of keys; a key typed while the backlog is full is dropped, as the
  // BIOS drops a key when its buffer is full.
  static constexpr std::size_t kBacklogLimit = 32 * 1024;

  explicit KeyInput(DecoderSettings settings = {}) : decoder_(settings) {}

  // Decodes bytes read at `now_us`.
  void Feed(std::span<const std::uint8_t> bytes, std::int64_t now_us);

  // When held bytes of an unfinished sequence are given up on.
  std::optional<std::int64_t> Deadline() const { return decoder_.Deadline(); }
  // The terminal owes an answer until `until_us` (none: none is owed).
  void AwaitAnswer(std::optional<std::int64_t> until_us) { decoder_.AwaitAnswer(until_us); }
  void ExpireIfDue(std::int64_t now_us);

  // Hands a Ctrl-Break and then as many keys as `keys` takes, oldest first.
  // True when anything was handed on.
  bool Deliver(pc::KeySink& keys);

  bool Pending() const { return break_pending_ || !backlog_.empty(); }
  std::size_t BacklogSize() const { return backlog_.size(); }

  // Drops the backlog and the decoder's held bytes. A Ctrl-Break stays
  // noted: like the BIOS, the host keeps it apart from the keys. Replies,
  // and the rest of one being read, are not keys: they stay for TakeReplies.
  void Discard();

  // Drops the keys decoded so far and not yet handed on; the decoder keeps
  // what it holds of a sequence (a terminal's reply may be cut in two).
  void DropKeys() { backlog_.clear(); }

  // The terminal's replies read so far, oldest first; never typed in as keys.
  std::vector<TerminalReply> TakeReplies() { return decoder_.TakeReplies(); }

 private:
  void Take();

  KeyDecoder decoder_;
  std::deque<pc::KeyEvent> backlog_;
  bool break_pending_ = false;
  std::vector<DecodedInput> decoded_;
};

}  // namespace host::terminal
