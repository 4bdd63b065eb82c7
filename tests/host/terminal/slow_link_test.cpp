// The terminal host on links slower than its frames: a pseudo-terminal whose
// far end a thread reads at a fixed rate. Whatever the link does, pauses
// keep their time, frames the terminal could not take are dropped, and the
// last frame leaves the terminal showing the machine cell by cell.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "host/terminal/terminal_host.hpp"
#include "pc/machine.hpp"
#include "profile/terminal_profile.hpp"
#include "terminal_model.hpp"
#include "tty/terminal_io.hpp"

namespace host::terminal {
namespace {

using testing::FirstCellNotShown;
using testing::TerminalModel;

// The far end of a pseudo-terminal: a terminal that shows `bytes_per_second`
// (0: as fast as they come). Either the terminal reads only what it shows,
// so the host's writes meet a full buffer, or it sits behind a deep buffer
// (an SSH channel) that takes every write at once and hands the bytes on at
// the rate. A terminal that answers sends the answer to a device attributes
// request when it shows the request.
class SlowLink {
 public:
  enum class Kind { kDrained, kDeepBuffer };

  SlowLink(Kind kind, int bytes_per_second, bool answers)
      : kind_(kind), rate_(bytes_per_second), answers_(answers) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&far_, &near_, nullptr, nullptr, &size) != 0) return;
    termios modes{};
    tcgetattr(near_, &modes);
    cfmakeraw(&modes);
    tcsetattr(near_, TCSANOW, &modes);
    fcntl(near_, F_SETFL, fcntl(near_, F_GETFL) | O_NONBLOCK);
    reader_ = std::thread([this] { Read(); });
  }
  ~SlowLink() {
    if (reader_.joinable()) Finish();
  }

  bool Opened() const { return near_ >= 0; }
  int HostFd() const { return near_; }

  // Bytes sent and not yet shown: how far the screen is behind.
  std::size_t Backlog() {
    std::lock_guard lock(mutex_);
    return queued_.size();
  }

  // Closes the host's end and shows the rest at once: every byte the host sent.
  std::string Finish() {
    close(near_);
    reader_.join();
    close(far_);
    shown_ += queued_;
    return shown_;
  }

 private:
  void Read() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::array<char, 65536> buffer;
    for (bool open = true; open;) {
      std::size_t budget = buffer.size();
      if (rate_ > 0) {
        const double elapsed_s = std::chrono::duration<double>(Clock::now() - start).count();
        const auto due = static_cast<long>(elapsed_s * rate_) - static_cast<long>(shown_.size());
        budget = static_cast<std::size_t>(std::max(0L, due));
      }
      // The deep buffer takes everything at once; a drained link only what is shown.
      const std::size_t take = kind_ == Kind::kDeepBuffer ? buffer.size() : budget;
      pollfd ready{far_, POLLIN, 0};
      poll(&ready, 1, take > 0 ? 2 : 0);
      if (take == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::lock_guard lock(mutex_);
      if (take > 0 && (ready.revents & (POLLIN | POLLHUP)) != 0) {
        const ssize_t got = read(far_, buffer.data(), std::min(take, buffer.size()));
        if (got > 0) queued_.append(buffer.data(), static_cast<std::size_t>(got));
        open = !(got < 0 && errno == EIO);  // the host's end is closed and all is read
      }
      Show(std::min(budget, queued_.size()));
    }
  }

  void Show(std::size_t count) {
    shown_.append(queued_, 0, count);
    queued_.erase(0, count);
    if (!answers_) return;
    constexpr std::string_view kRequest = "\x1b[c";
    for (std::size_t at; (at = shown_.find(kRequest, answered_up_to_)) != std::string::npos;) {
      answered_up_to_ = at + kRequest.size();
      constexpr std::string_view kAnswer = "\x1b[?62;22c";
      [[maybe_unused]] const ssize_t ignored = write(far_, kAnswer.data(), kAnswer.size());
    }
    answered_up_to_ =
        std::max(answered_up_to_, shown_.size() - std::min<std::size_t>(shown_.size(), 2));
  }

  Kind kind_;
  int rate_;
  bool answers_;
  int far_ = -1;
  int near_ = -1;
  std::mutex mutex_;
  std::string queued_;  // taken from the host, not yet shown
  std::string shown_;
  std::size_t answered_up_to_ = 0;
  std::thread reader_;
};

// A picture of every glyph in many colours, then a fade of all 64 DAC
// entries in 64 steps of 12 ms (each step recolours every cell), then a
// few cells changed: the frames of the program's fades and pictures.
class FadeProgram {
 public:
  explicit FadeProgram(pc::Machine& machine) : machine_(machine) {
    for (int index = 0; index < 64; ++index)
      defaults_[static_cast<std::size_t>(index)] =
          machine.GetDac().Entry(static_cast<std::uint8_t>(index));
  }

  void Paint() {
    std::uint8_t* cells = machine_.VideoMemory();
    for (int at = 0; at < 2000; ++at) {
      cells[2 * at] = static_cast<std::uint8_t>(33 + (at * 7) % 220);
      cells[2 * at + 1] = static_cast<std::uint8_t>((at % 15 + 1) | ((at / 80) % 8) << 4);
    }
  }

