#pragma once
// Writing a picture back as a source: the inverse of ParsePicture.

#include <string>

#include "picture/picture.hpp"

namespace mlkpic {

// A source that compiles to exactly `picture`'s cells. Trailing rows that are
// blanks in 0x07 are left out; each attribute found gets a legend character
// ('.' for 0x07). Fails (returns false) only when there are more distinct
// attributes than legend characters.
bool WritePictureSource(const Picture& picture, std::string& out, std::string& error);

}  // namespace mlkpic
