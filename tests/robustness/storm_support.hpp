#pragma once
// Helpers for whole-program runs on the script host: a working directory of
// its own, where the menu is recognised on screen, and the application
// files' shape.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pc/dac.hpp"
#include "pc/machine.hpp"
#include "screens/screen_images.hpp"
#include "support/scratch_directory.hpp"

namespace robustness {

// Runs each test in a fresh directory, on tmpfs where there is one, so that
// thousands of application files cost no disk flushes.
class InScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* parent = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    scratch_ = std::make_unique<test_support::ScratchDirectory>(parent, "mlkapp-storm");
  }
  void TearDown() override { scratch_.reset(); }

 private:
  std::unique_ptr<test_support::ScratchDirectory> scratch_;
};

// True when the machine shows the menu, lit: the picture under the bar and the launch palette.
inline bool ShowsTheMenu(const pc::Machine& machine) {
  const std::uint8_t* screen = machine.VideoMemory();
  if (std::memcmp(screen + 160, MenuImage + 160, 24 * 160) != 0) return false;
  for (int index = 0; index < 64; ++index) {
    const auto i = static_cast<std::uint8_t>(index);
    if (!(machine.GetDac().Entry(i) == pc::DefaultPaletteEntry(i))) return false;
  }
  return true;
}

using test_support::ReadBytes;

// The lines of an application file, split at CR LF; false when the last line has no line end.
inline bool SplitLines(const std::string& bytes, std::vector<std::string>& lines) {
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  return start == bytes.size();
}

// The most bytes each line of an application file may hold: a labelled line
// is its 21-character label and an answer within its field's maximum.
inline std::vector<std::size_t> LongestLines() {
  const std::size_t label = 21;
  std::vector<std::size_t> longest = {79, 60, 79, 0, 19, 0};
  for (std::size_t most : {26, 22, 3, 32, 27, 26, 24, 8, 32, 32, 32})
    longest.push_back(label + most);
  for (std::size_t most : {0, 15, 1})
    longest.push_back(most);
  for (std::size_t most : {23, 19, 32, 17, 6, 12, 3, 18, 14, 32, 32})
    longest.push_back(label + most);
  longest.push_back(label + 21 + 1 + 32);  // other nets: two parts joined by a space
  longest.push_back(label + 2);
  for (std::size_t most : {0, 14, 0, 71, 71, 71, 71, 71})
    longest.push_back(most);
  return longest;
}

}  // namespace robustness
