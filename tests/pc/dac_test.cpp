#include "pc/dac.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/case_table.hpp"

namespace {

using pc::DacColour;

TEST(Dac, DefaultPaletteIsTheBiosTable) {
  // the entry, its red, green and blue
  const test_support::Rows<int, int, int, int> rows = {
      {0, 0, 0, 0},     {1, 0, 0, 42},    {4, 42, 0, 0},    {7, 42, 42, 42},  {20, 42, 21, 0},
      {21, 42, 21, 42}, {56, 21, 21, 21}, {57, 21, 21, 63}, {62, 63, 63, 21}, {63, 63, 63, 63},
  };
  const pc::Dac dac;
  test_support::ForEachRow(rows, [&](int index, int red, int green, int blue) {
    EXPECT_EQ(dac.Entry(static_cast<std::uint8_t>(index)),
              (DacColour{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                         static_cast<std::uint8_t>(blue)}));
  });
  EXPECT_EQ(dac.Entry(64), (DacColour{0, 0, 0}));
}

// Through the attribute map, each of the sixteen text colours shows as the
// colour adapter's colour of that name (two thirds and one third of full
// strength; brown is dark yellow with its green halved).
TEST(Dac, AttributeMapShowsTheSixteenTextColours) {
  const DacColour text_colours[16] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},   // black blue green cyan
      {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},  // red magenta brown light grey
      {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},  // dark grey, the light ones
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},  // ... yellow white
  };
  const pc::Dac dac;
  for (int colour = 0; colour < 16; ++colour) {
    EXPECT_EQ(dac.Entry(pc::kDefaultAttributeMap[static_cast<std::size_t>(colour)]),
              text_colours[colour])
        << "text colour " << colour;
  }
}

// One port access of a DAC protocol sequence, and what a read must give.
struct Access {
  enum Kind { kReadIndex, kWriteIndex, kWriteData, kReadData } kind;
  std::uint8_t value;  // written, or expected when read
};

void Apply(pc::Dac& dac, const std::vector<Access>& sequence) {
  int step = 0;
  for (const Access& access : sequence) {
    switch (access.kind) {
      case Access::kReadIndex:
        dac.WriteReadIndex(access.value);
        break;
      case Access::kWriteIndex:
        dac.WriteWriteIndex(access.value);
        break;
      case Access::kWriteData:
        dac.WriteData(access.value);
        break;
      case Access::kReadData:
        EXPECT_EQ(dac.ReadData(), access.value) << "read at step " << step;
        break;
    }
    ++step;
  }
}

TEST(Dac, PortProtocol) {
  using A = Access;
  struct Case {
    const char* name;
    std::vector<Access> sequence;
  };
  const std::vector<Case> cases = {
      {"three writes fill one entry in red, green, blue order",
       {{A::kWriteIndex, 5},
        {A::kWriteData, 1},
        {A::kWriteData, 2},
        {A::kWriteData, 3},
        {A::kReadIndex, 5},
        {A::kReadData, 1},
        {A::kReadData, 2},
        {A::kReadData, 3}}},
      {"the write index moves on after blue",
       {{A::kWriteIndex, 10},
        {A::kWriteData, 1},
        {A::kWriteData, 2},
        {A::kWriteData, 3},
        {A::kWriteData, 4},
        {A::kWriteData, 5},
        {A::kWriteData, 6},
        {A::kReadIndex, 11},
        {A::kReadData, 4},
        {A::kReadData, 5},
        {A::kReadData, 6}}},
      {"the read index moves on after blue",
       {{A::kReadIndex, 19},
        {A::kReadData, 0},
        {A::kReadData, 63},
        {A::kReadData, 42},
        {A::kReadData, 42},
        {A::kReadData, 21},
        {A::kReadData, 0}}},
      {"data is masked to 6 bits",
       {{A::kWriteIndex, 2},
        {A::kWriteData, 0xFF},
        {A::kWriteData, 0x40},
        {A::kWriteData, 0x7F},
        {A::kReadIndex, 2},
        {A::kReadData, 63},
        {A::kReadData, 0},
        {A::kReadData, 63}}},
      {"writing an index restarts the component count",
       {{A::kWriteIndex, 3},
        {A::kWriteData, 9},
        {A::kWriteIndex, 3},
        {A::kWriteData, 7},
        {A::kWriteData, 8},
        {A::kWriteData, 9},
        {A::kReadIndex, 3},
        {A::kReadData, 7},
        {A::kReadData, 8},
        {A::kReadData, 9}}},
      {"the index wraps from 255 to 0",
       {{A::kWriteIndex, 255},
        {A::kWriteData, 1},
        {A::kWriteData, 1},
        {A::kWriteData, 1},
        {A::kWriteData, 33},
        {A::kWriteData, 34},
        {A::kWriteData, 35},
        {A::kReadIndex, 0},
        {A::kReadData, 33},
        {A::kReadData, 34},
        {A::kReadData, 35}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::Dac dac;
    Apply(dac, c.sequence);
  }
}

TEST(Dac, IndexAndStateRegistersReadBack) {
  pc::Dac dac;
  dac.WriteWriteIndex(17);
  EXPECT_EQ(dac.WriteIndex(), 17);
  EXPECT_EQ(dac.State(), 0x00);
  dac.WriteReadIndex(4);
  EXPECT_EQ(dac.State(), 0x03);
}

}  // namespace
