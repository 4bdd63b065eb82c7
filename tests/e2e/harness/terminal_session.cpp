#include "harness/terminal_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "harness/screen_looks.hpp"
#include "support/utf8_text.hpp"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kPassedOnVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

using test_support::AppendUtf8;
using test_support::DecodeUtf8Text;

Rgb ToRgb(const VTermScreen* screen, VTermColor colour) {
  vterm_screen_convert_color_to_rgb(screen, &colour);
  return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecChild(int slave_fd, int error_write_fd, const SessionOptions& options,
                            char* const* argv, char* const* envp) {
  setsid();
  ioctl(slave_fd, TIOCSCTTY, 0);
  if (options.input_is_terminal) {
    dup2(slave_fd, STDIN_FILENO);
  } else {
    const int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
  }
  dup2(slave_fd, STDOUT_FILENO);
  dup2(error_write_fd >= 0 ? error_write_fd : slave_fd, STDERR_FILENO);
  for (int fd = options.error_closed ? 2 : 3; fd < 1024; ++fd)
    close(fd);
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    sigaction(signal_number, &default_action, nullptr);
  }
  struct sigaction ignore_action = {};
  ignore_action.sa_handler = SIG_IGN;
  for (int signal_number : options.ignored_signals)
    sigaction(signal_number, &ignore_action, nullptr);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal_number : options.blocked_signals)
    sigaddset(&blocked, signal_number);
  sigprocmask(SIG_SETMASK, &blocked, nullptr);
  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);  // a signal test leaves no core file behind
  if (options.file_size_limit) {
    const rlimit file_size = {static_cast<rlim_t>(*options.file_size_limit),
                              static_cast<rlim_t>(*options.file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &file_size);
  }
  if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
    _exit(126);
  }
  execve(argv[0], argv, envp);
  _exit(127);
}

// Where the bytes from `from` stop holding only whole UTF-8 sequences: a
// read may end inside a glyph, and the emulator, given the first half in
// one call and the rest in the next, would show a replacement character.
std::size_t WholeGlyphsEnd(const std::string& bytes, std::size_t from) {
  const std::size_t end = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= end - from; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[end - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? end - back : end;
  }
  return end;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Rgb& colour) {
  return out << "rgb(" << int{colour.red} << ", " << int{colour.green} << ", " << int{colour.blue}
             << ")";
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  if (status.exited) return out << "exit code " << status.code;
  return out << "signal " << status.signal_number << " (" << strsignal(status.signal_number) << ")";
}

TerminalSession::TerminalSession(const std::string& program, SessionOptions options)
    : options_(std::move(options)), link_(options_.link) {
  vterm_ = vterm_new(options_.rows, options_.columns);
  vterm_set_utf8(vterm_, 1);
  vterm_output_set_callback(vterm_, &TerminalSession::OnEmulatorOutput, this);
  screen_ = vterm_obtain_screen(vterm_);
  static const VTermScreenCallbacks kCallbacks = {
      .damage = &TerminalSession::OnDamage,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = &TerminalSession::OnTermProp,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
  vterm_screen_set_callbacks(screen_, &kCallbacks, this);
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCREEN);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  if (options_.link != ByteLink::kUtf8) LikeABbsTerminal();
  frames_ = 0;
  damaged_ = false;
  Start(program);
}

TerminalSession::~TerminalSession() {
  if (pid_ > 0 && !status_) {
    kill(-pid_, SIGKILL);  // the program leads its own process group
    kill(pid_, SIGKILL);
    Reap(true);
  }
  // Closing the master hangs up whatever else still runs on the terminal
  // (jobs a shell started in groups of their own).
  if (master_fd_ >= 0) close(master_fd_);
  if (error_fd_ >= 0) close(error_fd_);
  if (full_error_fd_ >= 0) close(full_error_fd_);
  vterm_free(vterm_);
}

