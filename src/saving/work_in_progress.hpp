#pragma once
// What the program is in the middle of, for a host that is told to end it (a
// hang-up, a terminate signal, a caller's time running out): the answers of
// a form being filled in can be saved, and a complete form being written is
// let finish. The program says what it is doing; the host, which knows
// nothing of the program, asks.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace saving {

enum class Work : int {
  kNone,       // nothing an ending would lose
  kAnswering,  // a form is being filled in: SaveAnswersSoFar keeps what was typed
  kFinishing,  // the complete form is being written: an ending waits for it
};

// Writes the answers typed so far through the file services (saving::CreateFile
// and the rest) and answers errno: 0 saved, ENODATA nothing was typed (and
// nothing is written). `letter` is set to the bytes written or tried, kept
// until the next save, to be shown when no place takes them.
using SaveAnswers = int (*)(std::span<const std::uint8_t>& letter);

// Said by the program. With kAnswering, `save_answers` saves the answers
// typed so far. Back at kNone, the host's hook runs (see OnWorkDone).
void SetWork(Work work, SaveAnswers save_answers = nullptr);

// Async-signal-safe.
Work CurrentWork() noexcept;

// Saves the answers typed so far, in normal context (never from a signal
// handler), as the program is being ended. Where the output directory does
// not take them (read-only, full, a directory of the name), they go to the
// first of FallbackPlaces that does, replacing nothing there, and the end
// report says where. 0: saved; ENODATA: no form is being filled in, or
// nothing was typed in it (nothing is written); otherwise the errno of the
// output directory's failed write, and UnsavedAnswers holds them.
int SaveAnswersSoFar();

// The line that says no place took the answers, `error` the output
// directory's (as SaveAnswersSoFar answered it), without a line end.
std::string AnswersNotSavedLine(int error);

// Where answers go that the output directory will not take: $HOME, then
// $TMPDIR or /tmp (an environment variable only when it is an absolute path).
std::vector<std::string> FallbackPlaces();

// The answers no place took at the last SaveAnswersSoFar, as the file's
// bytes, for the host to show as a failed write's salvage; empty otherwise.
std::span<const std::uint8_t> UnsavedAnswers();

// A host's hook, run in normal context each time the work goes back to
// kNone: an ending asked for while the form was being written is carried
// out then. Null: none.
void OnWorkDone(void (*hook)());

// A host's hook, run in normal context when a complete application has been
// written, with its name in the output directory, before the work goes back
// to kNone (an ending asked for meanwhile still waits for it). It answers a
// line for the end report, or nothing. Null: none.
void OnApplicationWritten(std::string (*hook)(const std::string& name));

// What the host says on standard error after the restore, whatever the
// ending: where finished work went when it did not go where it was asked to
// ("mlkapp: application saved as ABC-2-mlk!.app", a name taken already),
// each line ended with "\n", a control byte in it (a path may hold any)
// shown as '?'; empty when there is nothing to say. The report is emptied.
std::string TakeEndReport();

// The end report not yet taken, for a signal handler that ends the program
// (async-signal-safe); at most kEndReportBytes of it.
constexpr std::size_t kEndReportBytes = 1024;
std::string_view EndReportForHandlers() noexcept;

}  // namespace saving
