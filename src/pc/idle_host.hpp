#pragma once
// A host for a machine that is only looked at, as the renderer's tests and
// benchmarks do: nothing is presented, time stands still, no key comes, and
// ending the program is a fault.

#include <cstdlib>

#include "pc/host.hpp"

namespace pc {

class IdleHost final : public Host {
 public:
  void Present(const Machine&) override {}
  std::int64_t NowUs() override { return 0; }
  void SleepUntil(std::int64_t, KeySink&) override {}
  void PollKeys(KeySink&) override {}
  void WaitForKeys(KeySink&) override {}
  void DiscardPendingKeys() override {}
  [[noreturn]] void Exit(const Machine&, int) override { std::abort(); }
  [[noreturn]] void Fail(const Machine&, int, std::string_view,
                         std::span<const std::uint8_t>) override {
    std::abort();
  }
};

}  // namespace pc
