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

#include "host/terminal/terminal_io.hpp"
#include "host/terminal/terminal_profile.hpp"
#include "host/terminal/tty_host.hpp"
#include "pc/machine.hpp"
#include "terminal_model.hpp"

namespace host::terminal {
namespace {

using testing::FirstCellNotShown;
using testing::TerminalModel;

// The far end of a pseudo-terminal, read by a thread at `bytes_per_second`
// (0: as fast as it comes). The host's writes meet a full buffer whenever
// the program makes frames faster than the link carries them.
class SlowLink {
 public:
  explicit SlowLink(int bytes_per_second) : rate_(bytes_per_second) {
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

  // Closes the host's end and reads the rest: every byte the host sent.
  std::string Finish() {
    close(near_);
    reader_.join();
    close(far_);
    return received_;
  }

 private:
  void Read() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::array<char, 65536> buffer;
    for (;;) {
      std::size_t allowed = buffer.size();
      if (rate_ > 0) {
        const double elapsed_s = std::chrono::duration<double>(Clock::now() - start).count();
        const auto budget =
            static_cast<long>(elapsed_s * rate_) - static_cast<long>(received_.size());
        if (budget <= 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          continue;
        }
        allowed = std::min(allowed, static_cast<std::size_t>(budget));
      }
      pollfd ready{far_, POLLIN, 0};
      poll(&ready, 1, 100);
      const ssize_t got = read(far_, buffer.data(), allowed);
      if (got > 0) received_.append(buffer.data(), static_cast<std::size_t>(got));
      if (got < 0 && errno == EIO) return;  // the host's end is closed and all is read
    }
  }

  int rate_;
  int far_ = -1;
  int near_ = -1;
  std::string received_;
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
  int bytes_per_second;  // 0: unlimited
  bool drops_expected;   // a fade step is more than the link carries in 12 ms
};

class SlowLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SlowLinkTest, PausesKeepTheirTimeAndTheLastFrameShowsTheMachine) {
  SlowLink link(GetParam().bytes_per_second);
  ASSERT_TRUE(link.Opened());
  TerminalIo io;
  io.Adopt(link.HostFd(), link.HostFd());
  TerminalProfile profile;
  profile.colours = ColourDepth::kTrueColour;
  TtyHost host(io, profile);
  pc::Machine machine(host);
  FadeProgram program(machine);

  program.Paint();
  machine.Pause(12);
  const std::int64_t fade_us = program.Fade(host);
  program.ChangeAFewCells();
  machine.Pause(12);
  host.SendWhole(machine);
  const std::string received = link.Finish();

  // Sent every frame, the fade would take 64 x 8 KB / rate (16 s at 32 KB/s).
  // The pauses chain on the one before the fade, which ended a moment
  // before the fade's clock started.
  EXPECT_GE(fade_us, 64 * 12'000 - 2'000);
  EXPECT_LT(fade_us, 64 * 12'000 + 1'000'000) << "the fade stretched to the link";

  TerminalModel model(profile.colours);
  model.Apply(received);
  ASSERT_TRUE(model.errors().empty()) << model.errors().front();
  EXPECT_FALSE(model.in_sync()) << "the last frame's bracket is closed";
  EXPECT_EQ(FirstCellNotShown(model, machine, profile.colours), "");
  RecordProperty("frames", model.sync_frames());
  if (GetParam().drops_expected) {
    EXPECT_LT(model.sync_frames(), 60) << "frames the link could not carry were dropped";
    EXPECT_GE(model.sync_frames(), 3) << "the fade still shows steps";
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, SlowLinkTest,
                         ::testing::Values(LinkCase{"Unlimited", 0, false},
                                           LinkCase{"At256KBs", 256 * 1024, true},
                                           LinkCase{"At32KBs", 32 * 1024, true}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace host::terminal
