#include "application/read_field.hpp"

#include "console/console.hpp"

namespace {

constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kEnter = 13;
constexpr std::uint8_t kFieldDot = '.';
constexpr int kDotColour = 8;      // dark grey: the dot as the page draws it
constexpr int kTypingColour = 15;  // white

// Puts the field's dot back in the cell left of the output position and stays there.
void EraseLastCell() {
  SetForeground(kDotColour);
  PutChar(kBackspace);
  PutChar(kFieldDot);
  PutChar(kBackspace);
  SetForeground(kTypingColour);
}

}  // namespace

void ReadField(ShortString& result, std::int16_t maximum) {
  ShortString text;
  std::uint8_t key = 0;
  do {
    key = GetKey();
    if (key == kBackspace) {
      if (text.length > 0) {
        text.chars[--text.length] = 0;
        EraseLastCell();
      }
    } else if (key != kEnter && text.length < maximum && text.length < ShortString::kCapacity) {
      text.Append(key);
      PutChar(key);
    }
  } while (key != kEnter);
  result = text;
}
