#pragma once
// The application file as mlkapp-send reads it: 41 lines, each ending with
// CR LF, the fixed lines and labels exactly as mlkapp writes them. Anything
// else is refused, so that a wrong file given by mistake is never sent.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace send {

constexpr int kApplicationLines = 41;
// Larger than any file mlkapp can write (every answer at its fullest).
constexpr std::size_t kLargestApplication = 16 * 1024;

struct Application {
  std::string bytes;               // the file as it is, byte for byte
  std::vector<std::string> lines;  // the 41 lines without their CR LF

  std::string Alias() const;      // the answer on the alias line
  std::string BoardName() const;  // the answer on the BBS name line
};

struct ReadApplication {
  std::optional<Application> application;
  std::string fault;  // why the bytes are no application, when they are not
};

constexpr std::string_view kApplicationSuffix = "-mlk!.app";

// Whether a file's name is a dead letter's, a form broken off that mlkapp
// kept as "dead-mlk!.app" (or "dead-2-mlk!.app", ... beside an earlier one):
// never an application, whose prefix has at most three characters.
bool IsDeadLetterName(std::string_view name);

// Checks `bytes` against the format and splits them into lines.
ReadApplication ParseApplication(std::string bytes);

// The fixed text each line starts with (for the essay lines, nothing).
std::string_view LineStart(int index);

}  // namespace send
