#pragma once
// Children judged by their exit status (mlkapp-send from mlkapp, the MTA's
// sendmail from mlkapp-send), and a child's process group ended once it
// has had its time.

#include <signal.h>
#include <sys/types.h>

#include <chrono>

namespace send {

// While it lives, SIGCHLD has its default action, in this process and in
// the children forked meanwhile. A parent may start the program with
// SIGCHLD ignored (a board may start its doors so); the kernel then reaps
// children itself and their exit status is lost, so a failed send would
// read as one that went. The disposition found is given back at the end.
class ChildStatusKept {
 public:
  ChildStatusKept();
  ~ChildStatusKept();
  ChildStatusKept(const ChildStatusKept&) = delete;
  ChildStatusKept& operator=(const ChildStatusKept&) = delete;

 private:
  struct sigaction found_ {};
};

// How long a group sent SIGTERM has before SIGKILL.
constexpr std::chrono::seconds kEndGrace{2};

// Ends the process group that `child` leads, which is still running or not
// yet reaped: SIGTERM (and SIGCONT, should it be stopped), then, once the
// child has exited or `grace` has passed, SIGKILL to whatever of the group
// is left; then the child is reaped. It stays unreaped until the SIGKILL,
// so the group's ID cannot meanwhile pass to another process.
void EndGroup(pid_t child, std::chrono::milliseconds grace);

}  // namespace send
