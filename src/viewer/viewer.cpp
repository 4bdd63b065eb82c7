#include "viewer/viewer.hpp"

#include "base/image_catalogue.hpp"
#include "console/console.hpp"
#include "console/cursor.hpp"
#include "console/key_codes.hpp"
#include "console/palette.hpp"
#include "screens/screen_images.hpp"
#include "screens/show_image.hpp"
#include "viewer/document_pages.hpp"
#include "viewer/read_key_code.hpp"
#include "viewer/scroll_document.hpp"
#include "viewer/show_document_rows.hpp"

std::int16_t DocumentRows = 0;
std::int16_t TopRow = 0;
std::uint8_t ViewerKey = 0;

namespace {

void ShowTopRows() {
  ShowDocumentRows(static_cast<std::uint16_t>(TopRow), kRowsPerRefresh);
}

}  // namespace

void ViewDocument(std::uint16_t item) {
  TopRow = 0;
  ClearScreen();
  HideCursor();
  ShowImage(ViewerHeaderImage, BytesRead(ImageId::kViewerHeaderImage));
  CurrentImage = DocumentPageImage(item);
  ShowTopRows();
  FadeIn();

  // Esc and Enter are handled like any other key before the loop ends. The
  // flush drops keys typed while the previous step was drawn, so a held key
  // scrolls at most one step per repeat and stops when released.
  do {
    FlushKeyboard();
    ReadKeyCode(ViewerKey);
    ScrollDocument(TopRow, ViewerKey);
    ShowTopRows();
  } while (ViewerKey != kEscKey && ViewerKey != kEnterKey);

  ShowCursor();
  FadeOut();
  ClearScreen();
}
