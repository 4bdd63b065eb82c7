#include "saving/work_in_progress.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "saving/file_services.hpp"

namespace saving {
namespace {

std::atomic<int> g_work{static_cast<int>(Work::kNone)};
SaveAnswers g_save_answers = nullptr;
void (*g_on_work_done)() = nullptr;
std::span<const std::uint8_t> g_unsaved_answers;
std::string (*g_on_application_written)(const std::string&) = nullptr;

std::string g_end_report;
// The report again as bytes a signal handler may read: what fits, and how much.
char g_end_report_bytes[kEndReportBytes];
std::atomic<std::size_t> g_end_report_length{0};

static_assert(std::atomic<int>::is_always_lock_free, "read from signal handlers");
static_assert(std::atomic<std::size_t>::is_always_lock_free, "read from signal handlers");

// The handler's copy follows the report; while it is written the handler
// sees none of it.
void CopyForHandlers() {
  g_end_report_length.store(0);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const std::size_t length = std::min(g_end_report.size(), sizeof g_end_report_bytes);
  std::memcpy(g_end_report_bytes, g_end_report.data(), length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_end_report_length.store(length);
}

void Report(std::string_view line) {
  for (const char byte : line)
    g_end_report += (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) ? '?' : byte;
  g_end_report += '\n';
  CopyForHandlers();
}

// Files named otherwise while `what` was being saved go in the report; the
// names are answered, for an application's to be handed on.
std::vector<NameGiven> ReportNamesGiven(std::string_view what) {
  std::vector<NameGiven> names = TakeNamesGiven();
  for (const NameGiven& name : names) {
    if (name.given != name.asked) {
      Report("mlkapp: " + std::string(what) + " saved as " + name.given);
    }
  }
  return names;
}

// An absolute directory from the environment, or nothing.
std::optional<std::string> PlaceFrom(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// Saves the answers in `place`, where nothing is replaced: it is not where
// they were asked to go. Answers errno; `path` is where they went.
int SaveIn(const std::string& place, std::span<const std::uint8_t>& letter, std::string& path) {
  FileServices& services = CurrentFileServices();
  if (const int error = services.SetDirectory(place); error != 0) return error;
  services.SetNamePolicy(NamePolicy::kNeverReplace);
  if (const int error = g_save_answers(letter); error != 0) return error;
  const std::vector<NameGiven> names = TakeNamesGiven();
  path = place;
  if (!path.ends_with('/')) path += '/';
  if (!names.empty()) path += names.back().given;
  return 0;
}

// The applications written while finishing go to the host's hook.
void HandOn(const std::vector<NameGiven>& names) {
  for (const NameGiven& name : names) {
    if (g_on_application_written == nullptr) continue;
    if (const std::string line = g_on_application_written(name.given); !line.empty()) {
      Report(line);
    }
  }
}

}  // namespace

void SetWork(Work work, SaveAnswers save_answers) {
  if (work == Work::kFinishing) TakeNamesGiven();  // only the application's are reported
  if (CurrentWork() == Work::kFinishing && work != Work::kFinishing) {
    HandOn(ReportNamesGiven("application"));
  }
  g_save_answers = work == Work::kAnswering ? save_answers : nullptr;
  g_work.store(static_cast<int>(work));
  if (work == Work::kNone && g_on_work_done != nullptr) g_on_work_done();
}

Work CurrentWork() noexcept {
  return static_cast<Work>(g_work.load());
}

std::vector<std::string> FallbackPlaces() {
  std::vector<std::string> places;
  if (std::optional<std::string> home = PlaceFrom("HOME")) places.push_back(*home);
  places.push_back(PlaceFrom("TMPDIR").value_or("/tmp"));
  return places;
}

int SaveAnswersSoFar() {
  g_unsaved_answers = {};
  if (CurrentWork() != Work::kAnswering || g_save_answers == nullptr) return ENODATA;
  TakeNamesGiven();
  std::span<const std::uint8_t> letter;
  const int error = g_save_answers(letter);
  if (error == 0 || error == ENODATA) {
    ReportNamesGiven("the answers typed so far were");
    return error;
  }
  // The output directory would not take them (read-only, full, a directory
  // of the name): they go to the first place that does.
  for (const std::string& place : FallbackPlaces()) {
    std::string path;
    if (SaveIn(place, letter, path) != 0) continue;
    Report("mlkapp: the answers typed so far could not be saved in the output directory (" +
           std::string(std::strerror(error)) + "); they were saved as " + path);
    return 0;
  }
  TakeNamesGiven();
  g_unsaved_answers = letter;
  return error;
}

std::string AnswersNotSavedLine(int error) {
  return std::string("mlkapp: the answers typed so far could not be saved: ") +
         std::strerror(error);
}

std::span<const std::uint8_t> UnsavedAnswers() {
  return g_unsaved_answers;
}

void OnWorkDone(void (*hook)()) {
  g_on_work_done = hook;
}

void OnApplicationWritten(std::string (*hook)(const std::string& name)) {
  g_on_application_written = hook;
}

std::string TakeEndReport() {
  std::string report = std::exchange(g_end_report, {});
  CopyForHandlers();
  return report;
}

std::string_view EndReportForHandlers() noexcept {
  return {g_end_report_bytes, g_end_report_length.load()};
}

}  // namespace saving
