// mlkpic: the build-time picture compiler.
//
//   mlkpic compile --output <images.cpp> [--bin-dir <dir>] <art/Name.pic>...
//       checks every source, then writes the definitions of all eleven screen
//       images (and, with --bin-dir, each picture as <dir>/<Name>.bin)
//   mlkpic check <art/Name.pic>...
//   mlkpic export <art/Name.pic> <Name.bin> [--author <a>] [--group <g>]
//   mlkpic import <Name.bin> <Name> <art/Name.pic>
//
// Faults are reported as "file:line:column: message"; the exit code is then 1.

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/image_catalogue.hpp"
#include "picture/bin_format.hpp"
#include "picture/emit_cpp.hpp"
#include "picture/parse_picture.hpp"
#include "picture/write_source.hpp"

namespace {

using mlkpic::Picture;

bool ReadFile(const std::string& path, std::string& out) {
  // Binary mode keeps CR bytes in the text, which the parser needs in order to report them.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closes before testing the stream, because buffered bytes may fail to reach the disk only at
  // this point.
  out.close();
  if (!out) {
    std::cerr << path << ": cannot write\n";
    return false;
  }
  return true;
}

// Reads and checks one source; the file must be named after its image.
std::optional<Picture> LoadSource(const std::string& path) {
  std::string text;
  if (!ReadFile(path, text)) {
    std::cerr << path << ":1:1: cannot read the file\n";
    return std::nullopt;
  }
  mlkpic::ParseResult result = mlkpic::ParsePicture(text);
  // Every fault is printed before the decision below, so one run shows all that the parser
  // recorded.
  for (const mlkpic::Diagnostic& diagnostic : result.diagnostics) {
    std::cerr << mlkpic::FormatDiagnostic(path, diagnostic) << '\n';
  }
  if (!result.picture) return std::nullopt;
  const std::string stem = std::filesystem::path(path).stem().string();
  // The name inside the source decides which image it is; a different file name is refused even if
  // the picture is otherwise correct.
  if (stem != result.picture->name) {
    std::cerr << path << ":1:1: the file holds " << result.picture->name << " and must be named "
              << result.picture->name << ".pic\n";
    return std::nullopt;
  }
  return result.picture;
}

// Today as CCYYMMDD, or the day of SOURCE_DATE_EPOCH for reproducible builds.
std::string SauceDate() {
  std::time_t now = std::time(nullptr);
  // The variable replaces the clock when it is set. It counts seconds since 1970, so 86400 gives
  // 19700102.
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) now = std::strtoll(epoch, nullptr, 10);
  std::tm day{};
  // UTC rather than local time, so that the same moment gives the same date in every time zone.
  gmtime_r(&now, &day);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &day);
  return text;
}

// The picture's name becomes the SAUCE title. The date is worked out anew for each picture.
mlkpic::SauceFields FieldsFor(const Picture& picture, std::string author, std::string group) {
  return {picture.name, std::move(author), std::move(group), SauceDate()};
}

bool WriteBin(const Picture& picture, const std::string& path, const std::string& author,
              const std::string& group) {
  const std::vector<std::uint8_t> bin =
      mlkpic::ExportBin(picture, FieldsFor(picture, author, group));
  return WriteFile(path, std::string_view(reinterpret_cast<const char*>(bin.data()), bin.size()));
}

