#include "pc/file_services.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_directory.hpp"

namespace {

namespace fs = std::filesystem;
using application_test::Entries;
using application_test::ReadBytes;
using application_test::WriteBytes;

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class FileServices : public application_test::InTempDirectory {};

TEST_F(FileServices, PosixServicesAreTheDefault) {
  EXPECT_NE(dynamic_cast<pc::PosixFileServices*>(&pc::CurrentFileServices()), nullptr);
  pc::PosixFileServices posix;
  pc::FailingFileServices failing(posix, {});
  {
    pc::UseFileServices use(failing);
    EXPECT_EQ(&pc::CurrentFileServices(), &failing);
  }
  EXPECT_NE(dynamic_cast<pc::PosixFileServices*>(&pc::CurrentFileServices()), nullptr);
}

TEST_F(FileServices, ANameOutsideTheCurrentDirectoryIsRefused) {
  fs::create_directory("sub");
  const std::string names[] = {"", ".", "..", "sub/file", "/tmp/file", std::string("a\0b", 3)};
  for (const std::string& name : names) {
    pc::FileHandle handle = -1;
    EXPECT_EQ(pc::CreateFile(name, handle), EINVAL) << name;
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"sub"});
  EXPECT_TRUE(fs::is_empty("sub"));
}

TEST_F(FileServices, TheFileTakesItsNameOnlyWhenClosed) {
  WriteBytes("name", "earlier");
  pc::FileHandle handle = -1;
  ASSERT_EQ(pc::CreateFile("name", handle), 0);
  std::size_t written = 0;
  ASSERT_EQ(pc::WriteFile(handle, Bytes("new"), written), 0);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(ReadBytes("name"), "earlier");
  const std::vector<std::string> names = Entries();  // the name and the file written aside
  ASSERT_EQ(names.size(), 2u);
  const std::string& aside = names[0] == "name" ? names[1] : names[0];
  EXPECT_EQ(aside.rfind(".mlkapp-", 0), 0u) << aside;
  EXPECT_EQ(aside.substr(aside.size() - 4), ".tmp") << aside;  // never an application's name
  EXPECT_EQ(pc::CloseFile(handle), 0);
  EXPECT_EQ(ReadBytes("name"), "new");
  EXPECT_EQ(Entries(), std::vector<std::string>{"name"});
}

TEST_F(FileServices, AbandonedFileLeavesNothing) {
  WriteBytes("name", "earlier");
  pc::FileHandle handle = -1;
  ASSERT_EQ(pc::CreateFile("name", handle), 0);
  std::size_t written = 0;
  ASSERT_EQ(pc::WriteFile(handle, Bytes("new"), written), 0);
  pc::AbandonFile(handle);
  EXPECT_EQ(ReadBytes("name"), "earlier");
  EXPECT_EQ(Entries(), std::vector<std::string>{"name"});
  EXPECT_EQ(pc::WriteFile(handle, Bytes("x"), written), EBADF);
}

TEST_F(FileServices, AClosingThatCannotRenameRemovesTheFile) {
  pc::FileHandle handle = -1;
  ASSERT_EQ(pc::CreateFile("name", handle), 0);
  fs::create_directory("name");  // appears while the file is written
  WriteBytes("name/inside", "kept");
  EXPECT_EQ(pc::CloseFile(handle), EISDIR);
  EXPECT_EQ(Entries(), std::vector<std::string>{"name"});
  EXPECT_EQ(ReadBytes("name/inside"), "kept");
}

TEST_F(FileServices, AFullDiskTakesWhatFitsAndSaysHowMuch) {
  pc::PosixFileServices posix;
  pc::FailingFileServices failing(posix, {0, 5, 0});
  pc::FileHandle handle = -1;
  ASSERT_EQ(failing.Create("name", handle), 0);
  std::size_t written = 0;
  EXPECT_EQ(failing.Write(handle, Bytes("abc"), written), 0);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(failing.Write(handle, Bytes("defg"), written), ENOSPC);
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(failing.Write(handle, Bytes("h"), written), ENOSPC);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(failing.Close(handle), 0);
  EXPECT_EQ(ReadBytes("name"), "abcde");
}

}  // namespace

namespace {

TEST_F(FileServices, AnUnfinishedFileCanBeRemovedAsASignalEndsTheProgram) {
  WriteBytes("name", "earlier");
  pc::RemoveUnfinishedFile();  // nothing open: nothing happens
  EXPECT_EQ(Entries(), std::vector<std::string>{"name"});
  pc::FileHandle handle = -1;
  ASSERT_EQ(pc::CreateFile("name", handle), 0);
  std::size_t written = 0;
  ASSERT_EQ(pc::WriteFile(handle, Bytes("new"), written), 0);
  ASSERT_EQ(Entries().size(), 2u);
  pc::RemoveUnfinishedFile();
  EXPECT_EQ(Entries(), std::vector<std::string>{"name"});
  EXPECT_EQ(ReadBytes("name"), "earlier");
  pc::AbandonFile(handle);

  // Once a file is closed and named, there is nothing left to remove.
  ASSERT_EQ(pc::CreateFile("other", handle), 0);
  ASSERT_EQ(pc::CloseFile(handle), 0);
  pc::RemoveUnfinishedFile();
  EXPECT_EQ(Entries(), (std::vector<std::string>{"name", "other"}));
}

}  // namespace
