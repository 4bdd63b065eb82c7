// Renders the same frames through our renderer and through ncurses and
// prints the bytes, write calls and CPU time per frame of each, and the
// byte floor of the frames (byte_floor.hpp). ncurses draws the cells in
// direct colour (TERM=xterm-direct) beside our cell routes, and in the 16
// indexed colours with the fades made by init_color (OSC 4,
// TERM=xterm-256color) beside our palette routes. Its CPU time is that of
// doupdate alone: the cells an application fills in (mvwadd_wch, alloc_pair)
// and wnoutrefresh are made before it, as our renderer's is that of Render
// over a machine already filled. Every write goes to a packet socket, so each
// write call arrives as one message and can be counted.

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <curses.h>
#include <valgrind/callgrind.h>

#include "base/code_page_437.hpp"
#include "byte_floor.hpp"
#include "frame_replay.hpp"
#include "pc/dac.hpp"
#include "profile/terminal_profile.hpp"
#include "render/renderer.hpp"

namespace bench {
namespace {

// Under callgrind (--once) each scenario runs once, and only the measured
// drawing is counted: one dump of the counts for each side and scenario.
int g_repeats = 40;

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The two ends of a packet socket, with room for many frames.
class Wire {
 public:
  Wire() {
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends_) != 0) std::abort();
    const int size = 16 << 20;
    for (int end : ends_) {
      if (setsockopt(end, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0) {
        setsockopt(end, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
      }
      if (setsockopt(end, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0) {
        setsockopt(end, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      }
    }
  }
  ~Wire() {
    close(ends_[0]);
    close(ends_[1]);
  }
  int writer() const { return ends_[0]; }

  struct Count {
    long bytes = 0;
    long writes = 0;
  };
  // Everything written since the last drain.
  Count Drain() {
    Count count;
    static char buffer[1 << 20];
    for (;;) {
      const ssize_t got = recv(ends_[1], buffer, sizeof buffer, MSG_DONTWAIT);
      if (got < 0) break;
      count.bytes += got;
      ++count.writes;
    }
    return count;
  }

 private:
  int ends_[2] = {-1, -1};
};

struct Totals {
  long bytes = 0;
  long writes = 0;
  double cpu_seconds = 0;
  long frames = 0;
};

class Side {
 public:
  virtual ~Side() = default;
  virtual void Start(Wire& wire) = 0;    // a terminal just started
  virtual void Prepare(const Frame&) {}  // what the program did to the PC, not timed
  virtual void Draw(const Frame& frame) = 0;
  virtual void Stop() = 0;
};

class OurSide final : public Side {
 public:
  explicit OurSide(const host::terminal::TerminalProfile& profile) : profile_(profile) {}
  void Start(Wire& wire) override {
    wire_ = &wire;
    renderer_ = std::make_unique<host::terminal::Renderer>(profile_);
  }
  void Prepare(const Frame& frame) override { Replay(frame, machine_); }
  void Draw(const Frame&) override {
    out_.clear();
    renderer_->Render(machine_, out_);
    if (!out_.empty() && write(wire_->writer(), out_.data(), out_.size()) < 0) std::abort();
  }
  void Stop() override { renderer_.reset(); }

 private:
  host::terminal::TerminalProfile profile_;
  ReplayHost host_;
  pc::Machine machine_{host_};
  std::unique_ptr<host::terminal::Renderer> renderer_;
  std::string out_;
  Wire* wire_ = nullptr;
};

int Rgb(const Frame& frame, int colour) {
  const pc::DacColour& entry =
      frame.dac[pc::kDefaultAttributeMap[static_cast<std::size_t>(colour)]];
  return (pc::EightBitComponent(entry.red) << 16) | (pc::EightBitComponent(entry.green) << 8) |
         pc::EightBitComponent(entry.blue);
}

// ncurses as an application would drive it: every cell written each frame
// with its glyph, attribute and colour pair, then one refresh. Only the
// refresh's doupdate is timed. `palette`: the cells in the 16 indexed
// colours, the DAC's changes sent with init_color.
class CursesSide final : public Side {
 public:
  explicit CursesSide(bool palette = false) : palette_(palette) {}
  void Start(Wire& wire) override {
    wire_ = &wire;
    output_ = fdopen(dup(wire.writer()), "w");
    input_ = std::fopen("/dev/null", "r");
    const char* term = palette_ ? "xterm-256color" : "xterm-direct";
    screen_ = newterm(term, output_, input_);
    if (screen_ == nullptr || (palette_ && !can_change_color())) {
      std::fprintf(stderr, "render_bench: ncurses has no %s (install ncurses-term)\n", term);
      std::exit(1);
    }
    start_color();
    cursor_visible_ = -1;
    palette_set_ = false;
  }
  void Prepare(const Frame& frame) override {
    FillCells(frame);
    const int visible = frame.cursor_shape.Visible() ? 1 : 0;
    if (visible != cursor_visible_) curs_set(visible);
    cursor_visible_ = visible;
    wmove(stdscr, frame.cursor_position.row - 1, frame.cursor_position.column - 1);
    wnoutrefresh(stdscr);
  }
  void Draw(const Frame& frame) override {
    if (palette_) SetPalette(frame);
    doupdate();
  }
  void Stop() override {
    endwin();
    delscreen(screen_);
    std::fclose(output_);
    std::fclose(input_);
  }

 private:
  void FillCells(const Frame& frame) {
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        const std::uint8_t character = frame.cells[(row * 80 + column) * 2];
        const std::uint8_t attribute = frame.cells[(row * 80 + column) * 2 + 1];
        const int ink = attribute & 0x0F, paper = (attribute >> 4) & 0x07;
        int pair =
            palette_ ? alloc_pair(ink, paper) : alloc_pair(Rgb(frame, ink), Rgb(frame, paper));
        const wchar_t glyph[2] = {static_cast<wchar_t>(pc::Cp437ToUnicode(character)), 0};
        cchar_t cell;
        setcchar(&cell, glyph, (attribute & 0x80) != 0 ? A_BLINK : A_NORMAL, 0, &pair);
        mvwadd_wch(stdscr, row, column, &cell);
      }
    }
  }
  // The terminal's colours 0-15 made the DAC's, each one that changed.
  void SetPalette(const Frame& frame) {
    for (int colour = 0; colour < 16; ++colour) {
      const int rgb = Rgb(frame, colour);
      if (palette_set_ && rgb == terminal_palette_[static_cast<std::size_t>(colour)]) continue;
      terminal_palette_[static_cast<std::size_t>(colour)] = rgb;
      const auto scaled = [rgb](int shift) { return ((rgb >> shift) & 0xFF) * 1000 / 255; };
      init_color(colour, scaled(16), scaled(8), scaled(0));
    }
    palette_set_ = true;
  }

  const bool palette_;
  Wire* wire_ = nullptr;
  FILE* output_ = nullptr;
  FILE* input_ = nullptr;
  SCREEN* screen_ = nullptr;
  int cursor_visible_ = -1;
  std::array<int, 16> terminal_palette_{};  // what init_color last made colours 0-15
  bool palette_set_ = false;
};

Totals Measure(Side& side, const char* side_name, const Scenario& scenario) {
  Totals totals;
  CALLGRIND_ZERO_STATS;
  for (int repeat = 0; repeat < g_repeats; ++repeat) {
    Wire wire;
    side.Start(wire);
    for (const Frame& frame : scenario.before) {
      side.Prepare(frame);
      side.Draw(frame);
    }
    wire.Drain();
    for (const Frame& frame : scenario.frames) {
      side.Prepare(frame);
      const double start = CpuSeconds();
      CALLGRIND_TOGGLE_COLLECT;
      side.Draw(frame);
      CALLGRIND_TOGGLE_COLLECT;
      totals.cpu_seconds += CpuSeconds() - start;
      const Wire::Count count = wire.Drain();
      if (repeat == 0) {
        totals.bytes += count.bytes;
        totals.writes += count.writes;
        ++totals.frames;
      }
    }
    side.Stop();
  }
  const std::string dump = std::string(side_name) + " " + scenario.name + " " +
                           std::to_string(totals.frames * g_repeats) + " frames";
  CALLGRIND_DUMP_STATS_AT(dump.c_str());
  totals.cpu_seconds /= g_repeats;
  return totals;
}

// The ncurses figures set beside a profile of ours: its palette route's
// beside a profile that fades with the palette, the cells' otherwise.
const Totals& PeerOf(const host::terminal::TerminalProfile& profile, const Totals& cells,
                     const Totals& palette) {
  return profile.fades == host::terminal::FadeRoute::kPalette ? palette : cells;
}

// The byte floor per frame of `scenario` on the route `profile` takes; none
// for a route the floor does not count (cells in fewer than 24-bit colours).
std::optional<double> FloorPerFrame(const Scenario& scenario,
                                    const host::terminal::TerminalProfile& profile) {
  FloorRoute route;
  route.palette = profile.fades == host::terminal::FadeRoute::kPalette;
  route.one_byte_glyphs = profile.glyphs == host::terminal::GlyphEncoding::kCp437;
  if (!route.palette && profile.colours != host::terminal::ColourDepth::kTrueColour) {
    return std::nullopt;
  }
  const std::vector<long> floors = ByteFloor(scenario.before, scenario.frames, route);
  double sum = 0;
  for (const long floor : floors)
    sum += static_cast<double>(floor);
  return sum / static_cast<double>(floors.size());
}

std::string FloorText(std::optional<double> floor) {
  char text[32];
  if (floor) {
    std::snprintf(text, sizeof text, "%.1f", *floor);
  } else {
    std::snprintf(text, sizeof text, "-");
  }
  return text;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  if (argc > 1 && std::string(argv[1]) == "--once") g_repeats = 1;
  std::setlocale(LC_ALL, "C.UTF-8");
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  using host::terminal::ProfileRequest;
  using host::terminal::TerminalProfile;
  // Our renderer in 24-bit colour, as ncurses is driven, in each way it can
  // send the screen.
  const TerminalProfile cells{.colours = host::terminal::ColourDepth::kTrueColour};
  TerminalProfile redrawn = cells;
  redrawn.dialect.row_moves = host::terminal::RowMoves::kNone;
  TerminalProfile palette = cells;
  palette.fades = host::terminal::FadeRoute::kPalette;
  ProfileRequest cp437_request;
  cp437_request.charset = host::terminal::CharsetChoice::kCp437;
  // A BBS terminal that says it has a palette: the palette fades.
  TerminalProfile cp437 = host::terminal::ProfileFor(cp437_request, "pc3", nullptr);
  host::terminal::ProbeAnswers bbs_terminal;
  bbs_terminal.answered = true;
  bbs_terminal.device_attributes = "=67;84;101;114;109;1;316";
  host::terminal::FinishProfile(cp437, bbs_terminal);
  TerminalProfile cp437_cells = cp437;
  cp437_cells.fades = host::terminal::FadeRoute::kCells;
  // A BBS terminal that does not say which it is: no palette, rows drawn again.
  const TerminalProfile cp437_unknown = host::terminal::ProfileFor(cp437_request, "pc3", nullptr);
  // Inside GNU screen, in the colours its two names get.
  const auto in_screen = [](const char* term) {
    return host::terminal::ProfileFor({}, {.term = term, .sty = "1.pts-0.bench"});
  };
  const struct {
    const char* name;
    TerminalProfile profile;
  } modes[] = {{"cells", cells},
               {"no scrolls", redrawn},
               {"palette", palette},
               {"cp437", cp437},
               {"cp437 cells", cp437_cells},
               {"cp437 other", cp437_unknown},
               {"screen 256", in_screen("screen-256color")},
               {"screen 16", in_screen("screen")}};
  CursesSide curses, curses_palette(true);
  std::printf("%-15s %-11s %7s | %10s %10s %8s %6s | %7s %7s | %10s %10s %7s\n", "per frame",
              "ours", "frames", "bytes", "ncurses", "floor", "ratio", "writes", "ncurses", "cpu us",
              "doupdate", "ratio");
  for (const Scenario& scenario : MakeScenarios()) {
    const Totals their_cells = Measure(curses, "ncurses", scenario);
    const Totals their_palette = Measure(curses_palette, "ncurses palette", scenario);
    for (const auto& mode : modes) {
      OurSide ours(mode.profile);
      const Totals our = Measure(ours, (std::string("ours ") + mode.name).c_str(), scenario);
      const Totals& their = PeerOf(mode.profile, their_cells, their_palette);
      const std::string floor = FloorText(FloorPerFrame(scenario, mode.profile));
      const double frames = static_cast<double>(our.frames);
      const double our_bytes = static_cast<double>(our.bytes) / frames;
      const double their_bytes = static_cast<double>(their.bytes) / frames;
      const double our_us = our.cpu_seconds * 1e6 / frames;
      const double their_us = their.cpu_seconds * 1e6 / frames;
      std::printf(
          "%-15s %-11s %7ld | %10.1f %10.1f %8s %6.3f | %7.2f %7.2f | %10.2f %10.2f %7.4f\n",
          scenario.name.c_str(), mode.name, our.frames, our_bytes, their_bytes, floor.c_str(),
          our_bytes / their_bytes, static_cast<double>(our.writes) / frames,
          static_cast<double>(their.writes) / frames, our_us, their_us, our_us / their_us);
    }
  }
  std::printf(
      "\nncurses: xterm-direct beside our cell routes, xterm-256color with init_color (OSC 4)\n"
      "beside our palette routes; its CPU is doupdate's alone. floor: byte_floor.hpp.\n");
  return 0;
}
