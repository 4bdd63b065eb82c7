#pragma once
// The drop file a BBS writes for a door: what it says about the caller's
// terminal, node and time. Two layouts are read: DOOR32.SYS (11 lines, the
// emulation on line 10) and the older DOOR.SYS (31 or 52 lines, "GR" or "NG"
// on line 20). The file comes from outside: reading and parsing never fail
// harder than an error line, whatever bytes it holds, and nothing in it ever
// names a file or a directory the program uses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace door {

enum class DropFileFormat { kDoor32Sys, kDoorSys };

// How the caller is connected, as DOOR32.SYS line 1 numbers it: on the
// door's standard input and output (local, and every DOOR.SYS), on a serial
// line whose descriptor line 2 holds, or on a TCP socket whose descriptor
// line 2 holds, spoken to in TELNET.
enum class CommType { kLocal = 0, kSerial = 1, kTelnet = 2 };

// What the caller's terminal draws, as DOOR32.SYS numbers it.
enum class Emulation { kAscii = 0, kAnsi = 1, kAvatar = 2, kRip = 3, kMaxGraphics = 4 };

// The most time left a drop file gives: a year, more than any caller stays.
// Boards write huge counts (ten digits and more) for a caller without a
// limit; the count is cut to this so that the time in microseconds, and the
// waits until it, fit the clock's arithmetic with room to spare.
constexpr std::int64_t kMostMinutesLeft = 366 * 24 * 60;

struct DropFile {
  DropFileFormat format = DropFileFormat::kDoor32Sys;
  Emulation emulation = Emulation::kAnsi;
  int node = 0;  // 0 where the file does not say
  // Never negative (a negative count is no time left), never more than
  // kMostMinutesLeft.
  std::int64_t minutes_left = 0;
  CommType comm_type = CommType::kLocal;
  int comm_handle = -1;  // the descriptor of a serial or telnet caller, else -1
  friend bool operator==(const DropFile&, const DropFile&) = default;
};

struct ParsedDropFile {
  std::optional<DropFile> drop_file;
  // Empty when `drop_file` is set; otherwise why the file is no drop file, in
  // plain words naming the line, never quoting the file's bytes.
  std::string error;
};

// The largest drop file read; a real one is well under 2 KiB.
constexpr std::size_t kMaxDropFileBytes = 64 * 1024;

// Parses the bytes of a drop file. Lines end in CR LF or LF; blanks around a
// value are ignored; a DOOR.SYS is told from a DOOR32.SYS by its first line
// ("COM0:" .. "COMn:").
ParsedDropFile ParseDropFile(std::string_view bytes);

// Reads and parses the drop file at `path`. Only a regular file of at most
// kMaxDropFileBytes is read (a FIFO or a device would block or never end).
ParsedDropFile ReadDropFile(const std::string& path);

}  // namespace door
