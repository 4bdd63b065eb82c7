// mlkapp as a BBS door, end to end: started with --door and the drop file the
// board wrote, on a pseudo-terminal sized to whatever the caller's terminal
// claims, or on plain pipes. A caller without ANSI is told so on standard
// output; a drop file that cannot be used is reported to the sysop; the
// screen is 80 x 25 and is never asked to resize; a hang-up ends it at once.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Door32Sys(int minutes, int emulation) {
  return "0\r\n7\r\n115200\r\nPixel Harbour BBS 1.0\r\n17\r\nJo Example\r\nacidburn\r\n20\r\n" +
         std::to_string(minutes) + "\r\n" + std::to_string(emulation) + "\r\n2\r\n";
}

class DoorEndToEnd : public ::testing::Test {
 protected:
  // The board's directory for node 2, with its drop file; the program is
  // started elsewhere, as boards often start doors in a shared directory.
  void SetUp() override {
    node_dir_ = scratch_.Path() / "node2";
    shared_dir_ = scratch_.Path() / "doors";
    fs::create_directory(node_dir_);
    fs::create_directory(shared_dir_);
    WriteDropFile(Door32Sys(30, 1));
  }

  void WriteDropFile(const std::string& bytes) {
    test_support::WriteBytes(node_dir_ / "DOOR32.SYS", bytes);
  }

  e2e::SessionOptions DoorOptions(std::vector<std::string> environment = {"TERM=pc3"}) const {
    e2e::SessionOptions options;
    options.environment = std::move(environment);
    options.arguments = {"--door", (node_dir_ / "DOOR32.SYS").string()};
    options.working_directory = shared_dir_.string();
    options.error_to_pipe = true;
    options.link = e2e::ByteLink::kBbsTerminal;  // a door writes code page 437
    return options;
  }

  static bool MenuShown(e2e::TerminalSession& session) {
    return session.WaitForText(4, 1, "  Apply  ") && e2e::WaitForItemLit(session, 4);
  }

  // From the menu into the form, with `alias` typed in its first field.
  static bool AliasTyped(e2e::TerminalSession& session, std::string_view alias) {
    if (!MenuShown(session)) return false;
    session.Key(VTERM_KEY_ENTER);  // into the form
    if (!session.WaitFor([&] { return session.GetCursor().visible; })) return false;
    session.Type(alias);
    return session.WaitForText(14, 9, alias);
  }

  test_support::ScratchDirectory scratch_{testing::TempDir(), "door-e2e"};
  fs::path node_dir_;
  fs::path shared_dir_;
};

TEST_F(DoorEndToEnd, ACallerWithoutAnsiIsToldOnStandardOutputAndTheDoorEndsWith1) {
  WriteDropFile(Door32Sys(30, 0));
  e2e::TerminalSession session(MLKAPP_PATH, DoorOptions());
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(1)) << *status;
  EXPECT_EQ(session.RowText(1),
            "mlkapp needs ANSI colours: set your terminal to ANSI and open this door again.  ");
  EXPECT_EQ(session.GetCursor().row, 2);
  EXPECT_EQ(session.GetCursor().column, 1);
  EXPECT_EQ(session.Output().find('\x1b'), std::string::npos) << "nothing but the line";
  EXPECT_EQ(session.ErrorOutput(), "");
  EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()));
}

TEST_F(DoorEndToEnd, ADropFileThatCannotBeUsedIsReportedInOneLineAndTheTerminalIsUntouched) {
  const std::string drop_file = (node_dir_ / "DOOR32.SYS").string();
  const struct {
    const char* name;
    std::optional<std::string> bytes;  // none: no file at all
    std::string error;
  } cases[] = {
      {"missing", std::nullopt, drop_file + ": cannot be opened: No such file or directory"},
      {"garbage", std::string("\x1b[2J\x07hello\r\n", 11),
       drop_file + ": line 1 is neither a DOOR32.SYS comm type nor a DOOR.SYS COM port"},
      {"time no number",
       Door32Sys(30, 1).replace(Door32Sys(30, 1).find("\r\n30\r\n"), 6, "\r\nlots\r\n"),
       drop_file + ": line 9 (the time left) is not a number"},
  };
  for (const auto& run : cases) {
    SCOPED_TRACE(run.name);
    fs::remove(drop_file);
    if (run.bytes) WriteDropFile(*run.bytes);
    e2e::TerminalSession session(MLKAPP_PATH, DoorOptions());
    const std::optional<e2e::ExitStatus> status = session.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->ExitedWith(1)) << *status;
    EXPECT_EQ(session.ErrorOutput(), "mlkapp: " + run.error + "\n");
    EXPECT_EQ(session.Output(), "");
    EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()));
  }
}

