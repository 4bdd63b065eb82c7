// mlkapp as a door on the caller's socket, end to end: a board stand-in
// (harness/door_board.hpp) takes the caller's connection on loopback and
// starts the door with the socket inherited, standard input and output on
// /dev/null and standard error on its log, as boards that write DOOR32.SYS
// comm type 2 do. The caller is a scripted TELNET client for the table of
// what clients send, and Debian's inetutils-telnet on a pseudo-terminal for
// one whole application.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/door_board.hpp"
#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"
#include "support/byte_strings.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Bytes;
using test_support::Entries;
using test_support::Occurrences;
using test_support::ReadBytes;
using test_support::WriteBytes;

constexpr std::string_view kShowCursor = "\x1b[?25h";

std::string Door32Sys(int comm_type, int handle, int emulation = 1, int minutes = 30) {
  return std::to_string(comm_type) + "\r\n" + std::to_string(handle) +
         "\r\n115200\r\nPixel Harbour BBS 1.0\r\n17\r\nJo Example\r\nacidburn\r\n20\r\n" +
         std::to_string(minutes) + "\r\n" + std::to_string(emulation) + "\r\n2\r\n";
}

// Pieces appended in order: g++ 12 at -O3 takes "J" + string for an overlap.
std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (std::string_view piece : pieces)
    joined += piece;
  return joined;
}

constexpr int kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr int kNop = 241, kIp = 244, kTtype = 24, kNaws = 31;

class DoorSocketEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(node_dir_);
    fs::create_directory(doors_dir_);
    WriteBytes(drop_file_, Door32Sys(2, 7));
  }

  e2e::DoorStart Start(std::vector<std::string> more = {}) const {
    e2e::DoorStart start;
    start.arguments = {"--door", drop_file_.string()};
    start.arguments.insert(start.arguments.end(), more.begin(), more.end());
    start.working_directory = doors_dir_.string();
    start.error_log = log_.string();
    return start;
  }

  // The menu drawn and at rest.
  static bool MenuShown(e2e::TelnetCaller& caller) {
    if (!caller.ReadUntilData("Apply")) return false;
    caller.ReadUntilQuiet(400ms);
    return true;
  }

  // Into the form with `enter`, its first field waiting.
  static bool IntoTheForm(e2e::TelnetCaller& caller, std::string_view enter = "\r") {
    if (!MenuShown(caller)) return false;
    const std::size_t before = caller.Data().size();
    caller.Send(enter);
    if (!caller.ReadUntil(
            [&] { return caller.Data().find(kShowCursor, before) != std::string::npos; }))
      return false;
    caller.ReadUntilQuiet(300ms);
    return true;
  }

  // Sends `keys` and reads until `echo` (the keys themselves by default)
  // comes back after them.
  static bool Echoed(e2e::TelnetCaller& caller, std::string_view keys,
                     std::optional<std::string_view> echo = std::nullopt) {
    const std::size_t before = caller.Data().size();
    caller.Send(keys);
    return caller.ReadUntil(
        [&] { return caller.Data().find(echo.value_or(keys), before) != std::string::npos; });
  }

  // Every answer of the form: the alias, the BBS name and `prefix`, each
  // with `enter`, the others empty.
  static void FillInTheForm(e2e::TelnetCaller& caller, std::string_view prefix,
                            std::string_view enter = "\r") {
    e2e::AnswerTheForm(
        [&](std::string_view text) {
          caller.Send(std::string(text) + std::string(enter));
          caller.ReadUntil([] { return false; }, 25ms);
        },
        prefix);
  }

  std::string Log() const { return fs::exists(log_) ? ReadBytes(log_) : std::string(); }

  test_support::ScratchDirectory scratch_{testing::TempDir(), "door-socket-e2e"};
  fs::path node_dir_ = scratch_.Path() / "node2";
  fs::path doors_dir_ = scratch_.Path() / "doors";
  fs::path drop_file_ = node_dir_ / "DOOR32.SYS";
  fs::path log_ = scratch_.Path() / "board.log";
};

