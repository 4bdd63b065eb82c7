// The locale's character set at start-up: UTF-8 and the unset (C) locale run,
// any other is refused with one line and the terminal untouched, unless the
// glyphs go out as code page 437, where the locale says nothing of them.
// The Latin-1 locale is compiled for the test with localedef and found
// through LOCPATH, so the machine needs no locale of its own.

#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "harness/terminal_session.hpp"
#include "support/scratch_directory.hpp"

#ifdef MLKAPP_PATH

namespace {

using namespace std::chrono_literals;

class Locale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    locales_ = std::make_unique<test_support::ScratchDirectory>("/tmp", "mlkapp-e2e-locales");
    const std::string command = "localedef -i en_US -f ISO-8859-1 " +
                                (locales_->Path() / "en_US.ISO-8859-1").string() +
                                " >/dev/null 2>&1";
    latin1_ready_ = std::system(command.c_str()) == 0;
  }
  static void TearDownTestSuite() { locales_.reset(); }

  void SetUp() override {
    if (!latin1_ready_) GTEST_SKIP() << "localedef cannot make en_US.ISO-8859-1 (package locales)";
  }

  static e2e::SessionOptions In(const std::string& locale,
                                std::vector<std::string> arguments = {}) {
    e2e::SessionOptions options;
    options.environment = {"TERM=xterm-256color", "COLORTERM=truecolor", "LC_ALL=" + locale,
                           "LOCPATH=" + locales_->Path().string()};
    options.arguments = std::move(arguments);
    options.error_to_pipe = true;
    options.working_directory = locales_->Path().string();
    return options;
  }

  // The program is drawing and still running; it is then ended.
  static void ExpectRuns(e2e::TerminalSession& session) {
    EXPECT_TRUE(session.WaitFor([&] { return session.Output().size() > 2000; }))
        << session.ErrorOutput();
    EXPECT_TRUE(session.Running());
    session.Signal(SIGTERM);
    const std::optional<e2e::ExitStatus> status = session.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->KilledBy(SIGTERM)) << *status;
  }

  static inline std::unique_ptr<test_support::ScratchDirectory> locales_;
  static inline bool latin1_ready_ = false;
};

TEST_F(Locale, ALatin1LocaleIsRefusedWithTheWayOutAndTheTerminalUntouched) {
  e2e::TerminalSession session(MLKAPP_PATH, In("en_US.ISO-8859-1"));
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(1)) << *status;
  EXPECT_EQ(session.ErrorOutput(),
            "mlkapp: the locale's character set is ISO-8859-1, but the screen is drawn in "
            "UTF-8; run mlkapp on a UTF-8 terminal in a UTF-8 locale (for example "
            "LC_ALL=C.UTF-8)\n");
  EXPECT_EQ(session.Output(), "") << "nothing reached the terminal";
  EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()));
}

TEST_F(Locale, UnsetAndUtf8LocalesRun) {
  for (const char* locale : {"C", "POSIX", "C.UTF-8", "no_SUCH.locale"}) {
    SCOPED_TRACE(locale);
    e2e::TerminalSession session(MLKAPP_PATH, In(locale));
    ExpectRuns(session);
  }
}

TEST_F(Locale, CodePage437GlyphsRunUnderAnyLocale) {
  e2e::TerminalSession session(MLKAPP_PATH, In("en_US.ISO-8859-1", {"--cp437"}));
  ExpectRuns(session);
}

}  // namespace

#endif  // MLKAPP_PATH
