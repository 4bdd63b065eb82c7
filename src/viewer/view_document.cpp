// Stand-in until the viewer lands: keeps the fade contract of the real viewer.
#include "viewer/viewer.hpp"

#include "console/console.hpp"
#include "console/palette.hpp"

std::int16_t DocumentRows = 0;

void ViewDocument(std::uint16_t item) {
  (void)item;
  ClearScreen();
  HideCursor();
  FadeIn();
  ShowCursor();
  FadeOut();
  ClearScreen();
}
