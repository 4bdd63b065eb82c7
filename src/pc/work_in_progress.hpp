#pragma once
// What the program is in the middle of, for a host that is told to end it (a
// hang-up, a terminate signal, a caller's time running out): the answers of
// a form being filled in can be saved, and a complete form being written is
// let finish. The program says what it is doing; the host, which knows
// nothing of the program, asks.

#include <string>

namespace pc {

enum class Work : int {
  kNone,       // nothing an ending would lose
  kAnswering,  // a form is being filled in: SaveAnswersSoFar keeps what was typed
  kFinishing,  // the complete form is being written: an ending waits for it
};

// Said by the program. With kAnswering, `save_answers` writes the answers
// typed so far and answers errno (0: saved). Back at kNone, the host's hook
// runs (see OnWorkDone).
void SetWork(Work work, int (*save_answers)() = nullptr);

// Async-signal-safe.
Work CurrentWork() noexcept;

// Writes the answers typed so far, in normal context (never from a signal
// handler). 0: saved; ENODATA: no form is being filled in; otherwise the
// errno of the failed write.
int SaveAnswersSoFar();

// A host's hook, run in normal context each time the work goes back to
// kNone: an ending asked for while the form was being written is carried
// out then. Null: none.
void OnWorkDone(void (*hook)());

// What the host says on standard error after the restore, whatever the
// ending: where finished work went when it did not go where it was asked to
// ("mlkapp: application saved as ABC-2-mlk!.app", a name taken already),
// each line ended with "\n", a control byte in it (a path may hold any)
// shown as '?'; empty when there is nothing to say. The report is emptied.
std::string TakeEndReport();

}  // namespace pc
