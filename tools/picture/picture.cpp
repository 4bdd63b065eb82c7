/*
 * Builds pictures whose cells all start as 32 in 0x07, and joins a diagnostic's place and message
 * into one line of text.
 */
#include "picture/picture.hpp"

#include <cstddef>

namespace mlkpic {

Picture BlankPicture(std::string_view name, int rows) {
  Picture picture;
  picture.name = std::string(name);
  picture.rows = rows;
  // The cast comes first so the product is computed in size_t.
  picture.cells.resize(static_cast<std::size_t>(rows) * pc::kScreenRowBytes);
  for (std::size_t at = 0; at < picture.cells.size(); at += 2) {
    picture.cells[at] = kBlankCharacter;
    picture.cells[at + 1] = kBlankAttribute;
  }
  return picture;
}

std::string FormatDiagnostic(std::string_view path, const Diagnostic& diagnostic) {
  return std::string(path) + ":" + std::to_string(diagnostic.line) + ":" +
         std::to_string(diagnostic.column) + ": " + diagnostic.message;
}

}  // namespace mlkpic
