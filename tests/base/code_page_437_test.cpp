#include "base/code_page_437.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/case_table.hpp"

namespace {

TEST(CodePage437, EveryCodeHasItsOwnGlyphAndComesBack) {
  std::set<char32_t> seen;
  for (int code = 1; code < 256; ++code) {
    const char32_t glyph = pc::Cp437ToUnicode(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " shares its glyph";
    EXPECT_EQ(pc::UnicodeToCp437(glyph), code) << "code " << code;
  }
}

TEST(CodePage437, KnownGlyphs) {
  // the code, its glyph
  const test_support::Rows<int, char32_t> rows = {
      {0, U' '},        {24, U'\u2191'},  {25, U'\u2193'},  {65, U'A'},       {127, U'\u2302'},
      {130, U'\u00E9'}, {156, U'\u00A3'}, {176, U'\u2591'}, {219, U'\u2588'}, {220, U'\u2584'},
      {223, U'\u2580'}, {254, U'\u25A0'}, {255, U'\u00A0'},
  };
  test_support::ForEachRow(rows, [](int code, char32_t glyph) {
    EXPECT_EQ(pc::Cp437ToUnicode(static_cast<std::uint8_t>(code)), glyph);
  });
  EXPECT_EQ(pc::UnicodeToCp437(U'\u20AC'), -1);  // the euro sign has no code
  EXPECT_EQ(pc::UnicodeToCp437(0), -1);
}

}  // namespace
