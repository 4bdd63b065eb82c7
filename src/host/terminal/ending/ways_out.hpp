#pragma once
// Every way the program ends, one row each, and the steps each row takes.
// The steps run in one order for all (ending.cpp); a row says which of them
// it takes, so a new way to end is a new row.
//
//   last frame     the last frame sent whole, an answer it owes awaited
//   block          the ending and stopping signals blocked (every row but
//                  the one in a handler, where they are blocked already)
//   dead letter    the answers typed so far saved as dead-mlk!.app
//   restore        the terminal's modes and what the frames changed put back
//   last words     what is said after the restore, under the picture
//   remove         a file being written aside removed
//   status         the program's code, or the signal re-raised with the
//                  disposition found at start (status 1 if that ignores it)

#include <array>
#include <cstdint>

namespace host::terminal {

enum class WayOut : std::uint8_t {
  kNormal,       // the program exits (pc::ExitProgram)
  kBreak,        // Ctrl-C: the console wrote "^C" and exits with 255
  kDoorBreak,    // a door caller's Ctrl-C: as Break, the answers kept as after a hang-up
  kFailedWrite,  // the application file cannot be written (pc::RuntimeError)
  kTimeUp,       // a door caller's time: the door saved the answers, showed the last row
  kSignal,       // a signal that ends the program, carried out in its handler
  kHeldSignal,   // SIGHUP or SIGTERM in the form, any ending signal while it is written and
                 // handed on: carried out in the program's flow
  kHangUp,       // the terminal went away: as SIGHUP would
};

// The status a Ctrl-C ends the program with (the console's).
constexpr int kBreakStatus = 255;

enum class DeadLetter : std::uint8_t { kNone, kIfAnswering };

enum class LastWords : std::uint8_t {
  kEndReport,         // saving::TakeEndReport on standard error, from a fresh line
  kSalvageAndReport,  // the salvage on standard output, the report on standard error
  kSaveFailure,       // the end report, and a dead letter that could not be saved shown as a
                      // salvage with its reason; restored only for them
  kHandlersReport,    // a handler: saving::EndReportForHandlers, from a fresh line
  kNothing,
};

enum class Status : std::uint8_t { kCode, kSignal };

struct WayOutSteps {
  WayOut way;
  bool in_handler;  // async-signal-safe steps only
  bool last_frame;
  DeadLetter dead_letter;
  LastWords last_words;
  bool removes_unfinished;
  Status status;
};

// clang-format off
constexpr std::array<WayOutSteps, 8> kWaysOut{{
  // way                  handler last frame  dead letter               last words                       remove  status
  {WayOut::kNormal,       false,  true,       DeadLetter::kNone,        LastWords::kEndReport,           false,  Status::kCode},
  {WayOut::kBreak,        false,  true,       DeadLetter::kNone,        LastWords::kEndReport,           false,  Status::kCode},
  {WayOut::kDoorBreak,    false,  true,       DeadLetter::kIfAnswering, LastWords::kSaveFailure,         false,  Status::kCode},
  {WayOut::kFailedWrite,  false,  true,       DeadLetter::kNone,        LastWords::kSalvageAndReport,    false,  Status::kCode},
  {WayOut::kTimeUp,       false,  true,       DeadLetter::kNone,        LastWords::kEndReport,           false,  Status::kCode},
  {WayOut::kSignal,       true,   false,      DeadLetter::kNone,        LastWords::kHandlersReport,      true,   Status::kSignal},
  {WayOut::kHeldSignal,   false,  false,      DeadLetter::kIfAnswering, LastWords::kSaveFailure,         true,   Status::kSignal},
  {WayOut::kHangUp,       false,  false,      DeadLetter::kIfAnswering, LastWords::kSaveFailure,         true,   Status::kSignal},
}};
// clang-format on

// Each row stands at its way's place, and a row run in a handler takes only
// the steps that are async-signal-safe there.
constexpr bool RowsHold() {
  for (std::size_t index = 0; index < kWaysOut.size(); ++index) {
    const WayOutSteps& row = kWaysOut[index];
    if (static_cast<std::size_t>(row.way) != index) return false;
    if (row.in_handler &&
        (row.last_frame || row.dead_letter != DeadLetter::kNone ||
         (row.last_words != LastWords::kNothing && row.last_words != LastWords::kHandlersReport))) {
      return false;
    }
  }
  return true;
}
static_assert(RowsHold(),
              "kWaysOut: one row per way, in order; a handler's row says only what it may");

constexpr const WayOutSteps& StepsOf(WayOut way) {
  return kWaysOut[static_cast<std::size_t>(way)];
}

}  // namespace host::terminal
