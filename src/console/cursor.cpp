#include "console/cursor.hpp"

#include "pc/services.hpp"

void ShowCursor() {
  pc::SetCursorShape(0x05, 0x06);
}

void HideCursor() {
  pc::SetCursorShape(0x26, 0x07);
}
