#include "saving/file_services.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/case_table.hpp"
#include "support/failing_file_services.hpp"
#include "support/scratch_directory.hpp"

namespace saving {
void PrintTo(const NameGiven& name, std::ostream* out) {
  *out << name.asked << " as " << name.given;
}
}  // namespace saving

namespace {

namespace fs = std::filesystem;
using test_support::Entries;
using test_support::FailingFileServices;
using test_support::ForEachRow;
using test_support::ReadBytes;
using test_support::Rows;
using test_support::WriteBytes;

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each test works in a scratch directory of its own, its current directory.
class InScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.emplace("/tmp", "mlkapp-file-services"); }
  void TearDown() override { scratch_.reset(); }

 private:
  std::optional<test_support::ScratchDirectory> scratch_;
};

class FileServices : public InScratchDirectory {};

TEST_F(FileServices, PosixServicesAreTheDefault) {
  EXPECT_NE(dynamic_cast<saving::PosixFileServices*>(&saving::CurrentFileServices()), nullptr);
  saving::PosixFileServices posix;
  FailingFileServices failing(posix, {});
  {
    saving::UseFileServices use(failing);
    EXPECT_EQ(&saving::CurrentFileServices(), &failing);
  }
  EXPECT_NE(dynamic_cast<saving::PosixFileServices*>(&saving::CurrentFileServices()), nullptr);
}

TEST_F(FileServices, ANameOutsideTheCurrentDirectoryIsRefused) {
  fs::create_directory("sub");
  const std::string names[] = {"", ".", "..", "sub/file", "/tmp/file", std::string("a\0b", 3)};
  for (const std::string& name : names) {
    saving::FileHandle handle = -1;
    EXPECT_EQ(saving::CreateFile(name, handle), EINVAL) << name;
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"sub"});
  EXPECT_TRUE(fs::is_empty("sub"));
}

TEST_F(FileServices, AFullDiskTakesWhatFitsAndSaysHowMuch) {
  saving::PosixFileServices posix;
  FailingFileServices failing(posix, {0, 5, 0});
  saving::FileHandle handle = -1;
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

// What a run killed by SIGKILL left while it wrote aside under a random
// name is removed at the next start: only regular files of exactly that
// name's form, and only once older than any write takes.
TEST_F(FileServices, LeftoversOfAKilledRunAreRemovedByTheirNameAndAge) {
  constexpr std::int64_t kHour = 3600;
  const auto plant = [](const std::string& name, const std::string& kind, std::int64_t age) {
    if (kind == "file") WriteBytes(name, "leftover");
    if (kind == "directory") fs::create_directory(name);
    if (kind == "link") fs::create_symlink("elsewhere", name);
    const timespec then[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), then, AT_SYMLINK_NOFOLLOW), 0) << name;
  };
  // The name, what it is, how old (seconds), whether it goes.
  const Rows<std::string, std::string, std::int64_t, bool> planted = {
      {".mlkapp-abcdefghij23.tmp", "file", 2 * kHour, true},
      {".mlkapp-zzzzzzzzzzzz.tmp", "file", kHour + 5, true},
      {".mlkapp-abcdefghij24.tmp", "file", kHour - 60, false},  // a run may still be writing it
      {".mlkapp-abcdefghij25.tmp", "file", 0, false},
      {".mlkapp-abcdefghij2.tmp", "file", 2 * kHour, false},    // 11 letters
      {".mlkapp-abcdefghij234.tmp", "file", 2 * kHour, false},  // 13 letters
      {".mlkapp-ABCDEFGHIJ23.tmp", "file", 2 * kHour, false},   // not the alphabet
      {".mlkapp-abcdefghij01.tmp", "file", 2 * kHour, false},   // 0 and 1 are not in it
      {".mlkapp-abcdefghij23.tmp~", "file", 2 * kHour, false},
      {"mlkapp-abcdefghij23.tmp", "file", 2 * kHour, false},
      {".mlkapp-abcdefghij23.app", "file", 2 * kHour, false},
      {"ABC-mlk!.app", "file", 2 * kHour, false},
      {".mlkapp-abcdefghij26.tmp", "directory", 2 * kHour, false},
      {".mlkapp-abcdefghij27.tmp", "link", 2 * kHour, false},
  };
  fs::create_directory("out");
  fs::current_path("out");
  for (const auto& [name, kind, age, goes] : planted)
    plant(name, kind, age);
  fs::current_path("..");
  saving::PosixFileServices services;
  ASSERT_EQ(services.SetDirectory("out"), 0);
  EXPECT_EQ(services.RemoveLeftovers(kHour), 2);
  ForEachRow(planted, [](const std::string& name, const std::string&, std::int64_t, bool goes) {
    EXPECT_EQ(fs::is_symlink("out/" + name) || fs::exists("out/" + name), !goes);
  });
  EXPECT_EQ(saving::kLeftoverAgeSeconds, kHour);

  // A name the services really write aside under is of that form.
  fs::remove_all("out");
  fs::create_directory("out");
  saving::PosixFileServices killed(aside::Where::kNamedOnly);
  ASSERT_EQ(killed.SetDirectory("out"), 0);
  saving::FileHandle handle = -1;
  ASSERT_EQ(killed.Create("ABC-mlk!.app", handle), 0);
  const std::vector<std::string> aside = Entries("out");
  ASSERT_EQ(aside.size(), 1u);
  plant("out/" + aside[0], "", 2 * kHour);
  ASSERT_EQ(services.SetDirectory("out"), 0);
  EXPECT_EQ(services.RemoveLeftovers(kHour), 1);
  EXPECT_TRUE(fs::is_empty("out"));
  killed.Abandon(handle);
}

