#pragma once
// mlkapp-send's tests: programs run for a test, each bounded in time, and
// servers that are stopped whatever the test does (their destructor ends
// their whole process group).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace send_test {

struct Finished {
  int status = -1;  // the exit status; -1 when it had to be stopped or died by a signal
  std::string out;
  std::string err;
};

struct Launch {
  std::vector<std::string> argv;
  std::vector<std::string> extra_environment;  // NAME=VALUE, added to this process's
  std::filesystem::path directory;             // empty: this process's
  std::string input;                           // fed to standard input
};

// Runs the program to its end, or stops it after `bound`.
Finished RunBounded(const Launch& launch, std::chrono::milliseconds bound);

class Server {
 public:
  // Starts the program in a process group of its own, output to `log`.
  Server(const Launch& launch, const std::filesystem::path& log);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool Running();
  // Ends the process group: SIGTERM, then SIGKILL after a second.
  void Stop();

 private:
  pid_t pid_ = -1;
};

// A loopback port nothing listens on at the moment it is asked.
int FreeLoopbackPort();

// Whether something accepts connections on the loopback port, tried until `bound`.
bool WaitForListener(int port, std::chrono::milliseconds bound);

}  // namespace send_test
