#pragma once
// Frames for the benchmarks: recorded from the program's own operations on
// the script host, and put back on a machine to be rendered again.

#include <string>
#include <vector>

#include "host/script/script_host.hpp"
#include "pc/idle_host.hpp"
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

// First paint, a 64-step fade, 11 two-cell changes, a page scrolled line by
// line in the viewer, picture changes.
std::vector<Scenario> MakeScenarios();

// Puts `frame` on `machine`: cells, DAC entries 0-63, cursor shape and position.
void Replay(const Frame& frame, pc::Machine& machine);

// A host that only holds a machine for replays.
using ReplayHost = pc::IdleHost;

}  // namespace bench
