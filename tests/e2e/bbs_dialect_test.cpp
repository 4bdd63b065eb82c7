// The ANSI-BBS dialect on the byte stream of every profile that speaks it:
// a door whatever its glyphs' encoding and whatever TERM the board set, and
// a BBS terminal that answers as CTerm or as another. Each stream is read
// as the strictest BBS terminal would: one that ignores CSI ? 7 l, so a
// glyph in the last cell of the last row scrolls its screen; unless it is
// known or answered to have one, no palette, so OSC 4 is printed as text;
// a bare CSI M starts ANSI music; and, unless it answered as CTerm, no IL,
// DL or ICH (ANSI.SYS).

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "harness/bbs_stream_check.hpp"
#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"
#include "support/scratch_directory.hpp"

#ifdef MLKAPP_PATH

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Faults(const e2e::BbsStreamReport& report) {
  std::string all;
  for (const std::string& fault : report.faults)
    all += "\n  " + fault;
  return all;
}

class BbsDialect : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::WriteBytes(scratch_.Path() / "DOOR32.SYS",
                             "0\r\n5\r\n38400\r\nBBS\r\n1\r\nJo\r\nacid\r\n20\r\n30\r\n1\r\n1\r\n");
  }
  std::string DropFile() const { return (scratch_.Path() / "DOOR32.SYS").string(); }

  test_support::ScratchDirectory scratch_{testing::TempDir(), "bbs-dialect"};
};

TEST_F(BbsDialect, EveryProfileThatSpeaksItKeepsToItOnTheByteStream) {
  const e2e::BbsTerminal utf8_without_palette{.utf8_glyphs = true,
                                              .palette = false,
                                              .heeds_autowrap_off = false,
                                              .cterm = false,
                                              .music_at_csi_m = true};
  const e2e::BbsTerminal without_palette{
      .palette = false, .heeds_autowrap_off = false, .cterm = false, .music_at_csi_m = true};
  // CTerm in its "all ANSI music" mode.
  const e2e::BbsTerminal cterm{
      .palette = true, .heeds_autowrap_off = false, .cterm = true, .music_at_csi_m = true};
  const struct {
    const char* name;
    std::vector<std::string> arguments;  // the drop file after "--door"
    const char* term;
    e2e::ByteLink link;
    bool answers_as_another;  // its device attributes are not CTerm's
    e2e::BbsTerminal terminal;
    bool palette_used;
  } cases[] = {
      {"a door with --utf8 to a caller whose board set TERM=xterm",
       {"--door", "", "--utf8"},
       "xterm",
       e2e::ByteLink::kUtf8,
       false,
       utf8_without_palette,
       false},
      {"a door to a BBS host's caller",
       {"--door", ""},
       "pc3",
       e2e::ByteLink::kConvertingHost,
       false,
       without_palette,
       false},
      {"--cp437 on a BBS terminal that answers as CTerm",
       {"--cp437"},
       "pc3",
       e2e::ByteLink::kBbsTerminal,
       false,
       cterm,
       true},
      {"--cp437 on a BBS terminal that answers as another",
       {"--cp437"},
       "pc3",
       e2e::ByteLink::kBbsTerminal,
       true,
       without_palette,
       false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    e2e::SessionOptions options;
    options.environment = {std::string("TERM=") + test.term};
    options.arguments = test.arguments;
    if (options.arguments.size() > 1 && options.arguments[1].empty()) {
      options.arguments[1] = DropFile();
    }
    options.working_directory = scratch_.Path().string();
    options.link = test.link;
    // A BBS terminal without a palette answers device attributes as a VT100.
    if (test.answers_as_another) {
      options.answer_queries =
          e2e::AnsweringDeviceAttributes([] { return std::string("\x1b[?1;0c"); });
    }
    e2e::TerminalSession session(MLKAPP_PATH, options);
    ASSERT_TRUE(session.WaitForText(4, 1, "  Apply  ") && e2e::FramesStopped(session))
        << session.ScreenText();
    // A page, scrolled a line at a time both ways.
    session.Key(VTERM_KEY_RIGHT);
    ASSERT_TRUE(e2e::FramesStopped(session));
    session.Key(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(1, 5, 10) == "Keys: ESC,"; }) &&
                e2e::FramesStopped(session))
        << session.ScreenText();
    // Only CTerm's rows are moved (DL and IL); every other terminal's are drawn again.
    const bool moves_rows = test.terminal.cterm;
    const std::string top = session.RowText(6);
    for (VTermKey key : {VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_UP}) {
      const e2e::OutputMark mark = session.Mark();
      const std::string row_7 = session.RowText(7);
      session.Key(key);
      ASSERT_TRUE(session.WaitFor([&] { return session.BytesSince(mark) > 0; }) &&
                  e2e::FramesStopped(session));
      if (moves_rows) {
        EXPECT_LE(session.BytesSince(mark), 100u) << "a line scrolled";
      }
      if (key == VTERM_KEY_DOWN) {
        EXPECT_EQ(session.RowText(6), row_7) << "the page moved up a line";
      }
    }
    EXPECT_NE(session.RowText(6), top);
    // The form's first page, whose last cell has ink, then the end.
    session.Key(VTERM_KEY_ESCAPE);
    session.Pump(350ms);
    ASSERT_TRUE(e2e::FramesStopped(session));
    session.Key(VTERM_KEY_LEFT);
    ASSERT_TRUE(e2e::FramesStopped(session));
    session.Key(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.WaitFor([&] { return session.GetCursor().visible; }) &&
                e2e::FramesStopped(session));
    // Its last cell, the upper half block, written a column early and moved
    // on with ICH; without ICH erased in its background, black.
    const e2e::Cell last = session.CellAt(80, 25);
    if (moves_rows) {
      EXPECT_EQ(last.character, U'\u2580');
    } else {
      EXPECT_TRUE(last.character == 0 || last.character == U' ') << std::uint32_t{last.character};
      EXPECT_EQ(last.background, e2e::TextColour(0));
    }
    session.Signal(SIGTERM);
    const std::optional<e2e::ExitStatus> status = session.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->KilledBy(SIGTERM)) << *status;

    const std::string& stream = session.Output();
    const e2e::BbsStreamReport report = e2e::CheckBbsStream(stream, test.terminal);
    EXPECT_TRUE(report.faults.empty()) << Faults(report);
    EXPECT_EQ(stream.find("\x1b]4;") != std::string::npos, test.palette_used);
    EXPECT_EQ(stream.find("\x1b[@") != std::string::npos, moves_rows)
        << "the form's last cell inserted";
    EXPECT_EQ(stream.find("\x1b[=0M") != std::string::npos, test.terminal.cterm);
    EXPECT_GE(report.autowrap_cleared, 1u);
    EXPECT_TRUE(report.autowrap_at_end);
    EXPECT_FALSE(report.ice_colours_at_end);
  }
}

}  // namespace

#endif  // MLKAPP_PATH
