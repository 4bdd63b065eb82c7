/*
 * Opens a door from its drop file, checks the descriptor the caller is reached through, and ends
 * the program when the caller's time is up. OpenDoor yields the DropFile that CallerHandleFault
 * and TimeLeftUs work from. EndForTimeUp saves the answers first, because the result of the save
 * decides both the message on the last row and the way the program ends.
 */
#include "door/door.hpp"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "pc/dac.hpp"
#include "pc/services.hpp"
#include "saving/work_in_progress.hpp"

namespace door {
namespace {

constexpr std::uint8_t kTimeUpAttribute = 0x4F;  // white on red, the board's own voice
constexpr std::int64_t kMicrosecondsAMinute = 60'000'000;

constexpr std::string_view kTimeUpSaved =
    "Your time on the board is up: the answers typed so far are kept. Goodbye!";
constexpr std::string_view kTimeUpNothingToSave = "Your time on the board is up. Goodbye!";
constexpr std::string_view kTimeUpNotSaved =
    "Your time on the board is up, and your answers could not be kept. Sorry!";

// The screen lit at the video BIOS's palette, so a message written in the
// middle of a fade (or on a black screen between two pictures) is seen.
void LightTheScreen() {
  // The index is set once: after three data writes the DAC moves on to the next entry by itself,
  // so red, green and blue have to go out in this order.
  pc::PortOut(pc::kDacWriteIndexPort, 0);
  for (int index = 0; index < 64; ++index) {
    const pc::DacColour colour = pc::DefaultPaletteEntry(static_cast<std::uint8_t>(index));
    pc::PortOut(pc::kDacDataPort, colour.red);
    pc::PortOut(pc::kDacDataPort, colour.green);
    pc::PortOut(pc::kDacDataPort, colour.blue);
  }
}

// Reads one character for each column, so `text` must hold at least a full row; CentredRow makes
// exactly that.
void WriteLastRow(std::string_view text) {
  std::uint8_t* row = pc::DisplayMemoryBase() + (pc::kScreenRows - 1) * pc::kScreenColumns * 2;
  for (int column = 0; column < pc::kScreenColumns; ++column) {
    row[column * 2] = static_cast<std::uint8_t>(text[static_cast<std::size_t>(column)]);
    row[column * 2 + 1] = kTimeUpAttribute;
  }
}

// Cuts text longer than a row and pads shorter text with spaces. The 38 characters of
// kTimeUpNothingToSave start after (80 - 38) / 2 = 21 spaces; with an odd remainder the extra
// space falls on the right.
std::string CentredRow(std::string_view text) {
  std::string row(pc::kScreenColumns, ' ');
  const std::size_t shown = std::min(text.size(), row.size());
  row.replace((row.size() - shown) / 2, shown, text.substr(0, shown));
  return row;
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

DoorOpening OpenDoor(const std::string& path, const std::optional<std::string>& output_dir) {
  const ParsedDropFile parsed = ReadDropFile(path);
  if (!parsed.drop_file) return {std::nullopt, false, parsed.error};
  // A door without ANSI is still returned; the flag leaves the refusal to the caller of OpenDoor.
  const bool no_ansi = parsed.drop_file->emulation == Emulation::kAscii;
  return {Door{*parsed.drop_file, output_dir ? *output_dir : DirectoryOf(path)}, no_ansi, {}};
}

std::string CallerHandleFault(const DropFile& drop_file) {
  if (drop_file.comm_type == CommType::kLocal) return {};
  const std::string handle =
      "line 2 (the comm handle): descriptor " + std::to_string(drop_file.comm_handle);
  struct stat status = {};
  if (fstat(drop_file.comm_handle, &status) != 0) return handle + " is not open";
  if (drop_file.comm_type == CommType::kSerial) return {};
  int type = 0;
  socklen_t length = sizeof type;
  // The order matters: getsockopt is asked only about a socket, and `type` is compared only once
  // getsockopt has filled it.
  if (!S_ISSOCK(status.st_mode) ||
      getsockopt(drop_file.comm_handle, SOL_SOCKET, SO_TYPE, &type, &length) != 0 ||
      type != SOCK_STREAM) {
    return handle + " is not a stream socket, as comm type 2 (telnet) needs";
  }
  return {};
}

// At the cap of 527,040 minutes this gives about 3.2e13, far inside 64 bits.
std::int64_t TimeLeftUs(const DropFile& drop_file) {
  return drop_file.minutes_left * kMicrosecondsAMinute;
}

std::string TimeUpRow(int saved) {
  return CentredRow(saved == 0         ? kTimeUpSaved
                    : saved == ENODATA ? kTimeUpNothingToSave
                                       : kTimeUpNotSaved);
}

void EndForTimeUp() {
  const int saved = saving::SaveAnswersSoFar();
  WriteLastRow(TimeUpRow(saved));
  // Lit only after the row is written, so the message is already in place when the colours return.
  LightTheScreen();
  if (saved == 0 || saved == ENODATA) pc::ExitProgram(0);
  // Answers no place would keep are a failure the board's log should show,
  // and are shown as a failed write's are.
  pc::RuntimeError(saved, saving::AnswersNotSavedLine(saved), saving::UnsavedAnswers());
}

}  // namespace door