// Each test below runs with the file written aside unnamed (O_TMPFILE) and
// with the random name that is the fallback where the file system has none.
using aside::Where;

class FileWrittenAside : public InScratchDirectory, public ::testing::WithParamInterface<Where> {
 protected:
  void SetUp() override {
    InScratchDirectory::SetUp();
    if (GetParam() == aside::Where::kUnnamedWhereAllowed) {
      const int fd = open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
      if (fd < 0) GTEST_SKIP() << "no O_TMPFILE on this file system: " << std::strerror(errno);
      close(fd);
    }
  }

  bool Unnamed() const { return GetParam() == aside::Where::kUnnamedWhereAllowed; }

  // The names the directory holds besides `name` while a file is written aside.
  static std::vector<std::string> AsideOf(const std::string& name,
                                          const fs::path& directory = ".") {
    std::vector<std::string> others = Entries(directory);
    std::erase(others, name);
    return others;
  }

  saving::PosixFileServices services_{GetParam()};
};

// Sets the umask for the length of a test.
class WithUmask {
 public:
  explicit WithUmask(mode_t mask) : previous_(umask(mask)) {}
  ~WithUmask() { umask(previous_); }

 private:
  mode_t previous_;
};

mode_t ModeOf(int fd) {
  struct stat status {};
  EXPECT_EQ(fstat(fd, &status), 0);
  return status.st_mode & 07777;
}

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST_P(FileWrittenAside, TheFileTakesItsNameOnlyWhenClosed) {
  WriteBytes("name", "earlier");
  saving::FileHandle handle = -1;
  ASSERT_EQ(services_.Create("name", handle), 0);
  std::size_t written = 0;
  ASSERT_EQ(services_.Write(handle, Bytes("new"), written), 0);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(ReadBytes("name"), "earlier");
  const std::vector<std::string> aside = AsideOf("name");
  if (Unnamed()) {
    EXPECT_TRUE(aside.empty()) << aside[0];  // nothing for a SIGKILL to leave behind
  } else {
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(aside[0].rfind(".mlkapp-", 0), 0u) << aside[0];
    EXPECT_EQ(aside[0].substr(aside[0].size() - 4), ".tmp") << aside[0];  // never an application's
    EXPECT_EQ(aside[0].find(std::to_string(getpid())), std::string::npos) << "foreseeable";
  }
  EXPECT_EQ(services_.Close(handle), 0);
  EXPECT_EQ(ReadBytes("name"), "new");
  EXPECT_EQ(Entries(), std::vector<std::string>{"name"});
}

