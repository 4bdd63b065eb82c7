// The art scene's own renderer as an oracle: an ANSI stream and the build's
// .BIN of a picture, both drawn by ansilove with iCE colours, compared pixel
// for pixel. Shown to work here: a stream written cell by cell from a .BIN
// draws as the .BIN does, and one cell changed is found and named.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness/ansilove_oracle.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kScreenBytes = 4000;
using Screen = std::array<std::uint8_t, kScreenBytes>;

// The first 25 rows of the build's .BIN of `name`.
Screen BuildBin(const std::string& name) {
  const std::string bytes = test_support::ReadBytes(fs::path(MLK_ART_DIR) / (name + ".bin"));
  Screen screen{};
  EXPECT_GE(bytes.size(), kScreenBytes) << name;
  for (std::size_t index = 0; index < kScreenBytes && index < bytes.size(); ++index)
    screen[index] = static_cast<std::uint8_t>(bytes[index]);
  return screen;
}

std::string BinText(const Screen& screen) {
  return std::string(screen.begin(), screen.end());
}

// A reference ANSI-BBS writer: every cell at its own position with its whole
// attribute, the blink bit as SGR 5 for iCE colours.
std::string CellByCellStream(const Screen& screen) {
  constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string out = "\x1b[?7l\x1b[?33h\x1b[0m\x1b[2J";
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const std::uint8_t glyph = screen[static_cast<std::size_t>((row * 80 + column) * 2)];
      const std::uint8_t attribute = screen[static_cast<std::size_t>((row * 80 + column) * 2 + 1)];
      out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H\x1b[0";
      if ((attribute & 0x08) != 0) out += ";1";
      if ((attribute & 0x80) != 0) out += ";5";
      out += ";3" + std::to_string(kAnsiOf[attribute & 7]) + ";4" +
             std::to_string(kAnsiOf[(attribute >> 4) & 7]) + "m";
      out.push_back(static_cast<char>(glyph));
    }
  }
  return out + "\x1b[0m\x1b[?33l\x1b[?7h";
}

class AnsiloveOracle : public ::testing::Test {
 protected:
  // Both drawn by ansilove and compared; the PNGs stay in the scratch
  // directory (kept with MLK_KEEP_ORACLE_PNGS=DIR to look at them).
  void ExpectSamePicture(const std::string& name, const Screen& expected, std::string_view stream) {
    std::string error;
    const std::optional<e2e::Picture> want = e2e::DrawWithAnsilove(
        BinText(expected), e2e::ArtFormat::kBin, scratch_.Path(), name + "-expected", error);
    ASSERT_TRUE(want) << error;
    const std::optional<e2e::Picture> got =
        e2e::DrawWithAnsilove(e2e::WithoutOperatingSystemCommands(stream), e2e::ArtFormat::kAnsi,
                              scratch_.Path(), name + "-captured", error);
    ASSERT_TRUE(got) << error;
    EXPECT_EQ(e2e::CompareInPixels(*want, *got), "") << name;
    if (const char* keep = std::getenv("MLK_KEEP_ORACLE_PNGS")) {
      for (const char* side : {"-expected.png", "-captured.png"}) {
        fs::copy_file(scratch_.Path() / (name + side), fs::path(keep) / (name + side),
                      fs::copy_options::overwrite_existing);
      }
    }
  }

  test_support::ScratchDirectory scratch_{testing::TempDir(), "ansilove-oracle"};
};

TEST_F(AnsiloveOracle, AStreamWrittenFromABinDrawsAsTheBinAndOneWrongCellIsFound) {
  const Screen menu = BuildBin("MenuImage");
  ExpectSamePicture("reference-menu", menu, CellByCellStream(menu));

  Screen changed = menu;
  changed[(12 * 80 + 40) * 2] = 0x01;  // column 41, row 13: a face instead
  changed[(12 * 80 + 40) * 2 + 1] = 0x1E;
  std::string error;
  const auto want =
      e2e::DrawWithAnsilove(BinText(menu), e2e::ArtFormat::kBin, scratch_.Path(), "menu", error);
  const auto got = e2e::DrawWithAnsilove(CellByCellStream(changed), e2e::ArtFormat::kAnsi,
                                         scratch_.Path(), "changed", error);
  ASSERT_TRUE(want && got) << error;
  const std::string difference = e2e::CompareInPixels(*want, *got);
  EXPECT_NE(difference.find("column 41, row 13"), std::string::npos) << difference;
}

}  // namespace
