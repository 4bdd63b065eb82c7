#pragma once
// Copying page rows under the viewer's header.

#include <cstdint>

// Rows copied by every refresh: screen rows 6..25 and four more past the
// visible page, which are never shown.
constexpr std::uint16_t kRowsPerRefresh = 24;

// Copies `count` rows of CurrentImage, from row `first` (counted from 0), to
// DisplayMemory from offset 800, the start of screen row 6. A count above 25
// does nothing. Precondition: CurrentImage holds rows first..first + count - 1.
void ShowDocumentRows(std::uint16_t first, std::uint16_t count);
