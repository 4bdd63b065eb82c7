// Timing on a pseudo-terminal: the program runs on the terminal host in a
// child under forkpty, and this side reads what it writes, noting when each
// frame (the end of its synchronized-output bracket) arrives.
//   - a fade pair (64 steps of 12 ms out, 64 in), 20 runs, against 768 ms;
//   - the CPU and wake-ups of a keyboard poll in a tight loop for 2 s until
//     a key comes;
//   - the real mlkapp: its start-up fade, slides right, left and across the
//     edge, and the fade pair of its shutdown;
//   - the real mlkapp's wake-ups while it waits for a key in the menu and in
//     the form.
// Usage: pty_bench [--quick | --idle [PATH]]   (--idle: only the wake-ups, of
// another build of mlkapp with PATH)

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.hpp"
#include "console/console.hpp"
#include "console/cursor.hpp"
#include "console/palette.hpp"
#include "host/terminal/run.hpp"
#include "pc/services.hpp"
#include "screens/screen_images.hpp"
#include "screens/show_image.hpp"
#include "tty/standard_descriptors.hpp"

namespace {

double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double CpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// --- The programs run in the child, on the terminal host. ---

void FadeProgram() {
  HideCursor();
  ShowImage(MenuImage, 4000);
  Pause(300);  // a quiet gap before the fade, to find it by
  FadeOut();
  FadeIn();
  Pause(300);
}

int g_result_fd = -1;

void PollProgram() {
  HideCursor();
  ShowImage(MenuImage, 4000);
  Pause(100);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const double cpu_start = CpuMs();
  const std::int64_t start_us = pc::CurrentMachine().NowUs();
  long polls = 0;
  // Until this side types a key, 2 s after the picture.
  while (!KeyWaiting())
    ++polls;
  const double cpu_ms = CpuMs() - cpu_start;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  const double wall_ms = static_cast<double>(pc::CurrentMachine().NowUs() - start_us) * 1e-3;
  char line[160];
  const int length =
      std::snprintf(line, sizeof line, "%f %f %ld %ld %ld\n", wall_ms, cpu_ms, polls,
                    after.ru_nvcsw - before.ru_nvcsw, after.ru_nivcsw - before.ru_nivcsw);
  if (write(g_result_fd, line, static_cast<std::size_t>(length)) < 0) std::abort();
}

// --- This side. ---

// What a run on the pty showed: the arrival time of every frame.
struct Arrivals {
  double start_ms = 0;
  std::vector<double> frames_ms;
  long bytes = 0;
  int exit_status = -1;
  // The child's voluntary context switches (its wake-ups) at each sampling
  // step, and when each was read.
  std::vector<long> wake_ups;
  std::vector<double> sampled_ms;
  // The phase that missed its deadline (a key not sent, or the program not
  // ending after the last), empty when every phase kept it.
  std::string stall;
};

// How long a phase may take: the conditions for the next key to come true,
// or the program to end after the last key. A key the program drained (it
// was busy longer than the bench's quiet time) would otherwise leave the
// bench waiting for ever.
constexpr double kPhaseDeadlineMs = 15'000;

// A scripted key: sent once `quiet_ms` have passed with no frame and at
// least `after_frames` frames have come. A step that samples reads the
// child's wake-ups then; a run whose last step samples ends there.
struct Step {
  std::size_t after_frames;
  double quiet_ms;
  std::string_view keys;
  bool sample = false;
};

long VoluntarySwitches(pid_t child) {
  FILE* status = std::fopen(("/proc/" + std::to_string(child) + "/status").c_str(), "r");
  if (status == nullptr) return -1;
  char line[256];
  long switches = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &switches) == 1) break;
  }
  std::fclose(status);
  return switches;
}

