#pragma once
// Running as a BBS door: the program is started by the board for one caller,
// with the drop file the board wrote. The caller is on standard input and
// output (a pseudo-terminal or pipes), or on a serial line or a TCP socket
// the board hands over by its descriptor (DOOR32.SYS comm types 1 and 2);
// the caller's files go next to the drop file, which the board keeps apart
// for each node; and the caller's time on the board ends the program.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/door_drop_file.hpp"

namespace door {

struct Door {
  DropFile drop_file;
  // Where the application file and the dead-letter file go: the drop file's
  // directory, or --output-dir where given.
  std::string output_dir;
};

// The door the drop file at `path` describes, or why there is none.
struct DoorOpening {
  std::optional<Door> door;  // set whenever the drop file is good
  bool no_ansi = false;      // the caller's terminal shows no ANSI
  std::string error;         // the drop file cannot be used: one line, without the path
};
DoorOpening OpenDoor(const std::string& path, const std::optional<std::string>& output_dir);

// Why the caller's descriptor that the drop file names cannot be used, in
// one line naming the drop file's line, or empty: a serial caller's must be
// open, a telnet caller's must be an open stream socket. Looked at before
// anything is written to the caller.
std::string CallerHandleFault(const DropFile& drop_file);

// What a door tells a caller whose terminal shows no ANSI colours, as one
// line where the caller reads (standard output, or the caller's line); the
// program then ends with status 1.
constexpr std::string_view kNoAnsiRefusal =
    "mlkapp needs ANSI colours: set your terminal to ANSI and open this door again.\r\n";

// The directory of the drop file at `path` ("." for a bare file name).
std::string DirectoryOf(const std::string& path);

// The time in microseconds from the start after which the caller's time is up.
std::int64_t TimeLeftUs(const DropFile& drop_file);

// The last row's message when the time is up, 80 characters, after saving
// the answers so far answered `saved` (saving::SaveAnswersSoFar: 0 saved,
// ENODATA nothing to keep, else the write's errno).
std::string TimeUpRow(int saved);

// The caller's time is up: the answers typed so far are saved as after a
// hang-up, the last row tells the caller (the screen lit, so it is seen even
// in the middle of a fade), and the program ends with status 0 (or the
// errno of a save that failed). Runs in the program's normal flow, from a
// host's wait.
[[noreturn]] void EndForTimeUp();

}  // namespace door
