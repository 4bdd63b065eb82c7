#include "host/terminal/frame_link.hpp"

#include "sequences/control_sequences.hpp"
#include "tty/terminal_restore.hpp"

namespace host::terminal {

FrameLink::FrameLink(TerminalIo& io, const TerminalProfile& profile, const HostClock& clock,
                     void (*on_gone)())
    : io_(io), clock_(clock), on_gone_(on_gone), renderer_(profile) {}

void FrameLink::Probed(const TerminalProfile& profile, bool answered) {
  pacing_.Probed(answered);
  renderer_ = Renderer(profile);
}

void FrameLink::TellRestore() {
  undo_ = renderer_.Undo();
  SetRestoreUndo(undo_);
}

bool FrameLink::Start(const pc::Machine& machine, bool may_ask) {
  stale_ = false;
  const pc::CursorPosition position = machine.GetCursorPosition();
  if (position != restore_position_) {
    restore_position_ = position;
    SetRestorePosition(position.column, position.row);
  }
  frame_.clear();
  sent_ = 0;
  renderer_.Render(machine, frame_);
  if (renderer_.Undo() != undo_) TellRestore();  // before the frame that makes the change goes out
  if (frame_.empty()) return false;
  asks_ = may_ask && pacing_.ShouldAsk();
  if (asks_) frame_.append(sequences::kDeviceAttributesRequest);
  NoteFrameInFlight(true);
  Push();
  return true;
}

void FrameLink::Push() {
  if (!InFlight()) return;
  const WriteResult result = io_.WriteNow(std::string_view(frame_).substr(sent_));
  sent_ += result.written;
  if (result.end == WriteEnd::kGone) on_gone_();
  if (!InFlight()) FrameOut();
}

void FrameLink::Finish() {
  if (!InFlight()) return;
  const bool written = io_.Write(std::string_view(frame_).substr(sent_));
  // Still in flight for the restore, which cancels a sequence cut short.
  if (!written) on_gone_();
  sent_ = frame_.size();
  FrameOut();
}

void FrameLink::FrameOut() {
  NoteFrameInFlight(false);
  pacing_.FrameOut(clock_.NowUs(), asks_, frame_.size());
  asks_ = false;
}

void FrameLink::Resumed() {
  sent_ = frame_.size();
  asks_ = false;
  NoteFrameInFlight(false);
  pacing_.Forget();
}

std::optional<std::int64_t> FrameLink::PacingWakeUs(std::int64_t now_us) {
  if (!stale_ || InFlight() || !pacing_.Holds(now_us)) return std::nullopt;
  return pacing_.HoldEndsUs();
}

}  // namespace host::terminal
