// The start-up probe end to end: mlkapp on a pseudo-terminal whose terminal
// model answers the queries as a 24-bit terminal behind SSH does, as one
// that knows only DA1 does, and not at all. COLORTERM is never set, as over
// SSH.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "harness/terminal_session.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kAskRgb = "\x1bP+q524742\x1b\\";
constexpr std::string_view kAskDeviceAttributes = "\x1b[c";
constexpr std::string_view kClearScreen = "\x1b[2J";  // the host's first write after the probe

// What the model answers once it sees the DA1 request (the probe's last question).
struct Model {
  const char* what;
  bool answers_rgb;
  bool answers_device_attributes;
};

// When the probe was seen and when the screen was first cleared after it.
struct Seen {
  std::optional<Clock::time_point> asked, cleared;
  bool rgb_asked = false;
};

std::function<std::string(std::string_view)> Answering(const Model& model,
                                                       std::shared_ptr<Seen> seen,
                                                       std::string typed_while_asked) {
  return [model, seen, typed_while_asked](std::string_view output) -> std::string {
    if (output.find(kAskRgb) != std::string_view::npos) seen->rgb_asked = true;
    if (!seen->cleared && output.find(kClearScreen) != std::string_view::npos) {
      seen->cleared = Clock::now();
    }
    if (seen->asked || output.find(kAskDeviceAttributes) == std::string_view::npos) return {};
    seen->asked = Clock::now();
    // A key typed while the questions are out, then the answers, as they
    // reach a program over a link.
    std::string answer = typed_while_asked;
    if (model.answers_rgb) answer += "\x1bP1+r524742=382F382F38\x1b\\";
    if (model.answers_device_attributes) answer += "\x1b[?62;22c";
    return answer;
  };
}

bool Sent(const e2e::TerminalSession& session, std::string_view sgr) {
  return session.Output().find(sgr) != std::string::npos;
}

TEST(StartUpProbe, ColoursFollowTheAnswersAndTheAnswersAreNeverTyped) {
  const struct {
    Model model;
    bool true_colour;
    std::chrono::milliseconds least_wait, most_wait;  // from the questions to the clear
  } cases[] = {
      {{"24-bit behind SSH", true, true}, true, 0ms, 250ms},
      {{"DA1 only", false, true}, false, 0ms, 250ms},
      {{"silent", false, false}, false, 290ms, 400ms},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.model.what);
    auto seen = std::make_shared<Seen>();
    e2e::SessionOptions options;
    options.environment = {"TERM=xterm-256color"};
    // Enter, typed during the probe, must reach the menu and open the form.
    options.answer_queries = Answering(test.model, seen, "\r");
    const Clock::time_point started = Clock::now();
    e2e::TerminalSession session(MLKAPP_PATH, options);
    ASSERT_TRUE(session.WaitFor([&] { return seen->cleared.has_value(); }, 5s));
    ASSERT_TRUE(seen->asked);
    EXPECT_TRUE(seen->rgb_asked);
    const auto waited = *seen->cleared - *seen->asked;
    EXPECT_GE(waited, test.least_wait);
    EXPECT_LT(waited, test.most_wait);
    RecordProperty(std::string("start_to_first_frame_ms_") + (test.true_colour ? "24" : "256"),
                   static_cast<int>((*seen->cleared - started) / 1ms));

    // The form's first field: the cursor on it and nothing typed into it.
    ASSERT_TRUE(session.WaitFor([&] {
      const e2e::Cursor cursor = session.GetCursor();
      return cursor.visible && cursor.column == 14 && cursor.row == 9;
    })) << session.ScreenText();
    session.Pump(200ms);
    EXPECT_EQ(session.GetCursor().column, 14) << session.ScreenText();
    const std::string field = session.Text(14, 9, 20);
    EXPECT_EQ(field.find_first_of("0123456789;?+=rRGBc"), std::string::npos) << field;

    EXPECT_EQ(Sent(session, "38;2;") || Sent(session, "48;2;"), test.true_colour);
    EXPECT_EQ(Sent(session, "38;5;") || Sent(session, "48;5;"), !test.true_colour);
  }
}

TEST(StartUpProbe, NothingIsAskedWhereTheEnvironmentOrTheCommandLineSays) {
  const struct {
    const char* what;
    std::vector<std::string> environment, arguments;
    bool rgb_asked;
  } cases[] = {
      {"COLORTERM", {"TERM=xterm-256color", "COLORTERM=truecolor"}, {}, false},
      {"the name", {"TERM=xterm-direct"}, {}, false},
      {"the command line", {"TERM=xterm-256color"}, {"--colours=256"}, false},
      {"asked", {"TERM=xterm-256color"}, {}, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    auto seen = std::make_shared<Seen>();
    e2e::SessionOptions options;
    options.environment = test.environment;
    options.arguments = test.arguments;
    options.answer_queries = Answering({"DA1", false, true}, seen, "");
    e2e::TerminalSession session(MLKAPP_PATH, options);
    ASSERT_TRUE(session.WaitFor([&] { return seen->cleared.has_value(); }, 5s));
    EXPECT_EQ(seen->rgb_asked, test.rgb_asked);
  }
}

}  // namespace
