#include "console/palette.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "console/console.hpp"
#include "host/script/script_host.hpp"
#include "pc/dac.hpp"
#include "pc/services.hpp"
#include "support/case_table.hpp"

namespace {

using host::script::Outcome;
using host::script::Script;

TEST(Palette, ScalingCases) {
  // the saved component, the level, the component shown
  const test_support::Rows<int, int, int> rows = {{63, 31, 31}, {42, 32, 21}, {1, 62, 0},
                                                  {63, 63, 63}, {42, 63, 42}, {63, 0, 0},
                                                  {21, 1, 0},   {63, 1, 1}};
  test_support::ForEachRow(rows, [](int component, int level, int scaled) {
    const auto saved = static_cast<std::uint8_t>(component);
    const auto shown = static_cast<std::uint8_t>(scaled);
    const Outcome outcome = host::script::Run(Script(), [&] {
      SavedPalette.fill({});
      SavedPalette[9] = {saved, saved, saved};
      SetBrightness(static_cast<std::uint8_t>(level));
    });
    EXPECT_EQ(outcome.dac[9], (pc::DacColour{shown, shown, shown}));
  });
}

TEST(Palette, FullAndZeroBrightness) {
  const Outcome full = host::script::Run(Script(), [] {
    for (std::uint8_t i = 0; i < 64; ++i)
      SavedPalette[i] = {i, static_cast<std::uint8_t>(63 - i), 7};
    SetBrightness(63);
  });
  const Outcome dark = host::script::Run(Script(), [] { SetBrightness(0); });
  for (std::uint8_t i = 0; i < 64; ++i) {
    EXPECT_EQ(full.dac[i], (pc::DacColour{i, static_cast<std::uint8_t>(63 - i), 7}));
    EXPECT_EQ(dark.dac[i], (pc::DacColour{0, 0, 0}));
  }
  // Entries past 63 are left alone.
  EXPECT_EQ(dark.dac[64], full.dac[64]);
}

TEST(Palette, ReadAndWriteGoThroughThePorts) {
  pc::DacColour read;
  const Outcome outcome = host::script::Run(Script(), [&] {
    WriteDacEntry(33, 1, 2, 70);  // 70 is masked to 6 bits
    read = ReadDacEntry(33);
  });
  EXPECT_EQ(read, (pc::DacColour{1, 2, 6}));
  EXPECT_EQ(outcome.dac[33], (pc::DacColour{1, 2, 6}));
}

using Palette = std::array<pc::DacColour, 64>;

// What SetBrightness shows of `palette` at each level 0..63 (its scaling is
// checked case by case above).
std::array<Palette, 64> BrightnessLevels(const Palette& palette) {
  std::array<Palette, 64> levels{};
  host::script::Run(Script(), [&] {
    SavedPalette = palette;
    for (int level = 0; level <= 63; ++level) {
      SetBrightness(static_cast<std::uint8_t>(level));
      for (std::uint8_t i = 0; i < 64; ++i)
        levels[static_cast<std::size_t>(level)][i] = pc::CurrentMachine().GetDac().Entry(i);
    }
  });
  return levels;
}

// The level of a frame: the one whose SetBrightness output its DAC shows.
int LevelOf(const host::script::Frame& frame, const std::array<Palette, 64>& levels) {
  for (int level = 0; level <= 63; ++level) {
    if (frame.dac == levels[static_cast<std::size_t>(level)]) return level;
  }
  return -1;
}

TEST(Palette, FadeOutThenFadeInStepThroughEveryLevelCarryingTheLaunchPalette) {
  Palette launch{};
  for (std::uint8_t i = 0; i < 64; ++i) {
    launch[i] = {static_cast<std::uint8_t>((i * 7) % 64), static_cast<std::uint8_t>(63 - i), 33};
  }
  std::uint8_t after_out = 99, after_in = 99;
  host::script::Options options;
  options.setup = [&](pc::Machine& machine) {
    machine.PortOut(pc::kDacWriteIndexPort, 0);
    for (const pc::DacColour& c : launch) {
      machine.PortOut(pc::kDacDataPort, c.red);
      machine.PortOut(pc::kDacDataPort, c.green);
      machine.PortOut(pc::kDacDataPort, c.blue);
    }
  };
  const Outcome outcome = host::script::Run(
      Script(),
      [&] {
        FadeOut();
        after_out = Brightness;
        FadeIn();
        after_in = Brightness;
      },
      options);
  EXPECT_EQ(after_out, 0);
  EXPECT_EQ(after_in, 63);
  ASSERT_EQ(outcome.frames.size(), 128u);  // one frame for each step's pause
  const std::array<Palette, 64> levels = BrightnessLevels(launch);
  for (int step = 0; step < 128; ++step) {
    const int expected_level = step < 64 ? 63 - step : step - 64;
    const auto& frame = outcome.frames[static_cast<std::size_t>(step)];
    EXPECT_EQ(LevelOf(frame, levels), expected_level) << "step " << step;
    EXPECT_EQ(frame.time_us, std::int64_t{step} * 12'000) << "step " << step;
  }
  EXPECT_EQ(outcome.end_time_us, 2 * 768'000);
  for (std::size_t i = 0; i < 64; ++i)
    EXPECT_EQ(outcome.dac[i], launch[i]) << i;
}

}  // namespace
