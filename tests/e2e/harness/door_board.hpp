#pragma once
// A board stand-in for doors that get the caller's socket, as the boards do
// that write DOOR32.SYS comm type 2: it listens on a free loopback port,
// takes the caller's connection, negotiates the session (the server's echo,
// suppress-go-ahead and binary both ways), and starts the door with the
// socket inherited at the descriptor the drop file names, standard input
// and output on /dev/null and standard error on a log file. It keeps its own
// descriptor of the socket while the door runs, as a board does. StartDoor
// starts a door on any line (a serial one, a pseudo-terminal's side).
//
// The caller is either TelnetCaller (a scripted TELNET client, below) or a
// real client run under TerminalSession (`telnet 127.0.0.1 PORT`).

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/terminal_session.hpp"

namespace e2e {

// What the board sends before it starts the door: IAC WILL ECHO, IAC WILL
// SGA, IAC DO SGA, IAC WILL BINARY, IAC DO BINARY.
extern const std::string_view kBoardNegotiation;

struct DoorStart {
  std::vector<std::string> arguments;                     // after the program's name
  std::vector<std::string> environment = {"TERM=xterm"};  // a board's own, not the caller's
  std::string working_directory;                          // empty: the test's own
  std::string error_log;                                  // standard error's file; empty: /dev/null
  int handle = 7;  // the descriptor the caller's line is inherited at
  // Standard input, output and error are the caller's line too (as inetd
  // leaves them), not /dev/null and the log.
  bool line_on_standard_descriptors = false;
};

// Starts `program` as a board starts a door, with `line` (the caller's
// socket or serial line) inherited at `start.handle`; the child's pid.
pid_t StartDoor(const std::string& program, const DoorStart& start, int line);

class DoorBoard {
 public:
  DoorBoard();   // listening on 127.0.0.1, a free port
  ~DoorBoard();  // a door still running is killed
  DoorBoard(const DoorBoard&) = delete;
  DoorBoard& operator=(const DoorBoard&) = delete;

  int Port() const { return port_; }
  // Takes the next caller (within 10 s), negotiates, and starts `program`.
  void Answer(const std::string& program, const DoorStart& start);
  pid_t DoorPid() const { return pid_; }
  std::optional<ExitStatus> WaitForDoor(std::chrono::milliseconds timeout = kDefaultTimeout);
  // The board is done with the caller: its descriptor of the socket closes.
  void Disconnect();

 private:
  int listen_fd_ = -1;
  int caller_fd_ = -1;
  int port_ = 0;
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
};

// The caller's end of the connection, speaking TELNET as a script says: what
// it sends goes on the wire as given; what comes is read into the data (IAC
// IAC as 255) and the commands, each whole.
class TelnetCaller {
 public:
  explicit TelnetCaller(int port);  // connected to the board on loopback
  ~TelnetCaller();
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  void Send(std::string_view wire);
  // Reads until `condition` holds (looked at after every read); false when
  // the time runs out first or the door closed the connection.
  bool ReadUntil(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = kDefaultTimeout);
  bool ReadUntilData(std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);
  // Reads until nothing has come for `quiet`.
  void ReadUntilQuiet(std::chrono::milliseconds quiet);
  // The caller hangs up: the connection closes.
  void HangUp();

  const std::string& Data() const { return data_; }
  const std::vector<std::string>& Commands() const { return commands_; }
  // IACs followed by a byte that starts no command: a data byte 255 sent bare.
  std::size_t StrayIacs() const { return stray_iacs_; }
  bool ClosedByTheDoor() const { return closed_; }

 private:
  void Take(unsigned char byte);

  int fd_ = -1;
  std::string data_;
  std::vector<std::string> commands_;
  std::string command_;  // a command being read
  std::size_t stray_iacs_ = 0;
  bool closed_ = false;
};

}  // namespace e2e
