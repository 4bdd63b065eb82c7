// The terminal host's path from decoded keys to the BIOS buffer: the backlog
// beyond the buffer's 15 keys, its bound, Ctrl-Break and the flush; the
// terminal's replies kept apart; and the whole program on a pseudo-terminal
// taking none of them for keys.

#include "input/key_input.hpp"

#include "harness/screen_looks.hpp"
#include "harness/terminal_session.hpp"
#include "profile/terminal_profile.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using host::terminal::KeyInput;

// A keyboard that takes `capacity` keys before it is full, like the BIOS buffer.
class FakeKeyboard final : public pc::KeySink {
 public:
  explicit FakeKeyboard(std::size_t capacity) : capacity_(capacity) {}
  bool PushKey(pc::KeyEvent key) override {
    if (keys_.size() - read_ >= capacity_) return false;
    keys_.push_back(key);
    return true;
  }
  void NoteBreak() override { ++breaks_; }
  void ReadAll() { read_ = keys_.size(); }
  const std::vector<pc::KeyEvent>& Keys() const { return keys_; }
  std::string Text() const {
    std::string text;
    for (const pc::KeyEvent& key : keys_)
      text.push_back(static_cast<char>(key.character));
    return text;
  }
  std::size_t Unread() const { return keys_.size() - read_; }
  int Breaks() const { return breaks_; }

 private:
  std::size_t capacity_;
  std::vector<pc::KeyEvent> keys_;
  std::size_t read_ = 0;
  int breaks_ = 0;
};

void Feed(KeyInput& input, std::string_view bytes, std::int64_t now_us = 0) {
  input.Feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), now_us);
}

std::string Letters(std::size_t count) {
  std::string text;
  for (std::size_t at = 0; at < count; ++at)
    text.push_back(static_cast<char>('a' + at % 26));
  return text;
}

TEST(KeyInput, KeysBeyondTheBufferWaitInOrderUntilThereIsRoom) {
  KeyInput input;
  FakeKeyboard keyboard(15);
  Feed(input, Letters(40));
  EXPECT_TRUE(input.Deliver(keyboard));
  EXPECT_EQ(keyboard.Unread(), 15u);
  EXPECT_EQ(input.BacklogSize(), 25u);
  EXPECT_FALSE(input.Deliver(keyboard)) << "nothing fits while the buffer is full";
  while (input.Pending()) {
    keyboard.ReadAll();
    ASSERT_TRUE(input.Deliver(keyboard));
  }
  EXPECT_EQ(keyboard.Text(), Letters(40));
}

TEST(KeyInput, BacklogIsBoundedAndDropsTheNewestKeys) {
  KeyInput input;
  FakeKeyboard keyboard(KeyInput::kBacklogLimit + 100);
  const std::string typed = Letters(KeyInput::kBacklogLimit + 7);
  Feed(input, typed);
  EXPECT_EQ(input.BacklogSize(), KeyInput::kBacklogLimit);
  input.Deliver(keyboard);
  EXPECT_EQ(keyboard.Text(), typed.substr(0, KeyInput::kBacklogLimit));
  Feed(input, "z");
  input.Deliver(keyboard);
  EXPECT_EQ(keyboard.Text().back(), 'z') << "room again once the backlog is read";
}

TEST(KeyInput, CtrlCIsABreakThatAFlushKeeps) {
  KeyInput input;
  FakeKeyboard keyboard(15);
  Feed(input,
       "ab\x03"
       "cd");
  input.Discard();
  EXPECT_TRUE(input.Pending());
  EXPECT_TRUE(input.Deliver(keyboard));
  EXPECT_EQ(keyboard.Breaks(), 1);
  EXPECT_EQ(keyboard.Text(), "");
  EXPECT_FALSE(input.Deliver(keyboard)) << "a break is noted once";
}

TEST(KeyInput, LoneEscIsAKeyOnlyAfterTheTimeoutAndAFlushForgetsIt) {
  KeyInput input;
  FakeKeyboard keyboard(15);
  Feed(input, "\x1b", 1000);
  ASSERT_TRUE(input.Deadline());
  EXPECT_EQ(*input.Deadline(), 1000 + host::terminal::kEscTimeoutUs);
  input.ExpireIfDue(*input.Deadline() - 1);
  EXPECT_FALSE(input.Deliver(keyboard));
  input.ExpireIfDue(*input.Deadline());
  EXPECT_TRUE(input.Deliver(keyboard));
  EXPECT_EQ(keyboard.Text(), "\x1b");

  Feed(input, "\x1b", 5000);
  input.Discard();
  EXPECT_FALSE(input.Deadline());
  Feed(input, "[A", 6000);  // the rest of the sequence, after the flush, is text
  input.Deliver(keyboard);
  EXPECT_EQ(keyboard.Text(), "\x1b[A");
}

