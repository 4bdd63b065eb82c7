#include "viewer/show_document_rows.hpp"

#include <cstddef>
#include <cstring>

#include "base/text_mode.hpp"
#include "console/console.hpp"
#include "screens/show_image.hpp"

namespace {

constexpr std::size_t kRowBytes = pc::kScreenRowBytes;
constexpr std::size_t kFirstPageRowOffset = 5 * kRowBytes;  // screen row 6
// The copy ends at most at offset 4800, well inside the adapter's memory.
constexpr std::uint16_t kMaxRowsCopied = pc::kScreenRows;

}  // namespace

void ShowDocumentRows(std::uint16_t first, std::uint16_t count) {
  if (count > kMaxRowsCopied) return;
  std::memcpy(DisplayMemory() + kFirstPageRowOffset, CurrentImage + first * kRowBytes,
              count * kRowBytes);
}
