#include "base/code_page_437.hpp"

#include <gtest/gtest.h>

#include <set>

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
  struct Case {
    std::uint8_t code;
    char32_t glyph;
  };
  for (const Case& c : {Case{0, U' '}, Case{24, U'\u2191'}, Case{25, U'\u2193'}, Case{65, U'A'},
                        Case{127, U'\u2302'}, Case{130, U'\u00E9'}, Case{156, U'\u00A3'},
                        Case{176, U'\u2591'}, Case{219, U'\u2588'}, Case{220, U'\u2584'},
                        Case{223, U'\u2580'}, Case{254, U'\u25A0'}, Case{255, U'\u00A0'}}) {
    EXPECT_EQ(pc::Cp437ToUnicode(c.code), c.glyph) << "code " << int{c.code};
  }
  EXPECT_EQ(pc::UnicodeToCp437(U'\u20AC'), -1);  // the euro sign has no code
  EXPECT_EQ(pc::UnicodeToCp437(0), -1);
}

}  // namespace
