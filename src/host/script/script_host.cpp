#include "host/script/script_host.hpp"

#include <algorithm>
#include <cstring>

#include "pc/services.hpp"
#include "saving/work_in_progress.hpp"

namespace host::script {

Script& Script::At(std::int64_t ms) {
  time_us_ = ms * 1000;
  return *this;
}

Script& Script::Wait(std::int64_t ms) {
  time_us_ += ms * 1000;
  return *this;
}

Script& Script::Key(std::uint8_t character) {
  inputs_.push_back({time_us_, false, {character, 0}});
  return *this;
}

Script& Script::Extended(std::uint8_t scan_code) {
  inputs_.push_back({time_us_, false, {0, scan_code}});
  return *this;
}

Script& Script::Text(std::string_view bytes) {
  for (char ch : bytes)
    Key(static_cast<std::uint8_t>(ch));
  return *this;
}

Script& Script::Break() {
  inputs_.push_back({time_us_, true, {}});
  return *this;
}

std::string Frame::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= pc::kScreenColumns; ++column)
    text.push_back(static_cast<char>(Char(column, row)));
  return text;
}

namespace {

struct ProgramEnded {};
struct OutOfKeys {};

class ScriptHost final : public pc::Host {
 public:
  ScriptHost(const Script& script, Options options, Outcome& outcome)
      : inputs_(script.Inputs()), options_(std::move(options)), outcome_(outcome) {
    SortByTime();
  }

  void SetMachine(const pc::Machine& machine) { machine_ = &machine; }

  void Present(const pc::Machine& machine) override {
    if (!options_.record_frames) return;
    Frame frame;
    frame.time_us = now_us_;
    std::memcpy(frame.cells.data(), machine.VideoMemory(), frame.cells.size());
    for (std::size_t index = 0; index < frame.dac.size(); ++index) {
      frame.dac[index] = machine.GetDac().Entry(static_cast<std::uint8_t>(index));
    }
    frame.cursor_shape = machine.GetCursorShape();
    frame.cursor_position = machine.GetCursorPosition();
    frame.bells = machine.BellCount();
    outcome_.frames.push_back(frame);
  }

  std::int64_t NowUs() override { return now_us_; }

  void SleepUntil(std::int64_t deadline_us, pc::KeySink& keys) override {
    if (AlarmDueBy(deadline_us)) RingAlarm();
    now_us_ = std::max(now_us_, deadline_us);
    Deliver(keys);
  }

  // A poll that finds nothing answers so once, as a real keyboard would (a
  // loop that drains the buffer must see it empty); only a second empty poll
  // at the same virtual time, a program idling in a polling loop, moves the
  // clock on to the next scripted key.
  void PollKeys(pc::KeySink& keys) override {
    if (Deliver(keys)) return;
    if (empty_poll_us_ != now_us_) {
      empty_poll_us_ = now_us_;
      return;
    }
    WaitForKeys(keys);
  }

  void WaitForKeys(pc::KeySink& keys) override {
    if (Deliver(keys)) return;
    if (options_.alarm_us && (next_ == inputs_.size() || AlarmDueBy(inputs_[next_].due_us))) {
      RingAlarm();
      if (Deliver(keys)) return;
    }
    if (next_ == inputs_.size() && !AskForMore()) throw OutOfKeys{};
    now_us_ = std::max(now_us_, inputs_[next_].due_us);
    Deliver(keys);
  }

  void DiscardPendingKeys() override {
    while (next_ < inputs_.size() && inputs_[next_].due_us <= now_us_)
      ++next_;
  }

  [[noreturn]] void Exit(const pc::Machine& machine, int code) override {
    Present(machine);
    outcome_.exit_code = code;
    throw ProgramEnded{};
  }

  [[noreturn]] void Fail(const pc::Machine& machine, int code, std::string_view report,
                         std::span<const std::uint8_t> salvage) override {
    outcome_.error_report = std::string(report);
    outcome_.salvage.assign(salvage.begin(), salvage.end());
    Exit(machine, code);
  }

  std::size_t KeysUnread() const { return inputs_.size() - next_; }

 private:
  // Hands every due key to the keyboard, in order, while the buffer takes them;
  // a Ctrl-Break is noted at once. True when anything was delivered.
  bool Deliver(pc::KeySink& keys) {
    bool delivered = false;
    while (next_ < inputs_.size() && inputs_[next_].due_us <= now_us_) {
      const ScriptedInput& input = inputs_[next_];
      if (input.is_break) {
        keys.NoteBreak();
      } else if (!keys.PushKey(input.key)) {
        break;  // the buffer is full: the host holds the rest
      }
      ++next_;
      delivered = true;
    }
    return delivered;
  }

  bool AlarmDueBy(std::int64_t time_us) const {
    return options_.alarm_us && *options_.alarm_us <= time_us;
  }

  // The clock moves to the alarm's time, which then rings once.
  void RingAlarm() {
    now_us_ = std::max(now_us_, *options_.alarm_us);
    options_.alarm_us.reset();
    if (options_.on_alarm) options_.on_alarm();
  }

  void SortByTime() {
    std::stable_sort(
        inputs_.begin() + static_cast<std::ptrdiff_t>(next_), inputs_.end(),
        [](const ScriptedInput& a, const ScriptedInput& b) { return a.due_us < b.due_us; });
  }

  // The script is used up: the test may steer on with more keys.
  bool AskForMore() {
    if (!options_.when_out_of_keys || machine_ == nullptr) return false;
    Script more;
    if (!options_.when_out_of_keys(*machine_, more) || more.Inputs().empty()) return false;
    for (ScriptedInput input : more.Inputs()) {
      input.due_us += now_us_;
      inputs_.push_back(input);
    }
    SortByTime();
    return true;
  }

  std::vector<ScriptedInput> inputs_;
  std::size_t next_ = 0;
  const pc::Machine* machine_ = nullptr;
  std::int64_t now_us_ = 0;
  std::int64_t empty_poll_us_ = -1;  // the time of the last poll that found nothing
  Options options_;
  Outcome& outcome_;
};

}  // namespace

Outcome Run(const Script& script, const std::function<void()>& program, Options options) {
  Outcome outcome;
  auto setup = options.setup;
  ScriptHost host(script, std::move(options), outcome);
  pc::Machine machine(host);
  host.SetMachine(machine);
  pc::PowerOn power(machine);
  // A fresh program: an earlier run that ended in the middle of a form left
  // it as the work in progress.
  saving::SetWork(saving::Work::kNone);
  if (setup) setup(machine);
  try {
    program();
  } catch (const ProgramEnded&) {
  } catch (const OutOfKeys&) {
    outcome.ran_out_of_keys = true;
  }
  outcome.video_memory.assign(machine.VideoMemory(), machine.VideoMemory() + pc::kVideoMemoryBytes);
  for (std::size_t index = 0; index < outcome.dac.size(); ++index) {
    outcome.dac[index] = machine.GetDac().Entry(static_cast<std::uint8_t>(index));
  }
  outcome.cursor_shape = machine.GetCursorShape();
  outcome.cursor_position = machine.GetCursorPosition();
  outcome.end_time_us = host.NowUs();
  outcome.keys_unread = host.KeysUnread();
  return outcome;
}

}  // namespace host::script