// The path is the sysop's, but it is shown on a terminal: a control byte in
// it is shown, never sent.
TEST_F(DoorEndToEnd, APathWithControlBytesIsShownNotSent) {
  e2e::SessionOptions options = DoorOptions();
  const std::string path = (node_dir_ / "\x1b[2JDOOR32.SYS").string();
  options.arguments = {"--door", path};
  e2e::TerminalSession session(MLKAPP_PATH, options);
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(1)) << *status;
  EXPECT_EQ(session.ErrorOutput(), "mlkapp: " + (node_dir_ / "\\x1b[2JDOOR32.SYS").string() +
                                       ": cannot be opened: No such file or directory\n");
}

// BBS terminals misreport their height (80 x 48 on an 80 x 25 screen): a
// door never asks for a resize and never shows the size notice, at start or
// after the pseudo-terminal is resized, and runs without TERM at all.
TEST_F(DoorEndToEnd, TheScreenIs80By25WhateverTheTerminalReports) {
  for (const std::vector<std::string>& environment :
       {std::vector<std::string>{"TERM=pc3"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(environment.empty() ? "TERM unset" : environment[0]);
    e2e::SessionOptions options = DoorOptions(environment);
    options.rows = 48;
    e2e::TerminalSession session(MLKAPP_PATH, options);
    ASSERT_TRUE(MenuShown(session)) << session.ScreenText();
    session.Resize(80, 20);
    session.Key(VTERM_KEY_RIGHT);
    ASSERT_TRUE(e2e::WaitForItemLit(session, 15)) << session.ScreenText();
    session.Pump(300ms);  // a key typed in the pause after the slide would be drained
    session.Resize(80, 48);
    session.Key(VTERM_KEY_LEFT);
    ASSERT_TRUE(e2e::WaitForItemLit(session, 4)) << session.ScreenText();
    session.Pump(300ms);
    session.Key(VTERM_KEY_LEFT);  // round to Quit
    ASSERT_TRUE(e2e::WaitForItemLit(session, 70)) << session.ScreenText();
    session.Pump(300ms);
    session.Key(VTERM_KEY_ENTER);
    const std::optional<e2e::ExitStatus> status = session.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->ExitedWith(0)) << *status;
    EXPECT_EQ(session.Output().find("\x1b[8;25;80t"), std::string::npos) << "no resize request";
    EXPECT_EQ(session.Output().find("too small"), std::string::npos) << "no size notice";
    EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()));
  }
}

// The answers typed so far are kept in the node's directory, where the drop
// file is, and nothing is left where the board started the door.
TEST_F(DoorEndToEnd, AHangUpEndsTheDoorWithinASecondKeepingTheAnswersByTheDropFile) {
  e2e::TerminalSession session(MLKAPP_PATH, DoorOptions());
  ASSERT_TRUE(AliasTyped(session, "Jo")) << session.ScreenText();
  const auto hung_up = std::chrono::steady_clock::now();
  session.Signal(SIGHUP);
  const std::optional<e2e::ExitStatus> status = session.WaitForExit(5s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(SIGHUP)) << *status;
  EXPECT_LT(std::chrono::steady_clock::now() - hung_up, 1s);
  const std::string dead_letter = test_support::ReadBytes(node_dir_ / "dead-mlk!.app");
  EXPECT_NE(dead_letter.find("Alias              : Jo\r\n"), std::string::npos) << dead_letter;
  EXPECT_EQ(test_support::Entries(shared_dir_), std::vector<std::string>{});
}

