// A small program for the terminal host's end-to-end tests: known glyphs and
// colours in video memory and through the console, and keys that drive the
// host's services.
//
// Rows 1-4: every code 0-255 in turn, code n in attribute n AND 0x7F.
// Row 6: console text in yellow on blue. Row 8: the keys read so far (and,
// polling, how many polls the last key took).
// Row 9: the last timed command's state or result. The output position rests at
// column 1 of row 12.
// Keys: q exit 0; d DAC entry 1 (blue) becomes red; s show the cursor; h hide
// it; m cursor to column 40, row 12; t 64 chained pauses of 12 ms, timed;
// w pause 500 ms; f pause 300 ms, then flush the keyboard; p toggle polling
// (a tight KeyWaiting loop, as the menu does) and blocking reads; r 24 frames
// 1 ms apart, each changing every cell (the last fills the page with 'X' in
// 0x1E), then "storm=done" on row 9; e a runtime error with a salvage;
// a abort(); i an illegal instruction; o a stack overflow; u an application
// file created and written but not closed, "file=open" on row 9, as a signal
// may find the form's file (n the same, always written aside under a name, as
// where the file system has no unnamed files); l a form being answered from
// now on, whose answers are saved as "dead-mlk!.app" holding "demo answers";
// k a complete form being written: "finishing" on row 9, a pause of 500 ms,
// then "k-mlk!.app" written whole and the work done; b a pause of 300 ms, three
// bells, then "rang" on row 9; Ctrl-C breaks (exit 255
// with "^C").

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "cli/command_line.hpp"
#include "console/console.hpp"
#include "console/cursor.hpp"
#include "console/palette.hpp"
#include "host/terminal/run.hpp"
#include "pc/services.hpp"
#include "saving/file_services.hpp"
#include "saving/work_in_progress.hpp"
#include "tty/standard_descriptors.hpp"

