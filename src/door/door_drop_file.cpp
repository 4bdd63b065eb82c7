#include "door/door_drop_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace door {
namespace {

// Only the lines up to here are ever looked at.
constexpr std::size_t kLinesRead = 52;

constexpr int kDoor32CommTypeLine = 1;
constexpr int kDoor32HandleLine = 2;
constexpr int kDoor32TimeLine = 9;
constexpr int kDoor32EmulationLine = 10;
constexpr int kDoor32NodeLine = 11;
constexpr int kDoorSysNodeLine = 4;
constexpr int kDoorSysMinutesLine = 19;
constexpr int kDoorSysGraphicsLine = 20;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// The first kLinesRead lines, trimmed; a last line without its line end counts.
std::vector<std::string_view> Lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty() && lines.size() < kLinesRead) {
    const std::size_t end = bytes.find('\n');
    lines.push_back(Trimmed(bytes.substr(0, end)));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

// A whole decimal number of any length with an optional sign; its size is
// cut to `most`, so any count of digits fits the arithmetic.
std::optional<std::int64_t> SignedNumber(std::string_view text, std::int64_t most) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min(value * 10 + (c - '0'), most);
  }
  return negative ? -value : value;
}

// A whole decimal number of at most nine digits with an optional sign, so it
// fits any arithmetic done on it later.
std::optional<std::int64_t> Number(std::string_view text) {
  const bool signed_text = text.starts_with('-') || text.starts_with('+');
  if (text.size() - (signed_text ? 1 : 0) > 9) return std::nullopt;
  return SignedNumber(text, 999'999'999);
}

// The time left: a whole number of any length with an optional sign, less
// than none taken as none and more than kMostMinutesLeft cut to it.
std::optional<std::int64_t> Minutes(std::string_view text) {
  const std::optional<std::int64_t> minutes = SignedNumber(text, kMostMinutesLeft);
  if (!minutes) return std::nullopt;
  return std::max<std::int64_t>(*minutes, 0);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t index = 0; index < a.size(); ++index) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[index]) != lower(b[index])) return false;
  }
  return true;
}

// "COM0:" .. "COM99:" (COM0: is a local session).
bool IsComPort(std::string_view line) {
  if (line.size() < 5 || !EqualsIgnoringCase(line.substr(0, 3), "com") || line.back() != ':') {
    return false;
  }
  return Number(line.substr(3, line.size() - 4)).value_or(-1) >= 0;
}

ParsedDropFile Fault(std::string error) {
  return {std::nullopt, std::move(error)};
}

std::string Line(int number) {
  return "line " + std::to_string(number);
}

// The line, or empty past the end of a short file.
std::string_view At(const std::vector<std::string_view>& lines, int number) {
  const std::size_t index = static_cast<std::size_t>(number - 1);
  return index < lines.size() ? lines[index] : std::string_view();
}

int NodeOf(std::string_view line) {
  const std::optional<std::int64_t> node = Number(line);
  return node && *node > 0 ? static_cast<int>(*node) : 0;
}

ParsedDropFile ParseDoor32Sys(const std::vector<std::string_view>& lines) {
  if (lines.size() < static_cast<std::size_t>(kDoor32EmulationLine)) {
    return Fault("the DOOR32.SYS ends before " + Line(kDoor32EmulationLine) + " (the emulation)");
  }
  const std::optional<std::int64_t> comm_type = Number(At(lines, kDoor32CommTypeLine));
  if (!comm_type || *comm_type < 0 || *comm_type > 2) {
    return Fault(Line(kDoor32CommTypeLine) + " (the comm type) is not 0, 1 or 2");
  }
  // A local caller's line 2 is not looked at: boards write 0 or anything.
  std::optional<std::int64_t> handle;
  if (*comm_type != 0) {
    handle = Number(At(lines, kDoor32HandleLine));
    if (!handle || *handle < 0) {  // nine digits at most: an int
      return Fault(Line(kDoor32HandleLine) + " (the comm handle) is not a descriptor number");
    }
  }
  const std::optional<std::int64_t> minutes = Minutes(At(lines, kDoor32TimeLine));
  if (!minutes) return Fault(Line(kDoor32TimeLine) + " (the time left) is not a number");
  const std::optional<std::int64_t> emulation = Number(At(lines, kDoor32EmulationLine));
  if (!emulation || *emulation < 0 || *emulation > 4) {
    return Fault(Line(kDoor32EmulationLine) + " (the emulation) is not 0 to 4");
  }
  DropFile drop_file;
  drop_file.format = DropFileFormat::kDoor32Sys;
  drop_file.emulation = static_cast<Emulation>(*emulation);
  drop_file.node = NodeOf(At(lines, kDoor32NodeLine));
  drop_file.minutes_left = *minutes;
  drop_file.comm_type = static_cast<CommType>(*comm_type);
  drop_file.comm_handle = handle ? static_cast<int>(*handle) : -1;
  return {drop_file, {}};
}

ParsedDropFile ParseDoorSys(const std::vector<std::string_view>& lines) {
  if (lines.size() < static_cast<std::size_t>(kDoorSysGraphicsLine)) {
    return Fault("the DOOR.SYS ends before " + Line(kDoorSysGraphicsLine) + " (the graphics mode)");
  }
  const std::optional<std::int64_t> minutes = Minutes(At(lines, kDoorSysMinutesLine));
  if (!minutes) return Fault(Line(kDoorSysMinutesLine) + " (the minutes left) is not a number");
  const std::string_view graphics = At(lines, kDoorSysGraphicsLine);
  DropFile drop_file;
  drop_file.format = DropFileFormat::kDoorSys;
  if (EqualsIgnoringCase(graphics, "GR")) {
    drop_file.emulation = Emulation::kAnsi;
  } else if (EqualsIgnoringCase(graphics, "NG") || EqualsIgnoringCase(graphics, "7E")) {
    drop_file.emulation = Emulation::kAscii;
  } else {
    return Fault(Line(kDoorSysGraphicsLine) + " (the graphics mode) is not GR, NG or 7E");
  }
  drop_file.node = NodeOf(At(lines, kDoorSysNodeLine));
  drop_file.minutes_left = *minutes;
  return {drop_file, {}};
}

}  // namespace

ParsedDropFile ParseDropFile(std::string_view bytes) {
  const std::vector<std::string_view> lines = Lines(bytes);
  if (lines.empty() || (lines.size() == 1 && lines[0].empty())) {
    return Fault("the drop file is empty");
  }
  if (IsComPort(lines[0])) return ParseDoorSys(lines);
  if (Number(lines[0])) return ParseDoor32Sys(lines);
  return Fault("line 1 is neither a DOOR32.SYS comm type nor a DOOR.SYS COM port");
}

ParsedDropFile ReadDropFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Fault(std::string("cannot be opened: ") + std::strerror(errno));
  struct stat status = {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return Fault("is not a regular file");
  }
  std::string bytes(kMaxDropFileBytes + 1, '\0');
  std::size_t length = 0;
  while (length < bytes.size()) {
    const ssize_t got = read(fd, bytes.data() + length, bytes.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      close(fd);
      return Fault(std::string("cannot be read: ") + std::strerror(error));
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  close(fd);
  if (length > kMaxDropFileBytes) return Fault("is too large for a drop file");
  bytes.resize(length);
  return ParseDropFile(bytes);
}

}  // namespace door
