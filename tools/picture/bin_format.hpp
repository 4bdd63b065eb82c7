#pragma once
// The art scene's .BIN: raw character/attribute pairs, 160 bytes a row, then
// the EOF character 0x1A and a 128-byte SAUCE record describing the picture,
// so that ANSI art editors and viewers open it as 80-column text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "picture/picture.hpp"

namespace mlkpic {

constexpr std::size_t kSauceBytes = 128;
constexpr std::uint8_t kEndOfFile = 0x1A;

struct SauceFields {
  std::string title;   // at most 35 characters are kept
  std::string author;  // at most 20
  std::string group;   // at most 20
  std::string date;    // CCYYMMDD
};

// All rows the picture holds, EOF, SAUCE (BinaryText, 80 columns, iCE colours,
// font "IBM VGA", no comment block).
std::vector<std::uint8_t> ExportBin(const Picture& picture, const SauceFields& fields);

struct ImportResult {
  std::optional<Picture> picture;
  std::string error;               // set when there is no picture
  std::vector<std::string> notes;  // changes made on the way in
};

// Reads a .BIN (with or without SAUCE) as the image `name` of the catalogue.
// Rows past the file's are blanks in 0x07; code 0 becomes a blank (32).
ImportResult ImportBin(std::span<const std::uint8_t> bytes, std::string_view name);

}  // namespace mlkpic
