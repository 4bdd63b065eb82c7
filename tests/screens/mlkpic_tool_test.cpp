// The picture compiler as the build runs it: sources in, image definitions
// and .BIN files out, and a refused source stops it with its place.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/image_catalogue.hpp"
#include "screens/screen_images.hpp"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MlkpicTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder for each process, so builds that run the tests side by side do not meet.
    dir_ = fs::temp_directory_path() /
           ("mlkpic_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "art");
    for (const ImageFacts& facts : kImageCatalogue) {
      const std::string name = std::string(facts.name) + ".pic";
      fs::copy_file(fs::path(MLK_ART_DIR) / name, dir_ / "art" / name);
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `mlkpic compile` on the sources in the temporary art folder; returns its exit code.
  int Compile(const std::string& extra = "") {
    std::string command = std::string(MLKPIC_PATH) + " compile --output " +
                          (dir_ / "images.cpp").string() + " --bin-dir " + (dir_ / "bin").string();
    for (const ImageFacts& facts : kImageCatalogue) {
      command += ' ';
      command += (dir_ / "art" / (std::string(facts.name) + ".pic")).string();
    }
    command += extra + " 2> " + (dir_ / "stderr.txt").string();
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Errors() const { return ReadAll(dir_ / "stderr.txt"); }

  fs::path dir_;
};

TEST_F(MlkpicTool, WritesTheDefinitionsAndEveryPictureAsBin) {
  ASSERT_EQ(Compile(), 0) << Errors();
  const std::string definitions = ReadAll(dir_ / "images.cpp");
  for (const ImageFacts& facts : kImageCatalogue) {
    EXPECT_NE(definitions.find("const std::uint8_t " + std::string(facts.name) + "["),
              std::string::npos)
        << facts.name;
  }
  for (int k = 0; k < kImageCount; ++k) {
    const ImageFacts& facts = kImageCatalogue[static_cast<std::size_t>(k)];
    const std::string bin = ReadAll(dir_ / "bin" / (std::string(facts.name) + ".bin"));
    const std::size_t data = static_cast<std::size_t>(facts.rows_held) * 160;
    ASSERT_EQ(bin.size(), data + 1 + 128) << facts.name;
    EXPECT_EQ(0, std::memcmp(bin.data(), kImageCells[k], data))
        << facts.name << ": the .BIN holds the same cells as the program";
    EXPECT_EQ(bin.substr(data + 1, 7), "SAUCE00");
  }
}

TEST_F(MlkpicTool, StopsAtABrokenSourceWithItsPlace) {
  const fs::path source = dir_ / "art" / "FormImage3.pic";
  std::string text = ReadAll(source);
  const std::size_t glyphs = text.find("\nglyphs\n");
  ASSERT_NE(glyphs, std::string::npos);
  int line = 1;
  for (std::size_t at = 0; at <= glyphs + 8; ++at)
    line += text[at] == '\n' ? 1 : 0;
  text.erase(glyphs + 8, 1);  // the first glyph row's opening bar
  std::ofstream(source, std::ios::binary) << text;

  EXPECT_EQ(Compile(), 1);
  EXPECT_NE(Errors().find(source.string() + ":" + std::to_string(line) +
                          ":1: a layer line starts with '|'"),
            std::string::npos)
      << Errors();
  EXPECT_FALSE(fs::exists(dir_ / "images.cpp"));
}

TEST_F(MlkpicTool, InsistsOnEveryImageOnceUnderItsOwnName) {
  fs::rename(dir_ / "art" / "NewsPage.pic", dir_ / "art" / "News.pic");
  EXPECT_EQ(Compile(' ' + (dir_ / "art" / "News.pic").string()), 1);
  EXPECT_NE(Errors().find("must be named NewsPage.pic"), std::string::npos) << Errors();

  fs::rename(dir_ / "art" / "News.pic", dir_ / "art" / "NewsPage.pic");
  EXPECT_EQ(Compile(' ' + (dir_ / "art" / "NewsPage.pic").string()), 1);
  EXPECT_NE(Errors().find("NewsPage is given twice"), std::string::npos) << Errors();
}

// A .BIN folder that cannot be made (a file stands in its place) is a
// diagnostic and status 1, not an uncaught exception.
TEST_F(MlkpicTool, ABinFolderThatCannotBeMadeIsADiagnostic) {
  std::ofstream(dir_ / "bin") << "in the way";
  EXPECT_EQ(Compile(), 1);
  EXPECT_NE(Errors().find("mlkpic compile: " + (dir_ / "bin").string() + ": "), std::string::npos)
      << Errors();
}

}  // namespace