// A caller's Ctrl-C ends the door as Break ends the program at the console,
// but the caller cannot see a prompt after it: the answers typed so far are
// kept as after a hang-up.
TEST_F(DoorEndToEnd, ACallersCtrlCEndsTheDoorAsBreakKeepingTheAnswers) {
  e2e::TerminalSession session(MLKAPP_PATH, DoorOptions());
  ASSERT_TRUE(AliasTyped(session, "Jo")) << session.ScreenText();
  session.Char('c', VTERM_MOD_CTRL);
  const std::optional<e2e::ExitStatus> status = session.WaitForExit(5s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(255)) << *status;
  const std::string dead_letter = test_support::ReadBytes(node_dir_ / "dead-mlk!.app");
  EXPECT_NE(dead_letter.find("Alias              : Jo\r\n"), std::string::npos) << dead_letter;
  EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()));
}

// A caller whose time is already up is told so on the last row at once, and
// the door ends with 0, the terminal given back.
TEST_F(DoorEndToEnd, NoTimeLeftEndsAtOnceWithTheMessageOnTheLastRow) {
  WriteDropFile(Door32Sys(0, 1));
  e2e::TerminalSession session(MLKAPP_PATH, DoorOptions());
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << *status;
  EXPECT_EQ(session.RowText(25),
            "                     Your time on the board is up. Goodbye!                     ");
  EXPECT_EQ(e2e::LookOf(session.CellAt(30, 25)).paper, e2e::LookOf(session.CellAt(1, 25)).paper);
  EXPECT_NE(e2e::LookOf(session.CellAt(1, 25)).paper, e2e::LookOf(session.CellAt(1, 24)).paper)
      << "the row stands out";
  EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()));
  EXPECT_EQ(test_support::Entries(node_dir_), std::vector<std::string>{"DOOR32.SYS"});
}

// The CPU time (user and system) the process has used so far.
std::chrono::milliseconds CpuTimeOf(pid_t pid) {
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  // Fields 14 and 15, counted after the command name's closing parenthesis.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long ticks = 0;
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    if (index >= 14) ticks += std::stoll(field);
  }
  return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// A board that gives a caller no limit writes a huge time left; the door
// takes it as a very long time and sleeps while it waits for a key, at the
// menu (which polls) and in a field of the form (which waits for a key with
// the caller's time the only timer).
TEST_F(DoorEndToEnd, AHugeTimeLeftIsTakenAndTheDoorSleepsWhileIdle) {
  for (const char* minutes : {"200000000", "99999999999"}) {
    SCOPED_TRACE(std::string(minutes) + " minutes");
    WriteDropFile(
        "0\r\n7\r\n115200\r\nPixel Harbour BBS 1.0\r\n17\r\nJo Example\r\n"
        "acidburn\r\n20\r\n" +
        std::string(minutes) + "\r\n1\r\n2\r\n");
    e2e::TerminalSession session(MLKAPP_PATH, DoorOptions());
    ASSERT_TRUE(MenuShown(session)) << session.ScreenText();
    for (const char* where : {"menu", "form"}) {
      SCOPED_TRACE(where);
      session.Pump(300ms);  // the fade-in is over
      const std::chrono::milliseconds used_before = CpuTimeOf(session.Pid());
      session.Pump(2s);
      const std::chrono::milliseconds used = CpuTimeOf(session.Pid()) - used_before;
      EXPECT_LT(used, 200ms) << "more than a tenth of a core while idle";
      EXPECT_FALSE(session.WaitForExit(0s)) << "still running";
      session.Key(VTERM_KEY_ENTER);  // into the form
      ASSERT_TRUE(session.WaitFor([&] { return session.GetCursor().visible; }));
    }
  }
}

// The door started on pipes, as a board's service starts it: `input` and
// `output` are the caller's ends (the door's are closed here; `keep_output`
// keeps this process's copy of the door's output end open).
pid_t StartOnPipes(const std::string& drop_file, int input[2], int output[2],
                   bool keep_output = false) {
  if (pipe(input) != 0 || pipe(output) != 0) return -1;
  char term[] = "TERM=pc3";
  char* const environment[] = {term, nullptr};
  const pid_t pid = fork();
  if (pid < 0) return pid;
  if (pid == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    for (int fd : {input[0], input[1], output[0], output[1], null})
      close(fd);
    setsid();  // no controlling terminal, as a board's service has none
    execle(MLKAPP_PATH, MLKAPP_PATH, "--door", drop_file.c_str(), nullptr, environment);
    _exit(127);
  }
  close(input[0]);
  if (!keep_output) close(output[1]);
  return pid;
}