// Whatever the client puts between and around the keys, the form gets the
// keys alone; a hang-up then keeps them as the dead letter.
TEST_F(DoorSocketEndToEnd, TheFormGetsTheCallersKeysWhateverTheClientSendsAroundThem) {
  const struct {
    const char* name;
    std::string enter;                  // the Enter that opens the form, and ends the first field
    std::vector<std::string> sends;     // typed into the first field, each its own send
    std::string alias;                  // what the dead letter keeps of it
    std::vector<std::string> refusals;  // the commands the door owes the client, once each
  } cases[] = {
      {"commands between keys",
       "\r",
       {Joined({"J", Bytes({kIac, kNop, kIac, kSb, kTtype, 0}), "xterm", Bytes({kIac, kSe}), "o",
                Bytes({kIac, kDo, kTtype, kIac, kDo, kTtype, kIac, kWill, kTtype})})},
       "Jo",
       {Bytes({kIac, kWont, kTtype}), Bytes({kIac, kDont, kTtype})}},
      {"a command split between two sends",
       "\r",
       {Joined({"J", Bytes({kIac})}), Joined({Bytes({kWill, kNaws}), "o"})},
       "Jo",
       {Bytes({kIac, kDont, kNaws})}},
      {"a data byte 255", "\r", {Joined({"J", Bytes({kIac, kIac}), "o"})}, "J\xffo", {}},
      {"CR NUL as Enter", Bytes({'\r', 0}), {"Jo"}, "Jo", {}},
      {"CR LF as Enter, cut between two sends", "\r\n", {"Jo"}, "Jo", {}},
  };
  for (const auto& run : cases) {
    SCOPED_TRACE(run.name);
    fs::remove(node_dir_ / "dead-mlk!.app");
    e2e::DoorBoard board;
    e2e::TelnetCaller caller(board.Port());
    board.Answer(MLKAPP_PATH, Start());
    ASSERT_TRUE(IntoTheForm(caller, run.enter)) << caller.Data();
    for (const std::string& send : run.sends) {
      caller.Send(send);
      caller.ReadUntilQuiet(150ms);  // each its own read
    }
    // Enter by the case's own pair, its second byte late: the next field gets the X.
    caller.Send(run.enter.substr(0, 1));
    caller.ReadUntilQuiet(150ms);
    ASSERT_TRUE(Echoed(caller, run.enter.substr(1) + "X", "X")) << caller.Data();
    caller.ReadUntilQuiet(200ms);
    caller.HangUp();
    const std::optional<e2e::ExitStatus> status = board.WaitForDoor(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->KilledBy(SIGHUP)) << *status;
    const std::string dead_letter = ReadBytes(node_dir_ / "dead-mlk!.app");
    EXPECT_NE(dead_letter.find("Alias              : " + run.alias +
                               "\r\n"
                               "Real Name          : X\r\n"),
              std::string::npos)
        << dead_letter;
    std::vector<std::string> refusals;
    for (const std::string& command : caller.Commands()) {
      if (command[1] == static_cast<char>(kWont) || command[1] == static_cast<char>(kDont))
        refusals.push_back(command);
    }
    EXPECT_EQ(refusals, run.refusals);
    EXPECT_EQ(caller.StrayIacs(), 0u) << "a data byte 255 went out bare";
    if (run.alias.find('\xff') != std::string::npos) {
      EXPECT_NE(caller.Data().find("J\xffo"), std::string::npos) << "the 255 is shown, escaped";
    }
  }
}