// Another user may plant files under the names a program would use next.
TEST_P(FileWrittenAside, PlantedTemporaryNamesDoNotStopTheWrite) {
  for (int n = 0; n < 200; ++n) {
    WriteBytes(".mlkapp-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp", "x");
  }
  saving::FileHandle handle = -1;
  ASSERT_EQ(services_.Create("name", handle), 0);
  ASSERT_EQ(services_.Close(handle), 0);
  EXPECT_EQ(ReadBytes("name"), "");
  EXPECT_EQ(Entries().size(), 201u);
}

TEST_P(FileWrittenAside, AbandonedFileLeavesNothing) {
  WriteBytes("name", "earlier");
  saving::FileHandle handle = -1;
  ASSERT_EQ(services_.Create("name", handle), 0);
  std::size_t written = 0;
  ASSERT_EQ(services_.Write(handle, Bytes("new"), written), 0);
  services_.Abandon(handle);
  EXPECT_EQ(ReadBytes("name"), "earlier");
  EXPECT_EQ(Entries(), std::vector<std::string>{"name"});
  EXPECT_EQ(services_.Write(handle, Bytes("x"), written), EBADF);
}

TEST_P(FileWrittenAside, AClosingThatCannotRenameRemovesTheFile) {
  saving::FileHandle handle = -1;
  ASSERT_EQ(services_.Create("name", handle), 0);
  fs::create_directory("name");  // appears while the file is written
  WriteBytes("name/inside", "kept");
  EXPECT_EQ(services_.Close(handle), EISDIR);
  EXPECT_EQ(Entries(), std::vector<std::string>{"name"});
  EXPECT_EQ(ReadBytes("name/inside"), "kept");
}

// The permission bits the file has from the moment it exists and once it is
// named: those of the file it replaces without setuid, setgid and sticky
// (kept even against a tighter umask), or 0666 less the umask for a new name.
TEST_P(FileWrittenAside, TheFileHasItsFinalModeFromTheStart) {
  const struct {
    std::optional<mode_t> earlier;
    mode_t mask;
    mode_t expected;
  } cases[] = {
      {std::nullopt, 022, 0644}, {std::nullopt, 077, 0600}, {0640, 022, 0640},
      {0600, 0, 0600},           {0666, 077, 0666},         {04755, 022, 0755},
      {02640, 022, 0640},        {06775, 0, 0775},          {01644, 022, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << std::oct << "earlier " << c.earlier.value_or(0) << " umask " << c.mask);
    std::error_code ignored;
    fs::remove("name", ignored);
    if (c.earlier) {
      WriteBytes("name", "earlier");
      ASSERT_EQ(chmod("name", *c.earlier), 0);
    }
    WithUmask mask(c.mask);
    saving::FileHandle handle = -1;
    ASSERT_EQ(services_.Create("name", handle), 0);
    EXPECT_EQ(ModeOf(handle), c.expected);
    for (const std::string& aside : AsideOf("name"))
      EXPECT_EQ(ModeOf(aside), c.expected);
    ASSERT_EQ(services_.Close(handle), 0);
    EXPECT_EQ(ModeOf("name"), c.expected);
  }
}

// The output directory is held by its descriptor: files land in it even
// when its path is renamed meanwhile, and a bad path keeps the one set.
TEST_P(FileWrittenAside, FilesGoToTheOutputDirectory) {
  fs::create_directory("out");
  WriteBytes("plain", "");
  EXPECT_EQ(services_.SetDirectory("missing"), ENOENT);
  EXPECT_EQ(services_.SetDirectory("plain"), ENOTDIR);
  ASSERT_EQ(services_.SetDirectory("out"), 0);
  EXPECT_EQ(services_.SetDirectory("missing"), ENOENT);
  fs::rename("out", "moved");
  saving::FileHandle handle = -1;
  ASSERT_EQ(services_.Create("name", handle), 0);
  std::size_t written = 0;
  ASSERT_EQ(services_.Write(handle, Bytes("inside"), written), 0);
  EXPECT_EQ(AsideOf("name", "moved").size(), Unnamed() ? 0u : 1u);
  ASSERT_EQ(services_.Close(handle), 0);
  EXPECT_EQ(ReadBytes("moved/name"), "inside");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"moved", "plain"}));
  EXPECT_EQ(Entries("moved"), std::vector<std::string>{"name"});
  EXPECT_EQ(services_.Create("../name", handle), EINVAL);
}

