#pragma once
// The end-to-end harness: runs a program on a pseudo-terminal of a given size
// under an embedded terminal emulator (libvterm), and lets a test type keys
// through the emulator, look at the screen a user would see, resize, send
// signals and check how the program ended and in what state it left the
// terminal.
//
// Use (link the test to mlk_e2e_harness; file names end in _test.cpp):
//
//   #include "harness/terminal_session.hpp"
//
//   TEST(MenuEndToEnd, QuitsFromTheFirstMenu) {
//     e2e::TerminalSession session(MLKAPP_PATH);   // 80 x 25, TERM=xterm-256color
//     ASSERT_TRUE(session.WaitForText(3, 1, "Apply")) << session.ScreenText();
//     const e2e::OutputMark mark = session.Mark();
//     session.Key(VTERM_KEY_LEFT);                   // encoded by the emulator itself
//     ASSERT_TRUE(session.WaitFor([&] { return session.CellAt(70, 1).background == kGrey; }));
//     EXPECT_LT(session.BytesSince(mark), 2000u);    // no full repaint for one key
//     session.Key(VTERM_KEY_ENTER);
//     const std::optional<e2e::ExitStatus> status = session.WaitForExit();
//     ASSERT_TRUE(status);
//     EXPECT_TRUE(status->ExitedWith(0)) << *status;
//     EXPECT_TRUE(e2e::SameModes(session.InitialModes(), session.CurrentModes()));
//   }
//
// Also: SessionOptions for the size, the environment, the arguments, a working
// directory (give each run a fresh one), standard input off the terminal,
// standard error kept apart, a terminal model's own answers to queries;
// Resize, Signal, Hangup (the terminal goes away); FramesSince (synchronized
// updates that changed the screen); InitialModes and CurrentModes (the
// pseudo-terminal's termios); ForegroundProcessGroup.
// harness/screen_looks.hpp has the sixteen text colours, what a cell shows
// (LookOf), FullyLit (a fade at its top step), MenuItemLit and WaitForItemLit
// (a menu item's highlight) and FirstDifference of two screens.
// The emulator shows a synchronized update (DEC mode 2026) whole: conditions
// are looked at only between updates, so a test never sees half a frame.
// The pseudo-terminal starts with the kernel's default modes; the program
// starts with every signal at its default (but ignored_signals), none
// blocked (but blocked_signals), and no core files.
//
// Lessons:
// - Wait on screen conditions (WaitFor, WaitForText), never on sleeps; every
//   wait has a generous timeout so a slow machine does not fail a test.
// - After an Esc leave a gap longer than the Esc timeout (50 ms) before the
//   next key (Pump(std::chrono::milliseconds(120))), or the two may be read as
//   one sequence.
// - Timing asserts get a lower bound and a generous upper slack (CI may have
//   two cores).
// - Count the bytes a key costs (Mark, BytesSince), so an accidental full
//   repaint fails.
// Positions are 1-based (column 1..80, row 1..25), as in the program.

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "harness/cp437_link.hpp"

namespace e2e {

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kDefaultTimeout = 10s;
constexpr std::string_view kUpdateBegin = "\x1b[?2026h";
constexpr std::string_view kUpdateEnd = "\x1b[?2026l";

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& colour);

struct Cell {
  char32_t character = 0;  // 0: never written since the screen was erased
  Rgb foreground, background;
  bool default_foreground = false, default_background = false;
  bool bold = false, underline = false, blink = false, reverse = false;
  int width = 1;
};

enum class CursorShape { kBlock, kUnderline, kBarLeft };

struct Cursor {
  int column = 1, row = 1;
  bool visible = true;
  bool blinking = true;
  CursorShape shape = CursorShape::kBlock;
};

struct ExitStatus {
  bool exited = false;  // true: ended with `code`; false: killed by `signal_number`
  int code = 0;
  int signal_number = 0;
  bool ExitedWith(int expected) const { return exited && code == expected; }
  bool KilledBy(int expected) const { return !exited && signal_number == expected; }
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);
// What a wait status (waitpid's) says of how the program ended.
ExitStatus ExitStatusOf(int wait_status);

// A program's argument and environment vectors as execve takes them, built
// before the fork (the child makes only async-signal-safe calls): `program`
// and its `arguments`, and `environment` with the sanitizers' options of
// the test's own environment passed on.
class ExecVectors {
 public:
  ExecVectors(const std::string& program, const std::vector<std::string>& arguments,
              std::vector<std::string> environment);
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;

  char* const* Argv() const { return argv_.data(); }
  char* const* Envp() const { return envp_.data(); }

 private:
  std::vector<std::string> arguments_, environment_;
  std::vector<char*> argv_, envp_;
};

