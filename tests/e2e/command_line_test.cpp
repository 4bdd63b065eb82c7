// mlkapp's command line end to end: what it answers with no terminal at all,
// the terminal types it refuses, and the colours it is told to send.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "harness/terminal_session.hpp"
#include "support/scratch_directory.hpp"

namespace {

using namespace std::chrono_literals;

struct Finished {
  int status = -1;  // the exit status, or -1 when killed by a signal
  std::string output, error;
};

// Runs mlkapp in a session of its own, so it has no controlling terminal to
// open, with standard input from /dev/null and both outputs into pipes, or
// standard output into `output_file` where one is named ("": closed).
Finished RunWithoutATerminal(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment,
                             const char* output_file = nullptr) {
  int output_pipe[2], error_pipe[2];
  if (pipe(output_pipe) != 0 || pipe(error_pipe) != 0) throw std::runtime_error("pipe");
  std::vector<const char*> argv{MLKAPP_PATH};
  for (const std::string& argument : arguments)
    argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  std::vector<const char*> envp;
  for (const std::string& entry : environment)
    envp.push_back(entry.c_str());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    if (output_file != nullptr && *output_file == '\0') {
      close(1);  // "": standard output closed
    } else {
      dup2(output_file != nullptr ? open(output_file, O_WRONLY) : output_pipe[1], 1);
    }
    dup2(error_pipe[1], 2);
    execve(MLKAPP_PATH, const_cast<char* const*>(argv.data()),
           const_cast<char* const*>(envp.data()));
    _exit(127);
  }
  close(output_pipe[1]);
  close(error_pipe[1]);
  Finished finished;
  pollfd fds[2] = {{output_pipe[0], POLLIN, 0}, {error_pipe[0], POLLIN, 0}};
  std::string* targets[2] = {&finished.output, &finished.error};
  int open_pipes = 2;
  while (open_pipes > 0 && poll(fds, 2, 10'000) > 0) {
    for (int index = 0; index < 2; ++index) {
      if (fds[index].fd < 0 || fds[index].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[index].fd, buffer, sizeof buffer);
      if (got > 0) {
        targets[index]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[index].fd);
        fds[index].fd = -1;
        --open_pipes;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return finished;
}

TEST(CommandLine, AnswersWithoutATerminalAndTouchesNothing) {
  const std::string usage(cli::UsageText());
  const std::string version = std::string(cli::VersionText()) + "\n";
  const std::string hint = "Try 'mlkapp --help' for more information.\n";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string output, error;
  } cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"--version"}, 0, version, ""},
      {{"--version", "--help"}, 0, usage, ""},
      {{"--colours=16", "--help"}, 0, usage, ""},
      {{"--help", "--bogus"}, 2, "", "mlkapp: unknown option '--bogus'\n" + hint},
      {{"-h"}, 2, "", "mlkapp: unknown option '-h'\n" + hint},
      {{"--output-dir"}, 2, "", "mlkapp: option --output-dir needs a value\n" + hint},
      {{"--colours=8"}, 2, "", "mlkapp: --colours takes 24bit, 256 or 16, not '8'\n" + hint},
      {{"--\x1b[2J"}, 2, "", "mlkapp: unknown option '--\\x1b[2J'\n" + hint},
      // A good command line with no terminal: refused before anything is touched.
      {{"--colours=24bit"}, 1, "", "mlkapp: standard input and output must be a terminal\n"},
  };
  for (const auto& test : cases) {
    std::string shown;
    for (const std::string& argument : test.arguments)
      shown += argument + " ";
    SCOPED_TRACE(shown);
    test_support::ScratchDirectory directory(testing::TempDir(), "command-line");
    const Finished finished = RunWithoutATerminal(test.arguments, {"TERM=xterm-256color"});
    EXPECT_EQ(finished.status, test.status);
    EXPECT_EQ(finished.output, test.output);
    EXPECT_EQ(finished.error, test.error);
    EXPECT_TRUE(test_support::Entries().empty()) << "nothing written in the current directory";
  }
}