TEST_P(FileWrittenAside, AnUnfinishedFileCanBeRemovedAsASignalEndsTheProgram) {
  WriteBytes("name", "earlier");
  saving::RemoveUnfinishedFile();  // nothing open: nothing happens
  EXPECT_EQ(Entries(), std::vector<std::string>{"name"});
  fs::create_directory("out");
  ASSERT_EQ(services_.SetDirectory("out"), 0);
  saving::FileHandle handle = -1;
  ASSERT_EQ(services_.Create("name", handle), 0);
  std::size_t written = 0;
  ASSERT_EQ(services_.Write(handle, Bytes("new"), written), 0);
  EXPECT_EQ(Entries("out").size(), Unnamed() ? 0u : 1u);
  saving::RemoveUnfinishedFile();
  EXPECT_TRUE(fs::is_empty("out"));
  EXPECT_EQ(ReadBytes("name"), "earlier");
  services_.Abandon(handle);

  // Once a file is closed and named, there is nothing left to remove.
  ASSERT_EQ(services_.Create("other", handle), 0);
  ASSERT_EQ(services_.Close(handle), 0);
  saving::RemoveUnfinishedFile();
  EXPECT_EQ(Entries("out"), std::vector<std::string>{"other"});
}

// Without privileges an unnamed file is linked in through /proc, as linking
// by the descriptor alone needs CAP_DAC_READ_SEARCH.
TEST_P(FileWrittenAside, AnUnprivilegedUserGetsTheFileNamedToo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chown(".", kNobody, kNobody), 0);
  // Replacing, then never replacing: the name is taken by the first file.
  for (const saving::NamePolicy policy :
       {saving::NamePolicy::kReplace, saving::NamePolicy::kNeverReplace}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(100);
      saving::PosixFileServices services(GetParam());
      services.SetNamePolicy(policy);
      saving::FileHandle handle = -1;
      std::size_t written = 0;
      const std::string_view text = policy == saving::NamePolicy::kReplace ? "mine" : "again";
      if (const int error = services.Create("name", handle); error != 0) _exit(error);
      if (const int error = services.Write(handle, Bytes(text), written); error != 0) _exit(error);
      _exit(services.Close(handle));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << std::strerror(WEXITSTATUS(status));
  }
  EXPECT_EQ(ReadBytes("name"), "mine");
  EXPECT_EQ(ReadBytes("name-2"), "again");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"name", "name-2"}));
}

// Under NamePolicy::kNeverReplace whatever holds the name stays as it was,
// and the file takes the first free numbered name, which is reported.
TEST_P(FileWrittenAside, NeverReplacingKeepsWhatHoldsTheName) {
  services_.SetNamePolicy(saving::NamePolicy::kNeverReplace);
  using Held = std::vector<std::string>;
  const auto NameAt = [](std::size_t at) {
    return at == 0 ? std::string("A-mlk!.app")
                   : aside::NumberedName("A-mlk!.app", static_cast<int>(at) + 1);
  };
  const auto plant = [](const std::string& what, const std::string& name) {
    if (what == "file") WriteBytes(name, "earlier " + name);
    if (what == "read-only file") {
      WriteBytes(name, "earlier " + name);
      chmod(name.c_str(), 0444);
    }
    if (what == "directory") fs::create_directory(name);
    if (what == "dangling link") fs::create_symlink("nowhere", name);
  };
  ForEachRow(
      // What holds A-mlk!.app, A-2-mlk!.app, ... ("": nothing), and the name given.
      Rows<Held, std::string>{
          {Held{}, "A-mlk!.app"},
          {Held{"file"}, "A-2-mlk!.app"},
          {Held{"read-only file"}, "A-2-mlk!.app"},
          {Held{"directory"}, "A-2-mlk!.app"},
          {Held{"dangling link"}, "A-2-mlk!.app"},
          {Held{"file", "file", "directory"}, "A-4-mlk!.app"},
          {Held{"file", "", "file"}, "A-2-mlk!.app"},  // the first free one
      },
      [&](const Held& planted, const std::string& given) {
        fs::remove_all("out");
        fs::create_directory("out");
        fs::current_path("out");
        std::vector<std::string> names;
        for (std::size_t at = 0; at < planted.size(); ++at) {
          const std::string name = NameAt(at);
          plant(planted[at], name);
          if (!planted[at].empty()) names.push_back(name);
        }
        fs::current_path("..");
        ASSERT_EQ(services_.SetDirectory("out"), 0);
        saving::TakeNamesGiven();
        saving::FileHandle handle = -1;
        ASSERT_EQ(services_.Create("A-mlk!.app", handle), 0);
        std::size_t written = 0;
        ASSERT_EQ(services_.Write(handle, Bytes("new"), written), 0);
        ASSERT_EQ(services_.Close(handle), 0);
        EXPECT_EQ(ReadBytes("out/" + given), "new");
        names.push_back(given);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(Entries("out"), names);
        for (std::size_t at = 0; at < planted.size(); ++at) {
          const std::string name = NameAt(at);
          if (planted[at].find("file") != std::string::npos) {
            EXPECT_EQ(ReadBytes("out/" + name), "earlier " + name);
          }
        }
        EXPECT_EQ(saving::TakeNamesGiven(),
                  (std::vector<saving::NameGiven>{{"A-mlk!.app", given}}));
      });
}

