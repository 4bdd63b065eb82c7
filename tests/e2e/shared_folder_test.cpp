// Callers who meet in one folder, end to end: two doors of one board writing
// into the one output directory the sysop reads, with the same prefix, keep
// both applications, and the caller whose name was taken is told the name
// that was used. Answers saved after a hang-up that the output directory
// will not take go to a second place, and are shown when none takes them.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/terminal_session.hpp"
#include "support/case_table.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kFormInputs = 31;

std::string Door32Sys(int node) {
  return "0\r\n7\r\n115200\r\nPixel Harbour BBS 1.0\r\n" + std::to_string(node) +
         "\r\nJo Example\r\nacidburn\r\n20\r\n30\r\n1\r\n" + std::to_string(node) + "\r\n";
}

// How the callers are started: as doors of one board, or at the console.
enum class Caller { kDoor, kConsoleNoClobber, kConsole };

class SharedFolder : public ::testing::Test {
 protected:
  // A caller for `node` on a pseudo-terminal, writing into `shared`: a door
  // with its drop file in a directory of its own, or a run at the console.
  void Open(Caller caller, int node, const fs::path& shared,
            std::optional<e2e::TerminalSession>& session) {
    const fs::path node_dir = scratch_.Path() / ("node" + std::to_string(node));
    fs::create_directories(node_dir);
    e2e::SessionOptions options;
    options.working_directory = node_dir.string();
    options.error_to_pipe = true;
    options.arguments = {"--output-dir", shared.string()};
    if (caller == Caller::kDoor) {
      test_support::WriteBytes(node_dir / "DOOR32.SYS", Door32Sys(node));
      options.environment = {"TERM=pc3"};
      options.arguments.push_back("--door");
      options.arguments.push_back((node_dir / "DOOR32.SYS").string());
      options.link = e2e::ByteLink::kBbsTerminal;
    }
    if (caller == Caller::kConsoleNoClobber) options.arguments.push_back("--no-clobber");
    session.emplace(MLKAPP_PATH, options);
  }

  static void IntoTheForm(e2e::TerminalSession& session) {
    ASSERT_TRUE(session.WaitForText(4, 1, "  Apply  ")) << session.ScreenText();
    session.Key(VTERM_KEY_ENTER);
    ASSERT_TRUE(session.WaitFor([&] { return session.GetCursor().visible; }))
        << session.ScreenText();
  }

  // Every answer but the alias and the prefix left empty; the prefix's Enter
  // is held back.
  static void TypeAllButTheLastEnter(e2e::TerminalSession& session, const std::string& alias) {
    session.SendBytes(alias + std::string(kFormInputs - 1, '\r') + "ABC");
    ASSERT_TRUE(session.WaitForText(47, 23, "ABC")) << session.ScreenText();
  }

  // Quit from the menu, with Apply lit again after the form.
  static std::optional<e2e::ExitStatus> Quit(e2e::TerminalSession& session) {
    session.Pump(1500ms);  // the menu fades in again and then reads keys
    session.Key(VTERM_KEY_LEFT);
    session.Pump(1200ms);  // the slide round the edge to Quit
    session.Key(VTERM_KEY_ENTER);
    return session.WaitForExit(15s);
  }

  static bool HoldsAlias(const fs::path& file, const std::string& alias) {
    return test_support::ReadBytes(file).find("Alias              : " + alias + "\r\n") !=
           std::string::npos;
  }

  test_support::ScratchDirectory scratch_{testing::TempDir(), "shared-folder"};
};