Arrivals RunOnPty(const std::vector<std::string>& argv, const std::vector<Step>& steps) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  Arrivals arrivals;
  arrivals.start_ms = NowMs();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("forkpty");
    std::exit(1);
  }
  if (child == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);
    std::vector<char*> args;
    for (const std::string& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  constexpr std::string_view kFrameStart = "\x1b[?2026h";
  constexpr std::string_view kFrameEnd = "\x1b[?2026l";
  bool open = false;
  std::string tail;
  std::size_t next_step = 0;
  double last_frame_ms = NowMs();
  double phase_start_ms = NowMs();
  char buffer[65536];
  for (;;) {
    pollfd descriptor{master, POLLIN, 0};
    const int ready = poll(&descriptor, 1, 5);
    const double now = NowMs();
    if (ready > 0) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;  // EIO: the child has gone
      arrivals.bytes += got;
      tail.append(buffer, static_cast<std::size_t>(got));
      // A frame is a whole bracket; the restore at the end closes one that
      // was never opened, and is not a frame.
      for (;;) {
        const std::string_view marker = open ? kFrameEnd : kFrameStart;
        const std::size_t found = tail.find(marker);
        if (found == std::string::npos) break;
        tail.erase(0, found + marker.size());
        if (open) {
          arrivals.frames_ms.push_back(now);
          last_frame_ms = now;
        }
        open = !open;
      }
      if (tail.size() >= kFrameEnd.size()) tail.erase(0, tail.size() - (kFrameEnd.size() - 1));
    }
    if (next_step < steps.size() && arrivals.frames_ms.size() >= steps[next_step].after_frames &&
        now - last_frame_ms >= steps[next_step].quiet_ms) {
      const Step& step = steps[next_step];
      if (step.sample) {
        arrivals.wake_ups.push_back(VoluntarySwitches(child));
        arrivals.sampled_ms.push_back(now);
      }
      if (write(master, step.keys.data(), step.keys.size()) < 0) break;
      ++next_step;
      phase_start_ms = now;
      if (step.sample && next_step == steps.size()) {
        kill(child, SIGKILL);
        break;
      }
    }
    if (now - phase_start_ms > kPhaseDeadlineMs) {
      arrivals.stall = next_step < steps.size() ? "key " + std::to_string(next_step + 1) + " of " +
                                                      std::to_string(steps.size()) + " never due"
                                                : "no end after the last key";
      arrivals.stall += " (" + std::to_string(arrivals.frames_ms.size()) + " frames)";
      kill(child, SIGKILL);
      break;
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  arrivals.exit_status = status;
  close(master);
  return arrivals;
}

// Runs of frames that follow each other at most `gap_ms` apart.
std::vector<std::vector<double>> Bursts(const std::vector<double>& frames, double gap_ms) {
  std::vector<std::vector<double>> bursts;
  for (std::size_t index = 0; index < frames.size(); ++index) {
    if (index == 0 || frames[index] - frames[index - 1] > gap_ms) bursts.emplace_back();
    bursts.back().push_back(frames[index]);
  }
  return bursts;
}

struct Stats {
  double mean = 0, worst = 0;  // worst: the farthest from the target
  int count = 0;
  void Add(double value, double target) {
    mean += value;
    ++count;
    if (std::abs(value - target) > std::abs(worst - target) || count == 1) worst = value;
  }
  double Mean() const { return count > 0 ? mean / count : 0; }
};

void PrintRow(const char* what, const Stats& stats, double target, const char* note) {
  std::printf("%-44s %5d %10.2f %10.2f %10.1f %8.2f%%  %s\n", what, stats.count, stats.Mean(),
              stats.worst, target, 100.0 * std::abs(stats.worst - target) / target, note);
}

// A fade pair of 63 visible steps each (level 63 going out and level 0 coming
// in change nothing): from the first step out to the first step in, and from
// the last step out to the last step in, are 64 pauses each.
bool AddFadePair(const std::vector<double>& fade, Stats& out, Stats& in) {
  if (fade.size() != 126) return false;
  out.Add(fade[63] - fade[0], 768);
  in.Add(fade[125] - fade[62], 768);
  return true;
}

void BenchFades(const std::string& self) {
  Stats out, in;
  for (int run = 0; run < 20; ++run) {
    const Arrivals arrivals = RunOnPty({self, "--fade-program"}, {});
    if (!arrivals.stall.empty()) {
      std::printf("fade run %d: stalled, %s\n", run, arrivals.stall.c_str());
      continue;
    }
    const auto bursts = Bursts(arrivals.frames_ms, 200);
    if (bursts.size() < 2 || !AddFadePair(bursts[1], out, in)) {
      std::printf("fade run %d: unexpected frames (%zu bursts)\n", run, bursts.size());
    }
  }
  PrintRow("FadeOut, 64 x 12 ms (step 62 out .. 1 in)", out, 768, "");
  PrintRow("FadeIn, 64 x 12 ms (step 0 out .. 63 in)", in, 768, "");
}

void BenchPolling(const std::string& self) {
  int result[2];
  if (pipe(result) != 0) std::exit(1);
  RunOnPty({self, "--poll-program", std::to_string(result[1])}, {{1, 2'000, "x"}});
  close(result[1]);
  char line[160] = {};
  if (read(result[0], line, sizeof line - 1) <= 0) {
    std::printf("polling loop: no result\n");
    return;
  }
  close(result[0]);
  double wall_ms = 0, cpu_ms = 0;
  long polls = 0, voluntary = 0, involuntary = 0;
  std::sscanf(line, "%lf %lf %ld %ld %ld", &wall_ms, &cpu_ms, &polls, &voluntary, &involuntary);
  std::printf(
      "polling key loop over %.0f ms: CPU %.2f ms = %.3f%% of a core; %ld polls (%.1f/s), "
      "%.1f wake-ups/s (voluntary switches), %ld involuntary\n",
      wall_ms, cpu_ms, 100.0 * cpu_ms / wall_ms, polls, polls * 1000.0 / wall_ms,
      voluntary * 1000.0 / wall_ms, involuntary);
}

// The real mlkapp left alone in the menu, and in the form: its wake-ups
// over 10 s with nothing happening, from the moment the screen is at rest.
void BenchIdle(const std::string& mlkapp) {
  constexpr double kRestMs = 1'000, kIdleMs = 10'000;
  // The start-up shows 65 frames; the form comes after many more.
  const struct {
    const char* where;
    std::vector<Step> steps;
  } places[] = {
      {"menu", {{65, kRestMs, "", true}, {65, kRestMs + kIdleMs, "", true}}},
      {"form", {{65, kRestMs, "\r"}, {100, kRestMs, "", true}, {100, kRestMs + kIdleMs, "", true}}},
  };
  for (const auto& place : places) {
    const Arrivals arrivals = RunOnPty({mlkapp}, place.steps);
    if (arrivals.wake_ups.size() != 2 || arrivals.wake_ups[0] < 0) {
      std::printf("mlkapp idle in the %s: no figures (%s)\n", place.where, arrivals.stall.c_str());
      continue;
    }
    const long wake_ups = arrivals.wake_ups[1] - arrivals.wake_ups[0];
    const double idle_ms = arrivals.sampled_ms[1] - arrivals.sampled_ms[0];
    std::printf("mlkapp idle in the %s for %.1f s: %ld wake-ups (%.2f/s)\n", place.where,
                idle_ms / 1000, wake_ups, wake_ups * 1000.0 / idle_ms);
  }
}

void BenchProgram(const std::string& mlkapp, int runs) {
  // Right (Apply to Areas), Left (back to Apply), Left (across the edge to
  // Quit), Right (across the edge to Apply), Left (to Quit), Enter.
  const std::vector<Step> steps = {
      {60, 300, "\x1b[C"}, {60, 300, "\x1b[D"}, {60, 300, "\x1b[D"},
      {60, 300, "\x1b[C"}, {60, 300, "\x1b[D"}, {60, 300, "\r"},
  };
  Stats start_up, right, left, edge_left, edge_right, out, in;
  for (int run = 0; run < runs; ++run) {
    const Arrivals arrivals = RunOnPty({mlkapp}, steps);
    if (!arrivals.stall.empty()) {
      std::printf("mlkapp run %d: stalled, %s\n", run, arrivals.stall.c_str());
      continue;
    }
    const auto bursts = Bursts(arrivals.frames_ms, 150);
    // The start-up fade-out shows only its first frame (the screen is still
    // blank); the menu hides the cursor at fade-in step 0 and then shows 63
    // steps. From that first frame to the last step are 64 pauses out and 63
    // in. The shutdown's fade pair is followed by the cursor coming back.
    std::vector<double> shutdown = bursts.size() == 8 ? bursts[7] : std::vector<double>{};
    if (shutdown.size() == 127) shutdown.pop_back();
    if (bursts.size() != 8 || bursts[0].size() != 1 || bursts[1].size() != 64 ||
        bursts[2].size() != 11 || bursts[3].size() != 11 || bursts[4].size() != 14 ||
        bursts[5].size() != 14 || bursts[6].size() != 14 || !AddFadePair(shutdown, out, in)) {
      std::printf("mlkapp run %d: unexpected frames:", run);
      for (const auto& burst : bursts)
        std::printf(" %zu", burst.size());
      std::printf("\n");
      continue;
    }
    start_up.Add(bursts[1].back() - bursts[0].front(), 127 * 12);
    right.Add(bursts[2].back() - bursts[2].front(), 800);
    left.Add(bursts[3].back() - bursts[3].front(), 800);
    edge_left.Add(bursts[4].back() - bursts[4].front(), 1040);
    edge_right.Add(bursts[5].back() - bursts[5].front(), 1040);
  }
  PrintRow("mlkapp start-up fade pair", start_up, 127 * 12, "64 pauses out, 63 in");
  PrintRow("mlkapp slide right, Apply to Areas", right, 800, "11 frames, 10 pauses");
  PrintRow("mlkapp slide left, Areas to Apply", left, 800, "+ a last pause of 80 ms, unseen");
  PrintRow("mlkapp slide left across the edge", edge_left, 1040, "+ a last pause of 80 ms, unseen");
  PrintRow("mlkapp slide right across the edge", edge_right, 1040,
           "+ a last pause of 80 ms, unseen");
  PrintRow("mlkapp shutdown FadeOut", out, 768, "");
  PrintRow("mlkapp shutdown FadeIn", in, 768, "");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "--fade-program") {
    host::terminal::OpenClosedStandardDescriptors();
    cli::RefuseToRun(host::terminal::Run(FadeProgram, cli::CheckCommandLine({}).run));
  }
  if (mode == "--poll-program" && argc > 2) {
    g_result_fd = std::atoi(argv[2]);
    host::terminal::OpenClosedStandardDescriptors();
    cli::RefuseToRun(host::terminal::Run(PollProgram, cli::CheckCommandLine({}).run));
  }
  const std::string self = "/proc/self/exe";
  char path[4096] = {};
  if (readlink(self.c_str(), path, sizeof path - 1) <= 0) return 1;
  if (mode == "--idle") {
    BenchPolling(path);
    BenchIdle(argc > 2 ? argv[2] : MLK_MLKAPP_PATH);
    return 0;
  }
  std::printf("%-44s %5s %10s %10s %10s %9s\n", "ms, first frame to last", "runs", "mean", "worst",
              "target", "off");
  BenchFades(path);
  BenchProgram(MLK_MLKAPP_PATH, mode == "--quick" ? 3 : 10);
  BenchPolling(path);
  BenchIdle(MLK_MLKAPP_PATH);
  return 0;
}