void TerminalSession::Start(const std::string& program) {
  winsize size = {};
  size.ws_col = static_cast<unsigned short>(options_.columns);
  size.ws_row = static_cast<unsigned short>(options_.rows);
  int slave_fd = -1;
  if (openpty(&master_fd_, &slave_fd, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  tcgetattr(master_fd_, &initial_modes_);
  last_modes_ = initial_modes_;
  int error_pipe[2] = {-1, -1};
  if (options_.error_to_pipe && pipe(error_pipe) != 0) throw std::runtime_error("pipe failed");
  if (options_.error_full) {
    if (pipe(error_pipe) != 0) throw std::runtime_error("pipe failed");
    // Filled in one write of its whole size, so its write end stays blocking
    // as a shell's pipe is.
    const std::string filler(static_cast<std::size_t>(fcntl(error_pipe[1], F_GETPIPE_SZ)), '.');
    if (write(error_pipe[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
      throw std::runtime_error("the pipe could not be filled");
    }
  }

  const ExecVectors exec(program, options_.arguments, options_.environment);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) ExecChild(slave_fd, error_pipe[1], options_, exec.Argv(), exec.Envp());
  close(slave_fd);
  SetNonBlocking(master_fd_);
  if (options_.error_to_pipe) {
    close(error_pipe[1]);
    error_fd_ = error_pipe[0];
    SetNonBlocking(error_fd_);
  }
  if (options_.error_full) {
    close(error_pipe[1]);
    full_error_fd_ = error_pipe[0];
  }
}

int TerminalSession::OnDamage(VTermRect, void* user) {
  static_cast<TerminalSession*>(user)->damaged_ = true;
  return 1;
}

int TerminalSession::OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto& session = *static_cast<TerminalSession*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      session.cursor_.visible = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORBLINK:
      session.cursor_.blinking = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      session.cursor_.shape =
          value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::kUnderline
          : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::kBarLeft
                                                             : CursorShape::kBlock;
      break;
    case VTERM_PROP_ALTSCREEN:
      if (value->boolean != 0) session.alt_screen_used_ = true;
      break;
    default:
      break;
  }
  return 1;
}

void TerminalSession::OnEmulatorOutput(const char* bytes, std::size_t length, void* user) {
  auto* session = static_cast<TerminalSession*>(user);
  if (session->feeding_ && session->options_.answer_queries) return;  // the model answers instead
  session->WriteToProgram(session->link_.ToProgram(std::string_view(bytes, length)));
}

void TerminalSession::WriteToProgram(std::string_view bytes) {
  while (!bytes.empty() && master_fd_ >= 0) {
    const ssize_t written = write(master_fd_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
      ReadOnce(
          std::chrono::milliseconds(1));  // the program is not reading: keep its output flowing
    } else {
      return;
    }
  }
}

// The VGA's 16 text colours in the ANSI colour order, as the BBS terminal
// shows them, and a bold foreground drawn in the bright colour.
void TerminalSession::LikeABbsTerminal() {
  VTermState* state = vterm_obtain_state(vterm_);
  vterm_state_set_bold_highbright(state, 1);
  for (int entry = 0; entry < 16; ++entry)
    SetPaletteEntry(entry, std::nullopt);
}

void TerminalSession::SetPaletteEntry(int entry, std::optional<std::uint32_t> colour) {
  constexpr int kVgaColourOf[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  Rgb rgb = TextColour(kVgaColourOf[entry]);
  if (colour) {
    rgb = {static_cast<std::uint8_t>(*colour >> 16), static_cast<std::uint8_t>(*colour >> 8),
           static_cast<std::uint8_t>(*colour)};
  }
  VTermColor value;
  vterm_color_rgb(&value, rgb.red, rgb.green, rgb.blue);
  vterm_state_set_palette_color(vterm_obtain_state(vterm_), entry, &value);
}

void TerminalSession::ApplyPaletteChanges() {
  for (const Cp437Link::PaletteChange& change : link_.TakePaletteChanges())
    SetPaletteEntry(change.entry, change.colour);
}

Cell TerminalSession::CellAt(int column, int row) const {
  VTermScreenCell raw = {};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
  Cell cell;
  cell.character = raw.chars[0];
  cell.default_foreground = VTERM_COLOR_IS_DEFAULT_FG(&raw.fg);
  cell.default_background = VTERM_COLOR_IS_DEFAULT_BG(&raw.bg);
  cell.foreground = ToRgb(screen_, raw.fg);
  cell.background = ToRgb(screen_, raw.bg);
  if (link_.IceColours() && raw.attrs.blink != 0 && VTERM_COLOR_IS_INDEXED(&raw.bg) &&
      raw.bg.indexed.idx < 8) {
    // iCE colours: the blink bit makes the background bright, and nothing blinks.
    VTermColor bright = raw.bg;
    bright.indexed.idx = static_cast<std::uint8_t>(raw.bg.indexed.idx + 8);
    cell.background = ToRgb(screen_, bright);
    raw.attrs.blink = 0;
  }
  cell.bold = raw.attrs.bold != 0;
  cell.underline = raw.attrs.underline != 0;
  cell.blink = raw.attrs.blink != 0;
  cell.reverse = raw.attrs.reverse != 0;
  cell.width = raw.width;
  return cell;
}

std::string TerminalSession::Text(int column, int row, int length) const {
  std::string text;
  for (int at = column; at < column + length && at <= options_.columns; ++at) {
    const char32_t character = CellAt(at, row).character;
    AppendUtf8(character == 0 ? U' ' : character, text);
  }
  return text;
}

std::string TerminalSession::RowText(int row) const {
  return Text(1, row, options_.columns);
}

std::string TerminalSession::ScreenText() const {
  std::string text = "\n";
  for (int row = 1; row <= options_.rows; ++row)
    text += RowText(row) + "|\n";
  return text;
}

Cursor TerminalSession::GetCursor() const {
  VTermPos position = {};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  Cursor cursor = cursor_;
  cursor.column = position.col + 1;
  cursor.row = position.row + 1;
  return cursor;
}

bool TerminalSession::PenIsDefault() const {
  const VTermState* state = vterm_obtain_state(vterm_);
  VTermValue value = {};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&value.color)) return false;
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  if (!VTERM_COLOR_IS_DEFAULT_BG(&value.color)) return false;
  for (VTermAttr attr : {VTERM_ATTR_BOLD, VTERM_ATTR_UNDERLINE, VTERM_ATTR_ITALIC, VTERM_ATTR_BLINK,
                         VTERM_ATTR_REVERSE}) {
    vterm_state_get_penattr(state, attr, &value);
    if (value.number != 0) return false;  // booleans and numbers share the union's first int
  }
  return true;
}

