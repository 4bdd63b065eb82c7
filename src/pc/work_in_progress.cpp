#include "pc/work_in_progress.hpp"

#include <atomic>
#include <cerrno>

namespace pc {
namespace {

std::atomic<int> g_work{static_cast<int>(Work::kNone)};
int (*g_save_answers)() = nullptr;
void (*g_on_work_done)() = nullptr;

static_assert(std::atomic<int>::is_always_lock_free, "read from signal handlers");

}  // namespace

void SetWork(Work work, int (*save_answers)()) {
  g_save_answers = work == Work::kAnswering ? save_answers : nullptr;
  g_work.store(static_cast<int>(work));
  if (work == Work::kNone && g_on_work_done != nullptr) g_on_work_done();
}

Work CurrentWork() noexcept {
  return static_cast<Work>(g_work.load());
}

int SaveAnswersSoFar() {
  if (CurrentWork() != Work::kAnswering || g_save_answers == nullptr) return ENODATA;
  return g_save_answers();
}

void OnWorkDone(void (*hook)()) {
  g_on_work_done = hook;
}

}  // namespace pc