// Two callers in one folder at once with one prefix, the second finishing
// after the first: doors and --no-clobber keep both, and the second is told
// its file's name; at the console without it the second replaces the first.
TEST_F(SharedFolder, TwoCallersWithOnePrefixKeepBothApplications) {
  test_support::ForEachRow(
      // How the callers run, the names left, the second caller's end report.
      test_support::Rows<std::string, Caller, std::vector<std::string>, std::string>{
          {"doors",
           Caller::kDoor,
           {"ABC-2-mlk!.app", "ABC-mlk!.app"},
           "mlkapp: application saved as ABC-2-mlk!.app\n"},
          {"--no-clobber",
           Caller::kConsoleNoClobber,
           {"ABC-2-mlk!.app", "ABC-mlk!.app"},
           "mlkapp: application saved as ABC-2-mlk!.app\n"},
          {"the console as it always was", Caller::kConsole, {"ABC-mlk!.app"}, ""},
      },
      [&](const std::string& what, Caller caller, const std::vector<std::string>& names,
          const std::string& report) {
        const fs::path shared = scratch_.Path() / what;
        fs::create_directory(shared);
        std::optional<e2e::TerminalSession> first, second;
        Open(caller, 1, shared, first);
        Open(caller, 2, shared, second);
        IntoTheForm(*first);
        IntoTheForm(*second);
        TypeAllButTheLastEnter(*first, "Ada");
        TypeAllButTheLastEnter(*second, "Bea");
        first->SendBytes("\r");
        ASSERT_TRUE(first->WaitFor([&] { return fs::exists(shared / "ABC-mlk!.app"); }));
        second->SendBytes("\r");
        const fs::path second_file = shared / names.front();  // ABC-2-mlk!.app where kept apart
        ASSERT_TRUE(second->WaitFor(
            [&] { return fs::exists(second_file) && HoldsAlias(second_file, "Bea"); }));

        EXPECT_EQ(test_support::Entries(shared), names);
        if (names.size() == 2) {
          EXPECT_TRUE(HoldsAlias(shared / "ABC-mlk!.app", "Ada"));
        }
        const std::optional<e2e::ExitStatus> first_status = Quit(*first);
        ASSERT_TRUE(first_status);
        EXPECT_TRUE(first_status->ExitedWith(0)) << *first_status;
        EXPECT_EQ(first->ErrorOutput(), "");
        const std::optional<e2e::ExitStatus> second_status = Quit(*second);
        ASSERT_TRUE(second_status);
        EXPECT_TRUE(second_status->ExitedWith(0)) << *second_status;
        EXPECT_EQ(second->ErrorOutput(), report);
      });
}

// The name used is said whatever ends the program: here a hang-up at the
// menu, after the application was written.
TEST_F(SharedFolder, ANameTakenIsSaidAfterAHangUpToo) {
  const fs::path shared = scratch_.Path() / "applications";
  fs::create_directory(shared);
  test_support::WriteBytes(shared / "ABC-mlk!.app", "an earlier caller's");
  std::optional<e2e::TerminalSession> door;
  Open(Caller::kDoor, 1, shared, door);
  IntoTheForm(*door);
  TypeAllButTheLastEnter(*door, "Bea");
  door->SendBytes("\r");
  ASSERT_TRUE(door->WaitFor([&] { return fs::exists(shared / "ABC-2-mlk!.app"); }));
  ASSERT_TRUE(door->WaitFor([&] { return !door->GetCursor().visible; }));
  door->Pump(300ms);  // the write done, back at the menu
  door->Signal(SIGHUP);
  const std::optional<e2e::ExitStatus> status = door->WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(SIGHUP)) << *status;
  EXPECT_EQ(door->ErrorOutput(), "mlkapp: application saved as ABC-2-mlk!.app\n");
  EXPECT_EQ(test_support::ReadBytes(shared / "ABC-mlk!.app"), "an earlier caller's");
}

// A caller who opens the form, types nothing and hangs up leaves nothing,
// and an earlier caller's answers stay as they were.
TEST_F(SharedFolder, AHangUpInAnEmptyFormTouchesNothing) {
  const fs::path shared = scratch_.Path() / "applications";
  fs::create_directory(shared);
  test_support::WriteBytes(shared / "dead-mlk!.app", "an earlier caller's answers");
  for (const Caller caller : {Caller::kDoor, Caller::kConsole}) {
    std::optional<e2e::TerminalSession> session;
    Open(caller, 1, shared, session);
    IntoTheForm(*session);
    session->SendBytes("\r\r");  // Enter through two fields: still nothing typed
    ASSERT_TRUE(session->WaitFor([&] { return session->GetCursor().row == 11; }))
        << session->ScreenText();
    session->Signal(SIGHUP);
    const std::optional<e2e::ExitStatus> status = session->WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->KilledBy(SIGHUP)) << *status;
    EXPECT_EQ(session->ErrorOutput(), "");
    EXPECT_EQ(test_support::Entries(shared), std::vector<std::string>{"dead-mlk!.app"});
    EXPECT_EQ(test_support::ReadBytes(shared / "dead-mlk!.app"), "an earlier caller's answers");
  }
}