void TerminalSession::Key(VTermKey key, VTermModifier modifier) {
  vterm_keyboard_key(vterm_, key, modifier);
}

void TerminalSession::Char(char32_t character, VTermModifier modifier) {
  vterm_keyboard_unichar(vterm_, character, modifier);
}

void TerminalSession::Type(std::string_view utf8) {
  for (char32_t character : DecodeUtf8Text(utf8))
    Char(character);
}

void TerminalSession::SendBytes(std::string_view bytes) {
  WriteToProgram(bytes);
}

void TerminalSession::Signal(int signal_number) {
  if (pid_ > 0 && !status_) kill(pid_, signal_number);
}

void TerminalSession::Resize(int columns, int rows) {
  options_.columns = columns;
  options_.rows = rows;
  vterm_set_size(vterm_, rows, columns);
  winsize size = {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_fd_, TIOCSWINSZ, &size);  // the kernel sends SIGWINCH to the foreground group
}

void TerminalSession::Hangup() {
  if (master_fd_ < 0) return;
  tcgetattr(master_fd_, &last_modes_);
  close(master_fd_);
  master_fd_ = -1;
}

bool TerminalSession::ReadOnce(std::chrono::milliseconds timeout) {
  if (master_fd_ < 0) return false;
  pollfd watched[2] = {{master_fd_, POLLIN, 0}, {error_fd_, POLLIN, 0}};
  const int ready = poll(watched, error_fd_ >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return true;
  if (error_fd_ >= 0 && watched[1].revents != 0) ReadPipe();
  if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return true;
  char buffer[65536];
  const ssize_t got = read(master_fd_, buffer, sizeof buffer);
  if (got <= 0)
    return !(got == 0 || (errno != EAGAIN && errno != EINTR));  // EIO: no writer is left
  output_.append(buffer, static_cast<std::size_t>(got));
  FeedEmulator();
  if (options_.answer_queries) {
    WriteToProgram(
        options_.answer_queries(std::string_view(buffer, static_cast<std::size_t>(got))));
  }
  return true;
}

// A synchronized update (DEC private mode 2026) is taken as a whole, as a
// terminal that knows the mode shows it: the emulator gets the bytes up to
// each mark, and a frame is counted where no update is open.
void TerminalSession::FeedEmulator() {
  static_assert(kUpdateBegin.size() == kUpdateEnd.size());
  for (;;) {
    // A mark may straddle two reads: look again at the bytes just before.
    const std::size_t from = fed_ >= kUpdateEnd.size() ? fed_ - (kUpdateEnd.size() - 1) : 0;
    const std::size_t begin = output_.find(kUpdateBegin, from);
    const std::size_t end = output_.find(kUpdateEnd, from);
    const std::size_t mark = std::min(begin, end);
    // Bytes in code page 437 are whole glyphs each; UTF-8 may end mid-glyph.
    const std::size_t upto = mark != std::string::npos         ? mark + kUpdateEnd.size()
                             : link_.Link() == ByteLink::kUtf8 ? WholeGlyphsEnd(output_, fed_)
                                                               : output_.size();
    const std::string shown = link_.ToEmulator(std::string_view(output_).substr(fed_, upto - fed_));
    feeding_ = true;
    vterm_input_write(vterm_, shown.data(), shown.size());
    feeding_ = false;
    ApplyPaletteChanges();
    fed_ = upto;
    if (mark == std::string::npos) break;
    if (mark == begin) CountFrame();  // what came before the update is a frame of its own
    in_update_ = mark == begin;
  }
  if (!in_update_) CountFrame();
}

void TerminalSession::CountFrame() {
  vterm_screen_flush_damage(screen_);
  if (damaged_) ++frames_;
  damaged_ = false;
}

void TerminalSession::ReadPipe() {
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(error_fd_, buffer, sizeof buffer)) > 0) {
    error_output_.append(buffer, static_cast<std::size_t>(got));
  }
}

