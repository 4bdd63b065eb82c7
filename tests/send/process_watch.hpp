#pragma once
// mlkapp-send's tests: processes a stand-in MTA started, watched by the PIDs
// it wrote to a file, one a line.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process_state.hpp"

namespace send_test {

using test_support::Alive;

inline std::vector<pid_t> Pids(const std::string& file) {
  std::vector<pid_t> pids;
  std::ifstream in(file);
  for (pid_t pid = 0; in >> pid;)
    pids.push_back(pid);
  return pids;
}

// Waits up to `bound` for every process of the list to be gone.
inline bool AllGone(const std::vector<pid_t>& pids, std::chrono::milliseconds bound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  for (;;) {
    bool any = false;
    for (const pid_t pid : pids)
      any = any || Alive(pid);
    if (!any) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Whatever of them is left, killed: a test that failed leaves nothing running.
inline void KillLeft(const std::vector<pid_t>& pids) {
  for (const pid_t pid : pids) {
    if (Alive(pid)) ::kill(pid, SIGKILL);
  }
}

}  // namespace send_test
