// mlkapp behind the two kinds of Linux BBS host that run a native door.
//
// One runs the door on a pseudo-terminal sized to what the caller's terminal
// claims, with TERM=pc3, and converts the door's code page 437 to UTF-8 for a
// caller with a UTF-8 terminal: a whole application is typed through it, with
// an accented letter, and a page is read with the BBS terminal's own keys.
//
// The other runs it on a pseudo-terminal with TERM=xterm, in the door's own
// shared directory, re-encodes its output from the encoding configured for
// the door (code page 437), and closes the pseudo-terminal when the caller
// drops: the answers typed so far are kept beside the node's drop file.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/bbs_stream_check.hpp"
#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"
#include "support/scratch_directory.hpp"

#ifdef MLKAPP_PATH

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Beyond the profile's 250 ms in which an Esc may begin a key sequence.
constexpr auto kEscGap = 350ms;

class BbsHost : public ::testing::Test {
 protected:
  void SetUp() override {
    node_ = scratch_.Path() / "node3";
    shared_ = scratch_.Path() / "doors" / "mlkapp";
    fs::create_directory(node_);
    fs::create_directories(shared_);
    test_support::WriteBytes(node_ / "DOOR32.SYS",
                             "0\r\n9\r\n115200\r\nPixel Harbour BBS\r\n17\r\nJo Example\r\n"
                             "acidburn\r\n20\r\n45\r\n1\r\n3\r\n");
  }

  e2e::SessionOptions HostOptions(const std::string& term) const {
    e2e::SessionOptions options;
    options.environment = {"TERM=" + term};
    options.arguments = {"--door", (node_ / "DOOR32.SYS").string()};
    options.working_directory = shared_.string();
    options.link = e2e::ByteLink::kConvertingHost;
    options.rows = 48;  // the caller's terminal claims more rows than it has
    return options;
  }

  static bool MenuAtRest(e2e::TerminalSession& session, int column) {
    return Lit(session, column) && e2e::FramesStopped(session) && Lit(session, column);
  }

  static bool Lit(e2e::TerminalSession& session, int column) {
    return session.WaitFor([&] {
      return e2e::CheckBbsStream(session.Output()).PaletteAtRest() && e2e::FullyLit(session) &&
             e2e::MenuItemLit(session, column);
    });
  }

  static bool WaitForCursor(e2e::TerminalSession& session, int column, int row) {
    return session.WaitFor([&] {
      const e2e::Cursor cursor = session.GetCursor();
      return cursor.visible && cursor.column == column && cursor.row == row;
    });
  }

  test_support::ScratchDirectory scratch_{testing::TempDir(), "bbs-host"};
  fs::path node_;
  fs::path shared_;
};

