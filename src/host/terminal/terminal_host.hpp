#pragma once
// The host that puts the emulated PC on a real terminal: frames through the
// renderer in one write each, the monotonic clock, sleeps to absolute
// deadlines while keys are read and decoded, the size notice, resume after
// a stop, and the ways out.

#include <cstdint>
#include <optional>
#include <string>

#include "ending/ending.hpp"
#include "host/terminal/frame_link.hpp"
#include "input/key_input.hpp"
#include "pc/host.hpp"
#include "pc/machine.hpp"
#include "profile/terminal_profile.hpp"
#include "tty/terminal_io.hpp"
#include "tty/wait.hpp"

namespace host::terminal {

// How long a keyboard poll that finds nothing sleeps at most while a state
// the program presented is owed to a busy link (see PollDeadlineUs); a
// program that has done nothing but poll since the last one sleeps until a
// key comes. Input, signals and the host's own timers (the Esc timeout, the
// size notice, the time left) wake it at once, so nothing waits on the bound.
constexpr std::int64_t kIdlePollUs = 100'000;
// How long a terminal asked to grow to 80 x 25 is given before the notice shows.
constexpr std::int64_t kResizeGraceUs = 250'000;

class TerminalHost final : public pc::Host, public EndingHost {
 public:
  // Precondition: the terminal is in raw mode and the signal handlers are installed.
  TerminalHost(TerminalIo& io, const TerminalProfile& profile);
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;
  ~TerminalHost() override;

  // Asks the terminal what the profile wants to know (see terminal_probe.hpp),
  // clears it and looks at its size; the first frame repaints everything.
  void Start();

  // The host of a door: `on_time_up` is called from the first wait at or
  // after `time_up_at_us` (NowUs's clock), and the program's exit after it
  // is the time-up's way out; a Ctrl-C keeps the answers as a hang-up does.
  void RunAsDoor(std::int64_t time_up_at_us, void (*on_time_up)());

  // Sends what is in flight and then the machine's state, whole, waiting
  // for the terminal as long as it takes: the last frame before the end.
  void SendWhole(const pc::Machine& machine);

  // Starts a frame of the machine's state when the terminal has taken the
  // last one; otherwise the state is sent later, when the link is free, if
  // it is still the latest. Never waits for the terminal.
  void Present(const pc::Machine& machine) override;
  std::int64_t NowUs() override;
  void SleepUntil(std::int64_t deadline_us, pc::KeySink& keys) override;
  void PollKeys(pc::KeySink& keys) override;
  void WaitForKeys(pc::KeySink& keys) override;
  void DiscardPendingKeys() override;
  [[noreturn]] void Exit(const pc::Machine& machine, int code) override;
  [[noreturn]] void Fail(const pc::Machine& machine, int code, std::string_view report,
                         std::span<const std::uint8_t> salvage) override;

  // What the ending asks of the host (ending/ending.hpp).
  void SendLastFrame() override;

 private:
  enum class Fit { kFits, kAskedToGrow, kNoticeShown };

  // Reads, decodes and delivers input and handles signals until `deadline_us`
  // (none: no end), or until something reached `keys` when `until_delivered`.
  // True when something reached `keys`.
  bool Wait(std::optional<std::int64_t> deadline_us, pc::KeySink& keys, bool until_delivered);
  // How long a keyboard poll may wait for input (none: until it comes).
  std::optional<std::int64_t> PollDeadlineUs();
  void ReadInput();
  void TakeAnswers();
  void HandleSignals();
  void HandleTimers(std::int64_t now_us);
  void LookAtSize(bool repaint);
  void ShowNotice();
  void WriteOrEnd(std::string_view bytes);
  // Starts a frame of the machine's state (see FrameLink::Start).
  void StartFrame(const pc::Machine& machine, bool may_ask = true);
  // Waits, within the bound, for the answer to a request outstanding, so
  // that it does not reach whatever reads the terminal after the program.
  void AwaitAnswer();
  [[noreturn]] static void TerminalGone();

  TerminalIo& io_;
  TerminalProfile profile_;  // finished by the terminal's answers in Start
  HostClock clock_;
  FrameLink link_;
  KeyInput input_;
  const pc::Machine* machine_ = nullptr;  // the machine of the last frame
  Fit fit_ = Fit::kFits;
  TerminalSize size_;
  std::optional<std::int64_t> notice_due_us_;
  std::optional<std::int64_t> alarm_us_;
  void (*on_alarm_)() = nullptr;
  bool time_up_ = false;  // the alarm went off
  bool door_ = false;
  const bool fixed_screen_;
  // Polls in a row that found nothing, with no pause, key wait or drawing
  // between them. The first returns at once, as the BIOS does, so a loop
  // that drains the keyboard ends without waiting; later ones sleep.
  int empty_polls_ = 0;
};

}  // namespace host::terminal
