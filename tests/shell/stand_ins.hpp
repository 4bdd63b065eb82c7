#pragma once
// Doubles of the form and the viewer for the shell's tests. Each keeps the
// fade contract of the real one (entered dark, shows its screen, leaves dark)
// and notes every call, with the DocumentRows a page was given.

#include <cstdint>
#include <vector>

namespace shell_test {

struct Call {
  std::uint16_t item = 0;          // 1 for the form, 2 to 6 for a page
  std::int16_t document_rows = 0;  // as the page found it
  std::int64_t time_us = 0;        // when it was entered
  friend bool operator==(const Call&, const Call&) = default;
};

// Cleared by each test; filled by RunApplication and ViewDocument.
extern std::vector<Call> Calls;

// How long a double stays lit before it fades out again.
constexpr std::uint16_t kShownMs = 500;

// The character a double fills the screen with while it is shown.
constexpr std::uint8_t kFormFill = 'F';
constexpr std::uint8_t kPageFill = 'P';

}  // namespace shell_test