// The caller hanging up ends the door as a hang-up does, wherever it comes.
TEST_F(DoorSocketEndToEnd, AHangUpEndsTheDoorAsAHangUpAtEveryStage) {
  enum class Stage { kMenu, kForm, kLastAnswer };
  const struct {
    const char* name;
    Stage stage;
    std::vector<std::string> kept;  // in the node's directory besides the drop file
  } cases[] = {
      {"at the menu", Stage::kMenu, {}},
      {"in the form", Stage::kForm, {"dead-mlk!.app"}},
      // In the fade-out after the last answer: the whole form, under its name.
      {"the moment the last answer is given", Stage::kLastAnswer, {"RP-mlk!.app"}},
  };
  for (const auto& run : cases) {
    SCOPED_TRACE(run.name);
    for (const std::string& name : Entries(node_dir_)) {
      if (name != "DOOR32.SYS") fs::remove(node_dir_ / name);
    }
    e2e::DoorBoard board;
    e2e::TelnetCaller caller(board.Port());
    board.Answer(MLKAPP_PATH, Start());
    if (run.stage == Stage::kMenu) {
      ASSERT_TRUE(MenuShown(caller)) << caller.Data();
    } else {
      ASSERT_TRUE(IntoTheForm(caller)) << caller.Data();
      if (run.stage == Stage::kForm) {
        ASSERT_TRUE(Echoed(caller, "Zq"));
      } else {
        FillInTheForm(caller, "RP");
      }
    }
    const auto hung_up = std::chrono::steady_clock::now();
    caller.HangUp();
    const std::optional<e2e::ExitStatus> status = board.WaitForDoor(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->KilledBy(SIGHUP)) << *status;
    EXPECT_LT(std::chrono::steady_clock::now() - hung_up, 2s);
    std::vector<std::string> kept = run.kept;
    kept.insert(kept.begin(), "DOOR32.SYS");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Entries(node_dir_), kept);
    if (run.stage == Stage::kLastAnswer) {
      EXPECT_NE(ReadBytes(node_dir_ / "RP-mlk!.app").find("Alias              : Rust Pixel\r\n"),
                std::string::npos);
    }
    EXPECT_EQ(Entries(doors_dir_), std::vector<std::string>{});
  }
}

// A hang-up while the finished application is being sent (the send waits
// for a flag the mailer holds, then gives up) lets the send finish, keeps the
// copy for later, then ends the door as a hang-up; the sender never holds the
// caller's line.
TEST_F(DoorSocketEndToEnd, AHangUpDuringTheSendEndsTheDoorOnceTheSendIsOver) {
  const fs::path outbound = scratch_.Path() / "outbound";
  const fs::path pending = scratch_.Path() / "pending";
  const fs::path config = scratch_.Path() / "send.conf";
  for (const fs::path& folder : {outbound, pending, scratch_.Path() / "outbound.04d"})
    fs::create_directory(folder);
  // Held by a mailer that lives: this test.
  WriteBytes(scratch_.Path() / "outbound.04d/00010000.bsy", std::to_string(getpid()) + "\n");
  WriteBytes(config,
             "--netmail\n--from 2:5020/123\n--outbound " + outbound.string() + "\n--busy-wait 2\n");
  e2e::DoorStart start = Start({"--send", config.string(), "--pending", pending.string()});
  start.environment = {
      "TERM=xterm", "TZ=UTC",
      "PATH=" + fs::path(MLKAPP_SEND_PATH).parent_path().string() + ":/usr/bin:/bin"};
  e2e::DoorBoard board;
  e2e::TelnetCaller caller(board.Port());
  board.Answer(MLKAPP_PATH, start);
  ASSERT_TRUE(IntoTheForm(caller)) << caller.Data();
  FillInTheForm(caller, "RP");
  ASSERT_TRUE(caller.ReadUntil([&] { return fs::exists(node_dir_ / "RP-mlk!.app"); }));
  caller.ReadUntil([] { return false; }, 300ms);
  caller.HangUp();
  const std::optional<e2e::ExitStatus> status = board.WaitForDoor(15s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->KilledBy(SIGHUP)) << *status;
  const std::vector<std::string> kept = Entries(pending);
  ASSERT_EQ(kept.size(), 1u) << Log();
  EXPECT_EQ(ReadBytes(pending / kept[0]), ReadBytes(node_dir_ / "RP-mlk!.app"));
  EXPECT_NE(Log().find("mlkapp: application RP-mlk!.app not sent ("), std::string::npos) << Log();
}

