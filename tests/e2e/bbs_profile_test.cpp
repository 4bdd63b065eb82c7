// The code page 437 profile's byte stream, read as the BBS terminal's manual
// allows it, over the real program and every way it can end: the normal
// end, Ctrl-C, each ending signal, a stop and a resume, the door's time
// running out and a failed write. The stream holds no UTF-8, no colour
// beyond ANSI-BBS, no sequence the manual does not list and no write that
// scrolls; iCE colours and autowrap off, set at the start, are given back
// at the end, and the palette is the terminal's own again.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness/bbs_stream_check.hpp"
#include "harness/terminal_session.hpp"
#include "support/sanitizer.hpp"
#include "support/scratch_directory.hpp"

#ifdef MLKAPP_PATH

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_support::kSanitized;

std::string Faults(const e2e::BbsStreamReport& report) {
  std::string all;
  for (const std::string& fault : report.faults)
    all += "\n  " + fault;
  return all;
}

// The stream as a whole, and the state it leaves the terminal in.
void ExpectGivenBack(const std::string& stream) {
  const e2e::BbsStreamReport report = e2e::CheckBbsStream(stream);
  EXPECT_TRUE(report.faults.empty()) << Faults(report);
  EXPECT_GE(report.ice_colours_set, 1u);
  EXPECT_GE(report.autowrap_cleared, 1u);
  EXPECT_FALSE(report.ice_colours_at_end) << "CSI ? 33 h not undone";
  EXPECT_TRUE(report.autowrap_at_end) << "CSI ? 7 l not undone";
  EXPECT_TRUE(std::all_of(report.palette.begin(), report.palette.end(), [](const auto& entry) {
    return !entry.has_value();
  })) << "the terminal's own palette is not back";
}

bool MenuLit(e2e::TerminalSession& session) {
  return session.WaitFor([&] {
    return session.Text(4, 1, 9) == "  Apply  " &&
           e2e::CheckBbsStream(session.Output()).PaletteAtRest() &&
           session.CellAt(6, 1).background != session.CellAt(1, 1).background;
  });
}

struct WayOut {
  const char* name;
  bool in_form;  // the way out is taken with the form open
  std::function<void(e2e::TerminalSession&)> take;
  std::function<bool(const e2e::ExitStatus&)> ended_right;
};

class BbsProfileStream : public ::testing::Test {
 protected:
  test_support::ScratchDirectory scratch_{testing::TempDir(), "bbs-stream"};
};

