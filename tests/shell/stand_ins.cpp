#include "stand_ins.hpp"

#include "application/application.hpp"
#include "console/console.hpp"
#include "console/cursor.hpp"
#include "console/palette.hpp"
#include "pc/services.hpp"
#include "viewer/viewer.hpp"

namespace shell_test {
std::vector<Call> Calls;
}

std::int16_t DocumentRows = 0;

namespace {

void FillScreen(std::uint8_t ch) {
  for (int i = 0; i < 4000; i += 2)
    DisplayMemory()[i] = ch;
}

void Note(std::uint16_t item, std::int16_t document_rows) {
  shell_test::Calls.push_back({item, document_rows, pc::CurrentMachine().NowUs()});
}

}  // namespace

void RunApplication() {
  Note(1, DocumentRows);
  ShowCursor();
  FillScreen(shell_test::kFormFill);
  FadeIn();
  Pause(shell_test::kShownMs);
  HideCursor();
  FadeOut();
}

void ViewDocument(std::uint16_t item) {
  Note(item, DocumentRows);
  HideCursor();
  FillScreen(shell_test::kPageFill);
  FadeIn();
  Pause(shell_test::kShownMs);
  ShowCursor();
  FadeOut();
  ClearScreen();
}