struct SessionOptions {
  int columns = 80;
  int rows = 25;
  // The program's whole environment (the sanitizers' options are passed on as well).
  std::vector<std::string> environment = {"TERM=xterm-256color", "COLORTERM=truecolor"};
  std::vector<std::string> arguments;
  std::string working_directory;        // empty: the test's own
  bool input_is_terminal = true;        // false: standard input is /dev/null
  bool error_to_pipe = false;           // true: standard error is kept apart (ErrorOutput)
  std::vector<int> ignored_signals;     // ignored from the start, as nohup does for SIGHUP
  std::vector<int> blocked_signals;     // blocked from the start, as a careless parent leaves them
  std::optional<long> file_size_limit;  // bytes a file may grow to (RLIMIT_FSIZE, ulimit -f)
  bool error_closed = false;            // standard error closed, as "2>&-" leaves it
  bool error_full = false;              // standard error a pipe nobody reads, full from the start
  // A terminal model of the test's own for the program's queries: it is
  // given each piece of output as it is read and returns the bytes the
  // terminal answers with (none: empty), and libvterm's own answers are
  // dropped. Unset: libvterm answers what it knows (DA1, cursor reports).
  std::function<std::string(std::string_view output)> answer_queries;
  // What stands between the program and the emulator (harness/cp437_link.hpp):
  // nothing, a BBS terminal reading code page 437, or a BBS host converting it.
  ByteLink link = ByteLink::kUtf8;
};

// A point in the program's output, for counting what came after it.
struct OutputMark {
  std::size_t bytes = 0;
  std::size_t frames = 0;
};

class TerminalSession {
 public:
  explicit TerminalSession(const std::string& program, SessionOptions options = {});
  ~TerminalSession();  // a program still running is killed
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The screen, as the emulator shows it now.
  Cell CellAt(int column, int row) const;
  std::string Text(int column, int row, int length) const;  // UTF-8; empty cells as blanks
  std::string RowText(int row) const;
  std::string ScreenText() const;  // every row, for failure messages
  Cursor GetCursor() const;
  bool AltScreenUsed() const { return alt_screen_used_; }
  // The emulator's current pen: default colours and no attributes (SGR 0).
  bool PenIsDefault() const;
  // A synchronized update (DEC private mode 2026) is open: begun, not ended.
  bool SynchronizedOutputOn() const { return in_update_; }

  // Input, through the pseudo-terminal.
  void Key(VTermKey key, VTermModifier modifier = VTERM_MOD_NONE);
  void Char(char32_t character, VTermModifier modifier = VTERM_MOD_NONE);
  void Type(std::string_view utf8);  // Char for each character
  void SendBytes(std::string_view bytes);
  void Signal(int signal_number);
  void Resize(int columns, int rows);
  // The terminal goes away: the pseudo-terminal's master side is closed.
  void Hangup();

  // Waiting, while the program's output is read and shown.
  bool WaitFor(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = kDefaultTimeout);
  bool WaitForText(int column, int row, std::string_view utf8,
                   std::chrono::milliseconds timeout = kDefaultTimeout);
  // Reads output for `gap`: a gap between keys, never a way to wait for a state.
  void Pump(std::chrono::milliseconds gap);
  std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds timeout = kDefaultTimeout);
  bool Running();

  // Counting. A frame is a synchronized update that changed the screen, or,
  // outside such updates, a read of output that changed it. Conditions are
  // looked at only between updates, as a terminal shows an update whole.
  OutputMark Mark() const { return {output_.size(), frames_}; }
  std::size_t BytesSince(OutputMark mark) const { return output_.size() - mark.bytes; }
  std::size_t FramesSince(OutputMark mark) const { return frames_ - mark.frames; }
  const std::string& Output() const { return output_; }
  const std::string& ErrorOutput() const { return error_output_; }

  // The pseudo-terminal's modes as the session began and as they are now.
  const termios& InitialModes() const { return initial_modes_; }
  termios CurrentModes() const;

  pid_t Pid() const { return pid_; }
  // The terminal's foreground process group (a job a shell started in it).
  pid_t ForegroundProcessGroup() const;

 private:
  static int OnDamage(VTermRect rect, void* user);
  static int OnTermProp(VTermProp prop, VTermValue* value, void* user);
  static void OnEmulatorOutput(const char* bytes, std::size_t length, void* user);

  void Start(const std::string& program);
  // Reads what is there within `timeout`; false when nothing more can come.
  bool ReadOnce(std::chrono::milliseconds timeout);
  void FeedEmulator();
  void LikeABbsTerminal();
  void SetPaletteEntry(int entry, std::optional<std::uint32_t> colour);
  void ApplyPaletteChanges();
  void CountFrame();
  void ReadPipe();
  void Reap(bool block);
  void WriteToProgram(std::string_view bytes);

  SessionOptions options_;
  Cp437Link link_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_fd_ = -1;
  int error_fd_ = -1;
  int full_error_fd_ = -1;  // the read end of the full pipe, never read
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  termios initial_modes_{};
  mutable termios last_modes_{};
  std::string output_;
  std::string error_output_;
  std::size_t fed_ = 0;   // bytes of output_ given to the emulator
  bool feeding_ = false;  // in the emulator: what it says now is an answer
  bool in_update_ = false;
  std::size_t frames_ = 0;
  bool damaged_ = false;
  Cursor cursor_;
  bool alt_screen_used_ = false;
};

// A terminal model for SessionOptions::answer_queries that answers device
// attributes requests (CSI c) alone, found however the output is cut between
// reads: each request is answered with what `answer` gives for it (empty: the
// answer is lost).
std::function<std::string(std::string_view output)> AnsweringDeviceAttributes(
    std::function<std::string()> answer);

// The modes that matter to a program's user: the flag words and the control characters.
bool SameModes(const termios& a, const termios& b);
std::string DescribeModes(const termios& modes);

}  // namespace e2e
