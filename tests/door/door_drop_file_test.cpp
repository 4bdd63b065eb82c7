// The drop files a BBS writes for a door, read as a table of files: good ones
// in both layouts and both line ends, short ones, garbage, binary bytes, huge
// lines, times that are no numbers or below zero, and files that are no
// regular files at all. Whatever the bytes, the answer is a drop file or one
// plain error line that quotes nothing of the file.

#include "door/door_drop_file.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_directory.hpp"

namespace door {
namespace {

std::string Joined(const std::vector<std::string>& lines, std::string_view end) {
  std::string text;
  for (const std::string& line : lines)
    text += line + std::string(end);
  return text;
}

std::string WithoutLastLineEnd(std::string text) {
  text.resize(text.size() - 2);
  return text;
}

// A DOOR32.SYS as a Linux BBS host writes it for a telnet caller on node 3,
// whose socket is descriptor 5.
std::vector<std::string> Door32Lines(std::string minutes = "47", std::string emulation = "1",
                                     std::string comm_type = "2", std::string handle = "5") {
  return {comm_type, handle,       "38400",    "Pixel Harbour BBS v2.1",
          "17",      "Jo Example", "acidburn", "20",
          minutes,   emulation,    "3"};
}

// The 52-line DOOR.SYS, node 2, 126 minutes, graphics on.
std::vector<std::string> DoorSysLines(std::string graphics = "GR", std::string minutes = "126") {
  std::vector<std::string> lines = {"COM1:",       "2400",     "8",        "2",        "19200",
                                    "Y",           "Y",        "Y",        "Y",        "Jo Example",
                                    "Nowhere, NV", "555 0100", "555 0101", "PASSWORD", "110",
                                    "1456",        "03/14/93", "7560",     minutes,    graphics};
  while (lines.size() < 52)
    lines.push_back("0");
  return lines;
}

DropFile Door32(Emulation emulation, int node, std::int64_t minutes,
                CommType comm_type = CommType::kTelnet, int handle = 5) {
  return {DropFileFormat::kDoor32Sys, emulation, node, minutes, comm_type, handle};
}

DropFile DoorSys(Emulation emulation, int node, std::int64_t minutes) {
  return {DropFileFormat::kDoorSys, emulation, node, minutes};
}

struct GoodCase {
  const char* name;
  std::string bytes;
  DropFile expected;
};

TEST(DropFile, ReadsEveryWayAGoodFileIsWritten) {
  std::vector<std::string> door32_with_blanks = Door32Lines();
  door32_with_blanks[8] = "  47 \t";
  door32_with_blanks[9] = "1   ";
  std::vector<std::string> door32_without_node = Door32Lines();
  door32_without_node.pop_back();
  std::vector<std::string> door32_text_node = Door32Lines();
  door32_text_node[10] = "three";
  std::vector<std::string> door_sys_31 = DoorSysLines();
  door_sys_31.resize(31);
  std::vector<std::string> door_sys_local = DoorSysLines("gr");
  door_sys_local[0] = "COM0:";

  const std::vector<GoodCase> cases = {
      {"DOOR32.SYS with CR LF", Joined(Door32Lines(), "\r\n"), Door32(Emulation::kAnsi, 3, 47)},
      {"DOOR32.SYS with LF", Joined(Door32Lines(), "\n"), Door32(Emulation::kAnsi, 3, 47)},
      {"last line without its end", WithoutLastLineEnd(Joined(Door32Lines(), "\r\n")),
       Door32(Emulation::kAnsi, 3, 47)},
      {"blanks around values", Joined(door32_with_blanks, "\r\n"), Door32(Emulation::kAnsi, 3, 47)},
      {"no node line", Joined(door32_without_node, "\r\n"), Door32(Emulation::kAnsi, 0, 47)},
      {"a node that is no number", Joined(door32_text_node, "\n"), Door32(Emulation::kAnsi, 0, 47)},
      {"ASCII emulation", Joined(Door32Lines("47", "0"), "\r\n"), Door32(Emulation::kAscii, 3, 47)},
      {"Avatar", Joined(Door32Lines("47", "2"), "\r\n"), Door32(Emulation::kAvatar, 3, 47)},
      {"RIP", Joined(Door32Lines("47", "3"), "\r\n"), Door32(Emulation::kRip, 3, 47)},
      {"Max Graphics", Joined(Door32Lines("47", "4"), "\r\n"),
       Door32(Emulation::kMaxGraphics, 3, 47)},
      {"no time left", Joined(Door32Lines("0"), "\r\n"), Door32(Emulation::kAnsi, 3, 0)},
      {"a negative time is none left", Joined(Door32Lines("-5"), "\r\n"),
       Door32(Emulation::kAnsi, 3, 0)},
      // More than a year is no limit: cut to a year, so the clock cannot overflow.
      {"a time of a year", Joined(Door32Lines(std::to_string(kMostMinutesLeft)), "\r\n"),
       Door32(Emulation::kAnsi, 3, kMostMinutesLeft)},
      {"a time of nine digits", Joined(Door32Lines("200000000"), "\r\n"),
       Door32(Emulation::kAnsi, 3, kMostMinutesLeft)},
      {"a time of ten digits", Joined(Door32Lines("1234567890"), "\r\n"),
       Door32(Emulation::kAnsi, 3, kMostMinutesLeft)},
      {"a time longer than any integer", Joined(Door32Lines(std::string(40, '9')), "\r\n"),
       Door32(Emulation::kAnsi, 3, kMostMinutesLeft)},
      {"a huge negative time", Joined(Door32Lines("-" + std::string(40, '9')), "\r\n"),
       Door32(Emulation::kAnsi, 3, 0)},
      {"DOOR.SYS with ten digits of minutes", Joined(DoorSysLines("GR", "2000000000"), "\r\n"),
       DoorSys(Emulation::kAnsi, 2, kMostMinutesLeft)},
      {"a huge line the parser never needs",
       "2\r\n5\r\n38400\r\n" + std::string(200'000, 'B') +
           "\r\n17\r\nJo\r\nacid\r\n20\r\n9\r\n1\r\n4\r\n",
       Door32(Emulation::kAnsi, 4, 9)},
      // A local caller is on standard input and output, whatever line 2 says.
      {"a local caller", Joined(Door32Lines("47", "1", "0", "0"), "\r\n"),
       Door32(Emulation::kAnsi, 3, 47, CommType::kLocal, -1)},
      {"a local caller with a handle of text", Joined(Door32Lines("47", "1", "0", "none"), "\r\n"),
       Door32(Emulation::kAnsi, 3, 47, CommType::kLocal, -1)},
      {"a serial caller", Joined(Door32Lines("47", "1", "1", "4"), "\r\n"),
       Door32(Emulation::kAnsi, 3, 47, CommType::kSerial, 4)},
      {"a telnet caller on descriptor 0", Joined(Door32Lines("47", "1", "2", " 0 "), "\r\n"),
       Door32(Emulation::kAnsi, 3, 47, CommType::kTelnet, 0)},
      {"DOOR.SYS of 52 lines", Joined(DoorSysLines(), "\r\n"), DoorSys(Emulation::kAnsi, 2, 126)},
      {"DOOR.SYS of 31 lines with LF", Joined(door_sys_31, "\n"),
       DoorSys(Emulation::kAnsi, 2, 126)},
      {"DOOR.SYS local, lower case", Joined(door_sys_local, "\r\n"),
       DoorSys(Emulation::kAnsi, 2, 126)},
      {"DOOR.SYS without graphics", Joined(DoorSysLines("NG"), "\r\n"),
       DoorSys(Emulation::kAscii, 2, 126)},
      {"DOOR.SYS of a 7-bit caller", Joined(DoorSysLines("7E"), "\r\n"),
       DoorSys(Emulation::kAscii, 2, 126)},
  };
  for (const GoodCase& good : cases) {
    const ParsedDropFile parsed = ParseDropFile(good.bytes);
    ASSERT_TRUE(parsed.drop_file) << good.name << ": " << parsed.error;
    EXPECT_EQ(*parsed.drop_file, good.expected) << good.name;
    EXPECT_EQ(parsed.error, "") << good.name;
  }
}

struct BadCase {
  const char* name;
  std::string bytes;
  std::string error;
};

TEST(DropFile, RefusesAFileThatIsNoDropFileWithOnePlainLine) {
  std::vector<std::string> door32_short = Door32Lines();
  door32_short.resize(9);
  std::vector<std::string> door_sys_short = DoorSysLines();
  door_sys_short.resize(19);
  std::string binary(600, '\0');
  for (std::size_t index = 0; index < binary.size(); ++index)
    binary[index] = static_cast<char>(index * 37 + 11);

  const std::vector<BadCase> cases = {
      {"empty", "", "the drop file is empty"},
      {"one blank line", "\r\n", "the drop file is empty"},
      {"only blanks", "   \n", "the drop file is empty"},
      {"garbage text", "hello sysop\nthis is no drop file\n",
       "line 1 is neither a DOOR32.SYS comm type nor a DOOR.SYS COM port"},
      {"binary bytes", binary, "line 1 is neither a DOOR32.SYS comm type nor a DOOR.SYS COM port"},
      {"DOOR32.SYS cut before the emulation", Joined(door32_short, "\r\n"),
       "the DOOR32.SYS ends before line 10 (the emulation)"},
      {"a time that is no number", Joined(Door32Lines("lots"), "\r\n"),
       "line 9 (the time left) is not a number"},
      {"a sign alone", Joined(Door32Lines("-"), "\r\n"), "line 9 (the time left) is not a number"},
      {"an empty time", Joined(Door32Lines(""), "\r\n"), "line 9 (the time left) is not a number"},
      {"a time with a fraction", Joined(Door32Lines("4.5"), "\r\n"),
       "line 9 (the time left) is not a number"},
      {"an emulation past Max Graphics", Joined(Door32Lines("47", "5"), "\r\n"),
       "line 10 (the emulation) is not 0 to 4"},
      {"a negative emulation", Joined(Door32Lines("47", "-1"), "\r\n"),
       "line 10 (the emulation) is not 0 to 4"},
      {"an emulation by name", Joined(Door32Lines("47", "ANSI"), "\r\n"),
       "line 10 (the emulation) is not 0 to 4"},
      {"a comm type past telnet", Joined(Door32Lines("47", "1", "3"), "\r\n"),
       "line 1 (the comm type) is not 0, 1 or 2"},
      {"a negative comm type", Joined(Door32Lines("47", "1", "-1"), "\r\n"),
       "line 1 (the comm type) is not 0, 1 or 2"},
      {"a telnet handle of text", Joined(Door32Lines("47", "1", "2", "socket"), "\r\n"),
       "line 2 (the comm handle) is not a descriptor number"},
      {"a negative serial handle", Joined(Door32Lines("47", "1", "1", "-3"), "\r\n"),
       "line 2 (the comm handle) is not a descriptor number"},
      {"a telnet handle too long for a descriptor",
       Joined(Door32Lines("47", "1", "2", "12345678901"), "\r\n"),
       "line 2 (the comm handle) is not a descriptor number"},
      {"DOOR.SYS cut before the graphics mode", Joined(door_sys_short, "\r\n"),
       "the DOOR.SYS ends before line 20 (the graphics mode)"},
      {"DOOR.SYS with an unknown graphics mode", Joined(DoorSysLines("RIP"), "\r\n"),
       "line 20 (the graphics mode) is not GR, NG or 7E"},
      {"DOOR.SYS with minutes that are no number", Joined(DoorSysLines("GR", "x"), "\r\n"),
       "line 19 (the minutes left) is not a number"},
      {"a COM port that is no port", "COMX:\r\n",
       "line 1 is neither a DOOR32.SYS comm type nor a DOOR.SYS COM port"},
  };
  for (const BadCase& bad : cases) {
    const ParsedDropFile parsed = ParseDropFile(bad.bytes);
    EXPECT_FALSE(parsed.drop_file) << bad.name;
    EXPECT_EQ(parsed.error, bad.error) << bad.name;
  }
}

TEST(DropFile, ParsesEveryCutOfAGoodFileWithoutFault) {
  // Each prefix is a short file: it parses or is refused, and a refusal never
  // quotes the file (the caller's terminal may show it).
  const std::string whole = Joined(Door32Lines(), "\r\n") + std::string("\x1b[2J\x07\xff", 4);
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    const ParsedDropFile parsed = ParseDropFile(std::string_view(whole).substr(0, length));
    EXPECT_NE(parsed.drop_file.has_value(), !parsed.error.empty()) << length;
    for (char c : parsed.error)
      EXPECT_TRUE(c >= 0x20 && c < 0x7f) << length;
  }
}

TEST(DropFile, ReadsOnlyARegularFileOfADropFilesSize) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "drop-file");
  test_support::WriteBytes("DOOR32.SYS", Joined(Door32Lines(), "\r\n"));
  test_support::WriteBytes("huge.sys",
                           Joined(Door32Lines(), "\r\n") + std::string(kMaxDropFileBytes, 'x'));
  test_support::WriteBytes(
      "edge.sys", Joined(Door32Lines(), "\r\n") +
                      std::string(kMaxDropFileBytes - Joined(Door32Lines(), "\r\n").size(), ' '));
  ASSERT_EQ(mkfifo("fifo.sys", 0600), 0);
  std::filesystem::create_directory("dir.sys");

  const ParsedDropFile good = ReadDropFile("DOOR32.SYS");
  ASSERT_TRUE(good.drop_file) << good.error;
  EXPECT_EQ(*good.drop_file, Door32(Emulation::kAnsi, 3, 47));
  EXPECT_TRUE(ReadDropFile("edge.sys").drop_file);

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"missing.sys", "cannot be opened: No such file or directory"},
      {"huge.sys", "is too large for a drop file"},
      {"fifo.sys", "is not a regular file"},  // would block a read for ever
      {"dir.sys", "is not a regular file"},
  };
  for (const auto& [path, error] : refused) {
    const ParsedDropFile parsed = ReadDropFile(path);
    EXPECT_FALSE(parsed.drop_file) << path;
    EXPECT_EQ(parsed.error, error) << path;
  }
}

}  // namespace
}  // namespace door
