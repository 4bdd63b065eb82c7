#pragma once
// mlkapp's side of sending: each application, once written, handed to
// mlkapp-send (run with fork and exec, never through a shell, bounded in
// time), and a copy kept in a pending folder when it could not go, for
// `mlkapp-send --pending DIR` to send later.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace send {

struct HandOffPlan {
  std::string program;                     // mlkapp-send
  std::vector<std::string> arguments;      // the configuration's options
  std::string output_dir;                  // where mlkapp writes ("": the current directory)
  std::optional<std::string> pending_dir;  // where what could not go is kept
  std::chrono::milliseconds bound{10000};  // how long the screen may wait for it
};

// mlkapp-send beside the running program (`self`, its path), else the first
// on `path_variable` (PATH); empty when there is none to run.
std::string FindSendProgram(const std::string& self, const char* path_variable);

// Sends the application `name` of the output directory as `plan` says, and
// answers the line that says where it went ("mlkapp: application ABC-mlk!.app
// queued for the network").
std::string HandOff(const HandOffPlan& plan, const std::string& name);

// Hands every application the program writes from now on to HandOff.
void HandOffEveryApplication(HandOffPlan plan);

}  // namespace send
