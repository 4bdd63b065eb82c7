#include "pc/machine.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A host whose clock the test moves; sleeping oversleeps by a fixed amount,
// as a real scheduler does, to show that chained pauses do not drift.
class ClockHost final : public pc::Host {
 public:
  std::int64_t now_us = 1'000'000;
  std::int64_t oversleep_us = 0;
  int presents = 0;
  int discards = 0;
  std::vector<pc::KeyEvent> keys_to_deliver;

  void Present(const pc::Machine&) override { ++presents; }
  std::int64_t NowUs() override { return now_us; }
  void SleepUntil(std::int64_t deadline_us, pc::KeySink&) override {
    now_us = std::max(now_us, deadline_us) + oversleep_us;
  }
  void PollKeys(pc::KeySink& keys) override { Deliver(keys); }
  void WaitForKeys(pc::KeySink& keys) override {
    now_us += 5'000'000;  // the user thinks for five seconds
    Deliver(keys);
  }
  void DiscardPendingKeys() override { ++discards; }
  [[noreturn]] void Exit(const pc::Machine&, int) override { throw 0; }
  [[noreturn]] void Fail(const pc::Machine&, int, std::string_view,
                         std::span<const std::uint8_t>) override {
    throw 0;
  }

 private:
  void Deliver(pc::KeySink& keys) {
    for (const pc::KeyEvent& key : keys_to_deliver)
      keys.PushKey(key);
    keys_to_deliver.clear();
  }
};

TEST(Machine, PowersOnWithBlanksInLightGreyEverywhere) {
  ClockHost host;
  pc::Machine machine(host);
  for (std::size_t offset = 0; offset < pc::kVideoMemoryBytes; offset += 2) {
    ASSERT_EQ(machine.VideoMemory()[offset], ' ') << offset;
    ASSERT_EQ(machine.VideoMemory()[offset + 1], 0x07) << offset;
  }
  EXPECT_EQ(machine.GetCursorPosition(), (pc::CursorPosition{1, 1}));
  EXPECT_TRUE(machine.GetCursorShape().Visible());
}

TEST(Machine, DecodesOnlyTheDacPorts) {
  ClockHost host;
  pc::Machine machine(host);
  machine.PortOut(pc::kDacWriteIndexPort, 9);
  machine.PortOut(pc::kDacDataPort, 1);
  machine.PortOut(pc::kDacDataPort, 2);
  machine.PortOut(pc::kDacDataPort, 3);
  machine.PortOut(0x3D4, 0x0A);  // CRT controller: not modelled, ignored
  EXPECT_EQ(machine.GetDac().Entry(9), (pc::DacColour{1, 2, 3}));
  EXPECT_EQ(machine.PortIn(pc::kDacWriteIndexPort), 10);
  EXPECT_EQ(machine.PortIn(0x60), 0xFF);
}

TEST(Machine, CursorShapeBitFiveHides) {
  ClockHost host;
  pc::Machine machine(host);
  machine.SetCursorShape(0x26, 0x07);
  EXPECT_FALSE(machine.GetCursorShape().Visible());
  machine.SetCursorShape(0x05, 0x06);
  EXPECT_TRUE(machine.GetCursorShape().Visible());
}

TEST(Machine, CursorPositionOffTheScreenIsIgnored) {
  ClockHost host;
  pc::Machine machine(host);
  machine.SetCursorPosition({80, 25});
  for (pc::CursorPosition off : {pc::CursorPosition{0, 5}, pc::CursorPosition{81, 5},
                                 pc::CursorPosition{5, 0}, pc::CursorPosition{5, 26}}) {
    machine.SetCursorPosition(off);
    EXPECT_EQ(machine.GetCursorPosition(), (pc::CursorPosition{80, 25}));
  }
}

TEST(Machine, ChainedPausesAbsorbDrawingAndOversleep) {
  ClockHost host;
  host.oversleep_us = 300;
  pc::Machine machine(host);
  const std::int64_t start_us = host.now_us;
  for (int step = 0; step < 64; ++step) {
    host.now_us += 2'000;  // drawing the step takes 2 ms
    machine.Pause(12);
  }
  // The first pause starts after the first step's drawing; the rest are chained.
  EXPECT_EQ(host.now_us - start_us, 2'000 + 64 * 12'000 + 300);
  EXPECT_EQ(host.presents, 64);
}

TEST(Machine, WaitingForAKeyStartsANewChain) {
  ClockHost host;
  pc::Machine machine(host);
  machine.Pause(80);
  host.keys_to_deliver = {{'a', 0}};
  machine.WaitForKey();  // five seconds pass
  const std::int64_t key_time_us = host.now_us;
  machine.Pause(80);
  EXPECT_EQ(host.now_us, key_time_us + 80'000);
}

TEST(Machine, FallingAWholePauseBehindStartsANewChain) {
  ClockHost host;
  pc::Machine machine(host);
  machine.Pause(12);
  host.now_us += 50'000;  // a drawing that took longer than a pause
  const std::int64_t late_us = host.now_us;
  machine.Pause(12);
  EXPECT_EQ(host.now_us, late_us + 12'000);
}

TEST(Machine, PauseOfZeroReturnsAtOnceWithoutAFrame) {
  ClockHost host;
  pc::Machine machine(host);
  const std::int64_t before_us = host.now_us;
  machine.Pause(0);
  EXPECT_EQ(host.now_us, before_us);
  EXPECT_EQ(host.presents, 0);
}

TEST(Machine, EveryWaitPresents) {
  ClockHost host;
  pc::Machine machine(host);
  EXPECT_FALSE(machine.KeyWaiting());
  EXPECT_EQ(host.presents, 1);
  host.keys_to_deliver = {{'x', 45}};
  machine.WaitForKey();
  EXPECT_EQ(host.presents, 2);
  EXPECT_TRUE(machine.KeyWaiting());
  EXPECT_EQ(machine.ReadKey(), (pc::KeyEvent{'x', 45}));
}

TEST(Machine, FlushEmptiesTheBufferAndTheHostsUnreadKeys) {
  ClockHost host;
  pc::Machine machine(host);
  host.keys_to_deliver = {{'a', 0}, {'b', 0}};
  ASSERT_TRUE(machine.KeyWaiting());
  machine.FlushKeyboard();
  EXPECT_EQ(host.discards, 1);
  EXPECT_FALSE(machine.KeyWaiting());
}

TEST(KeyboardBuffer, HoldsFifteenKeysInOrder) {
  pc::KeyboardBuffer buffer;
  for (int i = 0; i < 15; ++i)
    EXPECT_TRUE(buffer.Push({static_cast<std::uint8_t>('a' + i), 0}));
  EXPECT_FALSE(buffer.Push({'z', 0}));
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(buffer.Pop().character, 'a' + i);
  EXPECT_TRUE(buffer.Empty());
  // The ring wraps around.
  for (int round = 0; round < 40; ++round) {
    EXPECT_TRUE(buffer.Push({static_cast<std::uint8_t>(round), 1}));
    EXPECT_EQ(buffer.Pop().character, round);
  }
}

}  // namespace
