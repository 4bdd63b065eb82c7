#include "harness/door_board.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned char kIac = 255, kWill = 251, kDont = 254;
constexpr unsigned char kSb = 250, kSe = 240;

constexpr char kNegotiation[] = {'\xff', '\xfb', '\x01', '\xff', '\xfb', '\x03', '\xff', '\xfd',
                                 '\x03', '\xff', '\xfb', '\x00', '\xff', '\xfd', '\x00'};

void SendWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;  // the door has gone: what it did is the test's to look at
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecDoor(int line_fd, const DoorStart& start, char* const* argv,
                           char* const* envp) {
  setsid();  // no controlling terminal, as a board's service has none
  const int null_fd = start.line_on_standard_descriptors ? line_fd : open("/dev/null", O_RDWR);
  const int error_fd = start.error_log.empty() || start.line_on_standard_descriptors
                           ? null_fd
                           : open(start.error_log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  dup2(null_fd, STDIN_FILENO);
  dup2(null_fd, STDOUT_FILENO);
  dup2(error_fd, STDERR_FILENO);
  if (line_fd != start.handle) dup2(line_fd, start.handle);
  fcntl(start.handle, F_SETFD, 0);  // inherited, whatever it was
  for (int fd = 3; fd < 1024; ++fd) {
    if (fd != start.handle) close(fd);
  }
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    sigaction(signal_number, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (!start.working_directory.empty() && chdir(start.working_directory.c_str()) != 0) _exit(126);
  execve(argv[0], argv, envp);
  _exit(127);
}

}  // namespace

const std::string_view kBoardNegotiation(kNegotiation, sizeof kNegotiation);

DoorBoard::DoorBoard() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_, 4) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the board cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
}

DoorBoard::~DoorBoard() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Disconnect();
  if (listen_fd_ >= 0) close(listen_fd_);
}

void DoorBoard::Answer(const std::string& program, const DoorStart& start) {
  pollfd waiting{listen_fd_, POLLIN, 0};
  if (poll(&waiting, 1, 10'000) != 1) throw std::runtime_error("no caller came to the board");
  caller_fd_ = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (caller_fd_ < 0) throw std::runtime_error("the board cannot take the caller");
  SendWhole(caller_fd_, kBoardNegotiation);
  pid_ = StartDoor(program, start, caller_fd_);
}

pid_t StartDoor(const std::string& program, const DoorStart& start, int line) {
  const ExecVectors exec(program, start.arguments, start.environment);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) ExecDoor(line, start, exec.Argv(), exec.Envp());
  return pid;
}

std::optional<ExitStatus> DoorBoard::WaitForDoor(std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!status_ && pid_ > 0) {
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = ExitStatusOf(raw);
      break;
    }
    if (Clock::now() >= end) break;
    std::this_thread::sleep_for(5ms);
  }
  return status_;
}

void DoorBoard::Disconnect() {
  if (caller_fd_ >= 0) close(caller_fd_);
  caller_fd_ = -1;
}

TelnetCaller::TelnetCaller(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("the caller cannot reach the board");
  }
}

TelnetCaller::~TelnetCaller() {
  HangUp();
}

void TelnetCaller::Send(std::string_view wire) {
  SendWhole(fd_, wire);
}

bool TelnetCaller::ReadUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!condition()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left <= 0ms || closed_ || fd_ < 0) return false;
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    unsigned char buffer[65536];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
      closed_ = true;
      return condition();
    }
    for (ssize_t index = 0; index < got; ++index)
      Take(buffer[index]);
  }
  return true;
}

bool TelnetCaller::ReadUntilData(std::string_view text, std::chrono::milliseconds timeout) {
  return ReadUntil([&] { return data_.find(text) != std::string::npos; }, timeout);
}

void TelnetCaller::ReadUntilQuiet(std::chrono::milliseconds quiet) {
  for (std::size_t before = data_.size() + 1; before != data_.size() && !closed_;) {
    before = data_.size();
    ReadUntil([] { return false; }, quiet);
  }
}

void TelnetCaller::HangUp() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void TelnetCaller::Take(unsigned char byte) {
  if (command_.empty()) {
    if (byte == kIac) {
      command_.push_back(static_cast<char>(byte));
    } else {
      data_.push_back(static_cast<char>(byte));
    }
    return;
  }
  command_.push_back(static_cast<char>(byte));
  const auto at = [&](std::size_t index) { return static_cast<unsigned char>(command_[index]); };
  if (command_.size() == 2) {
    if (byte == kIac) {
      data_.push_back(static_cast<char>(byte));
      command_.clear();
    } else if (byte < kSe) {
      ++stray_iacs_;  // no command starts so
      data_.push_back(static_cast<char>(byte));
      command_.clear();
    } else if (byte != kSb && (byte < kWill || byte > kDont)) {
      commands_.push_back(command_);
      command_.clear();
    }
    return;
  }
  const bool negotiation = at(1) >= kWill && at(1) <= kDont;
  const bool subnegotiation_over = at(1) == kSb && at(command_.size() - 2) == kIac && byte == kSe;
  if (negotiation || subnegotiation_over) {
    commands_.push_back(command_);
    command_.clear();
  }
}

}  // namespace e2e
