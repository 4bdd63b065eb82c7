#include "send/signals/ending_signals.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstring>

namespace send {
namespace {

constexpr std::array<int, 3> kEndingSignals = {SIGTERM, SIGHUP, SIGINT};

// A slot is free (0), being filled or emptied (1), or ready for the handler (2).
constexpr int kFree = 0;
constexpr int kBusy = 1;
constexpr int kReady = 2;

struct FileSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};
};

struct GroupSlot {
  std::atomic<int> state{kFree};
  std::atomic<pid_t> group{0};
};

// How long a child's group has, after SIGTERM, before SIGKILL: 2 s in
// steps of 10 ms.
constexpr int kGroupGraceSteps = 200;

std::array<FileSlot, 4> file_slots;
std::array<GroupSlot, 4> group_slots;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the handler reads the slots without locks");

template <typename Slots>
int Claim(Slots& slots) {
  for (std::size_t at = 0; at < slots.size(); ++at) {
    int expected = kFree;
    if (slots[at].state.compare_exchange_strong(expected, kBusy)) return static_cast<int>(at);
  }
  return -1;
}

template <typename Slots>
void Release(Slots& slots, int slot) {
  if (slot < 0) return;
  slots[static_cast<std::size_t>(slot)].state.store(kFree);
}

// Whether a registered group's leader, a child of this program, still runs
// (not yet exited; left unreaped, so the group's ID stays its own).
bool AnyLeaderRunning() {
  for (GroupSlot& slot : group_slots) {
    if (slot.state.load() != kReady) continue;
    siginfo_t info{};
    const pid_t group = slot.group.load();
    if (group > 1 &&
        ::waitid(P_PID, static_cast<id_t>(group), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == 0) {
      return true;
    }
  }
  return false;
}

// The groups sent SIGTERM get SIGKILL once their leaders have exited, or
// after the grace: what ignores SIGTERM does not run on, orphaned.
void KillGroupsLeft() {
  const timespec step{0, 10'000'000};
  for (int steps = 0; steps < kGroupGraceSteps && AnyLeaderRunning(); ++steps)
    ::nanosleep(&step, nullptr);
  for (GroupSlot& slot : group_slots) {
    const pid_t group = slot.group.load();
    if (slot.state.load() == kReady && group > 1) ::kill(-group, SIGKILL);
  }
}

void Tidy(int signal_number) {
  for (FileSlot& slot : file_slots) {
    if (slot.state.load() == kReady) ::unlink(slot.path);
  }
  for (GroupSlot& slot : group_slots) {
    if (slot.state.load() != kReady) continue;
    const pid_t group = slot.group.load();
    if (group > 1) {
      ::kill(-group, SIGTERM);
      ::kill(-group, SIGCONT);
    }
  }
  KillGroupsLeft();
  // Ended by the signal itself, as without this handler.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(signal_number, &plain, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::raise(signal_number);
  ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  ::_exit(128 + signal_number);  // only if the signal did not end the program
}

sigset_t EndingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kEndingSignals)
    sigaddset(&set, signal_number);
  return set;
}

}  // namespace

void CatchEndingSignals() {
  for (const int signal_number : kEndingSignals) {
    struct sigaction before {};
    ::sigaction(signal_number, nullptr, &before);
    if (before.sa_handler == SIG_IGN) continue;
    struct sigaction tidy {};
    tidy.sa_handler = Tidy;
    tidy.sa_mask = EndingSet();  // one tidy-up, whichever signals come
    ::sigaction(signal_number, &tidy, nullptr);
  }
}

RemovedOnEndingSignal::RemovedOnEndingSignal(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.size() >= PATH_MAX) return;
  slot_ = Claim(file_slots);
  if (slot_ < 0) return;
  FileSlot& slot = file_slots[static_cast<std::size_t>(slot_)];
  std::memcpy(slot.path, text.c_str(), text.size() + 1);
  slot.state.store(kReady);
}

RemovedOnEndingSignal::~RemovedOnEndingSignal() {
  Release(file_slots, slot_);
}

GroupEndedOnEndingSignal::GroupEndedOnEndingSignal(pid_t group) {
  if (group <= 1) return;
  slot_ = Claim(group_slots);
  if (slot_ < 0) return;
  GroupSlot& slot = group_slots[static_cast<std::size_t>(slot_)];
  slot.group.store(group);
  slot.state.store(kReady);
}

GroupEndedOnEndingSignal::~GroupEndedOnEndingSignal() {
  Release(group_slots, slot_);
}

EndingSignalsHeld::EndingSignalsHeld() {
  const sigset_t set = EndingSet();
  ::sigprocmask(SIG_BLOCK, &set, &before_);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  ::sigprocmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace send