namespace {

constexpr int kRestColumn = 1, kRestRow = 12;

int g_keys_read = 0;
int g_polls = 0;  // the keyboard polls the last key took

// Says so on standard error if static objects are destroyed as the program
// ends: the host's own (the terminal, the machine) are still in use then.
struct TellsOfItsDestruction {
  ~TellsOfItsDestruction() { std::fputs("static objects destroyed\n", stderr); }
} g_tells_of_its_destruction;
bool g_polling = false;

void ShowAllCodes() {
  std::uint8_t* cells = DisplayMemory();
  for (int code = 0; code < 256; ++code) {
    cells[code * 2] = static_cast<std::uint8_t>(code);
    cells[code * 2 + 1] = static_cast<std::uint8_t>(code & 0x7F);
  }
}

void WriteLine(int row, std::string_view text) {
  PlaceCursor(1, row);
  PutText(text);
  for (int column = static_cast<int>(text.size()) + 1; column < 80; ++column)
    PutChar(' ');
  PlaceCursor(kRestColumn, kRestRow);
}

void ShowKeys(std::uint8_t character, std::uint8_t scan_code) {
  char line[80];
  std::snprintf(line, sizeof line, "keys=%d last=%d,%d mode=%s polls=%d", g_keys_read, character,
                scan_code, g_polling ? "poll" : "wait", g_polls);
  WriteLine(8, line);
}

void TimeChainedPauses() {
  WriteLine(9, "chain=running");
  const std::int64_t start_us = pc::CurrentMachine().NowUs();
  for (int step = 0; step < 64; ++step)
    Pause(12);
  const std::int64_t elapsed_us = pc::CurrentMachine().NowUs() - start_us;
  char line[80];
  std::snprintf(line, sizeof line, "chain=%lldus", static_cast<long long>(elapsed_us));
  WriteLine(9, line);
}

// Far more output than a pseudo-terminal buffers: the host must wait for room.
void RepaintStorm() {
  std::uint8_t* cells = DisplayMemory();
  for (int frame = 1; frame <= 24; ++frame) {
    const bool last = frame == 24;
    for (int cell = 0; cell < 2000; ++cell) {
      cells[cell * 2] = last ? 'X' : static_cast<std::uint8_t>('a' + (cell + frame) % 26);
      cells[cell * 2 + 1] = last ? 0x1E : static_cast<std::uint8_t>(1 + (cell + frame) % 15);
    }
    Pause(1);
  }
  WriteLine(9, "storm=done");
}

// Recurses until the stack is gone: the fault's handler runs on its own stack.
volatile bool g_deeper = true;
int Overflow(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (g_deeper) return Overflow(depth + 1) + frame[0];
  return frame[0];
}

[[noreturn]] void FailWithSalvage() {
  static constexpr std::uint8_t kSalvage[] = {'F',  'i',  'r',  's',  't', ' ', 0x01, '\r',
                                              '\n', 'S',  'e',  'c',  'o', 'n', 'd',  ' ',
                                              0x1B, 0xDB, '\r', '\n', 'l', 'a', 's',  't'};
  pc::RuntimeError(101, "Runtime error 101 at 0001:0042.", kSalvage);
}

// Leaves a file open as the form does while it writes the application.
void OpenUnfinishedFile(saving::FileServices& services) {
  static constexpr std::uint8_t kLine[] = {'h', 'a', 'l', 'f', '\r', '\n'};
  saving::FileHandle handle = -1;
  std::size_t written = 0;
  const bool open =
      services.Create("u-mlk!.app", handle) == 0 && services.Write(handle, kLine, written) == 0;
  WriteLine(9, open ? "file=open" : "file=failed");
}

int PutWholeFile(std::string_view name, std::string_view text) {
  saving::FileHandle handle = -1;
  std::size_t written = 0;
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (const int error = saving::CreateFile(name, handle); error != 0) return error;
  if (const int error = saving::WriteFile(handle, bytes, written); error != 0) {
    saving::AbandonFile(handle);
    return error;
  }
  return saving::CloseFile(handle);
}

constexpr std::string_view kDemoAnswers = "demo answers\r\n";

int SaveDemoAnswers(std::span<const std::uint8_t>& letter) {
  letter = {reinterpret_cast<const std::uint8_t*>(kDemoAnswers.data()), kDemoAnswers.size()};
  return PutWholeFile("dead-mlk!.app", kDemoAnswers);
}

void FinishForm() {
  saving::SetWork(saving::Work::kFinishing);
  WriteLine(9, "finishing");
  Pause(500);
  PutWholeFile("k-mlk!.app", "the whole form\r\n");
  WriteLine(9, "finished");
  saving::SetWork(saving::Work::kNone);
}

std::uint8_t NextKey() {
  g_polls = 0;
  if (g_polling) {
    do {
      ++g_polls;
    } while (!KeyWaiting());
  }
  return GetKey();
}

void Program() {
  InitConsole();
  ShowAllCodes();
  SetForeground(14);
  SetBackground(1);
  WriteLine(6, "Console text");
  SetNormalColours();
  ShowKeys(0, 0);
  HideCursor();
  for (;;) {
    std::uint8_t character = NextKey();
    std::uint8_t scan_code = 0;
    if (character == 0) scan_code = GetKey();
    ++g_keys_read;
    switch (character) {
      case 'q':
        PlaceCursor(1, 20);
        ShowCursor();
        pc::ExitProgram(0);
      case 'd':
        WriteDacEntry(1, 63, 0, 0);
        break;
      case 's':
        ShowCursor();
        break;
      case 'h':
        HideCursor();
        break;
      case 'm':
        PlaceCursor(40, 12);
        ShowKeys(character, scan_code);
        PlaceCursor(40, 12);
        continue;
      case 't':
        TimeChainedPauses();
        break;
      case 'w':
        Pause(500);
        break;
      case 'f':
        Pause(300);
        FlushKeyboard();
        break;
      case 'p':
        g_polling = !g_polling;
        break;
      case 'r':
        RepaintStorm();
        break;
      case 'e':
        FailWithSalvage();
      case 'a':
        std::abort();
      case 'i':
        __builtin_trap();
      case 'o':
        std::exit(Overflow(0));
      case 'u':
        OpenUnfinishedFile(saving::CurrentFileServices());
        break;
      case 'l':
        saving::SetWork(saving::Work::kAnswering, SaveDemoAnswers);
        break;
      case 'k':
        FinishForm();
        break;
      case 'b':
        WriteLine(9, "ringing");
        Pause(300);
        for (int ring = 0; ring < 3; ++ring)
          pc::RingBell();
        WriteLine(9, "rang");
        break;
      case 'n': {
        static saving::PosixFileServices named(aside::Where::kNamedOnly);
        OpenUnfinishedFile(named);
        break;
      }
      default:
        break;
    }
    ShowKeys(character, scan_code);
  }
}

}  // namespace

int main() {
  host::terminal::OpenClosedStandardDescriptors();
  cli::RefuseToRun(host::terminal::Run(Program, cli::CheckCommandLine({}).run));
}
