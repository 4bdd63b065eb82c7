#include "aside/aside_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/case_table.hpp"
#include "support/scratch_directory.hpp"

// The file services' tests (tests/saving) write through aside::File in
// every way the program does; these are the file's own promises.

namespace {

using test_support::Entries;
using test_support::ForEachRow;
using test_support::ReadBytes;
using test_support::Rows;
using test_support::WriteBytes;

// A taken name gives way to a numbered one that keeps the name's ending.
TEST(NumberedName, TheNumberGoesInFrontOfTheEnding) {
  ForEachRow(
      Rows<std::string, int, std::string>{
          {"ABC-mlk!.app", 2, "ABC-2-mlk!.app"},
          {"ABC-mlk!.app", 99, "ABC-99-mlk!.app"},
          {"-mlk!.app", 2, "-2-mlk!.app"},  // an empty prefix
          {"dead-mlk!.app", 3, "dead-3-mlk!.app"},
          {"a-b-mlk!.app", 2, "a-b-2-mlk!.app"},  // a prefix holding a '-'
          {"notes.txt", 2, "notes-2.txt"},
          {".hidden", 2, ".hidden-2"},
          {"plain", 4, "plain-4"},
      },
      [](const std::string& name, int number, const std::string& expected) {
        EXPECT_EQ(aside::NumberedName(name, number), expected);
      });
}

class AsideFile : public ::testing::TestWithParam<aside::Where> {
 protected:
  void SetUp() override {
    scratch_.emplace("/tmp", "mlkapp-aside-file");
    if (GetParam() == aside::Where::kUnnamedWhereAllowed) {
      const int fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      if (fd < 0) GTEST_SKIP() << "no O_TMPFILE on this file system";
      close(fd);
    }
  }
  void TearDown() override { scratch_.reset(); }

  // A file aside holding `bytes`.
  aside::File Written(const std::string& bytes) {
    aside::File file;
    EXPECT_EQ(file.Open(AT_FDCWD, 0644, GetParam()), 0);
    EXPECT_EQ(write(file.Descriptor(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
    return file;
  }

 private:
  std::optional<test_support::ScratchDirectory> scratch_;
};

// Handed on (as the file services keep it in their table), the file is
// still the one written; the one it was handed from owns nothing.
TEST_P(AsideFile, AFileHandedOnIsNamedWhereItWent) {
  aside::File first = Written("abc");
  aside::File kept(std::move(first));
  first.Abandon();  // nothing: the file went on
  EXPECT_EQ(first.Descriptor(), -1);
  std::string given;
  EXPECT_EQ(kept.Name("name", aside::Naming::kReplace, given), 0);
  EXPECT_EQ(given, "name");
  EXPECT_EQ(ReadBytes("name"), "abc");
  EXPECT_EQ(Entries(), std::vector<std::string>{"name"});
}

// What the two namings do with a name already taken, and a file never
// named, which leaves nothing.
TEST_P(AsideFile, EachNamingAsItSays) {
  ForEachRow(
      Rows<aside::Naming, std::string, std::vector<std::string>>{
          {aside::Naming::kReplace, "name", {"name"}},
          {aside::Naming::kNextFreeName, "name-2", {"name", "name-2"}},
      },
      [&](aside::Naming naming, const std::string& expected, const std::vector<std::string>& all) {
        WriteBytes("name", "old");
        std::remove("name-2");
        std::string given;
        EXPECT_EQ(Written("new").Name("name", naming, given), 0);
        EXPECT_EQ(given, expected);
        EXPECT_EQ(ReadBytes(expected), "new");
        EXPECT_EQ(Entries(), all);
      });
  { aside::File dropped = Written("never named"); }
  EXPECT_EQ(Entries(), (std::vector<std::string>{"name", "name-2"}));
}

INSTANTIATE_TEST_SUITE_P(Posix, AsideFile,
                         ::testing::Values(aside::Where::kUnnamedWhereAllowed,
                                           aside::Where::kNamedOnly),
                         [](const ::testing::TestParamInfo<aside::Where>& info) {
                           return info.param == aside::Where::kNamedOnly ? "RandomName" : "Unnamed";
                         });

}  // namespace
