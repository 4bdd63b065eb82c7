#pragma once
// Reading a picture source (art/<ImageName>.pic): a header naming the image
// and its rows, a legend of colour characters, then a glyph layer and a colour
// layer of 80 cells a line between bars. The layers may stop before the last
// row; the rows after them are blanks in 0x07.

#include <optional>
#include <string_view>
#include <vector>

#include "picture/picture.hpp"

namespace mlkpic {

struct ParseResult {
  std::optional<Picture> picture;  // present exactly when there are no diagnostics
  std::vector<Diagnostic> diagnostics;
};

// Checks the whole source against the format and the image catalogue.
ParseResult ParsePicture(std::string_view text);

}  // namespace mlkpic
