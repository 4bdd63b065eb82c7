#include "pc/work_in_progress.hpp"

#include <atomic>
#include <cerrno>
#include <string_view>
#include <utility>

#include "pc/file_services.hpp"

namespace pc {
namespace {

std::atomic<int> g_work{static_cast<int>(Work::kNone)};
int (*g_save_answers)() = nullptr;
void (*g_on_work_done)() = nullptr;

std::string g_end_report;

void Report(std::string_view line) {
  for (const char byte : line)
    g_end_report += (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) ? '?' : byte;
  g_end_report += '\n';
}

static_assert(std::atomic<int>::is_always_lock_free, "read from signal handlers");

// Files named otherwise while `what` was being saved go in the report.
void ReportNamesGiven(std::string_view what) {
  for (const NameGiven& name : TakeNamesGiven()) {
    Report("mlkapp: " + std::string(what) + " saved as " + name.given);
  }
}

}  // namespace

void SetWork(Work work, int (*save_answers)()) {
  if (CurrentWork() == Work::kFinishing && work != Work::kFinishing) {
    ReportNamesGiven("application");
  }
  g_save_answers = work == Work::kAnswering ? save_answers : nullptr;
  g_work.store(static_cast<int>(work));
  if (work == Work::kNone && g_on_work_done != nullptr) g_on_work_done();
}

Work CurrentWork() noexcept {
  return static_cast<Work>(g_work.load());
}

int SaveAnswersSoFar() {
  if (CurrentWork() != Work::kAnswering || g_save_answers == nullptr) return ENODATA;
  const int error = g_save_answers();
  ReportNamesGiven("the answers typed so far were");
  return error;
}

void OnWorkDone(void (*hook)()) {
  g_on_work_done = hook;
}

std::string TakeEndReport() {
  return std::exchange(g_end_report, {});
}

}  // namespace pc
