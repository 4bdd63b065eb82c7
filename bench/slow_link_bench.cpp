// The real mlkapp on slow links: a pseudo-terminal whose far end shows what
// it reads at a fixed rate on a libvterm screen, and answers as that
// terminal does. For each rate it times, from the screen's side:
//   - the start-up, from the first frame until the menu is fully lit;
//   - a slide of the highlight (Apply to Areas), first change to rest;
//   - News!, from the Enter key until the page is fully lit;
// and counts the bytes sent; beside them the nominal figures and those of an
// ideal renderer that drops frames, computed in the same run from the
// program's own frames on the script host: frames at their nominal times,
// and whenever the link is free, the diff from what was sent to the latest
// state goes out at the link's rate. The link is steady (never faster than
// the rate, as a serial line: on it a frame's answer comes only when the
// bytes before it have been shown) or drained with idle time banked.
//
// A second table puts the terminal behind a deep buffer (an SSH channel):
// everything written is taken at once into a queue that reaches the screen
// at the rate, and a device attributes request is answered only when it
// reaches the screen. It shows how far the screen falls behind the keys
// with the frames paced on the answers, and without (a terminal that does
// not answer is never paced).
//
// Usage: slow_link_bench [--quick] [--steady] [--palette] [--program=PATH]
//   --quick: no deep buffer; --steady: only the steady link;
//   --palette: --fades=palette too; --program: another build of mlkapp (an
//   older commit's, to compare), its frames still judged by this build's.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame_replay.hpp"
#include "host/script/script_host.hpp"
#include "pc/idle_host.hpp"
#include "profile/terminal_profile.hpp"
#include "render/renderer.hpp"
#include "shell/program.hpp"

namespace {

double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// --- The terminal: a libvterm screen that answers what it is asked. ---

struct ShownCell {
  std::uint32_t glyph = 0;
  std::uint32_t fg = 0;
  std::uint32_t bg = 0;
  friend bool operator==(const ShownCell&, const ShownCell&) = default;
};
using Screen = std::vector<ShownCell>;

class Terminal {
 public:
  Terminal() : vterm_(vterm_new(25, 80)) {
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(vterm_, &Terminal::OnOutput, this);
    for (int index = 0; index < 16; ++index)
      vterm_state_get_palette_color(vterm_obtain_state(vterm_), index,
                                    &defaults_[static_cast<std::size_t>(index)]);
  }
  ~Terminal() { vterm_free(vterm_); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Shows `bytes`. A UTF-8 sequence cut by the end waits for the rest:
  // libvterm would show half a glyph as a replacement character. Palette
  // changes (OSC 4 and 104, which libvterm leaves alone) are made here, as a
  // terminal that re-colours drawn cells makes them.
  void Show(std::string_view bytes) {
    held_.append(bytes);
    std::size_t whole = SetPalette();
    for (std::size_t back = 1; back <= 3 && back <= held_.size(); ++back) {
      const auto byte = static_cast<unsigned char>(held_[held_.size() - back]);
      if ((byte & 0xC0) == 0x80) continue;
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      if (length > back) whole = std::min(whole, held_.size() - back);
      break;
    }
    vterm_input_write(vterm_, held_.data(), whole);
    held_.erase(0, whole);
    palette_scan_ -= std::min(palette_scan_, whole);
  }

  Screen Snapshot() const {
    Screen cells(2000);
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        ShownCell& shown = cells[static_cast<std::size_t>(row * 80 + column)];
        shown.glyph = cell.chars[0];
        shown.fg = Rgb(cell.fg);
        shown.bg = Rgb(cell.bg);
        // What shows: a blank only its background, a full block only its ink.
        if (shown.glyph == 0 || shown.glyph == ' ') shown = {' ', 0, shown.bg};
        if (shown.glyph == 0x2588) shown.bg = 0;
      }
    }
    return cells;
  }

  // What the terminal answered since the last call.
  std::string TakeAnswers() { return std::exchange(answers_, {}); }

 private:
  static void OnOutput(const char* bytes, std::size_t length, void* user) {
    static_cast<Terminal*>(user)->answers_.append(bytes, length);
  }
  std::uint32_t Rgb(VTermColor colour) const {
    vterm_screen_convert_color_to_rgb(screen_, &colour);
    return (std::uint32_t{colour.rgb.red} << 16) | (std::uint32_t{colour.rgb.green} << 8) |
           colour.rgb.blue;
  }

