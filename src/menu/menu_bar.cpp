#include "menu/menu_bar.hpp"

#include "base/image_catalogue.hpp"
#include "console/console.hpp"
#include "console/cursor.hpp"
#include "console/key_codes.hpp"
#include "console/palette.hpp"
#include "menu/highlight_slide.hpp"
#include "menu/menu_item.hpp"
#include "menu/menu_labels.hpp"
#include "screens/screen_images.hpp"
#include "screens/show_image.hpp"

std::uint8_t LastKey = 0;
std::uint16_t KeyFresh = 0;

namespace {

void PutLabel(const MenuLabel& label) {
  PlaceCursor(label.start_column, kMenuRow);
  PutText(label.text);
  EndLine();
}

void Move(SlideDirection direction) {
  SlideHighlight(CurrentItem, direction);
  CurrentItem =
      direction == SlideDirection::kRight ? NextItem(CurrentItem) : PreviousItem(CurrentItem);
  DrainKeys();
}

}  // namespace

void DrawMenu() {
  HideCursor();
  ShowImage(MenuImage, BytesRead(ImageId::kMenuImage));
  // The picture holds Apply highlighted: put it at rest first.
  SetNormalColours();
  PutLabel(LabelOf(MenuItem::kApply));
  SetHighlightColours();
  PutLabel(LabelOf(CurrentItem));
}

void RunMenu() {
  DrawMenu();
  FadeIn();
  LastKey = 0;

  // Polls without pausing; an extended key's 0 matches nothing and its scan
  // code, read in the next pass, does.
  while (LastKey != kEnterKey) {
    if (KeyWaiting()) {
      LastKey = GetKey();
      KeyFresh = 1;
    }
    if (LastKey == kRightKey && KeyFresh == 1) Move(SlideDirection::kRight);
    if (LastKey == kLeftKey && KeyFresh == 1) Move(SlideDirection::kLeft);
  }

  // Quit leaves the fade to the shutdown.
  if (CurrentItem != MenuItem::kQuit) FadeOut();
}

void DrainKeys() {
  KeyFresh = 0;
  while (KeyWaiting()) {
    if (GetKey() == 0) GetKey();
  }
}
