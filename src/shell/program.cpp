#include "shell/program.hpp"

#include "base/image_catalogue.hpp"
#include "console/console.hpp"
#include "console/cursor.hpp"
#include "console/palette.hpp"
#include "menu/menu_bar.hpp"
#include "menu/menu_item.hpp"
#include "pc/services.hpp"
#include "screens/screen_images.hpp"
#include "screens/show_image.hpp"
#include "shell/run_choice.hpp"

namespace {

// The cursor stands on the picture's last row shown, for the command prompt.
constexpr int kClosingCursorRow = FactsOf(ImageId::kClosingImage).rows_read;

// Leaves the screen dark and clear, with the palette found at launch captured.
void StartUp() {
  InitConsole();
  CurrentItem = MenuItem::kApply;
  FadeOut();
  ClearScreen();
}

// The closing picture, lit, with the cursor under it for the command prompt.
[[noreturn]] void ShutDown() {
  SetNormalColours();
  FadeOut();
  ClearScreen();
  ShowImage(ClosingImage, BytesRead(ImageId::kClosingImage));
  PlaceCursor(1, kClosingCursorRow);
  FadeIn();
  ShowCursor();
  pc::ExitProgram(0);
}

}  // namespace

void RunProgram() {
  StartUp();
  do {
    RunMenu();
    RunChoice();
    // Keys typed while the form or a page closed never reach the menu.
    FlushKeyboard();
  } while (CurrentItem != MenuItem::kQuit);
  ShutDown();
}
