// mlkapp inside a real GNU screen, the screen's own view read from the
// terminal screen draws on: a viewer line scrolled moves the rows there (a
// scroll region and SU, which screen carries) for fewer bytes than ncurses
// spends with the same TERM, and screen shows, cell for cell, what mlkapp
// shows on a terminal of its own. GNU screen erases the row that comes in
// in its default colours, so that row is drawn whole.

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"
#include "support/process_state.hpp"
#include "support/scratch_directory.hpp"

#ifdef MLKAPP_PATH

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first cell that shows otherwise on the two screens, its background
// taken as the terminal's default (a cell screen erased) or as a colour sent.
std::optional<e2e::CellPosition> FirstCellUnlike(const e2e::TerminalSession& a,
                                                 const e2e::TerminalSession& b) {
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const e2e::Cell one = a.CellAt(column, row), other = b.CellAt(column, row);
      if (e2e::LookOf(one) != e2e::LookOf(other) ||
          one.default_background != other.default_background) {
        return e2e::CellPosition{column, row};
      }
    }
  }
  return std::nullopt;
}

// The process is GNU screen (a socket left behind may name a number reused since).
bool IsScreen(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  return std::getline(comm, name) && name == "screen";
}

class InGnuScreen : public ::testing::Test {
 protected:
  // The screen session's server leaves the session's process group: it is
  // told to end (ending mlkapp with it) by the number its socket is named by.
  void TearDown() override {
    std::error_code error;
    for (const fs::directory_entry& socket : fs::directory_iterator(Sockets(), error)) {
      const pid_t server = std::atoi(socket.path().filename().c_str());
      if (server <= 0 || !IsScreen(server) || kill(server, SIGTERM) != 0) continue;
      for (int tries = 0; tries < 100 && test_support::Alive(server); ++tries) {
        std::this_thread::sleep_for(20ms);
      }
      if (test_support::Alive(server)) kill(server, SIGKILL);
    }
  }

  // GNU screen on the session's terminal (TERM=`outer`), running mlkapp in a
  // window named `term` (to which screen adds the outer name where there is
  // no such entry), logging everything mlkapp writes to `Log()`.
  e2e::SessionOptions ScreenOptions(const std::string& term, const std::string& outer) const {
    fs::create_directory(Sockets());
    fs::permissions(Sockets(), fs::perms::owner_all);  // screen takes no other
    const fs::path rc = scratch_.Path() / "screenrc";
    test_support::WriteBytes(rc, "startup_message off\ndeflogin off\ndefutf8 on\nterm " + term +
                                     "\nlogfile " + Log().string() + "\nlogfile flush 0\n");
    e2e::SessionOptions options;
    options.environment = {"TERM=" + outer, "SCREENDIR=" + Sockets().string(),
                           "HOME=" + scratch_.Path().string(), "PATH=/usr/bin:/bin"};
    options.arguments = {"-q", "-U", "-L", "-c", rc.string(), MLKAPP_PATH};
    options.working_directory = scratch_.Path().string();
    return options;
  }
  fs::path Sockets() const { return scratch_.Path() / "sockets"; }
  fs::path Log() const { return scratch_.Path() / "mlkapp.log"; }
  std::size_t LoggedBytes() const {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(Log(), error);
    return error ? 0 : static_cast<std::size_t>(size);
  }
  // The bytes of the screen mlkapp wrote after the first `from`: its
  // output but the device attributes requests its frames end with (the
  // link's measure of the terminal's pace, which ncurses never sends).
  std::size_t ScreenBytesSince(std::size_t from) const {
    std::ifstream log(Log(), std::ios::binary);
    std::string written{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    written.erase(0, from);
    constexpr std::string_view kAsk = "\x1b[c";
    for (std::size_t at; (at = written.find(kAsk)) != std::string::npos;)
      written.erase(at, kAsk.size());
    return written.size();
  }

  test_support::ScratchDirectory scratch_{testing::TempDir(), "gnu-screen"};
};

// Both sessions at rest, showing the same.
void ExpectAlike(e2e::TerminalSession& in_screen, e2e::TerminalSession& alone) {
  ASSERT_TRUE(e2e::FramesStopped(in_screen) && e2e::FramesStopped(alone));
  const std::optional<e2e::CellPosition> unlike = FirstCellUnlike(in_screen, alone);
  EXPECT_FALSE(unlike) << "cell " << *unlike << " in screen:\n"
                       << in_screen.ScreenText() << "alone:\n"
                       << alone.ScreenText();
}

TEST_F(InGnuScreen, ViewerLinesMoveTheRowsAndScreenShowsThePage) {
  const struct {
    const char* term;   // the window's, as screen is told
    const char* outer;  // the terminal screen draws on, and mlkapp's on its own
    std::vector<std::string> alone_arguments;  // the colours mlkapp has in screen
    std::size_t most_bytes;                    // ncurses with this TERM: 112 and 179.5 bytes
  } cases[] = {{"screen-256color", "xterm-256color", {}, 112},
               {"screen", "xterm", {"--colours=16"}, 179}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.term);
    e2e::TerminalSession in_screen("/usr/bin/screen", ScreenOptions(test.term, test.outer));
    e2e::SessionOptions alone_options;
    alone_options.environment = {std::string("TERM=") + test.outer};
    alone_options.arguments = test.alone_arguments;
    alone_options.working_directory = scratch_.Path().string();
    e2e::TerminalSession alone(MLKAPP_PATH, alone_options);
    const auto both = [&](VTermKey key) {
      in_screen.Key(key);
      alone.Key(key);
    };
    for (e2e::TerminalSession* session : {&in_screen, &alone}) {
      ASSERT_TRUE(session->WaitForText(4, 1, "  Apply  ")) << session->ScreenText();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectAlike(in_screen, alone));
    both(VTERM_KEY_RIGHT);
    ASSERT_NO_FATAL_FAILURE(ExpectAlike(in_screen, alone));
    both(VTERM_KEY_ENTER);
    for (e2e::TerminalSession* session : {&in_screen, &alone}) {
      ASSERT_TRUE(session->WaitFor([&] { return session->Text(1, 5, 10) == "Keys: ESC,"; }))
          << session->ScreenText();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectAlike(in_screen, alone));
    std::size_t most_a_line = 0;
    for (VTermKey key : {VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_UP}) {
      const std::size_t logged = LoggedBytes();
      const std::string row_7 = in_screen.RowText(7);
      both(key);
      ASSERT_TRUE(in_screen.WaitFor([&] { return LoggedBytes() > logged; }));
      ASSERT_NO_FATAL_FAILURE(ExpectAlike(in_screen, alone));
      const std::size_t bytes = ScreenBytesSince(logged);
      EXPECT_LE(bytes, test.most_bytes) << "a line scrolled";
      most_a_line = std::max(most_a_line, bytes);
      if (key == VTERM_KEY_DOWN) {
        EXPECT_EQ(in_screen.RowText(6), row_7) << "the page moved up a line";
      }
    }
    RecordProperty(std::string("most_bytes_a_line_") + test.term, static_cast<int>(most_a_line));
    TearDown();
    EXPECT_TRUE(in_screen.WaitForExit());
  }
}

}  // namespace

#endif  // MLKAPP_PATH
