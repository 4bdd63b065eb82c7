#include "frame_replay.hpp"

#include <cstdlib>
#include <cstring>

#include "base/image_catalogue.hpp"
#include "console/cursor.hpp"
#include "console/palette.hpp"
#include "pc/services.hpp"
#include "screens/screen_images.hpp"
#include "screens/show_image.hpp"

namespace bench {
namespace {

std::vector<Frame> Record(const std::function<void()>& program) {
  return host::script::Run(host::script::Script{}, program).frames;
}

// The picture at full palette with the cursor hidden, as one frame.
Frame Still(const std::uint8_t* image) {
  std::vector<Frame> frames = Record([image] {
    HideCursor();
    ShowImage(image, 4000);
    pc::WaitMilliseconds(1);
  });
  return frames.front();
}

}  // namespace

std::vector<Scenario> MakeScenarios() {
  std::vector<Scenario> scenarios;
  const Frame menu = Still(MenuImage);
  scenarios.push_back({"first paint", {}, {menu}});

  std::vector<Frame> fade = Record([] {
    HideCursor();
    ShowImage(MenuImage, 4000);
    FadeOut();
  });
  scenarios.push_back({"fade step", {menu}, fade});

  // A highlight of eight cells on row 1 slides right one cell a frame: each
  // frame gives one cell back to the picture and lights one more.
  Scenario slide{"2-cell change", {menu}, {}};
  Frame lit = menu;
  for (int column = 2; column < 10; ++column)
    lit.cells[(column - 1) * 2 + 1] = 0x7F;
  slide.before.push_back(lit);
  for (int step = 0; step < 11; ++step) {
    const int leaving = 2 + step, arriving = 10 + step;
    lit.cells[(leaving - 1) * 2 + 1] = menu.cells[(leaving - 1) * 2 + 1];
    lit.cells[(arriving - 1) * 2 + 1] = 0x7F;
    slide.frames.push_back(lit);
  }
  scenarios.push_back(slide);

  // The viewer moves Areas! down a line a step to its end: the header stays,
  // rows 6-25 show the page from its top row.
  const auto viewer_at = [](int top) {
    return Record([top] {
             HideCursor();
             ShowImage(ViewerHeaderImage, BytesRead(ImageId::kViewerHeaderImage));
             std::memcpy(pc::DisplayMemoryBase() + 5 * pc::kScreenRowBytes,
                         AreasPage + static_cast<std::size_t>(top) * pc::kScreenRowBytes,
                         20 * pc::kScreenRowBytes);
             pc::WaitMilliseconds(1);
           })
        .front();
  };
  Scenario viewer{"viewer line", {viewer_at(0)}, {}};
  // The viewer goes as far as the page rows less the 24 it copies each time.
  for (int top = 1; top <= DocumentRowsOf(ImageId::kAreasPage) - 24; ++top)
    viewer.frames.push_back(viewer_at(top));
  scenarios.push_back(viewer);

  scenarios.push_back(
      {"picture change",
       {menu},
       {Still(FormImage1), Still(FormImage2), Still(FormImage3), Still(ClosingImage)}});
  return scenarios;
}

void Replay(const Frame& frame, pc::Machine& machine) {
  std::memcpy(machine.VideoMemory(), frame.cells.data(), frame.cells.size());
  machine.PortOut(pc::kDacWriteIndexPort, 0);
  for (const pc::DacColour& colour : frame.dac) {
    machine.PortOut(pc::kDacDataPort, colour.red);
    machine.PortOut(pc::kDacDataPort, colour.green);
    machine.PortOut(pc::kDacDataPort, colour.blue);
  }
  machine.SetCursorShape(frame.cursor_shape.start, frame.cursor_shape.end);
  machine.SetCursorPosition(frame.cursor_position);
}

}  // namespace bench
