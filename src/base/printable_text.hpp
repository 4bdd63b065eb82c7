#pragma once
// Text from outside (an argument, a path, a line of a file) as a message may
// show it: nothing in it can drive the terminal the message reaches.

#include <string>
#include <string_view>

namespace pc {

// `text` with printable ASCII and UTF-8 characters as they are, every other
// byte (controls, C1 controls, broken UTF-8) as \xHH.
std::string PrintableText(std::string_view text);

// PrintableText in single quotes: how a message quotes what it refuses.
std::string Quoted(std::string_view text);

}  // namespace pc
