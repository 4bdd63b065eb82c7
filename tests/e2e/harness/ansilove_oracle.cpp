#include "harness/ansilove_oracle.hpp"

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

extern char** environ;

namespace e2e {
namespace {

std::optional<Picture> ReadPng(const std::filesystem::path& path, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    error = "cannot read " + path.string() + ": " + image.message;
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  Picture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) {
    error = "cannot decode " + path.string() + ": " + image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  picture.pixels.resize(bytes.size() / 4);
  for (std::size_t index = 0; index < picture.pixels.size(); ++index) {
    const png_byte* p = &bytes[index * 4];
    picture.pixels[index] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                            (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
  }
  return picture;
}

// Runs ansilove quietly; its exit status.
int RunAnsilove(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "ansilove", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

std::string CompareInPixels(const Picture& expected, const Picture& actual) {
  if (expected.width != actual.width || expected.height != actual.height) {
    return "the pictures are " + std::to_string(expected.width) + "x" +
           std::to_string(expected.height) + " and " + std::to_string(actual.width) + "x" +
           std::to_string(actual.height);
  }
  std::size_t differing = 0;
  std::size_t first = 0;
  for (std::size_t index = 0; index < expected.pixels.size(); ++index) {
    if (expected.pixels[index] == actual.pixels[index]) continue;
    if (differing++ == 0) first = index;
  }
  if (differing == 0) return {};
  // 8 x 16 pixels to a character cell.
  const int x = static_cast<int>(first % static_cast<std::size_t>(expected.width));
  const int y = static_cast<int>(first / static_cast<std::size_t>(expected.width));
  char colours[64];
  std::snprintf(colours, sizeof colours, "#%08x instead of #%08x", actual.pixels[first],
                expected.pixels[first]);
  return std::to_string(differing) + " pixels differ; the first at (" + std::to_string(x) + "," +
         std::to_string(y) + "), in the cell at column " + std::to_string(x / 8 + 1) + ", row " +
         std::to_string(y / 16 + 1) + ": " + colours;
}

std::optional<Picture> DrawWithAnsilove(std::string_view bytes, ArtFormat format,
                                        const std::filesystem::path& directory,
                                        const std::string& name, std::string& error) {
  const std::filesystem::path input =
      directory / (name + (format == ArtFormat::kAnsi ? ".ans" : ".bin"));
  const std::filesystem::path output = directory / (name + ".png");
  std::ofstream(input, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const int status =
      RunAnsilove({"ansilove", "-i", "-c", "80", "-t", format == ArtFormat::kAnsi ? "ans" : "bin",
                   "-o", output.string(), input.string()});
  if (status != 0) {
    error = status < 0 ? "ansilove cannot be run (tools/install-dependencies installs it)"
                       : "ansilove ended with status " + std::to_string(status);
    return std::nullopt;
  }
  return ReadPng(output, error);
}

std::string WithoutPaletteAndQueries(std::string_view stream) {
  std::string kept;
  kept.reserve(stream.size());
  constexpr std::string_view kLastCellInserted = "\x1b[25;79H\x1b[@";
  for (std::size_t at = 0; at < stream.size();) {
    if (stream.substr(at, kLastCellInserted.size()) == kLastCellInserted && !kept.empty()) {
      const char glyph = kept.back();  // written at column 79 just before
      kept += "\x1b[25;80H";
      kept.push_back(glyph);
      kept += "\x1b[25;79H";
      at += kLastCellInserted.size();
      continue;
    }
    if (stream.substr(at, 3) == "\x1b[K") {  // only ever sent at row 25, column 80
      kept += " \x1b[25;80H";
      at += 3;
      continue;
    }
    if (stream.substr(at, 2) == "\x1b]") {
      const std::size_t bell = stream.find('\x07', at);
      const std::size_t st = stream.find("\x1b\\", at);
      at = std::min(bell == std::string_view::npos ? stream.size() : bell + 1,
                    st == std::string_view::npos ? stream.size() : st + 2);
      continue;
    }
    if (stream.substr(at, 2) == "\x1b[") {
      std::size_t end = at + 2;
      while (end < stream.size() && (stream[end] < 0x40 || stream[end] > 0x7e))
        ++end;
      if (end < stream.size() && (stream[end] == 'c' || stream[end] == 'n')) {
        at = end + 1;
        continue;
      }
    }
    kept.push_back(stream[at++]);
  }
  return kept;
}

}  // namespace e2e