// Reads the door's output into `received` until `done` or `give_up` passes.
template <typename Done>
void ReadUntil(int fd, std::string& received, Done done, std::chrono::milliseconds give_up) {
  const auto end = std::chrono::steady_clock::now() + give_up;
  char buffer[65536];
  while (!done() && std::chrono::steady_clock::now() < end) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return;
    received.append(buffer, static_cast<std::size_t>(got));
  }
}

// Reads until the door has written nothing for `quiet`.
void ReadUntilQuiet(int fd, std::string& received, std::chrono::milliseconds quiet) {
  for (std::size_t before = received.size() + 1; before != received.size();) {
    before = received.size();
    ReadUntil(
        fd, received, [] { return false; }, quiet);
  }
}

// The exit status of `pid` once it ends within `bound`; killed and nullopt if not.
std::optional<int> WaitWithin(pid_t pid, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return std::nullopt;
}

// A board that gives the door pipes instead of a pseudo-terminal: no modes
// to set, no size to ask; the screen is drawn all the same and the end of
// the caller's input ends the door as a hang-up does, with the terminal's
// state given back in the stream.
TEST_F(DoorEndToEnd, OnPipesItDrawsTheScreenAndEndsWhenTheCallerGoesAway) {
  int input[2], output[2];
  const pid_t pid = StartOnPipes((node_dir_ / "DOOR32.SYS").string(), input, output);
  ASSERT_GE(pid, 0);
  std::string received;
  ReadUntil(
      output[0], received, [&] { return received.find("Apply") != std::string::npos; }, 10s);
  EXPECT_NE(received.find("Apply"), std::string::npos) << "the menu is drawn";
  close(input[1]);  // the caller has gone
  ReadUntil(
      output[0], received, [] { return false; }, 10s);
  close(output[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
  EXPECT_EQ(received.find("\x1b[8;25;80t"), std::string::npos) << "no resize request";
  EXPECT_NE(received.rfind("\x1b[0m"), std::string::npos);
  EXPECT_GT(received.rfind("\x1b[?25h"), received.rfind("Apply")) << "the restore comes last";
}

// A board that stops reading the door's output while the caller goes on
// typing: no write of the door waits on it past an ending, so a hang-up
// ends the door within 2 s with the answers typed so far kept.
TEST_F(DoorEndToEnd, OnStalledPipesAHangUpEndsTheDoorWithTheAnswersKept) {
  int input[2], output[2];
  const pid_t pid =
      StartOnPipes((node_dir_ / "DOOR32.SYS").string(), input, output, /*keep_output=*/true);
  ASSERT_GE(pid, 0);
  std::string received;
  ReadUntil(
      output[0], received, [&] { return received.find("Apply") != std::string::npos; }, 10s);
  ReadUntilQuiet(output[0], received, 700ms);  // the menu at rest
  ASSERT_EQ(write(input[1], "\r", 1), 1);      // into the form
  ReadUntilQuiet(output[0], received, 700ms);
  ASSERT_EQ(write(input[1], "Jo", 2), 2);
  ReadUntilQuiet(output[0], received, 700ms);
  // The board stops reading: the pipe is filled to the brim from this end.
  int waiting = 0;
  ASSERT_EQ(ioctl(output[0], FIONREAD, &waiting), 0);
  const int capacity = fcntl(output[0], F_GETPIPE_SZ);
  const std::string filler(static_cast<std::size_t>(capacity - waiting), ' ');
  ASSERT_EQ(write(output[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  close(output[1]);
  ASSERT_EQ(write(input[1], "e", 1), 1);  // its echo finds no room
  std::this_thread::sleep_for(300ms);
  const auto hung_up = std::chrono::steady_clock::now();
  kill(pid, SIGHUP);
  const std::optional<int> status = WaitWithin(pid, 5s);
  close(input[1]);
  close(output[0]);
  ASSERT_TRUE(status) << "the door went on waiting on the board";
  EXPECT_LT(std::chrono::steady_clock::now() - hung_up, 2s);
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
  const std::string dead_letter = test_support::ReadBytes(node_dir_ / "dead-mlk!.app");
  EXPECT_NE(dead_letter.find("Alias              : Jo"), std::string::npos) << dead_letter;
}

}  // namespace
