// Random key storms through the whole program: every byte 0-255 and every
// extended key, at random moments. Whatever is typed, the program never
// crashes, every application file it writes is whole, and it always comes
// back to the menu (or ends by Quit).

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/script/script_host.hpp"
#include "pc/keyboard.hpp"
#include "shell/program.hpp"
#include "storm_support.hpp"

namespace robustness {
namespace {

using host::script::Script;

// Ten thousand sessions in all, in shards that ctest runs side by side.
constexpr int kShards = 10;
constexpr int kSessionsPerShard = 1'000;
// Enough Enters to end any field or page from any state: the form's 31 inputs and then some.
constexpr int kMostSteeringKeys = 64;

const std::uint8_t kExtendedKeys[] = {
    pc::scan::kF1,     pc::scan::kF2,    pc::scan::kF3,   pc::scan::kF4,   pc::scan::kF5,
    pc::scan::kF6,     pc::scan::kF7,    pc::scan::kF8,   pc::scan::kF9,   pc::scan::kF10,
    pc::scan::kF11,    pc::scan::kF12,   pc::scan::kHome, pc::scan::kUp,   pc::scan::kPageUp,
    pc::scan::kLeft,   pc::scan::kRight, pc::scan::kEnd,  pc::scan::kDown, pc::scan::kPageDown,
    pc::scan::kInsert, pc::scan::kDelete};

// A storm: mostly random bytes, with enough Enters, Escs and arrows that it
// travels through the menu, the form and the pages.
Script Storm(std::mt19937& random) {
  Script script;
  std::uniform_int_distribution<int> length(50, 900), gap(0, 300), kind(0, 99), byte(0, 255);
  std::uniform_int_distribution<std::size_t> extended(0, std::size(kExtendedKeys) - 1);
  const int keys = length(random);
  for (int i = 0; i < keys; ++i) {
    script.Wait(gap(random));
    const int k = kind(random);
    if (k < 10) {
      script.Enter();
    } else if (k < 14) {
      script.Esc();
    } else if (k < 34) {
      script.Extended(kExtendedKeys[extended(random)]);
    } else {
      script.Key(static_cast<std::uint8_t>(byte(random)));
    }
  }
  return script;
}

// Checks every application file in the current directory and removes it;
// nothing else may be there (no temporary file left behind).
void CheckAndRemoveFiles(int session) {
  static const std::vector<std::size_t> longest = LongestLines();
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    ASSERT_TRUE(name.size() >= 9 && name.ends_with("-mlk!.app"))
        << "session " << session << " left " << name;
    std::vector<std::string> lines;
    ASSERT_TRUE(SplitLines(ReadBytes(entry.path()), lines)) << "session " << session << " " << name;
    ASSERT_EQ(lines.size(), 41u) << "session " << session << " " << name;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      ASSERT_LE(lines[i].size(), longest[i]) << "session " << session << " line " << i + 1;
    }
    std::filesystem::remove(entry.path());
  }
}

class KeyStorm : public InScratchDirectory {};
class KeyStormShard : public InScratchDirectory, public ::testing::WithParamInterface<int> {};

TEST_P(KeyStormShard, TheProgramSurvivesEveryStormAndComesBackToTheMenu) {
  int quits = 0, applications = 0;
  const int first = GetParam() * kSessionsPerShard;
  for (int session = first; session < first + kSessionsPerShard; ++session) {
    std::mt19937 random(static_cast<std::uint32_t>(session));
    int steering_keys = 0;
    bool back_at_menu = false;
    host::script::Options options;
    options.record_frames = false;
    // Once the storm is over: Enter ends every field and every page.
    options.when_out_of_keys = [&](const pc::Machine& machine, Script& more) {
      if (ShowsTheMenu(machine)) {
        back_at_menu = true;
        return false;
      }
      if (++steering_keys > kMostSteeringKeys) return false;
      more.Wait(100).Enter();
      return true;
    };
    const auto outcome = host::script::Run(Storm(random), RunProgram, options);
    if (outcome.exit_code.has_value()) {
      ASSERT_EQ(*outcome.exit_code, 0) << "session " << session << ": " << outcome.error_report;
      ++quits;
    } else {
      ASSERT_TRUE(back_at_menu) << "session " << session << " did not come back to the menu";
    }
    applications += static_cast<int>(std::distance(std::filesystem::directory_iterator("."),
                                                   std::filesystem::directory_iterator()));
    CheckAndRemoveFiles(session);
    if (HasFatalFailure()) return;
  }
  // The storms must have reached both ends of the program to prove anything.
  EXPECT_GT(quits, kSessionsPerShard / 20);
  EXPECT_GT(applications, kSessionsPerShard / 20);
}

INSTANTIATE_TEST_SUITE_P(TenThousandSessions, KeyStormShard, ::testing::Range(0, kShards));

TEST_F(KeyStorm, APasteOfTenKilobytesTakesOnlyWhatTheFieldHolds) {
  std::string paste;
  for (int i = 0; paste.size() < 10'240; ++i)
    paste.push_back(static_cast<char>('a' + i % 26));
  Script script;
  script.Wait(2000).Enter();  // Apply
  script.Wait(2000).Text(paste);
  for (int i = 0; i < 31; ++i)
    script.Wait(50).Enter();
  script.Wait(2000).Left().Wait(2000).Enter();  // Quit
  host::script::Options options;
  options.record_frames = false;
  const auto outcome = host::script::Run(script, RunProgram, options);
  ASSERT_EQ(outcome.exit_code, 0);
  std::vector<std::string> lines;
  ASSERT_TRUE(SplitLines(ReadBytes("-mlk!.app"), lines));
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines[6], "Alias              : " + paste.substr(0, 26));
  EXPECT_EQ(lines[7], "Real Name          : ");
}

}  // namespace
}  // namespace robustness
