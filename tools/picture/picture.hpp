#pragma once
// A picture as the compiler holds it: the exact cells of one screen image,
// and the diagnostics that refuse a broken source.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_mode.hpp"

namespace mlkpic {

constexpr std::uint8_t kBlankCharacter = 32;
constexpr std::uint8_t kBlankAttribute = 0x07;

struct Picture {
  std::string name;
  int rows = 0;
  // rows * 160 bytes: for each cell its code page 437 character, then its attribute.
  std::vector<std::uint8_t> cells;
};

// A picture of `rows` blank rows (32 in 0x07).
Picture BlankPicture(std::string_view name, int rows);

struct Diagnostic {
  int line = 0;    // 1-based line of the source
  int column = 0;  // 1-based character (not byte) of that line
  std::string message;
};

// "path:line:column: message"
std::string FormatDiagnostic(std::string_view path, const Diagnostic& diagnostic);

}  // namespace mlkpic
