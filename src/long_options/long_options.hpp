#pragma once
// The long options of mlkapp and mlkapp-send, read by one set of rules from
// each program's table of them:
//
//   - An option is "--NAME", or "--NAME=VALUE" for one that takes a value,
//     whose value may also come as the next argument, whatever it looks like.
//     An empty value is refused: every value names something.
//   - An option given twice is refused, whichever values it had: where a
//     sysop's configuration and a command line meet, a second value that
//     silently won would hide the mistake.
//   - "--" ends the options: what follows is an operand, even "--x".
//   - Any other argument that starts with "-" (but "-" itself) is an option,
//     so a mistyped one is named, never taken for an operand.
// A fault is one line; what came from outside in it is pc::Quoted.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace long_options {

enum class Takes { kNothing, kValue };

struct Option {
  std::string_view name;  // with its "--"
  Takes takes;
};

struct Given {
  std::string_view name;  // the table's
  std::string value;      // empty for an option that takes none
};

struct Reading {
  std::vector<Given> options;         // in the order given
  std::vector<std::string> operands;  // in the order given
  std::string error;                  // the first fault; empty when there is none
};

// Reads `arguments` (those after the program's name) by the rules above.
Reading Read(std::span<const Option> table, std::span<const std::string> arguments);

// The option of `table` named `name`; null when there is none.
const Option* Find(std::span<const Option> table, std::string_view name);

// The fault of an option that comes twice in `given`, for options read in
// more than one reading (a configuration file's and a command line's);
// empty when each comes once.
std::string GivenTwice(std::span<const Given> given);

}  // namespace long_options
