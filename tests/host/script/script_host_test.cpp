#include "host/script/script_host.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "pc/services.hpp"

namespace {

using host::script::Script;

// Reads `count` key events, noting the virtual time at which each was read.
std::vector<std::pair<pc::KeyEvent, std::int64_t>> ReadKeys(int count) {
  std::vector<std::pair<pc::KeyEvent, std::int64_t>> read;
  for (int i = 0; i < count; ++i) {
    pc::WaitForKeyEvent();
    read.emplace_back(pc::ReadKeyEvent(), pc::CurrentMachine().NowUs());
  }
  return read;
}

TEST(ScriptHost, AKeyWaitMovesTimeOnToTheNextKey) {
  std::vector<std::pair<pc::KeyEvent, std::int64_t>> read;
  const auto outcome =
      host::script::Run(Script().At(100).Key('a').At(250).Right(), [&] { read = ReadKeys(2); });
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].first, (pc::KeyEvent{'a', 0}));
  EXPECT_EQ(read[0].second, 100'000);
  EXPECT_EQ(read[1].first, (pc::KeyEvent{0, pc::scan::kRight}));
  EXPECT_EQ(read[1].second, 250'000);
  EXPECT_FALSE(outcome.ran_out_of_keys);
  EXPECT_FALSE(outcome.exit_code.has_value());
}

TEST(ScriptHost, APauseAdvancesTheClockAndDeliversTheKeysDueMeanwhile) {
  bool waiting_before = true, waiting_after = false;
  const auto outcome = host::script::Run(Script().At(30).Key('k'), [&] {
    waiting_before = pc::CurrentMachine().BreakPending();
    pc::WaitMilliseconds(12);
    pc::WaitMilliseconds(12);
    pc::WaitMilliseconds(12);
    waiting_after = pc::KeyEventWaiting();
  });
  EXPECT_FALSE(waiting_before);
  EXPECT_TRUE(waiting_after);
  EXPECT_EQ(outcome.end_time_us, 36'000);
  ASSERT_EQ(outcome.frames.size(), 4u);  // three pauses and the poll
  EXPECT_EQ(outcome.frames[0].time_us, 0);
  EXPECT_EQ(outcome.frames[3].time_us, 36'000);
}

TEST(ScriptHost, WaitingWithNoKeyLeftEndsTheRunInsteadOfHanging) {
  const auto outcome = host::script::Run(Script().Key('a'), [] { ReadKeys(2); });
  EXPECT_TRUE(outcome.ran_out_of_keys);
}

TEST(ScriptHost, KeysBeyondTheBiosBufferAreHeldNotLost) {
  Script script;
  for (int i = 0; i < 40; ++i)
    script.Key(static_cast<std::uint8_t>('!' + i));
  std::vector<std::pair<pc::KeyEvent, std::int64_t>> read;
  host::script::Run(script, [&] { read = ReadKeys(40); });
  ASSERT_EQ(read.size(), 40u);
  for (int i = 0; i < 40; ++i)
    EXPECT_EQ(read[static_cast<std::size_t>(i)].first.character, '!' + i);
}

TEST(ScriptHost, FlushDiscardsTheKeysDueButNotTheOnesToCome) {
  std::vector<std::pair<pc::KeyEvent, std::int64_t>> read;
  const auto outcome =
      host::script::Run(Script().At(0).Text("abcdefghijklmnopqrst").At(500).Key('z'), [&] {
        pc::WaitMilliseconds(10);
        pc::FlushKeyboardBuffer();
        read = ReadKeys(1);
      });
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].first.character, 'z');
  EXPECT_EQ(outcome.keys_unread, 0u);
}

TEST(ScriptHost, BreakIsNotedApartFromTheBuffer) {
  bool break_seen = false, key_waiting = false;
  host::script::Run(Script().At(5).Break(), [&] {
    pc::WaitMilliseconds(10);
    break_seen = pc::TakeBreak();
    key_waiting = !pc::CurrentMachine().BreakPending() && pc::KeyEventWaiting();
  });
  EXPECT_TRUE(break_seen);
  EXPECT_FALSE(key_waiting);
}

TEST(ScriptHost, ExitIsReturnedWithTheFinalFrame) {
  const auto outcome = host::script::Run(Script(), [] {
    pc::DisplayMemoryBase()[0] = 'Q';
    pc::ExitProgram(7);
  });
  ASSERT_TRUE(outcome.exit_code.has_value());
  EXPECT_EQ(*outcome.exit_code, 7);
  ASSERT_FALSE(outcome.frames.empty());
  EXPECT_EQ(outcome.LastFrame().Char(1, 1), 'Q');
  EXPECT_EQ(outcome.video_memory[0], 'Q');
}

TEST(ScriptHost, RuntimeErrorReturnsTheReportAndTheSalvage) {
  const std::uint8_t salvage[] = {'h', 'i', 13, 10};
  const auto outcome = host::script::Run(
      Script(), [&] { pc::RuntimeError(101, "Runtime error 101 at X.", salvage); });
  EXPECT_EQ(outcome.exit_code, 101);
  EXPECT_EQ(outcome.error_report, "Runtime error 101 at X.");
  EXPECT_EQ(outcome.salvage, (std::vector<std::uint8_t>{'h', 'i', 13, 10}));
}

}  // namespace

namespace {

TEST(ScriptHost, ATestCanSteerOnByWhatTheScreenShows) {
  std::vector<std::uint8_t> read;
  int asked = 0;
  host::script::Options options;
  options.when_out_of_keys = [&](const pc::Machine& machine, Script& more) {
    ++asked;
    if (machine.VideoMemory()[0] == 'E') return false;  // the program said it is done
    more.Wait(40).Key(static_cast<std::uint8_t>('a' + asked));
    return true;
  };
  const auto outcome = host::script::Run(
      Script().Key('a'),
      [&] {
        for (;;) {
          pc::WaitForKeyEvent();
          read.push_back(pc::ReadKeyEvent().character);
          if (read.size() == 3) pc::DisplayMemoryBase()[0] = 'E';
        }
      },
      options);
  EXPECT_EQ(read, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(outcome.ran_out_of_keys);
  EXPECT_EQ(outcome.end_time_us, 80'000);
}

}  // namespace