// Standard error is the board's log: what the caller must read at the end
// (here, the name the application took) reaches the caller as well, with
// the line ends a raw terminal needs; Quit ends the door with 0.
TEST_F(DoorSocketEndToEnd, TheLastWordsReachTheCallerAsWellAsTheLog) {
  WriteBytes(node_dir_ / "RP-mlk!.app", "an earlier caller's\r\n");
  e2e::DoorBoard board;
  e2e::TelnetCaller caller(board.Port());
  board.Answer(MLKAPP_PATH, Start());
  ASSERT_TRUE(IntoTheForm(caller)) << caller.Data();
  FillInTheForm(caller, "RP");
  ASSERT_TRUE(caller.ReadUntil([&] { return fs::exists(node_dir_ / "RP-2-mlk!.app"); }));
  ASSERT_TRUE(MenuShown(caller));
  caller.Send("\x1b[D");  // round to Quit!
  caller.ReadUntilQuiet(400ms);
  caller.Send("\r");
  const std::optional<e2e::ExitStatus> status = board.WaitForDoor(10s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << *status;
  caller.ReadUntilQuiet(200ms);
  const std::string line = "mlkapp: application saved as RP-2-mlk!.app";
  EXPECT_NE(caller.Data().find(line + "\r\n"), std::string::npos) << caller.Data();
  // After the restore (the cursor shown again), on the last rows.
  EXPECT_LT(caller.Data().rfind(kShowCursor), caller.Data().rfind(line));
  EXPECT_NE(Log().find(line + "\n"), std::string::npos) << Log();
  EXPECT_EQ(caller.StrayIacs(), 0u);
}

// The caller's Ctrl-C (a byte, or the client's interrupt) keeps the
// answers and ends with 255, and no time left ends at once with 0, as in a
// stdio door; the last words are said to the caller once, also where the
// board left the socket on standard input, output and error too.
TEST_F(DoorSocketEndToEnd, CtrlCAndTheTimeLeftEndTheDoorAsInAStdioDoor) {
  const std::string saved_elsewhere = "saved as dead-2-mlk!.app";
  const struct {
    const char* name;
    std::string drop_file;
    bool socket_on_standard_descriptors;
    std::string keys;  // the Ctrl-C typed after Zq in the form; empty: the door ends at once
    int status;
    std::string said;  // to the caller, once
  } cases[] = {
      {"Ctrl-C", Door32Sys(2, 7), false, "\x03", 255, saved_elsewhere},
      {"the client's interrupt, the socket on the standard descriptors too", Door32Sys(2, 0), true,
       "Jo" + Bytes({kIac, kIp}), 255, saved_elsewhere},
      {"no time left", Door32Sys(2, 7, 1, 0), false, "", 0,
       "Your time on the board is up. Goodbye!"},
  };
  for (const auto& run : cases) {
    SCOPED_TRACE(run.name);
    WriteBytes(drop_file_, run.drop_file);
    WriteBytes(node_dir_ / "dead-mlk!.app", "an earlier caller's\r\n");
    fs::remove(node_dir_ / "dead-2-mlk!.app");
    e2e::DoorStart start = Start();
    start.handle = run.socket_on_standard_descriptors ? 0 : 7;
    start.line_on_standard_descriptors = run.socket_on_standard_descriptors;
    e2e::DoorBoard board;
    e2e::TelnetCaller caller(board.Port());
    board.Answer(MLKAPP_PATH, start);
    if (!run.keys.empty()) {
      ASSERT_TRUE(IntoTheForm(caller)) << caller.Data();
      ASSERT_TRUE(Echoed(caller, "Zq"));
      caller.Send(run.keys);
    }
    const std::optional<e2e::ExitStatus> status = board.WaitForDoor(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->ExitedWith(run.status)) << *status;
    board.Disconnect();
    caller.ReadUntil([] { return false; }, 2s);  // to the end of the connection
    EXPECT_EQ(Occurrences(caller.Data(), run.said), 1u) << caller.Data();
    if (!run.keys.empty()) {
      EXPECT_NE(caller.Data().find(run.said + "\r\n"), std::string::npos) << "a line of its own";
      EXPECT_NE(ReadBytes(node_dir_ / "dead-2-mlk!.app").find("Alias              : Zq\r\n"),
                std::string::npos);
    }
    EXPECT_EQ(caller.StrayIacs(), 0u);
  }
}

// A handle that cannot be the caller's is one line in the log and status 1,
// and the caller is sent nothing; a caller without ANSI is told so on the
// socket.
TEST_F(DoorSocketEndToEnd, ADescriptorThatIsNoCallersSocketIsRefusedAndNothingIsSent) {
  const std::string named = drop_file_.string() + ": line 2 (the comm handle): descriptor ";
  const struct {
    const char* name;
    std::string drop_file;
    std::string log;
    std::string data;
  } cases[] = {
      {"a descriptor not open", Door32Sys(2, 9), named + "9 is not open\n", ""},
      {"a descriptor that is no socket", Door32Sys(2, 0),
       named + "0 is not a stream socket, as comm type 2 (telnet) needs\n", ""},
      {"a serial descriptor not open", Door32Sys(1, 9), named + "9 is not open\n", ""},
      {"a caller without ANSI", Door32Sys(2, 7, 0), "",
       "mlkapp needs ANSI colours: set your terminal to ANSI and open this door again.\r\n"},
  };
  for (const auto& run : cases) {
    SCOPED_TRACE(run.name);
    fs::remove(log_);
    WriteBytes(drop_file_, run.drop_file);
    e2e::DoorBoard board;
    e2e::TelnetCaller caller(board.Port());
    board.Answer(MLKAPP_PATH, Start());
    const std::optional<e2e::ExitStatus> status = board.WaitForDoor();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->ExitedWith(1)) << *status;
    board.Disconnect();
    caller.ReadUntil([] { return false; }, 2s);  // to the end of the connection
    EXPECT_TRUE(caller.ClosedByTheDoor());
    EXPECT_EQ(caller.Data(), run.data);
    EXPECT_EQ(Log(), run.log.empty() ? "" : "mlkapp: " + run.log);
  }
}

