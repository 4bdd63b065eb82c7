#pragma once
// The link to the terminal for frames, as one object: what the terminal was
// sent (the renderer diffs from it, its pen and all), the frame in flight and
// how much of it the terminal has taken, whether that frame ends with a
// request the terminal owes an answer to, the pacing on those answers, a
// state presented while the link was busy, and what the restore was last
// told (where it leaves the output position, what it gives back). What a
// signal handler must know of it (a frame in flight, the position, the undo)
// is told to the restore from here alone.

#include <cstdint>
#include <optional>
#include <string>

#include "host/terminal/answer_pacing.hpp"
#include "pc/machine.hpp"
#include "profile/terminal_profile.hpp"
#include "render/renderer.hpp"
#include "tty/terminal_io.hpp"
#include "tty/wait.hpp"

namespace host::terminal {

class FrameLink {
 public:
  // `on_gone` ends the program when the terminal has gone away mid-write.
  FrameLink(TerminalIo& io, const TerminalProfile& profile, const HostClock& clock,
            void (*on_gone)());

  // The profile finished by the start-up probe; `answered`: the terminal
  // answered it, so the frames may be paced on its answers.
  void Probed(const TerminalProfile& profile, bool answered);
  // Tells the restore what the renderer changes beyond the cells.
  void TellRestore();

  // The next frame repaints everything.
  void Invalidate() { renderer_.Invalidate(); }
  // Bells rung at a picture that cannot be seen: never heard.
  void SkipBells(const pc::Machine& machine) { renderer_.SkipBells(machine); }

  bool InFlight() const { return sent_ < frame_.size(); }
  // No new frame may start: one is in flight, or the terminal has not yet
  // answered that it has shown the last one.
  bool Busy() { return InFlight() || pacing_.Holds(clock_.NowUs()); }
  // A state was presented while the link was busy; it is sent when it is free.
  void MarkStale() { stale_ = true; }
  bool Stale() const { return stale_; }

  // Renders the machine's state and writes what the terminal takes now;
  // `may_ask`: the frame may end with a request for the pacing. True when
  // there was anything to send.
  bool Start(const pc::Machine& machine, bool may_ask = true);
  // Writes more of the frame in flight, as much as the terminal takes now.
  void Push();
  // Writes the rest of the frame in flight, waiting for the terminal.
  void Finish();
  // After a stop: the stop's restore cancelled a frame in flight (the rest
  // of it would now be text) and threw away the answer awaited.
  void Resumed();

  // A device attributes answer came back.
  void Answered() { pacing_.Answered(clock_.NowUs()); }
  // When a state held for the terminal's answer is let out at the latest,
  // looked at `now_us`.
  std::optional<std::int64_t> PacingWakeUs(std::int64_t now_us);
  // An answer is awaited from a terminal known to answer, so it will come.
  bool AnswerExpected() const { return pacing_.AnswerExpected(); }
  // How long that answer is waited for.
  std::int64_t AnswerBoundUs() const { return pacing_.BoundUs(); }
  // While the terminal owes an answer at `now_us`, when it is given up.
  std::optional<std::int64_t> AnswerDueUs(std::int64_t now_us) {
    return pacing_.Holds(now_us) ? pacing_.HoldEndsUs() : std::nullopt;
  }

  // Where the restore leaves the output position: the last frame's cursor.
  pc::CursorPosition RestorePosition() const { return restore_position_; }

 private:
  void FrameOut();

  TerminalIo& io_;
  const HostClock& clock_;
  void (*on_gone_)();
  Renderer renderer_;
  std::string frame_;     // the frame in flight, or the last one
  std::size_t sent_ = 0;  // how much of it the terminal has taken
  bool asks_ = false;     // the frame in flight ends with a request
  bool stale_ = false;    // a state was presented while the link was busy
  AnswerPacing pacing_;
  TerminalUndo undo_;  // what the restore was last told to give back
  pc::CursorPosition restore_position_;
};

}  // namespace host::terminal
