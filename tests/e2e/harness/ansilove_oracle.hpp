#pragma once
// The art scene's own renderer as an oracle: a captured ANSI stream and a
// .BIN picture are both drawn to PNG by Debian's `ansilove` (with iCE
// colours), read back with libpng and compared pixel by pixel.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBBAA, row by row
};

// How two pictures differ: empty when they are pixel-identical.
std::string CompareInPixels(const Picture& expected, const Picture& actual);

enum class ArtFormat { kAnsi, kBin };

// Draws `bytes` with ansilove (-i for iCE colours, 80 columns) into
// `directory`/`name`.png and reads it back; none when ansilove fails, with
// the reason in `error`.
std::optional<Picture> DrawWithAnsilove(std::string_view bytes, ArtFormat format,
                                        const std::filesystem::path& directory,
                                        const std::string& name, std::string& error);

// The stream as ansilove is to read it: the operating system commands (the
// palette, back at its resting values once a screen is lit) and the
// questions to the terminal (device attributes CSI c, reports CSI n), which
// draw nothing on a terminal, taken out: ansilove would draw the text of the
// first and lose its place over the second. And the last cell's glyph, which
// the stream writes a column early and moves on with ICH (which ansilove
// lacks, and reads on to the next letter), as written in its place, and the
// last cell erased (EL, which it ignores) as the blank that leaves: ansilove
// draws a stream, it never scrolls.
std::string WithoutPaletteAndQueries(std::string_view stream);

}  // namespace e2e
