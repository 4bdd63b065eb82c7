#include "base/printable_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(PrintableText, KeepsCharactersAndShowsEveryOtherByteAsHex) {
  const struct {
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"plain ~text~", "plain ~text~"},
      {"Pr\xc3\xbc"
       "fung \xe2\x96\x88 \xf0\x9f\x98\x80",
       "Pr\xc3\xbc"
       "fung \xe2\x96\x88 \xf0\x9f\x98\x80"},
      {"\x1b[2J\r\n\t\x7f", "\\x1b[2J\\x0d\\x0a\\x09\\x7f"},
      {std::string_view("a\0b", 3), "a\\x00b"},
      // C1 controls, raw and in their UTF-8 form; U+00A0 is the first character kept.
      {"\x9b"
       "2J \xc2\x9b"
       "2J \xc2\xa0",
       "\\x9b2J \\xc2\\x9b2J \xc2\xa0"},
      // Overlong forms, surrogates, beyond U+10FFFF, cut short, stray continuations.
      {"\xc0\xaf \xe0\x80\xaf \xed\xa0\x80 \xf4\x90\x80\x80",
       "\\xc0\\xaf \\xe0\\x80\\xaf \\xed\\xa0\\x80 \\xf4\\x90\\x80\\x80"},
      {"\xe2\x96", "\\xe2\\x96"},
      {"\x84x", "\\x84x"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(pc::PrintableText(test.text), test.shown) << test.shown;
    const std::string quoted = pc::Quoted(test.text);
    EXPECT_EQ(quoted.substr(1, quoted.size() - 2), test.shown);
    EXPECT_TRUE(quoted.starts_with('\'') && quoted.ends_with('\''));
  }
}

}  // namespace
