#include "tty/terminal_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "saving/work_in_progress.hpp"
#include "tty/terminal_restore.hpp"

namespace host::terminal {
namespace {

// Every signal whose default action ends the process, but the faults and
// SIGXFSZ (ignored, so that an over-long write fails with EFBIG instead).
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2,
                                  SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR,  SIGSTKFLT};
// Sent by the kernel for what the program itself did: always caught.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t kAltStackBytes = 64 * 1024;
constexpr unsigned kBlockedFrameGraceSeconds = 1;

alignas(16) char g_alt_stack[kAltStackBytes];
int g_wake_pipe[2] = {-1, -1};
std::atomic<bool> g_resized{false};
std::atomic<bool> g_resumed{false};
// A SIGHUP or SIGTERM left to the main flow, 0 when none.
std::atomic<int> g_requested_ending{0};
// The disposition each signal had at start, put back before a re-raise.
struct sigaction g_original[NSIG] = {};
// The ending's way out for a signal, async-signal-safe (InstallSignalHandlers).
void (*g_end_by_signal)(int) = nullptr;

void Wake() {
  const int saved_errno = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t ignored =
      write(g_wake_pipe[1], &byte, 1);  // full pipe: already awake
  errno = saved_errno;
}

// A handler on the alternate stack that no ending or stopping signal interrupts.
struct sigaction HandlerAction(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int other : kEndingSignals)
    sigaddset(&action.sa_mask, other);
  sigaddset(&action.sa_mask, SIGTSTP);
  return action;
}

[[noreturn]] void EndBySignal(int signal_number) {
  g_end_by_signal(signal_number);
  _exit(1);
}

// Whether `signal_number` is left to the main flow now: every ending signal
// while the complete form is being written and handed on (the file whole
// under its name, and a send's copy kept and its outcome said, within the
// send's bound); a hang-up or a terminate signal also while the form is
// being filled in (the answers are saved).
bool HeldNow(int signal_number) {
  const saving::Work work = saving::CurrentWork();
  if (work == saving::Work::kFinishing) return true;
  return work == saving::Work::kAnswering && (signal_number == SIGHUP || signal_number == SIGTERM);
}

// An ending held (HeldNow) is left to the main flow, which saves the answers
// or lets the complete form be written and handed on; it always waits soon
// (for a key, a pause, or the end of the write and the send). Inside
// a frame's write it may instead be blocked on a terminal that reads
// nothing: an alarm gives the frame a second to get out, then the signal
// ends the program without the answers, as it does when no form is open.
void OnSignalThatMayWait(int signal_number) {
  if (!HeldNow(signal_number)) EndBySignal(signal_number);
  g_requested_ending.store(signal_number);
  if (FrameInFlight()) alarm(kBlockedFrameGraceSeconds);
  Wake();
}

// SIGALRM ends the program as its own, unless it is the alarm set above:
// then it carries out the ending still held up in a frame's write, or, once
// the frame is out, leaves it to the main flow.
void OnAlarm(int signal_number) {
  const int requested = g_requested_ending.load();
  if (requested != 0 && FrameInFlight()) EndBySignal(requested);
  if (requested != 0 || g_original[SIGALRM].sa_handler == SIG_IGN) return;
  OnSignalThatMayWait(signal_number);
}

// Raw mode again and a repaint: after SIGCONT, or after a stop the kernel
// discarded (a stop signal's default action is dropped for an orphaned
// process group, so the program goes on at once). In the background the
// terminal's modes are not taken here: that would stop the handler itself
// (SIGTTOU), and with it a signal sent to end the program; the main flow
// takes them, and stops until it is brought to the foreground.
void Resume() {
  if (InForeground()) EnterRawMode();
  g_resumed.store(true);
  Wake();
}

void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  RestoreTerminal();
  RaiseWithOriginalAction(signal_number);  // stops here until SIGCONT
  const struct sigaction again = HandlerAction(OnStopSignal);
  sigaction(signal_number, &again, nullptr);
  Resume();
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  Resume();
  errno = saved_errno;
}

void OnResize(int) {
  g_resized.store(true);
  Wake();
}

bool Ignore(int signal_number) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return sigaction(signal_number, &ignore, nullptr) == 0;
}

bool Install(int signal_number, void (*handler)(int), bool keep_ignored) {
  if (sigaction(signal_number, nullptr, &g_original[signal_number]) != 0) return false;
  if (keep_ignored && g_original[signal_number].sa_handler == SIG_IGN) return true;
  const struct sigaction action = HandlerAction(handler);
  return sigaction(signal_number, &action, nullptr) == 0;
}

}  // namespace

void RaiseWithOriginalAction(int signal_number) {
  sigaction(signal_number, &g_original[signal_number], nullptr);
  raise(signal_number);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
}

bool InstallSignalHandlers(void (*end_by_signal)(int)) {
  g_end_by_signal = end_by_signal;
  if (g_wake_pipe[0] >= 0) return true;
  if (pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  stack_t alt_stack = {};
  alt_stack.ss_sp = g_alt_stack;
  alt_stack.ss_size = sizeof g_alt_stack;
  if (sigaltstack(&alt_stack, nullptr) != 0) return false;
  // A write to a vanished terminal fails with EPIPE, one past the file size
  // limit with EFBIG: each takes the program's own way out.
  bool installed = Ignore(SIGPIPE) && Ignore(SIGXFSZ);
  sigset_t handled;
  sigemptyset(&handled);
  const auto install = [&](int signal_number, void (*handler)(int), bool keep_ignored) {
    installed = Install(signal_number, handler, keep_ignored) && installed;
    sigaddset(&handled, signal_number);
  };
  for (int signal_number : kEndingSignals) {
    if (signal_number == SIGALRM) {
      install(signal_number, OnAlarm, false);  // the handler keeps an ignored one ignored
    } else {
      install(signal_number, OnSignalThatMayWait, true);
    }
  }
  for (int signal_number : kFaultSignals)
    install(signal_number, EndBySignal, false);
  install(SIGTSTP, OnStopSignal, true);
  install(SIGCONT, OnContinue, false);
  install(SIGWINCH, OnResize, false);
  // A mask inherited blocked would make kill and resizes do nothing.
  installed = sigprocmask(SIG_UNBLOCK, &handled, nullptr) == 0 && installed;
  return installed;
}

int SignalWakeFd() {
  return g_wake_pipe[0];
}

SignalEvents TakeSignalEvents() {
  char drain[64];
  while (read(g_wake_pipe[0], drain, sizeof drain) > 0) {
  }
  SignalEvents events;
  events.resized = g_resized.exchange(false);
  events.resumed = g_resumed.exchange(false);
  return events;
}

void BlockEndingSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal_number : kEndingSignals)
    sigaddset(&ending, signal_number);
  sigaddset(&ending, SIGTSTP);
  sigaddset(&ending, SIGCONT);
  sigprocmask(SIG_BLOCK, &ending, nullptr);
}

int RequestedEnding() {
  return g_requested_ending.load();
}

bool EndingDue() {
  return g_requested_ending.load() != 0 && saving::CurrentWork() != saving::Work::kFinishing;
}

}  // namespace host::terminal