TEST_F(BbsProfileStream, EveryWayOutGivesTheTerminalsModesBack) {
  const auto signal = [](int number) {
    return [number](e2e::TerminalSession& session) { session.Signal(number); };
  };
  const auto killed_by = [](int number) {
    return [number](const e2e::ExitStatus& status) { return status.KilledBy(number); };
  };
  std::vector<WayOut> ways = {
      {"Quit", false,
       [](e2e::TerminalSession& session) {
         session.Key(VTERM_KEY_LEFT);
         ASSERT_TRUE(session.WaitFor(
             [&] { return session.CellAt(72, 1).background != session.CellAt(1, 1).background; }));
         session.Pump(300ms);
         session.Key(VTERM_KEY_ENTER);
       },
       [](const e2e::ExitStatus& status) { return status.ExitedWith(0); }},
      {"Ctrl-C", true, [](e2e::TerminalSession& session) { session.SendBytes("\x03"); },
       [](const e2e::ExitStatus& status) { return status.ExitedWith(255); }},
      {"SIGTERM", false, signal(SIGTERM), killed_by(SIGTERM)},
      {"SIGHUP in the form", true, signal(SIGHUP), killed_by(SIGHUP)},
      {"SIGINT", false, signal(SIGINT), killed_by(SIGINT)},
      {"SIGQUIT in the form", true, signal(SIGQUIT), killed_by(SIGQUIT)},
      {"stopped, resumed, then SIGTERM", false,
       [](e2e::TerminalSession& session) {
         const std::size_t stopped = session.Output().size();
         session.Signal(SIGTSTP);
         ASSERT_TRUE(session.WaitFor([&] {
           const std::string after = session.Output().substr(stopped);
           return after.find("\x1b[?33l") != std::string::npos &&
                  after.find("\x1b[?7h") != std::string::npos;
         })) << "a stop gives the modes back";
         session.Signal(SIGCONT);
         ASSERT_TRUE(session.WaitFor([&] {
           return e2e::CheckBbsStream(session.Output()).ice_colours_set >= 2;
         })) << "a resume takes them again";
         session.Signal(SIGTERM);
       },
       killed_by(SIGTERM)},
  };
  if (!kSanitized) ways.push_back({"SIGSEGV", false, signal(SIGSEGV), killed_by(SIGSEGV)});
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.name);
    e2e::SessionOptions options;
    options.environment = {"TERM=xterm"};
    options.arguments = {"--cp437"};
    options.working_directory = scratch_.Path().string();
    options.link = e2e::ByteLink::kBbsTerminal;
    e2e::TerminalSession session(MLKAPP_PATH, options);
    ASSERT_TRUE(MenuLit(session)) << session.ScreenText();
    session.Pump(300ms);
    if (way.in_form) {
      session.Key(VTERM_KEY_ENTER);
      ASSERT_TRUE(session.WaitFor([&] { return session.GetCursor().visible; }));
      session.Type("Jo");
      ASSERT_TRUE(session.WaitForText(14, 9, "Jo")) << session.ScreenText();
    }
    ASSERT_NO_FATAL_FAILURE(way.take(session));
    const std::optional<e2e::ExitStatus> status = session.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(way.ended_right(*status)) << *status;
    ExpectGivenBack(session.Output());
    EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()));
  }
}

// The door's own ways out: its time running out, and a failed write (the
// node's directory gone before the application is written).
TEST_F(BbsProfileStream, TheDoorsWaysOutGiveTheModesBackToo) {
  const fs::path node = scratch_.Path() / "node1";
  fs::create_directory(node);
  const std::string door32 = "0\r\n5\r\n38400\r\nBBS\r\n1\r\nJo\r\nacid\r\n20\r\n0\r\n1\r\n1\r\n";
  test_support::WriteBytes(node / "DOOR32.SYS", door32);
  e2e::SessionOptions options;
  options.environment = {"TERM=pc3"};
  options.arguments = {"--door", (node / "DOOR32.SYS").string()};
  options.working_directory = scratch_.Path().string();
  options.link = e2e::ByteLink::kConvertingHost;
  {
    SCOPED_TRACE("no time left");
    e2e::TerminalSession session(MLKAPP_PATH, options);
    const std::optional<e2e::ExitStatus> status = session.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->ExitedWith(0)) << *status;
    ExpectGivenBack(session.Output());
  }
  {
    SCOPED_TRACE("the application cannot be written");
    test_support::WriteBytes(node / "DOOR32.SYS",
                             "0\r\n5\r\n38400\r\nBBS\r\n1\r\nJo\r\nacid\r\n20\r\n30\r\n1\r\n1\r\n");
    const fs::path gone = scratch_.Path() / "gone";
    fs::create_directory(gone);
    options.arguments.push_back("--output-dir");
    options.arguments.push_back(gone.string());
    options.error_to_pipe = true;
    e2e::TerminalSession session(MLKAPP_PATH, options);
    ASSERT_TRUE(MenuLit(session)) << session.ScreenText();
    session.Pump(300ms);
    session.Key(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.WaitFor([&] { return session.GetCursor().visible; }));
    fs::remove(gone);
    for (int input = 0; input < 30; ++input) {
      session.Key(VTERM_KEY_ENTER);
      session.Pump(40ms);
    }
    session.Type("x");
    session.Key(VTERM_KEY_ENTER);
    const std::optional<e2e::ExitStatus> status = session.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code != 0) << *status;
    EXPECT_NE(session.ErrorOutput().find("Runtime error"), std::string::npos)
        << session.ErrorOutput();
    ExpectGivenBack(session.Output());
  }
}

}  // namespace

#endif  // MLKAPP_PATH
