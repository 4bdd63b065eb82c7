#pragma once
// The start-up probe: what the host asks the terminal before the first frame
// where the environment cannot tell (over SSH, COLORTERM is not passed on),
// and how the answers are read. The questions end with a DA1 request, which
// every terminal answers, so its answer says that all the answers that will
// come have come; a terminal that answers nothing costs at most the bound.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "input/key_decoder.hpp"

namespace host::terminal {

// How long the host waits for the DA1 answer: a far SSH link still gets its
// answer in time, a silent terminal delays the start by no more than this.
constexpr std::int64_t kProbeTimeoutUs = 300'000;

struct ProbeQuestions {
  bool true_colour = false;  // XTGETTCAP "RGB": does it take 24-bit colour?
  bool palette = false;      // OSC 4 for entries 0-15: its palette, to put back at the end
  // Only which terminal it is (the DA1 answer): a BBS terminal, which may
  // print any other question as text.
  bool which_terminal = false;
  bool Any() const { return true_colour || palette || which_terminal; }
  friend bool operator==(const ProbeQuestions&, const ProbeQuestions&) = default;
};

struct ProbeAnswers {
  bool answered = false;                                 // the DA1 answer came within the bound
  bool true_colour = false;                              // XTGETTCAP "RGB" said yes
  std::optional<std::array<std::uint32_t, 16>> palette;  // 0xRRGGBB, all 16 answered
  std::string device_attributes;                         // the DA1 answer's text
};

// The bytes that ask `questions`, the DA1 request last.
std::string ProbeRequest(const ProbeQuestions& questions);

// The answers, reply by reply, as the terminal sends them.
class ProbeReading {
 public:
  // True once the DA1 answer has come: the probe is over.
  bool Take(const TerminalReply& reply);
  const ProbeAnswers& Answers() const { return answers_; }

 private:
  void TakePaletteEntry(std::string_view text);

  ProbeAnswers answers_;
  std::array<std::uint32_t, 16> palette_{};
  std::uint16_t palette_seen_ = 0;  // a bit for each entry answered
};

}  // namespace host::terminal