// Comm type 1: the descriptor is the caller's terminal (here a
// pseudo-terminal's side, standing for a serial line), in raw mode while the
// door runs (the keys come without a line end) and given back as it was.
TEST_F(DoorSocketEndToEnd, ASerialCallerIsOnTheLineTheBoardHandsOver) {
  WriteBytes(drop_file_, Door32Sys(1, 7));
  int line = -1, door_side = -1;
  ASSERT_EQ(openpty(&line, &door_side, nullptr, nullptr, nullptr), 0);
  termios before = {};
  tcgetattr(door_side, &before);
  struct Door {
    pid_t pid;
    ~Door() {  // a door left running by a failed assertion is ended
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } door{e2e::StartDoor(MLKAPP_PATH, Start(), door_side)};
  const pid_t pid = door.pid;
  std::string received;
  const auto read_until = [&](std::string_view text, std::size_t from,
                              std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (received.find(text, from) == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
      pollfd ready{line, POLLIN, 0};
      char buffer[65536];
      if (poll(&ready, 1, 100) == 1) {
        const ssize_t got = read(line, buffer, sizeof buffer);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
      }
    }
    return received.find(text, from) != std::string::npos;
  };
  EXPECT_TRUE(read_until("Apply", 0));
  std::this_thread::sleep_for(700ms);  // the menu at rest
  std::size_t mark = received.size();
  ASSERT_EQ(write(line, "\r", 1), 1);
  EXPECT_TRUE(read_until(kShowCursor, mark));
  std::this_thread::sleep_for(300ms);
  mark = received.size();
  ASSERT_EQ(write(line, "Zq", 2), 2);
  EXPECT_TRUE(read_until("Zq", mark));
  ASSERT_EQ(write(line, "\x03", 1), 1);
  int raw = 0;
  const auto end = std::chrono::steady_clock::now() + 5s;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < end) {
    ended = waitpid(pid, &raw, WNOHANG) == pid;
    if (!ended) read_until("never", received.size(), 50ms);
  }
  ASSERT_TRUE(ended) << "the door did not end on Ctrl-C";
  door.pid = -1;
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 255) << raw;
  termios after = {};
  tcgetattr(door_side, &after);
  EXPECT_TRUE(e2e::SameModes(before, after)) << e2e::DescribeModes(after);
  EXPECT_NE(ReadBytes(node_dir_ / "dead-mlk!.app").find("Alias              : Zq\r\n"),
            std::string::npos);
  close(line);
  close(door_side);
}