// The output directory turns read-only for the user running the program
// while the form is filled in (root writes anywhere: the program runs as
// nobody); a hang-up then saves the answers in $HOME, else in $TMPDIR, else
// shows them.
TEST(SecondPlace, AnswersAReadOnlyFolderWillNotTakeGoToHomeThenTmpThenTheScreen) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run the program as another user";
  }
  constexpr uid_t kNobody = 65534;
  const std::string kSaved = "Alias              : Zephyr Vane\r\n";
  test_support::ForEachRow(
      // Which of out, home and tmp turn read-only; where the answers go ("": nowhere).
      test_support::Rows<std::vector<std::string>, std::string>{
          {{"out"}, "home"},
          {{"out", "home"}, "tmp"},
          {{"out", "home", "tmp"}, ""},
      },
      [&](const std::vector<std::string>& read_only, const std::string& place) {
        test_support::ScratchDirectory scratch(testing::TempDir(), "second-place");
        for (const char* name : {"out", "home", "tmp"}) {
          fs::create_directory(scratch.Path() / name);
          ASSERT_EQ(chown((scratch.Path() / name).c_str(), kNobody, kNobody), 0);
        }
        e2e::SessionOptions options;
        options.environment = {"TERM=xterm-256color", "HOME=" + (scratch.Path() / "home").string(),
                               "TMPDIR=" + (scratch.Path() / "tmp").string()};
        options.arguments = {"--reuid=65534",
                             "--regid=65534",
                             "--clear-groups",
                             "--",
                             MLKAPP_PATH,
                             "--output-dir",
                             "out"};
        options.working_directory = scratch.Path().string();
        options.error_to_pipe = true;
        e2e::TerminalSession session("/usr/bin/setpriv", options);
        ASSERT_TRUE(session.WaitForText(4, 1, "  Apply  ")) << session.ScreenText();
        session.Key(VTERM_KEY_ENTER);
        ASSERT_TRUE(session.WaitFor([&] { return session.GetCursor().visible; }));
        session.Type("Zephyr Vane");
        ASSERT_TRUE(session.WaitForText(14, 9, "Zephyr Vane")) << session.ScreenText();
        for (const std::string& name : read_only)
          fs::permissions(scratch.Path() / name, fs::perms(0555));
        session.Signal(SIGHUP);
        const std::optional<e2e::ExitStatus> status = session.WaitForExit();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->KilledBy(SIGHUP)) << *status;

        for (const char* name : {"out", "home", "tmp"}) {
          const fs::path directory = scratch.Path() / name;
          if (name != place) {
            EXPECT_EQ(test_support::Entries(directory), std::vector<std::string>{}) << name;
            continue;
          }
          const std::string saved = test_support::ReadBytes(directory / "dead-mlk!.app");
          EXPECT_NE(saved.find(kSaved), std::string::npos) << saved;
          EXPECT_EQ(session.ErrorOutput(),
                    "mlkapp: the answers typed so far could not be saved in the output directory "
                    "(Permission denied); they were saved as " +
                        (directory / "dead-mlk!.app").string() + "\n");
        }
        if (place.empty()) {
          // Shown as a failed write's are: the 41 lines, then the reason last.
          EXPECT_NE(session.Output().find("Alias              : Zephyr Vane\r\n"),
                    std::string::npos);  // the terminal's own modes back: LF sent as CR LF
          EXPECT_EQ(session.ErrorOutput(),
                    "mlkapp: the answers typed so far could not be saved: Permission denied\n");
        }
      });
}

}  // namespace