// Returns 2 for wrong usage, 1 for a fault and 0 on success. All sources are loaded and checked
// before the first file is written, so a faulty source leaves existing output untouched.
int Compile(const std::vector<std::string>& arguments) {
  std::string output;
  std::string bin_dir;
  std::vector<std::string> sources;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    // An option counts only when a value follows it, which keeps ++k within the list. Anything
    // else is taken as a source path.
    if (arguments[k] == "--output" && k + 1 < arguments.size()) {
      output = arguments[++k];
    } else if (arguments[k] == "--bin-dir" && k + 1 < arguments.size()) {
      bin_dir = arguments[++k];
    } else {
      sources.push_back(arguments[k]);
    }
  }
  if (output.empty()) {
    std::cerr << "mlkpic compile: --output <file> is required\n";
    return 2;
  }
  std::vector<Picture> pictures;
  bool ok = true;
  for (const std::string& source : sources) {
    std::optional<Picture> picture = LoadSource(source);
    if (!picture) {
      ok = false;
      // Goes on to the next source, so that the faults of all files appear in one run.
      continue;
    }
    // Two paths in different directories can carry the same file name, so the name check in
    // LoadSource does not rule out duplicates.
    for (const Picture& earlier : pictures) {
      if (earlier.name == picture->name) {
        std::cerr << source << ":1:1: " << picture->name << " is given twice\n";
        ok = false;
      }
    }
    pictures.push_back(std::move(*picture));
  }
  // Stops before the catalogue check, which would otherwise also report every source that failed
  // to load as missing.
  if (!ok) return 1;
  // Emit in catalogue order, and insist on every image.
  std::vector<Picture> ordered;
  // The order of the arguments has no influence on the output; the catalogue alone sets it.
  for (const ImageFacts& facts : kImageCatalogue) {
    bool found = false;
    for (const Picture& picture : pictures) {
      if (picture.name == facts.name) {
        ordered.push_back(picture);
        found = true;
      }
    }
    if (!found) {
      std::cerr << "mlkpic compile: no source for " << facts.name << '\n';
      ok = false;
    }
  }
  if (!ok) return 1;
  if (!bin_dir.empty()) {
    std::error_code error;
    // The error_code form reports failure without throwing, and a directory that already exists is
    // no error.
    std::filesystem::create_directories(bin_dir, error);
    if (error) {
      std::cerr << "mlkpic compile: " << bin_dir << ": " << error.message() << '\n';
      return 1;
    }
    // The .bin files are written before the C++ file. If one fails, those already written stay and
    // the C++ file is not touched.
    for (const Picture& picture : ordered) {
      if (!WriteBin(picture, bin_dir + "/" + picture.name + ".bin", "mlkapp", "Morlaknet!")) {
        return 1;
      }
    }
  }
  return WriteFile(output, mlkpic::EmitImageDefinitions(ordered)) ? 0 : 1;
}

int Check(const std::vector<std::string>& sources) {
  // An empty list counts as a failure, so a build rule that passes no files does not succeed
  // unnoticed.
  bool ok = !sources.empty();
  // LoadSource stands on the left of && so that it runs for every file, even after an earlier one
  // has failed.
  for (const std::string& source : sources)
    ok = LoadSource(source).has_value() && ok;
  return ok ? 0 : 1;
}

// Options may stand anywhere among the arguments; what remains must be exactly two paths, the
// source and then the target.
int Export(const std::vector<std::string>& arguments) {
  std::string author;
  std::string group = "Morlaknet!";
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < arguments.size(); ++k) {
    if (arguments[k] == "--author" && k + 1 < arguments.size()) {
      author = arguments[++k];
    } else if (arguments[k] == "--group" && k + 1 < arguments.size()) {
      group = arguments[++k];
    } else {
      paths.push_back(arguments[k]);
    }
  }
  if (paths.size() != 2) {
    std::cerr << "usage: mlkpic export <Name.pic> <Name.bin> [--author <a>] [--group <g>]\n";
    return 2;
  }
  std::optional<Picture> picture = LoadSource(paths[0]);
  if (!picture) return 1;
  return WriteBin(*picture, paths[1], author, group) ? 0 : 1;
}

// Converts fully in memory and opens the target only at the end, so a picture that cannot be
// imported or written as source leaves an existing .pic as it was.
int Import(const std::vector<std::string>& arguments) {
  if (arguments.size() != 3) {
    std::cerr << "usage: mlkpic import <Name.bin> <Name> <Name.pic>\n";
    return 2;
  }
  std::string bytes;
  if (!ReadFile(arguments[0], bytes)) {
    std::cerr << arguments[0] << ": cannot read the file\n";
    return 1;
  }
  const mlkpic::ImportResult result = mlkpic::ImportBin(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), arguments[1]);
  if (!result.picture) {
    std::cerr << arguments[0] << ": " << result.error << '\n';
    return 1;
  }
  // Notes tell of changes made to the data; they do not affect the exit code.
  for (const std::string& note : result.notes)
    std::cerr << arguments[0] << ": " << note << '\n';
  std::string source;
  std::string error;
  if (!mlkpic::WritePictureSource(*result.picture, source, error)) {
    std::cerr << arguments[0] << ": " << error << '\n';
    return 1;
  }
  return WriteFile(arguments[2], source) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name and the command. Without a command both ends of the range are argv +
  // argc, giving an empty list, and the empty command below falls through to the usage text.
  const std::vector<std::string> arguments(argv + (argc > 1 ? 2 : argc), argv + argc);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "compile") return Compile(arguments);
  if (command == "check") return Check(arguments);
  if (command == "export") return Export(arguments);
  if (command == "import") return Import(arguments);
  std::cerr << "usage: mlkpic compile|check|export|import ... (see the head of tools/mlkpic.cpp)\n";
  return 2;
}
