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

namespace send_test {

// Whether the process lives (a zombie, waiting for a reaper, does not).
inline bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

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
