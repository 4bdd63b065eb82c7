#include "cli/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli {
namespace {

ParsedOptions Parse(const std::vector<const char*>& arguments) {
  return ParseOptions(std::span<const char* const>(arguments.data(), arguments.size()));
}

Options With(void (*change)(Options&)) {
  Options options;
  change(options);
  return options;
}

struct GoodLine {
  std::vector<const char*> arguments;
  Options expected;
};

TEST(Options, GoodCommandLines) {
  const GoodLine lines[] = {
      {{}, Options{}},
      {{"--help"}, With([](Options& o) { o.help = true; })},
      {{"--version"}, With([](Options& o) { o.version = true; })},
      {{"--help", "--version"}, With([](Options& o) { o.help = o.version = true; })},
      {{"--fades=palette"}, With([](Options& o) { o.fades = FadeChoice::kPalette; })},
      {{"--fades", "cells"}, With([](Options& o) { o.fades = FadeChoice::kCells; })},
      {{"--fades=auto"}, Options{}},
      {{"--colours=24bit"}, With([](Options& o) { o.colours = ColourChoice::kTrueColour; })},
      {{"--colours", "256"}, With([](Options& o) { o.colours = ColourChoice::k256; })},
      {{"--colours=16"}, With([](Options& o) { o.colours = ColourChoice::k16; })},
      {{"--cp437"}, With([](Options& o) { o.charset = CharsetChoice::kCp437; })},
      {{"--utf8"}, With([](Options& o) { o.charset = CharsetChoice::kUtf8; })},
      {{"--door", "/bbs/node3/door32.sys"},
       With([](Options& o) { o.door_file = "/bbs/node3/door32.sys"; })},
      {{"--output-dir=out dir"}, With([](Options& o) { o.output_dir = "out dir"; })},
      // A value is taken as it stands, even when it looks like an option.
      {{"--output-dir", "--help"}, With([](Options& o) { o.output_dir = "--help"; })},
      {{"--no-clobber"}, With([](Options& o) { o.no_clobber = true; })},
      {{"--send", "/etc/mlkapp/send.conf"},
       With([](Options& o) { o.send_config = "/etc/mlkapp/send.conf"; })},
      {{"--send=send.conf", "--pending", "/var/spool/mlkapp"}, With([](Options& o) {
         o.send_config = "send.conf";
         o.pending_dir = "/var/spool/mlkapp";
       })},
      {{"--cp437", "--door", "DOOR.SYS", "--output-dir", "/tmp", "--fades=cells", "--"},
       With([](Options& o) {
         o.charset = CharsetChoice::kCp437;
         o.door_file = "DOOR.SYS";
         o.output_dir = "/tmp";
         o.fades = FadeChoice::kCells;
       })},
  };
  for (const GoodLine& line : lines) {
    std::string shown;
    for (const char* argument : line.arguments)
      shown += std::string(argument) + " ";
    SCOPED_TRACE(shown);
    const ParsedOptions parsed = Parse(line.arguments);
    EXPECT_EQ(parsed.error, "");
    EXPECT_TRUE(parsed.options == line.expected);
  }
}

struct BadLine {
  std::vector<const char*> arguments;
  const char* error;
};

TEST(Options, FaultsAreNamedInOneLine) {
  const BadLine lines[] = {
      {{"--colour=16"}, "unknown option '--colour'"},
      {{"-h"}, "unknown option '-h'"},
      {{"file.app"}, "unexpected argument 'file.app'"},
      {{"--", "file.app"}, "unexpected argument 'file.app'"},
      {{"--", "--help"}, "unexpected argument '--help'"},
      // Given twice, alike or not: where a sysop's settings meet, neither wins unseen.
      {{"--colours=16", "--colours=256"}, "option --colours given twice"},
      {{"--utf8", "--utf8"}, "option --utf8 given twice"},
      {{"--door", "a", "--door=a"}, "option --door given twice"},
      {{"--help=yes"}, "option --help takes no value"},
      {{"--no-clobber=yes"}, "option --no-clobber takes no value"},
      {{"--door"}, "option --door needs a value"},
      {{"--output-dir="}, "option --output-dir needs a value"},
      {{"--fades=fast"}, "--fades takes auto, palette or cells, not 'fast'"},
      {{"--colours", "true"}, "--colours takes 24bit, 256 or 16, not 'true'"},
      {{"--cp437", "--utf8"}, "--cp437 and --utf8 cannot be used together"},
      {{"--send"}, "option --send needs a value"},
      {{"--pending", "/var/spool/mlkapp"},
       "--pending keeps what --send could not send: give --send CONFIG too"},
      // The first fault is the one named.
      {{"--bogus", "--fades=x"}, "unknown option '--bogus'"},
      // An argument quoted in the message cannot send the terminal a sequence.
      {{"--\x1b]0;owned\a"}, "unknown option '--\\x1b]0;owned\\x07'"},
      {{"--fades",
        "\x9b"
        "2J"},
       "--fades takes auto, palette or cells, not '\\x9b2J'"},
  };
  for (const BadLine& line : lines) {
    SCOPED_TRACE(line.error);
    EXPECT_EQ(Parse(line.arguments).error, line.error);
  }
}

TEST(Options, HelpAndVersionTexts) {
  EXPECT_TRUE(VersionText().starts_with("mlkapp 1."));
  for (const char* option : {"--output-dir", "--colours", "--fades", "--cp437", "--utf8", "--door",
                             "--no-clobber", "--send", "--pending", "--help", "--version"}) {
    EXPECT_NE(UsageText().find(option), std::string_view::npos) << option;
  }
}

}  // namespace
}  // namespace cli
