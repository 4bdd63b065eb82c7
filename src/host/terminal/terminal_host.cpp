#include "host/terminal/terminal_host.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/glyph_text.hpp"
#include "ending/ending.hpp"
#include "host/terminal/ask_terminal.hpp"
#include "host/terminal/terminal_text.hpp"
#include "saving/work_in_progress.hpp"
#include "sequences/control_sequences.hpp"
#include "tty/terminal_restore.hpp"
#include "tty/terminal_signals.hpp"
#include "tty/wait.hpp"
#include "tty/write_all.hpp"

namespace host::terminal {
namespace {

using sequences::kAskToGrow;
using sequences::kClearTerminal;

bool Fits(TerminalSize size) {
  if (size.columns == 0 && size.rows == 0) return true;  // the terminal does not say: trust it
  return size.columns >= pc::kScreenColumns && size.rows >= pc::kScreenRows;
}

}  // namespace

TerminalHost::TerminalHost(TerminalIo& io, const TerminalProfile& profile)
    : io_(io),
      profile_(profile),
      link_(io, profile_, clock_, TerminalGone),
      input_(DecoderSettingsFor(profile_)),
      fixed_screen_(profile.fixed_screen) {
  SetEndingHost(this);
}

TerminalHost::~TerminalHost() {
  SetEndingHost(nullptr);
}

void TerminalHost::Start() {
  if (profile_.probe.Any()) {
    const ProbeAnswers answers = AskTerminal(io_, input_, profile_.probe, clock_);
    FinishProfile(profile_, answers);
    link_.Probed(profile_, answers.answered);
  }
  link_.TellRestore();  // a BBS terminal's restore holds only what it knows, from the start
  WriteOrEnd(kClearTerminal);
  link_.Invalidate();
  LookAtSize(false);
}

void TerminalHost::RunAsDoor(std::int64_t time_up_at_us, void (*on_time_up)()) {
  door_ = true;
  alarm_us_ = time_up_at_us;
  on_alarm_ = on_time_up;
}

// Frames are dropped, never queued: while the terminal has not taken the
// last frame, the machine's state is not rendered at all. The renderer diffs
// from what it last rendered, which is what the terminal was sent once the
// frame is out, so the next frame takes the terminal from there straight to
// the latest state and the states between are never sent.
void TerminalHost::Present(const pc::Machine& machine) {
  machine_ = &machine;
  if (fit_ != Fit::kFits) {
    link_.SkipBells(machine);  // rung at a picture that cannot be seen: never heard
    return;
  }
  link_.Push();
  if (link_.Busy()) {
    link_.MarkStale();
    return;
  }
  StartFrame(machine);
}

std::int64_t TerminalHost::NowUs() {
  return clock_.NowUs();
}

void TerminalHost::SleepUntil(std::int64_t deadline_us, pc::KeySink& keys) {
  empty_polls_ = 0;
  Wait(deadline_us, keys, false);
}

void TerminalHost::PollKeys(pc::KeySink& keys) {
  const bool found = Wait(PollDeadlineUs(), keys, true);
  empty_polls_ = found ? 0 : empty_polls_ + 1;
}

// The first empty poll looks and returns, as the BIOS does. A program that
// polls again having drawn nothing, paused or waited since idles in a
// polling loop: nothing changes for it until input comes or a timer of the
// host's is due (the Esc timeout, the size notice, the time left, the
// pacing's bound), and the wait wakes for each of them, so it sleeps until
// a key reaches it. Only while a state presented to a busy link is still
// owed to the terminal (a drawing between polls, maybe) does it come back
// within kIdlePollUs, for the program to draw on.
std::optional<std::int64_t> TerminalHost::PollDeadlineUs() {
  const std::int64_t now_us = NowUs();
  if (empty_polls_ == 0) return now_us;
  if (link_.Stale()) return now_us + kIdlePollUs;
  return std::nullopt;
}

void TerminalHost::WaitForKeys(pc::KeySink& keys) {
  empty_polls_ = 0;
  Wait(std::nullopt, keys, true);
}

void TerminalHost::DiscardPendingKeys() {
  for (;;) {
    pollfd in{io_.InputFd(), POLLIN, 0};
    // A deadline of now: a look at what is there, without waiting.
    if (WaitUntil(std::span(&in, 1), MonotonicNs()) != Woken::kReady) break;
    if ((in.revents & POLLIN) == 0) break;
    ReadInput();
  }
  input_.Discard();
}

void TerminalHost::Exit(const pc::Machine& machine, int code) {
  machine_ = &machine;
  WayOut way = WayOut::kNormal;
  if (time_up_) {
    way = WayOut::kTimeUp;
  } else if (code == kBreakStatus) {
    way = door_ ? WayOut::kDoorBreak : WayOut::kBreak;
  }
  EndProgram(way, EndingFacts::WithCode(code));
}

void TerminalHost::Fail(const pc::Machine& machine, int code, std::string_view report,
                        std::span<const std::uint8_t> salvage) {
  machine_ = &machine;
  const std::string report_text = pc::GlyphText(report);
  const std::string salvage_text = pc::SalvageText(salvage);
  EndProgram(WayOut::kFailedWrite, {.code = code, .report = report_text, .salvage = salvage_text});
}

void TerminalHost::SendLastFrame() {
  if (machine_ != nullptr) SendWhole(*machine_);
}

bool TerminalHost::Wait(std::optional<std::int64_t> deadline_us, pc::KeySink& keys,
                        bool until_delivered) {
  ActOnRequestedEnding();  // a key backlog must not hold off an ending
  // Input is looked at at least once, even when the deadline has passed.
  bool delivered = false;
  for (bool looked = false;; looked = true) {
    const std::int64_t now_us = NowUs();
    HandleTimers(now_us);
    if (link_.Stale() && fit_ == Fit::kFits && !link_.Busy()) StartFrame(*machine_);
    // Keys typed while the picture cannot be seen would act unseen (a whole
    // application written blind); a Ctrl-Break still goes through.
    if (fit_ != Fit::kFits) input_.DropKeys();
    delivered = input_.Deliver(keys) || delivered;
    if (delivered && until_delivered) return true;
    if (looked && deadline_us && now_us >= *deadline_us) return delivered;

    std::optional<std::int64_t> wake_us = deadline_us;
    // A frame waiting for the terminal's answer is made by the bound at the latest.
    const std::optional<std::int64_t> pacing_us = link_.PacingWakeUs(now_us);
    for (std::optional<std::int64_t> timer :
         {input_.Deadline(), notice_due_us_, alarm_us_, pacing_us}) {
      if (timer && (!wake_us || *timer < *wake_us)) wake_us = timer;
    }
    // The output is watched only while a frame is in flight (it may be the
    // input's own descriptor; poll takes it twice).
    std::array<pollfd, 3> watched = {pollfd{io_.InputFd(), POLLIN, 0},
                                     pollfd{SignalWakeFd(), POLLIN, 0},
                                     pollfd{link_.InFlight() ? io_.OutputFd() : -1, POLLOUT, 0}};
    const std::optional<std::int64_t> wake_ns =
        wake_us ? std::optional(clock_.MonotonicNsAt(*wake_us)) : std::nullopt;
    const Woken woken = WaitUntil(watched, wake_ns);
    // A handler ran; the self-pipe says what it wants.
    if (woken == Woken::kInterrupted) continue;
    if (woken == Woken::kFailed) TerminalGone();  // the terminal cannot be waited on: never spin
    if (watched[1].revents != 0) HandleSignals();
    if ((watched[2].revents & POLLOUT) != 0) link_.Push();
    if ((watched[0].revents & POLLIN) != 0) {
      ReadInput();
    } else if ((watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      TerminalGone();
    }
  }
}

void TerminalHost::ReadInput() {
  std::array<std::uint8_t, 4096> buffer;
  std::size_t length = 0;
  switch (io_.Read(buffer, length)) {
    case ReadOutcome::kData:
      input_.Feed(std::span(buffer.data(), length), NowUs());
      TakeAnswers();
      break;
    case ReadOutcome::kNothing:
      break;
    case ReadOutcome::kGone:
      TerminalGone();
  }
}

// The answers to the pacing's requests; the key decoder keeps every reply
// apart from the keys.
void TerminalHost::TakeAnswers() {
  for (const TerminalReply& reply : input_.TakeReplies()) {
    if (AnswersDeviceAttributesRequest(reply)) link_.Answered();
  }
}

void TerminalHost::HandleSignals() {
  const SignalEvents events = TakeSignalEvents();
  ActOnRequestedEnding();
  if (events.resumed) {
    // The stop's restore cancelled a frame in flight (the rest of it would
    // now be text; the repaint after the resume replaces it) and threw away
    // the answer awaited.
    link_.Resumed();
    EnterRawMode();  // in the background this waits for the foreground
  }
  // A fixed screen is never too small, but a resized terminal may have
  // reflowed or scrolled what it showed: it gets the whole picture again.
  if (events.resized || events.resumed) LookAtSize(events.resumed || fixed_screen_);
}

void TerminalHost::HandleTimers(std::int64_t now_us) {
  input_.AwaitAnswer(link_.AnswerDueUs(now_us));  // an Esc may be its first byte
  input_.ExpireIfDue(now_us);
  if (alarm_us_ && now_us >= *alarm_us_) {
    alarm_us_.reset();
    time_up_ = true;
    on_alarm_();
  }
  if (notice_due_us_ && now_us >= *notice_due_us_) {
    notice_due_us_.reset();
    if (fit_ == Fit::kAskedToGrow) ShowNotice();
  }
}

// After a resize or a resume. A terminal that fits gets the whole picture
// again (its content may have been reflowed or overwritten); one that is too
// small is first asked to grow, and shown the notice if it stays small.
void TerminalHost::LookAtSize(bool repaint) {
  // A fixed screen is taken to fit, whatever the terminal reports.
  const TerminalSize size = fixed_screen_ ? TerminalSize{} : io_.Size();
  const bool changed = size != size_;
  size_ = size;
  if (Fits(size)) {
    notice_due_us_.reset();
    if (fit_ == Fit::kFits && !changed && !repaint) return;
    fit_ = Fit::kFits;
    WriteOrEnd(kClearTerminal);
    link_.Invalidate();
    if (machine_ != nullptr) Present(*machine_);
    return;
  }
  if (fit_ == Fit::kFits) {
    fit_ = Fit::kAskedToGrow;
    WriteOrEnd(kAskToGrow);
    notice_due_us_ = NowUs() + kResizeGraceUs;
  } else if (fit_ == Fit::kNoticeShown || changed) {
    ShowNotice();  // the terminal answered, still too small, or was resized again
  }
}

void TerminalHost::ShowNotice() {
  fit_ = Fit::kNoticeShown;
  notice_due_us_.reset();
  WriteOrEnd(SizeNotice(size_));
}

// Writes outside the frames (clearing, the size notice) follow the frame
// in flight, never cut into it.
void TerminalHost::WriteOrEnd(std::string_view bytes) {
  link_.Finish();
  if (!io_.Write(bytes)) TerminalGone();
}

void TerminalHost::StartFrame(const pc::Machine& machine, bool may_ask) {
  if (link_.Start(machine, may_ask)) empty_polls_ = 0;
}

void TerminalHost::AwaitAnswer() {
  if (!link_.AnswerExpected()) return;
  const std::int64_t deadline_us = NowUs() + link_.AnswerBoundUs();
  while (link_.AnswerExpected() && NowUs() < deadline_us) {
    pollfd in{io_.InputFd(), POLLIN, 0};
    const Woken woken = WaitUntil(std::span(&in, 1), clock_.MonotonicNsAt(deadline_us));
    if (woken == Woken::kInterrupted) continue;
    if (woken != Woken::kReady || (in.revents & POLLIN) == 0) return;
    ReadInput();
  }
}

void TerminalHost::SendWhole(const pc::Machine& machine) {
  machine_ = &machine;
  link_.Finish();
  if (fit_ != Fit::kFits) return;
  // The last frame asks nothing: its answer would outlive the program.
  StartFrame(machine, false);
  link_.Finish();
  AwaitAnswer();
}

// The terminal hung up or vanished: end as the hang-up signal would, so the
// status is the same whichever of the two the program noticed first.
void TerminalHost::TerminalGone() {
  ActOnRequestedEnding();  // a write given up for an ending that is due: that ending
  EndProgram(WayOut::kHangUp, EndingFacts::AsSignal(SIGHUP));
}

}  // namespace host::terminal
