// Stand-in until the form lands: keeps the fade contract of the real form.
#include "application/application.hpp"
#include "console/palette.hpp"

void RunApplication() {
  ShowCursor();
  FadeIn();
  HideCursor();
  FadeOut();
}
