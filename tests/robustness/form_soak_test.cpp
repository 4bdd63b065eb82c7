// A thousand runs of the form in one process: no file descriptor is left
// open and (under the sanitizers' leak checker) nothing leaks.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/script/script_host.hpp"
#include "shell/program.hpp"
#include "storm_support.hpp"

namespace robustness {
namespace {

using host::script::Script;

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

class FormSoak : public InScratchDirectory {};

TEST_F(FormSoak, AThousandApplicationsLeaveNoDescriptorOpen) {
  Script script;
  for (int run = 0; run < 1000; ++run) {
    // Each key comes after the fades before it, so the main loop's flush finds none waiting.
    script.Wait(2000).Enter();  // Apply
    script.Wait(2000).Text("x").Text(std::to_string(run % 10));
    for (int i = 0; i < 30; ++i)
      script.Wait(20).Enter();
    script.Wait(20).Text("s").Enter();
  }
  script.Wait(2000).Left().Wait(2000).Enter();  // Quit
  host::script::Options options;
  options.record_frames = false;
  const std::size_t before = OpenDescriptors();
  const auto outcome = host::script::Run(script, RunProgram, options);
  EXPECT_EQ(OpenDescriptors(), before);
  ASSERT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.keys_unread, 0u);
  std::vector<std::string> lines;
  ASSERT_TRUE(SplitLines(ReadBytes("s-mlk!.app"), lines));
  EXPECT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines[6], "Alias              : x9");
}

}  // namespace
}  // namespace robustness