// Two programs writing one name into one folder at the same moment: both
// files are kept, whichever closes first keeps the plain name.
TEST_P(FileWrittenAside, TwoWritersOfOneNameBothKeepTheirFile) {
  services_.SetNamePolicy(saving::NamePolicy::kNeverReplace);
  saving::TakeNamesGiven();
  saving::PosixFileServices other(GetParam());
  other.SetNamePolicy(saving::NamePolicy::kNeverReplace);
  saving::FileHandle first = -1, second = -1;
  ASSERT_EQ(services_.Create("A-mlk!.app", first), 0);
  ASSERT_EQ(other.Create("A-mlk!.app", second), 0);
  std::size_t written = 0;
  ASSERT_EQ(services_.Write(first, Bytes("first"), written), 0);
  ASSERT_EQ(other.Write(second, Bytes("second"), written), 0);
  ASSERT_EQ(other.Close(second), 0);
  ASSERT_EQ(services_.Close(first), 0);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"A-2-mlk!.app", "A-mlk!.app"}));
  EXPECT_EQ(ReadBytes("A-mlk!.app"), "second");
  EXPECT_EQ(ReadBytes("A-2-mlk!.app"), "first");
  EXPECT_EQ(saving::TakeNamesGiven(),
            (std::vector<saving::NameGiven>{{"A-mlk!.app", "A-mlk!.app"},
                                            {"A-mlk!.app", "A-2-mlk!.app"}}));
}

// Every numbered name taken: the create fails as a taken name does, and
// nothing is left behind or changed.
TEST_P(FileWrittenAside, NeverReplacingIsBounded) {
  services_.SetNamePolicy(saving::NamePolicy::kNeverReplace);
  WriteBytes("A-mlk!.app", "0");
  for (int number = 2; number <= aside::kLastNumberedName; ++number)
    WriteBytes(aside::NumberedName("A-mlk!.app", number), "0");
  const std::vector<std::string> before = Entries();
  saving::TakeNamesGiven();
  saving::FileHandle handle = -1;
  ASSERT_EQ(services_.Create("A-mlk!.app", handle), 0);
  EXPECT_EQ(services_.Close(handle), EEXIST);
  EXPECT_EQ(Entries(), before);
  EXPECT_EQ(ReadBytes("A-mlk!.app"), "0");
  EXPECT_TRUE(saving::TakeNamesGiven().empty());
}

INSTANTIATE_TEST_SUITE_P(Posix, FileWrittenAside,
                         ::testing::Values(aside::Where::kUnnamedWhereAllowed,
                                           aside::Where::kNamedOnly),
                         [](const ::testing::TestParamInfo<Where>& info) {
                           return info.param == aside::Where::kNamedOnly ? "RandomName" : "Unnamed";
                         });

}  // namespace
