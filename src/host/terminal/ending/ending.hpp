#pragma once
// The ending of the program on the terminal, in one place: every way out
// (ways_out.hpp) is carried out by EndProgram, step by step as its row says.
// The host hands in what only it can do (the last frame); the signal
// handlers hand in a signal.

#include <cstdint>
#include <span>
#include <string_view>

#include "ending/ways_out.hpp"

namespace host::terminal {

// What the ending asks of the host whose program it ends.
class EndingHost {
 public:
  virtual ~EndingHost() = default;
  // Sends what is in flight and then the last state, whole, waiting for the
  // terminal as long as it takes, and awaits an answer it owes.
  virtual void SendLastFrame() = 0;
};

// The host of the endings from now on (null: none, no last frame).
void SetEndingHost(EndingHost* host);

// The facts of one ending.
struct EndingFacts {
  int code = 0;              // the status of the rows that end with the program's code
  int signal_number = 0;     // the signal of the rows that end as one
  std::string_view report;   // a failed write's reason, as text for standard error
  std::string_view salvage;  // a failed write's salvage, as text for standard output

  static EndingFacts WithCode(int code) {
    EndingFacts facts;
    facts.code = code;
    return facts;
  }
  static EndingFacts AsSignal(int signal_number) {
    EndingFacts facts;
    facts.signal_number = signal_number;
    return facts;
  }
};

// A door's caller reads the program's output on `fd`, and a board keeps its
// standard error for the log: what the end report says there (where the
// application went, whether it was sent) is shown to the caller on `fd` too,
// under the picture, unless `fd` is standard error's own file. -1 (as at
// start): standard error alone.
void SayEndReportToCaller(int fd);

// Installs the signal handlers with the ending of a signal as their way out,
// and the hook that carries out a held ending once the form is written.
bool InstallEndings();

// Carries out `way` in the program's normal flow. Never returns.
[[noreturn]] void EndProgram(WayOut way, const EndingFacts& facts);

// Carries out an ending signal that was held, unless the complete form is
// still being written (then it is carried out when the writing is done).
// Normal context only; returns when there is nothing to carry out.
void ActOnRequestedEnding();

}  // namespace host::terminal
