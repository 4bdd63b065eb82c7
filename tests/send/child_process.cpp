#include "child_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace send_test {
namespace {

using Clock = std::chrono::steady_clock;

// The argument and environment vectors, built before the fork.
struct Vectors {
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;

  explicit Vectors(const Launch& launch) {
    for (char** entry = environ; *entry != nullptr; ++entry)
      environment.emplace_back(*entry);
    for (const std::string& extra : launch.extra_environment) {
      const std::string name = extra.substr(0, extra.find('=') + 1);
      std::erase_if(environment, [&name](const std::string& e) { return e.starts_with(name); });
      environment.push_back(extra);
    }
    for (const std::string& argument : launch.argv)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (std::string& entry : environment)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
};

[[noreturn]] void Exec(const Launch& launch, Vectors& vectors) {
  if (!launch.directory.empty() && ::chdir(launch.directory.c_str()) != 0) ::_exit(126);
  ::execvpe(vectors.argv[0], vectors.argv.data(), vectors.envp.data());
  ::_exit(127);
}

void Drain(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
}

}  // namespace

Finished RunBounded(const Launch& launch, std::chrono::milliseconds bound) {
  Vectors vectors(launch);
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    Exec(launch, vectors);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::signal(SIGPIPE, SIG_IGN);
  [[maybe_unused]] const ssize_t fed = ::write(in[1], launch.input.data(), launch.input.size());
  ::close(in[1]);
  Finished finished;
  const auto give_up = Clock::now() + bound;
  bool out_open = true, err_open = true;
  while ((out_open || err_open) && Clock::now() < give_up) {
    pollfd fds[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
    ::poll(fds, 2, 50);
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      std::string& into = i == 0 ? finished.out : finished.err;
      const std::size_t before = into.size();
      Drain(fds[i].fd, into);
      if (into.size() == before) (i == 0 ? out_open : err_open) = false;
    }
  }
  int status = 0;
  bool ended = false;
  while (Clock::now() < give_up + std::chrono::milliseconds(200)) {
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    ::kill(-child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ::close(out[0]);
  ::close(err[0]);
  finished.status = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return finished;
}

Server::Server(const Launch& launch, const std::filesystem::path& log) {
  Vectors vectors(launch);
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + log.string());
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setpgid(0, 0);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    Exec(launch, vectors);
  }
  ::setpgid(pid_, pid_);
  ::close(fd);
}

Server::~Server() {
  Stop();
}

bool Server::Running() {
  if (pid_ < 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void Server::Stop() {
  if (pid_ < 0) return;
  ::kill(-pid_, SIGTERM);
  const auto give_up = Clock::now() + std::chrono::seconds(1);
  int status = 0;
  while (Clock::now() < give_up) {
    if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-pid_, SIGKILL);  // the rest of the group, or the leader that would not go
  ::waitpid(pid_, &status, WNOHANG);
  pid_ = -1;
}

int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free loopback port");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

bool WaitForListener(int port, std::chrono::milliseconds bound) {
  const auto give_up = Clock::now() + bound;
  while (Clock::now() < give_up) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace send_test