  // Applies the palette changes in the bytes not yet shown. An unfinished
  // one (or an Esc that may begin one) is held back with what follows it,
  // until its end has come; returns where the bytes to hold begin.
  std::size_t SetPalette() {
    for (std::size_t at = palette_scan_; (at = held_.find("\x1b]", at)) != std::string::npos;) {
      const std::size_t end = held_.find_first_of("\x07\x1b", at + 2);
      if (end == std::string::npos) {
        palette_scan_ = at;
        return at;
      }
      const std::string_view text = std::string_view(held_).substr(at + 2, end - at - 2);
      if (text.starts_with("4;")) SetEntries(text.substr(2));
      if (text.starts_with("104")) ResetEntries(text.substr(3));
      at = end;
    }
    const bool esc_last = !held_.empty() && held_.back() == '\x1b';
    palette_scan_ = esc_last ? held_.size() - 1 : held_.size();
    return palette_scan_;
  }
  // "index;rgb:rr/gg/bb", one or more, ';' apart.
  void SetEntries(std::string_view text) {
    while (!text.empty()) {
      const std::size_t colon = text.find(";rgb:");
      if (colon == std::string_view::npos || text.size() < colon + 13) return;
      const int index = std::atoi(std::string(text.substr(0, colon)).c_str());
      const std::string hex(text.substr(colon + 5, 8));
      unsigned red = 0, green = 0, blue = 0;
      if (std::sscanf(hex.c_str(), "%2x/%2x/%2x", &red, &green, &blue) == 3 && index >= 0 &&
          index < 16) {
        VTermColor colour;
        vterm_color_rgb(&colour, static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                        static_cast<std::uint8_t>(blue));
        vterm_state_set_palette_color(vterm_obtain_state(vterm_), index, &colour);
      }
      const std::size_t next = text.find(';', colon + 5);
      text = next == std::string_view::npos ? std::string_view{} : text.substr(next + 1);
    }
  }
  // "" (all) or ";index;index...".
  void ResetEntries(std::string_view text) {
    std::array<bool, 16> named{};
    named.fill(text.empty());
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t next = std::min(text.find(';', at + 1), text.size());
      const int index = std::atoi(std::string(text.substr(at + 1, next - at - 1)).c_str());
      if (index >= 0 && index < 16) named[static_cast<std::size_t>(index)] = true;
      at = next;
    }
    for (std::size_t index = 0; index < 16; ++index) {
      if (named[index]) {
        vterm_state_set_palette_color(vterm_obtain_state(vterm_), static_cast<int>(index),
                                      &defaults_[index]);
      }
    }
  }

  VTerm* vterm_;
  VTermScreen* screen_;
  std::array<VTermColor, 16> defaults_{};
  std::size_t palette_scan_ = 0;  // in held_: the palette changes before it are made
  std::string held_;
  std::string answers_;
};

// How many cells differ, and the first.
std::string Difference(const Screen& shown, const Screen& wanted) {
  std::size_t count = 0, first = 0;
  for (std::size_t index = shown.size(); index-- > 0;) {
    if (shown[index] == wanted[index]) continue;
    ++count;
    first = index;
  }
  if (count == 0) return "no cell differs";
  char text[160];
  std::snprintf(
      text, sizeof text,
      "%zu cells differ, first at %zu,%zu: U+%04X %06X on %06X, wanted U+%04X %06X on %06X", count,
      first % 80 + 1, first / 80 + 1, shown[first].glyph, shown[first].fg, shown[first].bg,
      wanted[first].glyph, wanted[first].fg, wanted[first].bg);
  return text;
}

// --- The link between the program and the terminal. ---

// kDrained lets the terminal catch up on the time the link stood idle (a
// burst after a pause shows at once); kSteady never shows faster than the
// rate, as a serial line or a modem: an idle link banks nothing, so a big
// frame after a pause takes its full time and its answer comes only then.
struct Link {
  enum class Kind { kDrained, kSteady, kDeepBuffer } kind = Kind::kDrained;
  double bytes_per_second = 0;  // 0: unlimited
  bool answers = true;          // the terminal answers what it is asked
};

// A step of the session: a key (none for the start-up), the screen it ends
// on, and where its time is counted from.
struct Phase {
  const char* name;
  std::string_view keys;
  bool from_key;  // else from the first change (the start-up: the first frame)
  bool timed;
};

const Phase kPhases[] = {
    {"start-up", "", false, true},         {"slide", "\x1b[C", false, true},
    {"to item 3", "\x1b[C", false, false}, {"to News!", "\x1b[C", false, false},
    {"News!", "\r", true, true},
};
constexpr std::size_t kPhaseCount = std::size(kPhases);
constexpr double kPhaseDeadlineMs = 60'000;
constexpr double kQuietMs = 1'200;  // with no change for this long a screen is at rest (a fade of a
                                    // blank screen shows nothing for 768 ms)