bool TerminalSession::WaitFor(const std::function<bool()>& condition,
                              std::chrono::milliseconds timeout) {
  const Clock::time_point give_up = Clock::now() + timeout;
  while (in_update_ || !condition()) {
    if (Clock::now() >= give_up) return false;
    if (!ReadOnce(std::chrono::milliseconds(5))) {
      Reap(false);
      if (status_) return !in_update_ && condition();  // the program ended: nothing more comes
      usleep(1000);                                    // it is ending: its status follows shortly
    }
  }
  return true;
}

bool TerminalSession::WaitForText(int column, int row, std::string_view utf8,
                                  std::chrono::milliseconds timeout) {
  const int length = static_cast<int>(DecodeUtf8Text(utf8).size());
  return WaitFor([&] { return Text(column, row, length) == utf8; }, timeout);
}

void TerminalSession::Pump(std::chrono::milliseconds gap) {
  const Clock::time_point until = Clock::now() + gap;
  while (Clock::now() < until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (!ReadOnce(std::max(left, std::chrono::milliseconds(1)))) break;
  }
}

std::optional<ExitStatus> TerminalSession::WaitForExit(std::chrono::milliseconds timeout) {
  const Clock::time_point give_up = Clock::now() + timeout;
  while (!status_ && Clock::now() < give_up) {
    ReadOnce(std::chrono::milliseconds(5));
    Reap(false);
  }
  if (!status_) return std::nullopt;
  // What the program wrote before it ended is still in the pseudo-terminal.
  while (master_fd_ >= 0) {
    const std::size_t before = output_.size();
    if (!ReadOnce(std::chrono::milliseconds(20)) || output_.size() == before) break;
  }
  if (error_fd_ >= 0) ReadPipe();
  if (master_fd_ >= 0) tcgetattr(master_fd_, &last_modes_);
  return status_;
}

bool TerminalSession::Running() {
  Reap(false);
  return !status_;
}

void TerminalSession::Reap(bool block) {
  if (pid_ <= 0 || status_) return;
  int raw = 0;
  const pid_t reaped = waitpid(pid_, &raw, block ? 0 : WNOHANG);
  if (reaped == pid_) status_ = ExitStatusOf(raw);
}

pid_t TerminalSession::ForegroundProcessGroup() const {
  return master_fd_ >= 0 ? tcgetpgrp(master_fd_) : -1;
}

termios TerminalSession::CurrentModes() const {
  if (master_fd_ >= 0) tcgetattr(master_fd_, &last_modes_);
  return last_modes_;
}

ExitStatus ExitStatusOf(int wait_status) {
  ExitStatus status;
  status.exited = WIFEXITED(wait_status);
  status.code = status.exited ? WEXITSTATUS(wait_status) : 0;
  status.signal_number = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  return status;
}

ExecVectors::ExecVectors(const std::string& program, const std::vector<std::string>& arguments,
                         std::vector<std::string> environment)
    : arguments_{program}, environment_(std::move(environment)) {
  arguments_.insert(arguments_.end(), arguments.begin(), arguments.end());
  for (std::string_view name : kPassedOnVariables) {
    if (const char* value = std::getenv(std::string(name).c_str())) {
      environment_.push_back(std::string(name) + "=" + value);
    }
  }
  for (std::string& argument : arguments_)
    argv_.push_back(argument.data());
  argv_.push_back(nullptr);
  for (std::string& variable : environment_)
    envp_.push_back(variable.data());
  envp_.push_back(nullptr);
}

std::function<std::string(std::string_view output)> AnsweringDeviceAttributes(
    std::function<std::string()> answer) {
  static constexpr std::string_view kRequest = "\x1b[c";
  // The output since the last request found, less what cannot begin one.
  auto unread = std::make_shared<std::string>();
  return [unread, answer = std::move(answer)](std::string_view output) {
    unread->append(output);
    std::string replies;
    for (std::size_t at = unread->find(kRequest); at != std::string::npos;
         at = unread->find(kRequest)) {
      unread->erase(0, at + kRequest.size());
      replies += answer();
    }
    if (unread->size() > kRequest.size()) unread->erase(0, unread->size() - kRequest.size());
    return replies;
  };
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string DescribeModes(const termios& modes) {
  std::ostringstream text;
  text << std::hex << "iflag 0x" << modes.c_iflag << " oflag 0x" << modes.c_oflag << " cflag 0x"
       << modes.c_cflag << " lflag 0x" << modes.c_lflag;
  return text.str();
}

}  // namespace e2e
