#include "host/terminal/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host::terminal {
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
      {{"--utf8", "--utf8"}, With([](Options& o) { o.charset = CharsetChoice::kUtf8; })},
      {{"--door", "/bbs/node3/door32.sys"},
       With([](Options& o) { o.door_file = "/bbs/node3/door32.sys"; })},
      {{"--output-dir=out dir"}, With([](Options& o) { o.output_dir = "out dir"; })},
      // A value is taken as it stands, even when it looks like an option.
      {{"--output-dir", "--help"}, With([](Options& o) { o.output_dir = "--help"; })},
      {{"--colours=16", "--colours=256"}, With([](Options& o) { o.colours = ColourChoice::k256; })},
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
      {{"-h"}, "unexpected argument '-h'"},
      {{"file.app"}, "unexpected argument 'file.app'"},
      {{"--", "file.app"}, "unexpected argument 'file.app'"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--door"}, "option '--door' needs a value"},
      {{"--output-dir="}, "option '--output-dir' needs a value"},
      {{"--fades=fast"}, "--fades takes auto, palette or cells, not 'fast'"},
      {{"--colours", "true"}, "--colours takes 24bit, 256 or 16, not 'true'"},
      {{"--cp437", "--utf8"}, "--cp437 and --utf8 cannot be used together"},
      // The first fault is the one named.
      {{"--bogus", "--fades=x"}, "unknown option '--bogus'"},
  };
  for (const BadLine& line : lines) {
    SCOPED_TRACE(line.error);
    EXPECT_EQ(Parse(line.arguments).error, line.error);
  }
}

TEST(Options, HelpAndVersionTexts) {
  EXPECT_TRUE(VersionText().starts_with("mlkapp 1."));
  for (const char* option : {"--output-dir", "--colours", "--fades", "--cp437", "--utf8", "--door",
                             "--help", "--version"}) {
    EXPECT_NE(UsageText().find(option), std::string_view::npos) << option;
  }
}

}  // namespace
}  // namespace host::terminal