TEST(KeyInput, RepliesAreNeverTypedAndOutliveAFlush) {
  KeyInput input;
  FakeKeyboard keyboard(15);
  Feed(input, "a\x1b[?62;22c\x1b]4;1;rgb:aaaa/0000/0000\x1b\\b\x1b[12;40R");
  Feed(input, "\x1bP1+r524742=31\x1b\\");
  input.Discard();
  Feed(input, "c");
  input.Deliver(keyboard);
  EXPECT_EQ(keyboard.Text(), "c");
  const std::vector<host::terminal::TerminalReply> replies = input.TakeReplies();
  using Kind = host::terminal::TerminalReply::Kind;
  const std::vector<host::terminal::TerminalReply> expected = {
      {Kind::kDeviceAttributes, "?62;22"},
      {Kind::kOsc, "4;1;rgb:aaaa/0000/0000"},
      {Kind::kCursorPosition, "12;40"},
      {Kind::kDcs, "1+r524742=31"},
  };
  EXPECT_EQ(replies, expected);
  EXPECT_TRUE(input.TakeReplies().empty());
}

// The profile decides how keys are read: a door's caller is a BBS terminal.
TEST(KeyInput, TheProfileChoosesHowKeysAreRead) {
  struct Case {
    const char* name;
    host::terminal::ProfileRequest request;
    std::vector<pc::KeyEvent> expected;
  };
  host::terminal::ProfileRequest door;
  door.door = true;
  const Case cases[] = {
      // UTF-8 é, then Esc alone after 50 ms, then "[K" as text.
      {"terminal", {}, {{130, 0}, {27, 0}, {'[', 0}, {'K', 0}}},
      // Two code page 437 characters, then End whose "[K" came 100 ms late.
      {"door", door, {{0xC3, 0}, {0xA9, 0}, {0, pc::scan::kEnd}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const host::terminal::TerminalProfile profile =
        host::terminal::ProfileFor(test.request, "xterm-256color", nullptr);
    KeyInput input(host::terminal::DecoderSettingsFor(profile));
    FakeKeyboard keyboard(15);
    Feed(input, "\xc3\xa9\x1b", 0);
    input.ExpireIfDue(100'000);
    Feed(input, "[K", 100'000);
    input.ExpireIfDue(1'000'000);
    input.Deliver(keyboard);
    EXPECT_EQ(keyboard.Keys(), test.expected);
  }
}

// The menu item whose label has the highlight's grey background, or 0.
int HighlightedItem(const e2e::TerminalSession& session) {
  constexpr int kLabelMiddles[] = {8, 19, 30, 41, 52, 63, 74};
  int found = 0;
  for (int item = 1; item <= 7; ++item) {
    if (session.CellAt(kLabelMiddles[item - 1], 1).background != e2e::TextColour(7)) continue;
    if (found != 0) return 0;
    found = item;
  }
  return found;
}

// Answers and reports a terminal sends while the menu waits: an 'M' in
// any of them would slide the highlight right, as a typed M does.
TEST(KeyInputEndToEnd, RepliesAndMouseReportsAtTheMenuAreNoKeys) {
  e2e::TerminalSession session(MLKAPP_PATH);
  ASSERT_TRUE(session.WaitFor([&] { return HighlightedItem(session) == 1 && FullyLit(session); }))
      << session.ScreenText();
  session.SendBytes(
      "\x1b]11;rgb:0000/0000/0000\x1b\\"  // OSC, ended by ST
      "\x1b]4;1;rgb:MMMM/0000/0000\x07"   // ended by BEL
      "\x1bP1+r4d=4d4d\x1b\\"             // DCS
      "\x1b_MM\x1b\\"                     // APC
      "\x1b[?62;22c\x1b[=67;84;101;114;109;1;316c\x1b[12;40R"
      "\x1b[M M)"                     // X10 mouse: button, column, row
      "\x1b[<0;77;1M\x1b[<0;77;1m");  // SGR mouse, press and release
  // K slides left, across the edge to Quit!: it arrives after them all.
  session.Char('K');
  ASSERT_TRUE(session.WaitFor([&] { return HighlightedItem(session) == 7; }))
      << session.ScreenText();
  session.Pump(std::chrono::milliseconds(300));
  EXPECT_EQ(HighlightedItem(session), 7) << "nothing after K moved it";
}

}  // namespace
