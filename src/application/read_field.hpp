#pragma once
// The field editor: the program's only text input.

#include <cstdint>

#include "console/short_string.hpp"

// Reads one answer into the dotted field at the output position until Enter,
// typed straight into `result` (emptied first), so that it holds what is
// typed so far at every moment.
// Every key byte is a character (an extended key gives two: 0 and its scan
// code) and is written with PutChar; Backspace takes the last one back and
// redraws the field's dark-grey dot. At most `maximum` characters are taken
// (none when it is 0 or less, never more than a ShortString holds).
// The caller places the output position and sets white over the field's
// background; after a Backspace the foreground is white again.
void ReadField(ShortString& result, std::int16_t maximum);
