// The command line's checks that are not run end to end: the locales whose
// character set is refused.

#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using cli::CharsetRefusal;

TEST(CharsetRefusal, TakesUtf8AndTheCLocaleAndNamesTheWayOutForTheRest) {
  for (const char* usable : {"UTF-8", "utf8", "UTF8", "ANSI_X3.4-1968", "ASCII"}) {
    EXPECT_EQ(CharsetRefusal(usable), "") << usable;
  }
  for (const char* other : {"ISO-8859-1", "ISO-8859-15", "KOI8-R", "EUC-JP", "CP1252", ""}) {
    const std::string refusal = CharsetRefusal(other);
    EXPECT_NE(refusal.find("UTF-8 locale"), std::string::npos) << other << ": " << refusal;
    EXPECT_NE(refusal.find(*other != '\0' ? other : "unknown"), std::string::npos) << refusal;
  }
  // The name comes from outside: nothing but its plain characters is shown.
  const std::string refusal = CharsetRefusal("ISO\x1b]0;x\a-8859-1");
  EXPECT_EQ(refusal.find('\x1b'), std::string::npos);
  EXPECT_EQ(refusal.find('\a'), std::string::npos);
}

}  // namespace
