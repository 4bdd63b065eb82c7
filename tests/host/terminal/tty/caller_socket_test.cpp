// The caller's socket: data sent through small socket buffers that take it
// a piece at a time, each piece cut wherever the buffer filled (between an
// IAC and its double too), arrives whole and escaped, with the refusals the
// client's commands called for between the pieces, never inside a pair.

#include "tty/caller_socket.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace host::terminal {
namespace {

// The client's reading: data with IAC IAC as 255, and the commands.
struct ClientView {
  std::string data;
  std::vector<std::string> commands;
  bool well_formed = true;  // no IAC followed by a byte that starts no command
};

ClientView ReadAsClient(const std::string& wire) {
  ClientView view;
  for (std::size_t at = 0; at < wire.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(wire[at]);
    if (byte != 255) {
      view.data.push_back(wire[at]);
      continue;
    }
    const auto next = at + 1 < wire.size() ? static_cast<std::uint8_t>(wire[at + 1]) : 0;
    if (next == 255) {
      view.data.push_back(wire[at]);
      ++at;
    } else if (next >= 251 && at + 2 < wire.size()) {
      view.commands.push_back(wire.substr(at, 3));
      at += 2;
    } else {
      view.well_formed = false;
    }
  }
  return view;
}

void Drain(int fd, std::string& wire) {
  char buffer[65536];
  for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
    wire.append(buffer, static_cast<std::size_t>(got));
}

TEST(CallerSocket, DataCutAnywhereArrivesWholeWithTheRefusalsBetweenThePieces) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const int small = 4096;
  setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(ends[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  CallerSocket socket(ends[0]);
  // Every other byte a 255, at no fixed period: the buffers' cuts, at fixed
  // sizes, fall between an IAC and its double again and again.
  std::minstd_rand pick(27);
  std::string data;
  for (int index = 0; index < 300'000; ++index)
    data.push_back(pick() % 2 == 0 ? 'a' : '\xff');

  std::string wire;
  std::size_t sent = 0;
  int pieces = 0;
  while (sent < data.size()) {
    const WriteResult result = socket.Send(std::string_view(data).substr(sent), 0);
    ASSERT_NE(result.end, WriteEnd::kGone);
    sent += result.written;
    ++pieces;
    if (pieces % 7 == 0) {
      // The client asks for an option between two pieces: refused once.
      const char asks[] = {'\xff', '\xfd', static_cast<char>(24 + pieces % 3)};
      ASSERT_EQ(send(ends[1], asks, sizeof asks, 0), 3);
      std::uint8_t read[16];
      EXPECT_EQ(socket.Receive(read), 0);
    }
    Drain(ends[1], wire);
  }
  ASSERT_EQ(socket.Send("", kNeverGiveUp).end, WriteEnd::kDone);  // what is still owed
  Drain(ends[1], wire);
  EXPECT_GT(pieces, 10);

  const ClientView view = ReadAsClient(wire);
  EXPECT_TRUE(view.well_formed);
  EXPECT_EQ(view.data.size(), data.size());
  EXPECT_TRUE(view.data == data);
  EXPECT_EQ(view.commands,
            (std::vector<std::string>{"\xff\xfc\x19", "\xff\xfc\x1a", "\xff\xfc\x18"}));
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace host::terminal
