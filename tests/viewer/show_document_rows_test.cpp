/*
 * Checks that ShowDocumentRows copies the requested rows of CurrentImage to the screen from row
 * six on and leaves the other bytes alone. Display memory is first filled with a marker value,
 * then the function runs inside a scripted host, and the video memory it leaves is compared.
 */
#include "viewer/show_document_rows.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "console/console.hpp"
#include "host/script/script_host.hpp"
#include "screens/show_image.hpp"
#include "support/case_table.hpp"

namespace {

constexpr std::size_t kRowBytes = 160;
// Five rows of 160 bytes lie above screen row six.
constexpr std::size_t kFirstRowOffset = 800;
constexpr std::uint8_t kUntouched = 0xEE;

// An image of 30 rows whose every byte differs from its neighbours and from kUntouched.
std::array<std::uint8_t, 30 * kRowBytes> MakeImage() {
  std::array<std::uint8_t, 30 * kRowBytes> image{};
  // Values stay at or below 198, under the marker 0xEE (238).
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<std::uint8_t>(i % 199);
  return image;
}

// {5, 25} ends exactly at the image's row 30, and {3, 0} must copy nothing.
TEST(ShowDocumentRows, CopiesCountRowsFromFirstToScreenRowSix) {
  // the first page row, the rows copied
  const test_support::Rows<std::uint16_t, std::uint16_t> rows = {{0, 24}, {6, 24}, {5, 25},
                                                                 {0, 1},  {29, 1}, {3, 0}};
  // Being static, the image can be used in the lambda below without a capture.
  static const auto image = MakeImage();
  test_support::ForEachRow(rows, [](std::uint16_t first, std::uint16_t count) {
    const auto outcome = host::script::Run(host::script::Script(), [&] {
      std::memset(DisplayMemory(), kUntouched, 8000);
      CurrentImage = image.data();
      ShowDocumentRows(first, count);
    });
    const std::uint8_t* memory = outcome.video_memory.data();
    const std::size_t end = kFirstRowOffset + count * kRowBytes;
    EXPECT_EQ(
        std::memcmp(memory + kFirstRowOffset, image.data() + first * kRowBytes, count * kRowBytes),
        0);
    for (std::size_t offset = 0; offset < 8000; ++offset) {
      if (offset >= kFirstRowOffset && offset < end) continue;
      ASSERT_EQ(memory[offset], kUntouched) << "offset " << offset;
    }
  });
}

TEST(ShowDocumentRows, ACountAboveTwentyFiveDoesNothing) {
  static const auto image = MakeImage();
  // 26 is the smallest count refused, 65535 the largest a 16-bit count can hold.
  for (std::uint16_t count : {26, 27, 100, 65535}) {
    const auto outcome = host::script::Run(host::script::Script(), [&] {
      std::memset(DisplayMemory(), kUntouched, 8000);
      CurrentImage = image.data();
      ShowDocumentRows(0, count);
    });
    const std::vector<std::uint8_t> untouched(8000, kUntouched);
    EXPECT_TRUE(std::equal(untouched.begin(), untouched.end(), outcome.video_memory.begin()))
        << "count " << count;
  }
}

}  // namespace
