// The descriptor a DOOR32.SYS names for the caller, looked at before the
// door writes a byte: a serial caller's must be open, a telnet caller's an
// open stream socket; a local caller's line 2 is never looked at.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "door/door.hpp"

namespace door {
namespace {

DropFile Caller(CommType comm_type, int handle) {
  DropFile drop_file;
  drop_file.comm_type = comm_type;
  drop_file.comm_handle = handle;
  return drop_file;
}

TEST(DoorCallerHandle, OnlyAnOpenDescriptorOfTheRightKindIsTaken) {
  int stream[2], datagram[2], pipe_ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, stream), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, datagram), 0);
  ASSERT_EQ(pipe(pipe_ends), 0);
  const int closed = dup(pipe_ends[0]);
  ASSERT_GE(closed, 0);
  close(closed);
  const std::string named = "line 2 (the comm handle): descriptor ";
  const struct {
    const char* name;
    DropFile drop_file;
    std::string fault;
  } cases[] = {
      {"local, line 2 never looked at", Caller(CommType::kLocal, closed), ""},
      {"telnet on a stream socket", Caller(CommType::kTelnet, stream[0]), ""},
      {"telnet on a closed descriptor", Caller(CommType::kTelnet, closed),
       named + std::to_string(closed) + " is not open"},
      {"telnet on a pipe", Caller(CommType::kTelnet, pipe_ends[1]),
       named + std::to_string(pipe_ends[1]) +
           " is not a stream socket, as comm type 2 (telnet) needs"},
      {"telnet on a datagram socket", Caller(CommType::kTelnet, datagram[0]),
       named + std::to_string(datagram[0]) +
           " is not a stream socket, as comm type 2 (telnet) needs"},
      {"serial on an open descriptor", Caller(CommType::kSerial, pipe_ends[0]), ""},
      {"serial on a closed descriptor", Caller(CommType::kSerial, closed),
       named + std::to_string(closed) + " is not open"},
  };
  for (const auto& run : cases) {
    EXPECT_EQ(CallerHandleFault(run.drop_file), run.fault) << run.name;
  }
  for (int fd : {stream[0], stream[1], datagram[0], datagram[1], pipe_ends[0], pipe_ends[1]})
    close(fd);
}

}  // namespace
}  // namespace door
