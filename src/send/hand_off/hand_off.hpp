#pragma once
// mlkapp's side of sending: each application, once written, copied into the
// pending folder and that copy handed to mlkapp-send (run with fork and
// exec, never through a shell), which removes it once it went; what could
// not go waits there for `mlkapp-send --pending DIR`. The screen waits for
// the send within a bound; a send slower than that is never killed (it may
// still go through) but left to finish on its own.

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
  std::chrono::milliseconds bound{10000};  // how long the screen waits for the send
};

// mlkapp-send beside the running program (`self`, its path), else the first
// on `path_variable` (PATH); empty when there is none to run.
std::string FindSendProgram(const std::string& self, const char* path_variable);

// Sends the application `name` of the output directory as `plan` says, and
// answers the line that says where it went ("mlkapp: application ABC-mlk!.app
// queued for the network", "... still being sent after 10 s; kept for
// sending as PENDING/STAMP-PID.ABC-mlk!.app", "... not sent (REASON); kept
// as ...").
std::string HandOff(const HandOffPlan& plan, const std::string& name);

// Hands every application the program writes from now on to HandOff.
void HandOffEveryApplication(HandOffPlan plan);

}  // namespace send
