#include "application/read_field.hpp"

#include "console/console.hpp"
#include "console/key_codes.hpp"
#include "console/text_colours.hpp"

namespace {

constexpr std::uint8_t kFieldDot = '.';
constexpr int kDotColour = kDarkGrey;  // the dot as the page draws it
constexpr int kTypingColour = kWhite;

// Puts the field's dot back in the cell left of the output position and stays there.
void EraseLastCell() {
  SetForeground(kDotColour);
  PutChar(kBackspaceKey);
  PutChar(kFieldDot);
  PutChar(kBackspaceKey);
  SetForeground(kTypingColour);
}

}  // namespace

void ReadField(ShortString& result, std::int16_t maximum) {
  // Typed straight into the answer, so that what is typed so far can be saved.
  ShortString& text = result;
  text = ShortString{};
  std::uint8_t key = 0;
  do {
    key = GetKey();
    if (key == kBackspaceKey) {
      if (text.length > 0) {
        text.chars[--text.length] = 0;
        EraseLastCell();
      }
    } else if (key != kEnterKey && text.length < maximum && text.length < ShortString::kCapacity) {
      text.Append(key);
      PutChar(key);
    }
  } while (key != kEnterKey);
}
