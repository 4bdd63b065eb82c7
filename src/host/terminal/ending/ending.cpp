#include "ending/ending.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "base/glyph_text.hpp"
#include "saving/file_services.hpp"
#include "saving/work_in_progress.hpp"
#include "tty/caller_socket.hpp"
#include "tty/terminal_io.hpp"
#include "tty/terminal_restore.hpp"
#include "tty/terminal_signals.hpp"
#include "tty/write_all.hpp"

namespace host::terminal {
namespace {

EndingHost* g_host = nullptr;
// A door's caller, who is told the end report too (SayEndReportToCaller).
int g_caller_fd = -1;

// The last words after the restore. A standard descriptor that takes nothing
// for this long is given up on, so a stuck one cannot keep the program from
// ending.
constexpr int kLastWordsStallMs = 1000;

// Through a non-blocking description of its own where `fd` is a pipe or a
// terminal: on the shell's own (blocking) one the stall bound could not hold.
// Everything said after the restore goes through here (or, in a handler,
// WriteHandlersReport): to standard output or error as ever, and to a door
// caller on a socket too, whose board may have left those on /dev/null or
// its log. Async-signal-safe.
void WriteLastWords(int fd, std::string_view bytes) {
  if (bytes.empty()) return;
  SendTextToCaller(bytes, kLastWordsStallMs);
  if (IsCallerSocket(fd)) return;  // said once, in TELNET
  const int own = OpenNonBlockingDescription(fd);
  WriteAll(own >= 0 ? own : fd, bytes.data(), bytes.size(), kLastWordsStallMs);
  if (own >= 0) close(own);
}

// Whether `fd` writes to the file standard error writes to. Async-signal-safe.
bool SameFileAsStandardError(int fd) {
  struct stat file {
  }, error{};
  if (fstat(fd, &file) != 0 || fstat(STDERR_FILENO, &error) != 0) return false;
  return file.st_dev == error.st_dev && file.st_ino == error.st_ino;
}

// The end report on the caller's screen as well (a caller on standard
// output or a serial line; one on the board's socket is sent every last
// word by WriteLastWords), from a fresh line, each line ended with CR LF (on
// a pipe no line discipline adds the CR); nothing where standard error
// reaches the caller already. Async-signal-safe.
void TellTheCaller(std::string_view report, bool fresh_line) {
  if (g_caller_fd < 0 || report.empty() || SameFileAsStandardError(g_caller_fd)) return;
  const int own = OpenNonBlockingDescription(g_caller_fd);
  const int fd = own >= 0 ? own : g_caller_fd;
  if (!fresh_line) WriteAll(fd, "\r\n", 2, kLastWordsStallMs);
  while (!report.empty()) {
    const std::size_t end = std::min(report.find('\n'), report.size());
    WriteAll(fd, report.data(), end, kLastWordsStallMs);
    if (end < report.size()) WriteAll(fd, "\r\n", 2, kLastWordsStallMs);
    report.remove_prefix(std::min(end + 1, report.size()));
  }
  if (own >= 0) close(own);
}

// Where finished work went (a name taken already), said from a signal
// handler: async-signal-safe.
void WriteHandlersReport() {
  const std::string_view report = saving::EndReportForHandlers();
  if (report.empty()) return;
  const bool fresh_line = RestoreColumn() == 1;
  if (!fresh_line) WriteLastWords(STDERR_FILENO, "\n");
  WriteLastWords(STDERR_FILENO, report);
  TellTheCaller(report, fresh_line);
}

// The steps of a row run in a signal handler: async-signal-safe only.
[[noreturn]] void EndInHandler(int signal_number) {
  const WayOutSteps& steps = StepsOf(WayOut::kSignal);
  if (steps.removes_unfinished) saving::RemoveUnfinishedFile();
  FinalRestoreTerminal();
  if (steps.last_words == LastWords::kHandlersReport) WriteHandlersReport();
  RaiseWithOriginalAction(signal_number);
  _exit(1);
}

void SayLastWords(const WayOutSteps& steps, const EndingFacts& facts, int save_error) {
  // What is written after the restore starts on a fresh line of its own.
  const bool fresh_line = RestoreColumn() == 1;
  switch (steps.last_words) {
    case LastWords::kEndReport:
      FinalRestoreTerminal();
      // Where the work went, on the last rows, at column 1 under the picture.
      if (const std::string report = saving::TakeEndReport(); !report.empty()) {
        WriteLastWords(STDERR_FILENO, (fresh_line ? "" : "\n") + report);
        TellTheCaller(report, fresh_line);
      }
      return;
    case LastWords::kSalvageAndReport: {
      FinalRestoreTerminal();
      // The salvage first, from a fresh line, and the report last, at column
      // 1: the reason stands right above the prompt, on the last screen.
      std::string salvage_text = fresh_line ? "" : "\n";
      salvage_text += facts.salvage;
      WriteLastWords(STDOUT_FILENO, salvage_text);
      const std::string report = saving::TakeEndReport() + std::string(facts.report) + "\n";
      WriteLastWords(STDERR_FILENO, report);
      TellTheCaller(report, true);  // after the salvage's last line end
      return;
    }
    case LastWords::kSaveFailure: {
      if (save_error == ENODATA) save_error = 0;  // nothing was typed: nothing to keep
      std::string report = saving::TakeEndReport();
      if (save_error == 0 && report.empty()) return;
      FinalRestoreTerminal();
      if (save_error != 0) {
        // No place took the answers: they are shown as a failed write's are,
        // and the reason stands last.
        std::string salvage = fresh_line ? "" : "\n";
        salvage += pc::SalvageText(saving::UnsavedAnswers());
        WriteLastWords(STDOUT_FILENO, salvage);
        report += saving::AnswersNotSavedLine(save_error) + '\n';
      }
      WriteLastWords(STDERR_FILENO, report);
      TellTheCaller(report, fresh_line || save_error != 0);
      return;
    }
    case LastWords::kHandlersReport:
      FinalRestoreTerminal();
      WriteHandlersReport();
      return;
    case LastWords::kNothing:
      return;
  }
}

}  // namespace

void SetEndingHost(EndingHost* host) {
  g_host = host;
}

void SayEndReportToCaller(int fd) {
  g_caller_fd = fd;
}

bool InstallEndings() {
  if (!InstallSignalHandlers(EndInHandler)) return false;
  saving::OnWorkDone(ActOnRequestedEnding);
  return true;
}

void EndProgram(WayOut way, const EndingFacts& facts) {
  const WayOutSteps& steps = StepsOf(way);
  if (steps.in_handler) EndInHandler(facts.signal_number);
  if (steps.last_frame && g_host != nullptr) g_host->SendLastFrame();
  BlockEndingSignals();  // the program's own ending is not cut short by a handler
  int save_error = 0;
  if (steps.dead_letter == DeadLetter::kIfAnswering &&
      saving::CurrentWork() == saving::Work::kAnswering) {
    save_error = saving::SaveAnswersSoFar();
  }
  SayLastWords(steps, facts, save_error);
  if (steps.removes_unfinished) saving::RemoveUnfinishedFile();
  FinalRestoreTerminal();
  if (steps.status == Status::kSignal) {
    RaiseWithOriginalAction(facts.signal_number);
    _exit(1);  // the signal was ignored at start
  }
  // The objects of the host and the machine are still in use (a signal may
  // yet come), so no destructor runs; stdio's buffers are flushed.
  std::fflush(nullptr);
  _exit(facts.code);
}

void ActOnRequestedEnding() {
  const int signal_number = RequestedEnding();
  if (signal_number == 0 || saving::CurrentWork() == saving::Work::kFinishing) return;
  EndProgram(WayOut::kHeldSignal, EndingFacts::AsSignal(signal_number));
}

}  // namespace host::terminal
