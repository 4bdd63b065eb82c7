/*
 * Runs ReadKeyCode on a script of key presses and checks that it yields a plain key's character or
 * an extended key's scan code, one per call.
 */
#include "viewer/read_key_code.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "host/script/script_host.hpp"

namespace {

TEST(ReadKeyCode, GivesTheCharacterOrTheScanCode) {
  host::script::Script script;
  script.Up().Key('H').Key('h').Extended(59).Key(255).Esc().Enter();
  script.Extended(0).Key('x');  // a 0 scan code is passed over like the prefix
  const std::vector<std::uint8_t> expected = {72, 'H', 'h', 59, 255, 27, 13, 'x'};

  std::vector<std::uint8_t> codes;
  const auto outcome = host::script::Run(script, [&] {
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // 99 is not among the expected codes, so a call that stores nothing is noticed.
      std::uint8_t code = 99;
      ReadKeyCode(code);
      codes.push_back(code);
    }
  });
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(outcome.keys_unread, 0u);
  EXPECT_FALSE(outcome.ran_out_of_keys);
}

}  // namespace