// One whole application through Debian's inetutils-telnet on a
// pseudo-terminal under libvterm, as a caller's terminal shows it: the menu,
// every answer of the form, the file, Quit and the closing picture; the
// client goes once the board closes the connection.
TEST_F(DoorSocketEndToEnd, ACallerOnInetutilsTelnetAppliesAndQuits) {
  e2e::DoorBoard board;
  e2e::SessionOptions client;
  client.environment = {"TERM=xterm-256color"};
  client.arguments = {"-E", "127.0.0.1", std::to_string(board.Port())};  // no escape character
  client.link = e2e::ByteLink::kBbsTerminal;  // the door writes code page 437
  e2e::TerminalSession session("/usr/bin/inetutils-telnet", client);
  board.Answer(MLKAPP_PATH, Start());
  ASSERT_TRUE(session.WaitForText(4, 1, "  Apply  ") && e2e::WaitForItemLit(session, 4))
      << session.ScreenText();
  ASSERT_TRUE(e2e::FramesStopped(session));
  session.Key(VTERM_KEY_ENTER);
  ASSERT_TRUE(session.WaitFor([&] { return session.GetCursor().visible; })) << session.ScreenText();
  const auto answer = [&](std::string_view text) {
    session.Type(text);
    session.Pump(25ms);
    session.Key(VTERM_KEY_ENTER);
    session.Pump(25ms);
  };
  answer("Rust Pixel");
  ASSERT_TRUE(session.WaitForText(14, 9, "Rust Pixel")) << session.ScreenText();
  for (int input = 2; input <= 11; ++input)
    answer("");
  answer("Pixel Loft");
  for (int input = 13; input <= 30; ++input)
    answer("");
  answer("RP");
  ASSERT_TRUE(session.WaitFor([&] { return fs::exists(node_dir_ / "RP-mlk!.app"); }));
  ASSERT_TRUE(session.WaitForText(4, 1, "  Apply  ") && e2e::FramesStopped(session))
      << session.ScreenText();
  session.Pump(300ms);
  session.Key(VTERM_KEY_LEFT);  // round to Quit!
  ASSERT_TRUE(e2e::WaitForItemLit(session, 70)) << session.ScreenText();
  session.Pump(300ms);
  session.Key(VTERM_KEY_ENTER);
  const std::optional<e2e::ExitStatus> door = board.WaitForDoor(15s);
  ASSERT_TRUE(door);
  EXPECT_TRUE(door->ExitedWith(0)) << *door;
  ASSERT_TRUE(session.WaitForText(22, 15, "This car is the property of Morlaknet!"))
      << session.ScreenText();
  board.Disconnect();
  const std::optional<e2e::ExitStatus> gone = session.WaitForExit();
  ASSERT_TRUE(gone) << "the client stayed after the board closed the line";
  const std::string application = ReadBytes(node_dir_ / "RP-mlk!.app");
  EXPECT_NE(application.find("Alias              : Rust Pixel\r\n"), std::string::npos)
      << application;
  EXPECT_NE(application.find("Pixel Loft"), std::string::npos) << application;
  EXPECT_EQ(Log(), "");
}

}  // namespace
