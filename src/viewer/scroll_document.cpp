#include "viewer/scroll_document.hpp"

#include "console/key_codes.hpp"
#include "viewer/show_document_rows.hpp"
#include "viewer/viewer.hpp"

namespace {

// A page step is one refresh of rows, four more than the visible 20.
constexpr int kPageStep = kRowsPerRefresh;

// Signed 16-bit arithmetic: a sum wraps as it does in a 16-bit register.
std::int16_t Wrap(int value) {
  return static_cast<std::int16_t>(value);
}

}  // namespace

void ScrollDocument(std::int16_t& top, std::uint8_t key) {
  // The last copy of a refresh then reads the page's last row, DocumentRows - 1.
  const std::int16_t largest_top = Wrap(DocumentRows - kRowsPerRefresh);
  switch (key) {
    case kUpKey:
      if (top > 0) top = Wrap(top - 1);
      break;
    case kDownKey:
      if (top < largest_top) top = Wrap(top + 1);
      break;
    case kPageUpKey:
      top = Wrap(top - kPageStep) >= 1 ? Wrap(top - kPageStep) : std::int16_t{0};
      break;
    case kPageDownKey:
      top = Wrap(top + 2 * kPageStep) < DocumentRows ? Wrap(top + kPageStep) : largest_top;
      break;
    case kHomeKey:
      top = 0;
      break;
    case kEndKey:
      top = largest_top;
      break;
    default:
      break;
  }
}
