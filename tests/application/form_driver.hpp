#pragma once
// The form on the script host as a caller goes through it: keys typed, the
// program around the form, a run whole or cut short, and what a saved file
// says of its caller.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "application/application.hpp"
#include "console/console.hpp"
#include "console/palette.hpp"
#include "host/script/script_host.hpp"
#include "saving/work_in_progress.hpp"

namespace application_test {

constexpr int kInputs = 31;  // the form's inputs, the prefix last

// Keys as a user types them: a little apart.
inline void Type(host::script::Script& script, std::string_view text) {
  for (char ch : text)
    script.Wait(90).Key(static_cast<std::uint8_t>(ch));
}

// The program around the form as the main loop has it: faded out before.
inline void FormAfterTheMenu() {
  InitConsole();
  FadeOut();
  RunApplication();
}

// How a caller's run goes: the whole form with a prefix, or cut short (a
// hang-up) after the alias, the answers then saved as the host saves them.
enum class Course { kWhole, kCutShort };

// Runs the form with `alias` typed first and, for a whole run, `prefix` last;
// answers what SaveAnswersSoFar answered for a run cut short.
inline int RunTheForm(Course run, const std::string& alias, std::string_view prefix = "ABC") {
  host::script::Script script;
  Type(script, alias);
  int saved = -1;
  host::script::Options options;
  if (run == Course::kWhole) {
    for (int i = 0; i < kInputs - 1; ++i)
      script.Wait(200).Enter();
    Type(script, prefix);
    script.Wait(200).Enter();
  } else {
    options.when_out_of_keys = [&](const pc::Machine&, host::script::Script&) {
      saved = saving::SaveAnswersSoFar();
      return false;
    };
  }
  const host::script::Outcome outcome = host::script::Run(script, FormAfterTheMenu, options);
  EXPECT_EQ(outcome.ran_out_of_keys, run == Course::kCutShort);
  return saved;
}

// A saved application's alias line holds `alias`.
inline bool HoldsAlias(const std::string& file, const std::string& alias) {
  return file.find("Alias              : " + alias + "\r\n") != std::string::npos;
}

}  // namespace application_test
