// WriteAll against real pipes: a reader that drains, one that never does,
// one that has gone, and signals in the middle of a wait.

#include "tty/write_all.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace host::terminal {
namespace {

// A pipe of one page, its write end non-blocking as the terminal's is.
struct SmallPipe {
  int read_fd = -1;
  int write_fd = -1;
  std::size_t capacity = 0;

  SmallPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    read_fd = ends[0];
    write_fd = ends[1];
    fcntl(write_fd, F_SETPIPE_SZ, 4096);
    capacity = static_cast<std::size_t>(fcntl(write_fd, F_GETPIPE_SZ));
    fcntl(write_fd, F_SETFL, fcntl(write_fd, F_GETFL) | O_NONBLOCK);
  }
  ~SmallPipe() {
    CloseRead();
    if (write_fd >= 0) close(write_fd);
  }
  void CloseRead() {
    if (read_fd >= 0) close(read_fd);
    read_fd = -1;
  }
  std::string ReadAvailable() const {
    std::string got;
    fcntl(read_fd, F_SETFL, fcntl(read_fd, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = read(read_fd, buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
    return got;
  }
};

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

// The reader takes `chunk` bytes every `gap`, until it has `total`.
std::string DrainInChunks(int fd, std::size_t total, std::size_t chunk,
                          std::chrono::milliseconds gap) {
  std::string got;
  std::string buffer(chunk, '\0');
  while (got.size() < total) {
    std::this_thread::sleep_for(gap);
    const ssize_t n = read(fd, buffer.data(), chunk);
    if (n <= 0) break;
    got.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return got;
}

class IgnoreSigpipe : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { signal(SIGPIPE, previous_); }
  sighandler_t previous_ = SIG_DFL;
};

using WriteAllTest = IgnoreSigpipe;

// What a writer with nobody reading gets: the pipe's worth, then a stall,
// however long it is given; or everything when it fits.
TEST_F(WriteAllTest, UndrainedPipeTable) {
  struct Case {
    const char* name;
    bool nothing;        // no bytes at all
    long past_capacity;  // else the bytes offered beyond the pipe's capacity
    int stall_timeout_ms;
    WriteEnd end;
  };
  const Case cases[] = {
      {"nothing to write", true, 0, 0, WriteEnd::kDone},
      {"fits, never waiting", false, -100, 0, WriteEnd::kDone},
      {"exactly fills the pipe", false, 0, 0, WriteEnd::kDone},
      {"one byte too many, never waiting", false, 1, 0, WriteEnd::kStalled},
      {"a pipe's worth too many, waiting 30 ms", false, 4096, 30, WriteEnd::kStalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallPipe pipe;
    ASSERT_GE(pipe.write_fd, 0);
    const std::size_t offered =
        c.nothing ? 0
                  : static_cast<std::size_t>(static_cast<long>(pipe.capacity) + c.past_capacity);
    const std::string bytes = Pattern(offered);
    errno = 1234;
    const WriteResult result =
        WriteAll(pipe.write_fd, bytes.data(), bytes.size(), c.stall_timeout_ms);
    EXPECT_EQ(errno, 1234) << "errno is left as it was";
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.written, std::min(offered, pipe.capacity));
    EXPECT_EQ(pipe.ReadAvailable(), bytes.substr(0, result.written)) << "the bytes, in order";
  }
}

TEST_F(WriteAllTest, GoneDescriptorsTable) {
  struct Case {
    const char* name;
    bool reader_closed;
    bool bad_descriptor;
  };
  const Case cases[] = {
      {"the reader has gone", true, false},
      {"not a descriptor", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallPipe pipe;
    if (c.reader_closed) pipe.CloseRead();
    const std::string bytes = Pattern(100);
    const WriteResult result = WriteAll(c.bad_descriptor ? 1'000'000 : pipe.write_fd, bytes.data(),
                                        bytes.size(), kNeverGiveUp);
    EXPECT_EQ(result.end, WriteEnd::kGone);
    EXPECT_EQ(result.written, 0u);
  }
}

// The reader goes away while the writer waits for room: it stops with what
// was taken instead of waiting for ever.
TEST_F(WriteAllTest, ReaderGoingAwayMidWriteEndsTheWait) {
  SmallPipe pipe;
  const std::string bytes = Pattern(pipe.capacity * 3);
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pipe.CloseRead();
  });
  const WriteResult result = WriteAll(pipe.write_fd, bytes.data(), bytes.size(), kNeverGiveUp);
  reader.join();
  EXPECT_EQ(result.end, WriteEnd::kGone);
  EXPECT_EQ(result.written, pipe.capacity);
}

// A slow reader: everything arrives whole and in order, and the stall
// time-out counts from the last byte taken, not from the start, so a write
// that takes longer than the time-out in all still completes.
TEST_F(WriteAllTest, SlowReaderGetsEverythingTable) {
  struct Case {
    const char* name;
    int stall_timeout_ms;
  };
  const Case cases[] = {
      {"waiting for ever", kNeverGiveUp},
      {"a time-out shorter than the whole write", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmallPipe pipe;
    const std::string bytes = Pattern(pipe.capacity * 6);
    std::string received;
    std::thread reader([&] {
      received =
          DrainInChunks(pipe.read_fd, bytes.size(), pipe.capacity, std::chrono::milliseconds(120));
    });
    const WriteResult result =
        WriteAll(pipe.write_fd, bytes.data(), bytes.size(), c.stall_timeout_ms);
    reader.join();
    EXPECT_EQ(result.end, WriteEnd::kDone);
    EXPECT_EQ(result.written, bytes.size());
    EXPECT_TRUE(received == bytes);
  }
}

std::atomic<int> g_interruptions{0};
void CountInterruption(int) {
  g_interruptions.fetch_add(1);
}

// Signals that interrupt the wait for room (without SA_RESTART, so poll
// fails with EINTR) neither end the write nor lose or repeat a byte.
TEST_F(WriteAllTest, SignalsDuringTheWaitAreRidden) {
  struct sigaction action = {};
  action.sa_handler = CountInterruption;
  sigemptyset(&action.sa_mask);
  struct sigaction previous = {};
  sigaction(SIGUSR1, &action, &previous);
  g_interruptions = 0;

  SmallPipe pipe;
  const std::string bytes = Pattern(pipe.capacity * 2);
  const pthread_t writer = pthread_self();
  std::string received;
  std::thread reader([&] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      pthread_kill(writer, SIGUSR1);
    }
    received = DrainInChunks(pipe.read_fd, bytes.size(), 1000, std::chrono::milliseconds(1));
  });
  const WriteResult result = WriteAll(pipe.write_fd, bytes.data(), bytes.size(), kNeverGiveUp);
  reader.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(g_interruptions.load(), 5);
  EXPECT_EQ(result.end, WriteEnd::kDone);
  EXPECT_TRUE(received == bytes);
}

}  // namespace
}  // namespace host::terminal
