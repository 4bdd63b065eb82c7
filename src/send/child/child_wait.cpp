#include "send/child/child_wait.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <thread>

namespace send {

ChildStatusKept::ChildStatusKept() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(SIGCHLD, &default_action, &found_);
}

ChildStatusKept::~ChildStatusKept() {
  ::sigaction(SIGCHLD, &found_, nullptr);
}

void EndGroup(pid_t child, std::chrono::milliseconds grace) {
  ::kill(-child, SIGTERM);
  ::kill(-child, SIGCONT);
  const auto give_up = std::chrono::steady_clock::now() + grace;
  for (;;) {
    siginfo_t info{};
    const int waited =
        ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT);
    const bool exited = waited == 0 && info.si_pid == child;
    if (exited || (waited < 0 && errno != EINTR) || std::chrono::steady_clock::now() >= give_up) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace send