// An answer that did not reach standard output is a failure the caller must
// see: on a full disk, and on a standard output left closed (which the
// start-up fills with /dev/null only after the answer).
TEST(CommandLine, HelpAndVersionOnAFullOrClosedOutputFail) {
  for (const char* option : {"--help", "--version"}) {
    for (const auto& [output, why] : {std::pair{"/dev/full", "No space left on device"},
                                      std::pair{"", "Bad file descriptor"}}) {
      SCOPED_TRACE(std::string(option) + " to " + output);
      const Finished finished = RunWithoutATerminal({option}, {"TERM=xterm-256color"}, output);
      EXPECT_EQ(finished.status, 1);
      EXPECT_EQ(finished.error, std::string("mlkapp: write error: ") + why + "\n");
    }
  }
}

TEST(CommandLine, HelpNamesTheKeysTheFileAndTheExitStatuses) {
  const std::string usage(cli::UsageText());
  for (const char* part :
       {"Ctrl-C", "PREFIX-mlk!.app", "current directory", "Exit status", "255", "COLORTERM"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
  std::size_t widest = 0;
  for (std::size_t start = 0; start < usage.size();) {
    const std::size_t end = usage.find('\n', start);
    widest = std::max(widest, end - start);
    start = end + 1;
  }
  EXPECT_LE(widest, 79u) << "fits an 80-column terminal";
}

bool SendsSgr(const std::string& output, std::string_view introducer) {
  return output.find(introducer) != std::string::npos;
}

// Waits for the menu and its picture: their colours show what the terminal is sent.
void WaitForTheMenu(e2e::TerminalSession& session) {
  ASSERT_TRUE(session.WaitFor([&] {
    return session.Text(4, 1, 9) == "  Apply  " && session.Text(7, 11, 10) == "Choose App";
  })) << session.ScreenText();
}

TEST(CommandLine, ColoursFollowTheTerminalTypeUnlessTheCommandLineSays) {
  const struct {
    const char* what;
    std::vector<std::string> environment;
    std::vector<std::string> arguments;
    bool true_colour, indexed_256;  // 38;2 / 38;5 sent; neither: the 16 colours
  } cases[] = {
      {"an unknown terminal gets 16", {"TERM=some-unknown-terminal"}, {}, false, false},
      {"256 forced", {"TERM=some-unknown-terminal"}, {"--colours=256"}, false, true},
      {"24-bit forced", {"TERM=xterm-256color"}, {"--colours", "24bit"}, true, false},
      {"16 forced", {"TERM=xterm-256color", "COLORTERM=truecolor"}, {"--colours=16"}, false, false},
      {"a vt220 forced to colour", {"TERM=vt220"}, {"--colours=16"}, false, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    e2e::SessionOptions options;
    options.environment = test.environment;
    options.arguments = test.arguments;
    e2e::TerminalSession session(MLKAPP_PATH, options);
    WaitForTheMenu(session);
    EXPECT_EQ(SendsSgr(session.Output(), "38;2;") || SendsSgr(session.Output(), "48;2;"),
              test.true_colour);
    EXPECT_EQ(SendsSgr(session.Output(), "38;5;") || SendsSgr(session.Output(), "48;5;"),
              test.indexed_256);
  }
}

TEST(CommandLine, AColourlessTerminalTypeIsRefusedBeforeTheTerminalIsTouched) {
  e2e::SessionOptions options;
  options.environment = {"TERM=vt100"};
  options.error_to_pipe = true;
  e2e::TerminalSession session(MLKAPP_PATH, options);
  const std::optional<e2e::ExitStatus> status = session.WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(1)) << *status;
  EXPECT_EQ(session.ErrorOutput(),
            "mlkapp: this terminal type (vt100) shows no colour; a colour terminal is needed "
            "(or --colours=16 if this one has colour)\n");
  EXPECT_TRUE(session.Output().empty());
  EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()));
}

TEST(CommandLine, AnOutputDirectoryThatCannotBeUsedIsRefusedBeforeTheTerminalIsTouched) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "output-dir");
  std::filesystem::create_directory("read-only");
  std::filesystem::permissions("read-only", std::filesystem::perms(0555));
  test_support::WriteBytes("plain-file", "x");
  const bool have_setpriv = access("/usr/bin/setpriv", X_OK) == 0;
  const struct {
    std::string directory;
    bool unprivileged;  // root may write anywhere: a read-only directory needs another user
    std::string reason;
  } cases[] = {
      {"missing", false, "No such file or directory"},
      {"plain-file", false, "Not a directory"},
      {"read-only", true, "Permission denied"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.directory);
    if (test.unprivileged && !have_setpriv) continue;
    e2e::SessionOptions options;
    options.environment = {"TERM=xterm-256color"};
    options.working_directory = scratch.Path().string();
    options.error_to_pipe = true;
    std::string program = MLKAPP_PATH;
    if (test.unprivileged) {
      options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", MLKAPP_PATH};
      program = "/usr/bin/setpriv";
    }
    options.arguments.push_back("--output-dir=" + test.directory);
    e2e::TerminalSession session(program, options);
    const std::optional<e2e::ExitStatus> status = session.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->ExitedWith(1)) << *status;
    EXPECT_EQ(session.ErrorOutput(), "mlkapp: the output directory '" + test.directory +
                                         "' cannot be used: " + test.reason + "\n");
    EXPECT_TRUE(session.Output().empty()) << "the terminal is untouched";
    EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()));
  }
}

