#pragma once
// What mlkapp-send tidies before SIGTERM, SIGHUP or SIGINT ends it: the
// files it must not leave behind (a node's .bsy flag, which would keep the
// mailer and every later send away from the node) are removed and the
// process groups of its children (an MTA and whatever that started) are sent
// SIGTERM, then SIGKILL after a grace; then the signal ends the program as it would have anyway, so
// the caller sees the signal. The handler does only async-signal-safe work over fixed slots:
// nothing is allocated while registering either.
//
// A signal ignored when the program started (nohup) stays ignored.

#include <signal.h>
#include <sys/types.h>

#include <filesystem>

namespace send {

// Installs the handler for SIGTERM, SIGHUP and SIGINT. Safe to call again.
void CatchEndingSignals();

// The file at `path` is removed if an ending signal comes while this lives.
// A path too long for a slot, or more files than the slots, are not
// registered (Registered() answers false); the program holds one flag at a time.
class RemovedOnEndingSignal {
 public:
  explicit RemovedOnEndingSignal(const std::filesystem::path& path);
  ~RemovedOnEndingSignal();
  RemovedOnEndingSignal(const RemovedOnEndingSignal&) = delete;
  RemovedOnEndingSignal& operator=(const RemovedOnEndingSignal&) = delete;
  bool Registered() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

// The process group `group` is sent SIGTERM (and SIGCONT, should it be
// stopped) if an ending signal comes while this lives, and SIGKILL once its
// leader (a child of this program, `group` its PID) has exited or 2 s
// have passed.
class GroupEndedOnEndingSignal {
 public:
  explicit GroupEndedOnEndingSignal(pid_t group);
  ~GroupEndedOnEndingSignal();
  GroupEndedOnEndingSignal(const GroupEndedOnEndingSignal&) = delete;
  GroupEndedOnEndingSignal& operator=(const GroupEndedOnEndingSignal&) = delete;
  bool Registered() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

// Holds the ending signals back while it lives, so that a step and its
// registration above (a flag created, then registered for removal) happen
// as one; a signal that came meanwhile is taken when it ends.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace send
