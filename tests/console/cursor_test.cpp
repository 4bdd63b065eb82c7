#include "console/cursor.hpp"

#include <gtest/gtest.h>

#include "host/script/script_host.hpp"
#include "pc/services.hpp"

namespace {

TEST(Cursor, Shapes) {
  pc::CursorShape shown, hidden;
  host::script::Run(host::script::Script(), [&] {
    HideCursor();
    hidden = pc::CurrentMachine().GetCursorShape();
    ShowCursor();
    shown = pc::CurrentMachine().GetCursorShape();
  });
  EXPECT_EQ(hidden, (pc::CursorShape{0x26, 0x07}));
  EXPECT_FALSE(hidden.Visible());
  EXPECT_EQ(shown, (pc::CursorShape{0x05, 0x06}));
  EXPECT_TRUE(shown.Visible());
}

}  // namespace
