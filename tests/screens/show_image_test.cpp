// ShowImage: one block copy of the bytes asked into DisplayMemory, nothing else.

#include "screens/show_image.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.hpp"
#include "host/script/script_host.hpp"
#include "pc/services.hpp"
#include "screens/screen_images.hpp"
#include "support/case_table.hpp"

namespace {

using host::script::Script;

// Video memory before the copy: every byte different from its neighbours and
// from any image, so a stray write shows.
std::uint8_t Marker(std::size_t at) {
  return static_cast<std::uint8_t>(at * 7 + 3);
}

TEST(ShowImage, CopiesExactlyTheBytesAskedAndLeavesTheRestAlone) {
  // the image (by name), its cells, the bytes shown
  const test_support::Rows<std::string, const std::uint8_t*, std::uint16_t> rows = {
      {"MenuImage", MenuImage, 4000},
      {"FormImage2", FormImage2, 4000},
      {"ViewerHeaderImage", ViewerHeaderImage, 2560},
      {"ClosingImage", ClosingImage, 3200},
      {"AreasPage", AreasPage, 160},
  };
  test_support::ForEachRow(
      rows, [](const std::string&, const std::uint8_t* image, std::uint16_t byte_count) {
        std::uint8_t attribute_after = 0;
        const std::uint8_t* current_after = nullptr;
        const auto outcome = host::script::Run(Script(), [&] {
          InitConsole();
          std::uint8_t* memory = DisplayMemory();
          for (std::size_t at = 0; at < 32 * 1024; ++at)
            memory[at] = Marker(at);
          PlaceCursor(17, 9);
          pc::SetCursorShape(0x26, 0x07);  // hidden, as the viewer has it
          TextAttribute = 0x1E;
          ShowImage(image, byte_count);
          attribute_after = TextAttribute;
          current_after = CurrentImage;
        });
        const std::vector<std::uint8_t>& memory = outcome.video_memory;
        ASSERT_EQ(memory.size(), 32u * 1024u);
        for (std::size_t at = 0; at < byte_count; ++at) {
          ASSERT_EQ(memory[at], image[at]) << "byte " << at;
        }
        for (std::size_t at = byte_count; at < memory.size(); ++at) {
          ASSERT_EQ(memory[at], Marker(at)) << "byte " << at;
        }
        EXPECT_EQ(current_after, image);
        EXPECT_EQ(attribute_after, 0x1E);
        EXPECT_EQ(outcome.cursor_position.column, 17);
        EXPECT_EQ(outcome.cursor_position.row, 9);
        EXPECT_EQ(outcome.cursor_shape, (pc::CursorShape{0x26, 0x07}));
      });
}

// The viewer shows its header, then points CurrentImage at the page; the next
// ShowImage takes it back.
TEST(ShowImage, CurrentImageIsTheImageMostRecentlyShown) {
  host::script::Run(Script(), [] {
    ShowImage(ViewerHeaderImage, 2560);
    EXPECT_EQ(CurrentImage, ViewerHeaderImage);
    CurrentImage = RulesPage;
    ShowImage(ClosingImage, 3200);
    EXPECT_EQ(CurrentImage, ClosingImage);
  });
}

}  // namespace