  void SetLevel(int level) {
    machine_.PortOut(pc::kDacWriteIndexPort, 0);
    for (const pc::DacColour& colour : defaults_) {
      for (std::uint8_t component : {colour.red, colour.green, colour.blue})
        machine_.PortOut(pc::kDacDataPort, static_cast<std::uint8_t>(component * level / 63));
    }
  }

  // Returns the fade's length in the host's time, from before its first
  // step to after its last pause.
  std::int64_t Fade(pc::Host& host) {
    const std::int64_t start_us = host.NowUs();
    for (int level = 63; level >= 0; --level) {
      SetLevel(level);
      machine_.Pause(12);
    }
    return host.NowUs() - start_us;
  }

  void ChangeAFewCells() {
    SetLevel(40);
    std::uint8_t* cells = machine_.VideoMemory();
    for (int at = 0; at < 2000; at += 97)
      cells[2 * at] = 'X';
  }

 private:
  pc::Machine& machine_;
  std::array<pc::DacColour, 64> defaults_{};
};

struct LinkCase {
  const char* name;
  SlowLink::Kind kind;
  int bytes_per_second;  // 0: unlimited
  bool answers;
  bool drops_expected;      // a fade step is more than the link carries in 12 ms
  std::size_t most_behind;  // bytes the screen may be behind when the fade ends (0: no bound)
};

class SlowLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SlowLinkTest, PausesKeepTheirTimeAndTheLastFrameShowsTheMachine) {
  const LinkCase& link_case = GetParam();
  SlowLink link(link_case.kind, link_case.bytes_per_second, link_case.answers);
  ASSERT_TRUE(link.Opened());
  TerminalIo io;
  io.Adopt(link.HostFd(), link.HostFd());
  TerminalProfile profile;
  profile.colours = ColourDepth::kTrueColour;
  TerminalHost host(io, profile);
  pc::Machine machine(host);
  FadeProgram program(machine);

  // A blank first frame and a quiet while, as the program starts: a
  // terminal that answers is known to by the time the picture comes.
  machine.Pause(300);
  program.Paint();
  machine.Pause(12);
  const std::int64_t fade_us = program.Fade(host);
  const std::size_t behind = link.Backlog();
  program.ChangeAFewCells();
  machine.Pause(12);
  host.SendWhole(machine);
  const std::string received = link.Finish();

  // Sent every frame, the fade would take 64 x 8 KB / rate (16 s at 32 KB/s).
  // The pauses chain on the one before the fade, which may have ended up to
  // a whole pause before the fade's clock started.
  EXPECT_GE(fade_us, 63 * 12'000);
  EXPECT_LT(fade_us, 64 * 12'000 + 1'000'000) << "the fade stretched to the link";
  RecordProperty("behind", static_cast<int>(behind));
  if (link_case.most_behind > 0) {
    EXPECT_LE(behind, link_case.most_behind) << "frames piled up behind the terminal";
  }

  TerminalModel model(profile.colours);
  model.Apply(received);
  ASSERT_TRUE(model.errors().empty()) << model.errors().front();
  EXPECT_FALSE(model.in_sync()) << "the last frame's bracket is closed";
  EXPECT_EQ(FirstCellNotShown(model, machine, profile.colours), "");
  RecordProperty("frames", model.sync_frames());
  if (link_case.drops_expected) {
    EXPECT_LT(model.sync_frames(), 60) << "frames the link could not carry were dropped";
    EXPECT_GE(model.sync_frames(), 3) << "the fade still shows steps";
  }
  if (!link_case.answers) {
    EXPECT_EQ(model.device_attribute_requests(), 1)
        << "a terminal that never answers is asked once";
  }
}

using Kind = SlowLink::Kind;
INSTANTIATE_TEST_SUITE_P(
    Links, SlowLinkTest,
    ::testing::Values(
        LinkCase{"Unlimited", Kind::kDrained, 0, false, false, 0},
        LinkCase{"UnlimitedAnswering", Kind::kDrained, 0, true, false, 0},
        LinkCase{"Drained256KBs", Kind::kDrained, 256 * 1024, false, true, 0},
        LinkCase{"Drained32KBs", Kind::kDrained, 32 * 1024, false, true, 0},
        LinkCase{"Drained32KBsAnswering", Kind::kDrained, 32 * 1024, true, true, 0},
        // Unpaced, a deep buffer queues every frame; the last still comes right.
        LinkCase{"DeepBuffer64KBsSilent", Kind::kDeepBuffer, 64 * 1024, false, false, 0},
        // Behind a deep buffer only the answers pace the frames: the screen
        // stays within about two frames of the program (one of this picture
        // is some 40 KB; unpaced it falls more than a megabyte behind).
        LinkCase{"DeepBuffer64KBsAnswering", Kind::kDeepBuffer, 64 * 1024, true, true, 96 * 1024}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace host::terminal