// The pending folder is never made: a door line naming one that is not there
// is refused, and the line names the folder as what it is.
TEST(CommandLine, APendingFolderThatCannotBeUsedIsRefusedByItsName) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "pending-dir");
  test_support::WriteBytes("send.conf", "--netmail\n--from 2:5020/123\n--outbound out\n");
  test_support::WriteBytes("plain-file", "x");
  const struct {
    std::string directory;
    std::string reason;
  } cases[] = {{"missing", "No such file or directory"}, {"plain-file", "Not a directory"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.directory);
    e2e::SessionOptions options;
    options.environment = {"TERM=xterm-256color"};
    options.working_directory = scratch.Path().string();
    options.error_to_pipe = true;
    options.arguments = {"--send=send.conf", "--pending=" + test.directory};
    e2e::TerminalSession session(MLKAPP_PATH, options);
    const std::optional<e2e::ExitStatus> status = session.WaitForExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->ExitedWith(1)) << *status;
    EXPECT_EQ(session.ErrorOutput(), "mlkapp: --pending: the pending folder '" + test.directory +
                                         "' cannot be used: " + test.reason + "\n");
    EXPECT_TRUE(session.Output().empty()) << "the terminal is untouched";
  }
}

// Starts mlkapp in `directory` with --output-dir=out and opens the form:
// the cursor stands in the first field.
void StartTheFormWithAnOutputDirectory(std::optional<e2e::TerminalSession>& session,
                                       const std::filesystem::path& directory) {
  std::filesystem::create_directory(directory / "out");
  e2e::SessionOptions options;
  options.working_directory = directory.string();
  options.arguments = {"--output-dir", "out"};
  session.emplace(MLKAPP_PATH, options);
  WaitForTheMenu(*session);
  session->Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(session->WaitFor([&] { return session->GetCursor().visible; }))
      << session->ScreenText();
}

constexpr int kFormInputs = 31;

TEST(CommandLine, TheApplicationFileGoesToTheOutputDirectory) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "output-dir");
  std::optional<e2e::TerminalSession> session;
  StartTheFormWithAnOutputDirectory(session, scratch.Path());
  // Every answer left empty: the form reads the keys in order, none is lost.
  session->SendBytes(std::string(kFormInputs, '\r'));
  const std::filesystem::path written = scratch.Path() / "out" / "-mlk!.app";
  ASSERT_TRUE(session->WaitFor([&] { return std::filesystem::exists(written); }))
      << session->ScreenText();
  EXPECT_EQ(test_support::Entries(scratch.Path()), std::vector<std::string>{"out"});
  const std::string file = test_support::ReadBytes(written);
  EXPECT_NE(file.find("GENERAL INFORMATION"), std::string::npos) << file;
}

TEST(CommandLine, AnswersSavedAfterAHangUpGoToTheOutputDirectory) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "output-dir");
  std::optional<e2e::TerminalSession> session;
  StartTheFormWithAnOutputDirectory(session, scratch.Path());
  session->Type("Zephyr Vane");
  ASSERT_TRUE(session->WaitForText(14, 9, "Zephyr Vane")) << session->ScreenText();
  session->Signal(SIGHUP);
  const std::optional<e2e::ExitStatus> status = session->WaitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(SIGHUP)) << *status;
  EXPECT_EQ(test_support::Entries(scratch.Path()), std::vector<std::string>{"out"});
  const std::string saved = test_support::ReadBytes(scratch.Path() / "out" / "dead-mlk!.app");
  EXPECT_NE(saved.find("Zephyr Vane"), std::string::npos) << saved;
}

}  // namespace