constexpr double kSettleMs = 150;

struct Session {
  std::vector<double> phase_ms = std::vector<double>(kPhaseCount, 0);
  std::vector<Screen> rest;  // the screen each phase ends on
  long bytes = 0;
  std::string stall;
};

// Runs mlkapp through the session on `link`. With `rest` (the screens an
// unlimited run came to rest on) a phase ends when the screen shows its
// one; without, when the screen has stayed still for kQuietMs.
Session RunSession(const std::string& mlkapp, const std::vector<std::string>& arguments,
                   const Link& link, const std::vector<Screen>* rest) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    std::vector<char*> argv{const_cast<char*>(mlkapp.c_str())};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }

  Session session;
  Terminal terminal;
  std::string queue;  // read from the program, not yet shown
  double shown_bytes = 0;
  const double start_ms = NowMs();
  std::size_t phase = 0;
  double phase_start_ms = start_ms;  // where the phase's time counts from
  double phase_began_ms = start_ms;  // when the phase began, for its deadline
  bool started = false;              // the phase's first change was seen
  double last_change_ms = start_ms;
  Screen screen = terminal.Snapshot();
  std::string first_frame_tail;
  char buffer[65536];
  while (phase < kPhaseCount) {
    const double now = NowMs();
    // How much the terminal may show by now.
    std::size_t budget = sizeof buffer;
    if (link.bytes_per_second > 0) {
      const double due = (now - start_ms) * 1e-3 * link.bytes_per_second - shown_bytes;
      budget = due > 0 ? static_cast<std::size_t>(due) : 0;
    }
    const std::size_t take = link.kind == Link::Kind::kDeepBuffer ? sizeof buffer : budget;
    pollfd ready{master, POLLIN, 0};
    poll(&ready, 1, take > 0 ? 1 : 0);
    if (take == 0 || (ready.revents & POLLIN) == 0) {
      timespec pause{0, 500'000};
      nanosleep(&pause, nullptr);
    }
    if (take > 0 && (ready.revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t got = read(master, buffer, std::min(take, sizeof buffer));
      if (got <= 0 && errno != EAGAIN && errno != EINTR) {
        session.stall = std::string("the program ended in ") + kPhases[phase].name;
        break;
      }
      if (got > 0) {
        queue.append(buffer, static_cast<std::size_t>(got));
        session.bytes += got;
      }
    }
    // A steady link with nothing queued and nothing to read stands idle.
    const bool idle = queue.empty() && (ready.revents & POLLIN) == 0;
    if (link.kind == Link::Kind::kSteady && idle && link.bytes_per_second > 0) {
      const double carried = (NowMs() - start_ms) * 1e-3 * link.bytes_per_second;
      shown_bytes = std::max(shown_bytes, carried - 1);
    }
    const std::size_t show = std::min(budget, queue.size());
    if (show > 0) {
      // The start-up counts from its first frame, which may change nothing
      // that shows (a blank screen on a blank terminal).
      if (phase == 0 && !started) {
        first_frame_tail.append(queue, 0, show);
        if (first_frame_tail.find("\x1b[?2026h") != std::string::npos) {
          started = true;
          phase_start_ms = NowMs();
        }
        first_frame_tail.erase(
            0, first_frame_tail.size() - std::min<std::size_t>(7, first_frame_tail.size()));
      }
      terminal.Show(std::string_view(queue).substr(0, show));
      queue.erase(0, show);
      shown_bytes += static_cast<double>(show);
      const std::string answers = terminal.TakeAnswers();
      if (link.answers && !answers.empty() && write(master, answers.data(), answers.size()) < 0) {
        break;
      }
      Screen next = terminal.Snapshot();
      if (next != screen) {
        screen = std::move(next);
        last_change_ms = NowMs();
        if (!started) phase_start_ms = kPhases[phase].from_key ? phase_start_ms : last_change_ms;
        started = true;
      }
    }
    const double at = NowMs();
    const bool at_rest = rest != nullptr ? started && screen == (*rest)[phase]
                                         : started && at - last_change_ms >= kQuietMs;
    if (at_rest) {
      session.phase_ms[phase] = last_change_ms - phase_start_ms;
      session.rest.push_back(screen);
      if (++phase == kPhaseCount) break;
      while (NowMs() - last_change_ms < kSettleMs) {
        timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
      }
      const std::string_view keys = kPhases[phase].keys;
      if (write(master, keys.data(), keys.size()) < 0) break;
      phase_start_ms = phase_began_ms = NowMs();
      started = false;
    } else if (at - phase_began_ms > kPhaseDeadlineMs) {
      session.stall = std::string("stalled in ") + kPhases[phase].name;
      if (rest != nullptr) session.stall += ", " + Difference(screen, (*rest)[phase]);
      break;
    }
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(master);
  return session;
}

// --- The ideal renderer, from the program's own frames. ---

using host::script::Frame;

// The keys of the session in the script host's virtual time, well apart.
host::script::Script SessionScript() {
  host::script::Script script;
  script.At(4'000).Right().At(6'000).Right().At(8'000).Right().At(10'000).Enter();
  return script;
}

struct Ideal {
  std::vector<double> nominal_ms;
  std::vector<double> ideal_ms;
  long bytes = 0;
};

// Sends the frames from `first` to `last` (indices) over a link of `rate`,
// dropping what the link cannot carry: whenever it is free, the diff from
// the last frame sent to the latest goes out. Returns when the last frame is
// out, in ms from `from_us`.
double SendDropping(const std::vector<Frame>& frames, std::size_t first, std::size_t last,
                    std::int64_t from_us, double rate, host::terminal::Renderer& renderer,
                    pc::Machine& machine, long& bytes) {
  double free_us = static_cast<double>(frames[first].time_us);
  for (std::size_t next = first; next <= last;) {
    std::size_t latest = next;
    while (latest < last && static_cast<double>(frames[latest + 1].time_us) <= free_us)
      ++latest;
    free_us = std::max(free_us, static_cast<double>(frames[latest].time_us));
    bench::Replay(frames[latest], machine);
    std::string out;
    renderer.Render(machine, out);
    bytes += static_cast<long>(out.size());
    if (rate > 0) free_us += static_cast<double>(out.size()) / rate * 1e6;
    next = latest + 1;
  }
  return (free_us - static_cast<double>(from_us)) * 1e-3;
}

Ideal ComputeIdeal(const host::terminal::TerminalProfile& profile, double rate) {
  static const host::script::Outcome outcome =
      host::script::Run(SessionScript(), [] { RunProgram(); });
  const std::vector<Frame>& frames = outcome.frames;
  const std::vector<std::int64_t> keys = {4'000'000, 6'000'000, 8'000'000, 10'000'000};
  // Phase p runs from its key (the first frame, for the start-up) to the
  // last frame before the next key.
  std::vector<std::size_t> starts;
  starts.push_back(0);
  for (const std::int64_t key_us : keys) {
    std::size_t index = 0;
    while (index < frames.size() && frames[index].time_us < key_us)
      ++index;
    starts.push_back(index);
  }
  Ideal ideal;
  pc::IdleHost idle;
  pc::Machine machine(idle);
  host::terminal::Renderer renderer(profile);
  for (std::size_t phase = 0; phase < kPhaseCount; ++phase) {
    const std::size_t first = starts[phase];
    const std::size_t last = phase + 1 < kPhaseCount ? starts[phase + 1] - 1 : frames.size() - 1;
    // The start-up and the slides count from their first frame, News! from its key.
    const std::int64_t from_us = kPhases[phase].from_key ? keys[phase - 1] : frames[first].time_us;
    ideal.nominal_ms.push_back(static_cast<double>(frames[last].time_us - from_us) * 1e-3);
    ideal.ideal_ms.push_back(
        SendDropping(frames, first, last, from_us, rate, renderer, machine, ideal.bytes));
  }
  return ideal;
}

}  // namespace

namespace {

struct Mode {
  const char* name;
  std::vector<std::string> arguments;
  host::terminal::TerminalProfile profile;
};

std::string Kb(double bytes_per_second) {
  if (bytes_per_second == 0) return "unlimited";
  return std::to_string(static_cast<int>(bytes_per_second / 1024)) + " KB/s";
}

void PrintHeader() {
  std::printf("%-10s | %-31s | %-24s | %-31s | %-15s\n", "link",
              "start-up ms: nominal ideal real x", "slide ms: nominal real",
              "News! ms: nominal ideal real x", "KB: ideal real");
}

void PrintRow(const std::string& link, const Ideal& ideal, const Session& real) {
  const auto ratio = [](double real_ms, double ideal_ms) {
    return ideal_ms > 0 ? real_ms / ideal_ms : 0;
  };
  std::printf(
      "%-10s | %7.0f %7.0f %7.0f %5.2f | %7.0f %7.0f (%+5.2f%%) | %7.0f %7.0f %7.0f %5.2f | %6.0f "
      "%6.0f%s%s\n",
      link.c_str(), ideal.nominal_ms[0], ideal.ideal_ms[0], real.phase_ms[0],
      ratio(real.phase_ms[0], ideal.ideal_ms[0]), ideal.nominal_ms[1], real.phase_ms[1],
      100.0 * (real.phase_ms[1] - 800) / 800, ideal.nominal_ms[4], ideal.ideal_ms[4],
      real.phase_ms[4], ratio(real.phase_ms[4], ideal.ideal_ms[4]),
      static_cast<double>(ideal.bytes) / 1024, static_cast<double>(real.bytes) / 1024,
      real.stall.empty() ? "" : "  ", real.stall.c_str());
  std::fflush(stdout);
}

void BenchDrained(const std::string& mlkapp, const Mode& mode, Link::Kind kind) {
  const bool steady = kind == Link::Kind::kSteady;
  std::printf(
      "\n%s: a pseudo-terminal drained at a %s (ideal: frames dropped at best)\n", mode.name,
      steady ? "steady rate, an idle link banking nothing" : "fixed rate, idle time banked");
  const Session unlimited = RunSession(mlkapp, mode.arguments, Link{}, nullptr);
  if (!unlimited.stall.empty()) {
    std::printf("the unlimited run that finds the screens at rest: %s\n", unlimited.stall.c_str());
    return;
  }
  PrintHeader();
  const std::vector<double> rates = steady
                                        ? std::vector<double>{8.0, 32.0}
                                        : std::vector<double>{8.0, 32.0, 128.0, 512.0, 1024.0, 0.0};
  for (const double kb : rates) {
    const Link link{kind, kb * 1024, true};
    const Session real = RunSession(mlkapp, mode.arguments, link, &unlimited.rest);
    PrintRow(Kb(link.bytes_per_second), ComputeIdeal(mode.profile, link.bytes_per_second), real);
  }
}

void BenchDeepBuffer(const std::string& mlkapp, const Mode& mode) {
  std::printf(
      "\n%s: behind a deep buffer (writes never block; DA1 answered when it reaches the screen)\n",
      mode.name);
  const Session unlimited = RunSession(mlkapp, mode.arguments, Link{}, nullptr);
  if (!unlimited.stall.empty()) return;
  std::printf("%-22s | %-33s | %-33s | %-8s\n", "link", "start-up ms: nominal real behind",
              "News! ms: nominal real behind", "KB sent");
  for (const double kb : {32.0, 128.0}) {
    for (const bool answers : {true, false}) {
      const Link link{Link::Kind::kDeepBuffer, kb * 1024, answers};
      const Session real = RunSession(mlkapp, mode.arguments, link, &unlimited.rest);
      const Ideal nominal = ComputeIdeal(mode.profile, 0);
      const std::string name = Kb(link.bytes_per_second) + (answers ? ", paced" : ", no answers");
      std::printf("%-22s | %9.0f %9.0f %+11.0f | %9.0f %9.0f %+11.0f | %8.0f%s%s\n", name.c_str(),
                  nominal.nominal_ms[0], real.phase_ms[0], real.phase_ms[0] - nominal.nominal_ms[0],
                  nominal.nominal_ms[4], real.phase_ms[4], real.phase_ms[4] - nominal.nominal_ms[4],
                  static_cast<double>(real.bytes) / 1024, real.stall.empty() ? "" : "  ",
                  real.stall.c_str());
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, steady = false, palette = false;
  std::string mlkapp = MLK_MLKAPP_PATH;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    quick = quick || argument == "--quick";
    steady = steady || argument == "--steady";
    palette = palette || argument == "--palette";
    if (argument.starts_with("--program=")) mlkapp = argument.substr(10);
  }
  host::terminal::TerminalProfile cells;
  cells.colours = host::terminal::ColourDepth::kTrueColour;
  std::vector<Mode> modes = {{"cell fades", {}, cells}};
  if (palette) {
    host::terminal::TerminalProfile palette_profile = cells;
    palette_profile.fades = host::terminal::FadeRoute::kPalette;
    modes.push_back({"palette fades", {"--fades=palette"}, palette_profile});
  }
  for (const Mode& mode : modes) {
    BenchDrained(mlkapp, mode, Link::Kind::kSteady);
    if (steady) continue;
    BenchDrained(mlkapp, mode, Link::Kind::kDrained);
    if (!quick) BenchDeepBuffer(mlkapp, mode);
  }
  return 0;
}