TEST_F(BbsHost, ThroughAPc3HostThatConvertsToUtf8AWholeApplicationIsTyped) {
  e2e::TerminalSession session(MLKAPP_PATH, HostOptions("pc3"));
  ASSERT_TRUE(MenuAtRest(session, 4)) << session.ScreenText();
  session.Pump(300ms);

  // A page, scrolled with the BBS terminal's End (CSI K), Page Up (CSI V)
  // and Home (CSI H), its key help as the caller reads it. (Its arrows, codes
  // 24 and 25, a BBS terminal draws, but such a host passes on as the
  // controls CAN and EM, which draw nothing.)
  session.Key(VTERM_KEY_RIGHT);
  ASSERT_TRUE(MenuAtRest(session, 15)) << session.ScreenText();
  session.Pump(300ms);
  session.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(session.WaitFor([&] {
    return session.Text(1, 5, 10) == "Keys: ESC," && session.Text(18, 5, 6) == "pg up," &&
           e2e::FullyLit(session);
  }) && e2e::FramesStopped(session))
      << session.ScreenText();
  const std::string top = session.RowText(6);
  session.Pump(300ms);  // keys typed in the fade's last pause are dropped
  session.SendBytes("\x1b[K");
  ASSERT_TRUE(session.WaitFor([&] { return session.RowText(6) != top; })) << "End";
  const std::string end = session.RowText(6);
  session.SendBytes("\x1b[V");
  ASSERT_TRUE(session.WaitFor([&] { return session.RowText(6) != end; })) << "Page Up";
  session.SendBytes("\x1b[H");
  ASSERT_TRUE(session.WaitFor([&] { return session.RowText(6) == top; })) << "Home";
  session.Pump(300ms);
  session.Key(VTERM_KEY_ESCAPE);
  session.Pump(kEscGap);
  ASSERT_TRUE(MenuAtRest(session, 15)) << session.ScreenText();
  session.Pump(300ms);
  session.Key(VTERM_KEY_LEFT);
  ASSERT_TRUE(MenuAtRest(session, 4)) << session.ScreenText();
  session.Pump(300ms);

  // The form: an alias with an accented letter, typed as UTF-8 by the
  // caller and passed to the door as code page 437, then the rest left
  // empty and the file prefix.
  session.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(WaitForCursor(session, 14, 9)) << session.ScreenText();
  session.Type("N\u00e9on");
  ASSERT_TRUE(session.WaitForText(14, 9, "N\u00e9on")) << session.ScreenText();
  session.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(WaitForCursor(session, 18, 10));
  session.Type("Jo Example");
  ASSERT_TRUE(session.WaitForText(18, 10, "Jo Example")) << session.ScreenText();
  for (int input = 2; input < 30; ++input) {
    session.Key(VTERM_KEY_ENTER);
    session.Pump(30ms);
  }
  session.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(WaitForCursor(session, 47, 23)) << session.ScreenText();
  session.Type("np1");
  session.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(MenuAtRest(session, 4)) << session.ScreenText();

  // The file beside the drop file, in code page 437, and nothing in the
  // shared directory the board started the door in.
  const std::string application = test_support::ReadBytes(node_ / "np1-mlk!.app");
  EXPECT_NE(application.find("Alias              : N\x82on\r\n"), std::string::npos) << application;
  EXPECT_NE(application.find("Real Name          : Jo Example\r\n"), std::string::npos);
  EXPECT_EQ(test_support::Entries(shared_), std::vector<std::string>{});

  session.Pump(300ms);
  session.Key(VTERM_KEY_LEFT);
  ASSERT_TRUE(MenuAtRest(session, 70)) << session.ScreenText();
  session.Pump(300ms);
  session.Key(VTERM_KEY_ENTER);
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status) << session.ScreenText();
  EXPECT_TRUE(status->ExitedWith(0)) << *status;
  const e2e::BbsStreamReport report = e2e::CheckBbsStream(session.Output());
  EXPECT_TRUE(report.faults.empty()) << report.faults.front();
  EXPECT_FALSE(session.Output().find("\x1b[8;25;80t") != std::string::npos) << "no resize";
}

TEST_F(BbsHost, ThroughAnXtermHostSetToCodePage437TheCallerDropsAndTheAnswersAreKept) {
  e2e::TerminalSession session(MLKAPP_PATH, HostOptions("xterm"));
  ASSERT_TRUE(MenuAtRest(session, 4)) << session.ScreenText();
  // Re-encoded from code page 437, the picture is whole: its blocks are
  // blocks, and no UTF-8 came through to be read as code page 437 ("Γû").
  int blocks = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const char32_t glyph = session.CellAt(column, row).character;
      EXPECT_NE(glyph, U'\u0393') << column << "," << row;
      blocks += glyph == U'\u2588' || glyph == U'\u2580' || glyph == U'\u2584' ? 1 : 0;
    }
  }
  EXPECT_GT(blocks, 100);
  session.Pump(300ms);
  session.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(WaitForCursor(session, 14, 9)) << session.ScreenText();
  session.Type("acid");
  ASSERT_TRUE(session.WaitForText(14, 9, "acid")) << session.ScreenText();
  session.Hangup();  // the caller drops: the host closes the pseudo-terminal
  const std::optional<e2e::ExitStatus> status = session.WaitForExit(5s);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->exited && status->code == 0) << *status;
  const std::string dead_letter = test_support::ReadBytes(node_ / "dead-mlk!.app");
  EXPECT_NE(dead_letter.find("Alias              : acid\r\n"), std::string::npos) << dead_letter;
  EXPECT_EQ(test_support::Entries(shared_), std::vector<std::string>{});
}

}  // namespace

#endif  // MLKAPP_PATH
