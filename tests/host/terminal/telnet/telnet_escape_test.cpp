// The caller's data on the wire: every 255 doubled, and what a send cut
// anywhere in the escaped bytes carried of the data.

#include "telnet/telnet_escape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace host::terminal::telnet {
namespace {

TEST(TelnetEscape, DoublesEveryIac) {
  std::string wire = "kept";
  AppendEscaped(std::string("a\xff\xff"
                            "b\xff",
                            5),
                wire);
  EXPECT_EQ(wire, std::string("kepta\xff\xff\xff\xff"
                              "b\xff\xff",
                              12));
  std::string plain;
  AppendEscaped("\x1b[0m", plain);
  EXPECT_EQ(plain, "\x1b[0m");
}

TEST(TelnetEscape, ASendCutAnywhereCountsTheDataItCarried) {
  const std::string data(
      "a\xff"
      "b",
      3);  // on the wire: a IAC IAC b
  const struct {
    std::size_t taken;
    DataTaken expected;
  } cases[] = {
      {0, {0, false}}, {1, {1, false}}, {2, {2, true}},  // the 255 went out, its double is owed
      {3, {2, false}}, {4, {3, false}},
  };
  for (const auto& run : cases) {
    EXPECT_EQ(DataBytesTaken(data, run.taken), run.expected) << run.taken;
  }
  EXPECT_EQ(DataBytesTaken(std::string("\xff\xff", 2), 3), (DataTaken{2, true}));
}

}  // namespace
}  // namespace host::terminal::telnet
