#include "cli/output_directory.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/scratch_directory.hpp"

namespace cli {
namespace {

TEST(OutputDirectory, ADirectoryIsTakenAndAnythingElseNamesItsFault) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "output-directory");
  std::filesystem::create_directory("out");
  test_support::WriteBytes("plain-file", "x");
  std::filesystem::create_directory_symlink("out", "link-to-out");
  std::filesystem::create_symlink("nowhere", "dangling");
  const struct {
    const char* path;
    int fault;
  } cases[] = {
      {"out", 0},
      {"out/", 0},
      {".", 0},
      {"link-to-out", 0},
      {scratch.Path().c_str(), 0},
      {"missing", ENOENT},
      {"out/missing", ENOENT},
      {"", ENOENT},
      {"dangling", ENOENT},
      {"plain-file", ENOTDIR},
      {"plain-file/", ENOTDIR},
      {"plain-file/sub", ENOTDIR},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(OutputDirectoryFault(test.path), test.fault) << "'" << test.path << "'";
  }
}

TEST(OutputDirectory, TheRefusalIsOneLineWhateverThePath) {
  EXPECT_EQ(OutputDirectoryRefusal("/srv/apps", ENOENT),
            "the output directory '/srv/apps' cannot be used: No such file or directory");
  const std::string refusal = OutputDirectoryRefusal("a\nb\x1b[2J", ENOTDIR);
  EXPECT_EQ(refusal, "the output directory 'a\\x0ab\\x1b[2J' cannot be used: Not a directory");
}

}  // namespace
}  // namespace cli
