#pragma once
// Frames for the benchmarks: recorded from the program's own operations on
// the script host, and put back on a machine to be rendered again.

#include <string>
#include <vector>

#include "host/script/script_host.hpp"
#include "pc/machine.hpp"

namespace bench {

using host::script::Frame;

// A named run of frames: `before` is on the terminal when the frames start
// (empty: a terminal just started).
struct Scenario {
  std::string name;
  std::vector<Frame> before;
  std::vector<Frame> frames;
};

// First paint, a 64-step fade, 11 two-cell changes, picture changes.
std::vector<Scenario> MakeScenarios();

// Puts `frame` on `machine`: cells, DAC entries 0-63, cursor shape and position.
void Replay(const Frame& frame, pc::Machine& machine);

// A host that only holds a machine for replays.
class ReplayHost final : public pc::Host {
 public:
  void Present(const pc::Machine&) override {}
  std::int64_t NowUs() override { return 0; }
  void SleepUntil(std::int64_t, pc::KeySink&) override {}
  void PollKeys(pc::KeySink&) override {}
  void WaitForKeys(pc::KeySink&) override {}
  void DiscardPendingKeys() override {}
  [[noreturn]] void Exit(const pc::Machine&, int) override;
  [[noreturn]] void Fail(const pc::Machine&, int, std::string_view,
                         std::span<const std::uint8_t>) override;
};

}  // namespace bench
