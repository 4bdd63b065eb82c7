// Where the form's files go when callers share a folder, or the folder will
// not take them: the real form on the script host, the real file services
// (never replacing, as for a door, or replacing, as at the console), and
// file services that fail in the output directory.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "form_driver.hpp"
#include "saving/file_services.hpp"
#include "saving/work_in_progress.hpp"
#include "support/case_table.hpp"
#include "support/failing_file_services.hpp"
#include "temp_directory.hpp"

namespace {

namespace fs = std::filesystem;
using application_test::Course;
using application_test::Entries;
using application_test::HoldsAlias;
using application_test::ReadBytes;
using application_test::RunTheForm;
using application_test::WriteBytes;
using test_support::FailingFileServices;
using test_support::FileFaults;
using test_support::ForEachRow;
using test_support::Rows;

using Files = std::map<std::string, std::string>;

class SharedFolder : public application_test::InTempDirectory {
 protected:
  void TearDown() override {
    saving::TakeEndReport();
    saving::TakeNamesGiven();
    InTempDirectory::TearDown();
  }
};

// Two callers meet in one folder: what each leaves, and what the end says.
TEST_F(SharedFolder, NothingACallerLeavesIsReplacedByAnother) {
  using saving::NamePolicy;
  ForEachRow(
      // The policy, an earlier caller's files, this caller's run and alias,
      // the names there afterwards and this caller's, and the end report.
      Rows<std::string, NamePolicy, Files, Course, std::string, std::vector<std::string>,
           std::string, std::string>{
          {"two runs with one prefix: both kept",
           NamePolicy::kNeverReplace,
           {{"ABC-mlk!.app", "Ada's"}},
           Course::kWhole,
           "Bea",
           {"ABC-2-mlk!.app", "ABC-mlk!.app"},
           "ABC-2-mlk!.app",
           "mlkapp: application saved as ABC-2-mlk!.app\n"},
          {"at the console the same prefix replaces",
           NamePolicy::kReplace,
           {{"ABC-mlk!.app", "Ada's"}},
           Course::kWhole,
           "Bea",
           {"ABC-mlk!.app"},
           "ABC-mlk!.app",
           ""},
          {"a dead letter beside another's",
           NamePolicy::kNeverReplace,
           {{"dead-mlk!.app", "Ada's"}},
           Course::kCutShort,
           "Bea",
           {"dead-2-mlk!.app", "dead-mlk!.app"},
           "dead-2-mlk!.app",
           "mlkapp: the answers typed so far were saved as dead-2-mlk!.app\n"},
          {"a dead letter beside an application",
           NamePolicy::kNeverReplace,
           {{"ABC-mlk!.app", "Ada's"}},
           Course::kCutShort,
           "Bea",
           {"ABC-mlk!.app", "dead-mlk!.app"},
           "dead-mlk!.app",
           ""},
          {"an empty form saves nothing",
           NamePolicy::kNeverReplace,
           {{"dead-mlk!.app", "Ada's"}},
           Course::kCutShort,
           "",
           {"dead-mlk!.app"},
           "",
           ""},
          {"an empty form replaces nothing at the console",
           NamePolicy::kReplace,
           {{"dead-mlk!.app", "Ada's"}},
           Course::kCutShort,
           "",
           {"dead-mlk!.app"},
           "",
           ""},
          {"an empty form in an empty folder",
           NamePolicy::kReplace,
           Files{},
           Course::kCutShort,
           "",
           {},
           "",
           ""},
      },
      [](const std::string& what, NamePolicy policy, const Files& earlier, Course run,
         const std::string& alias, const std::vector<std::string>& names, const std::string& mine,
         const std::string& report) {
        SCOPED_TRACE(what);
        for (const std::string& name : Entries())
          fs::remove(name);
        for (const auto& [name, bytes] : earlier)
          WriteBytes(name, bytes);
        saving::PosixFileServices services;
        services.SetNamePolicy(policy);
        saving::UseFileServices use(services);

        const int saved = RunTheForm(run, alias);
        if (run == Course::kCutShort) {
          EXPECT_EQ(saved, alias.empty() ? ENODATA : 0);
        }
        EXPECT_EQ(Entries(), names);
        for (const auto& [name, bytes] : earlier) {
          if (name != mine) {
            EXPECT_EQ(ReadBytes(name), bytes) << name;
          }
        }
        if (!mine.empty()) {
          EXPECT_TRUE(HoldsAlias(ReadBytes(mine), alias)) << ReadBytes(mine);
        }
        EXPECT_EQ(saving::TakeEndReport(), report);
      });
}

// Sets an environment variable for the length of a test (unset: nullopt).
class WithEnvironment {
 public:
  WithEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(name_, value);
  }
  ~WithEnvironment() { Set(name_, old_); }
  WithEnvironment(const WithEnvironment&) = delete;
  WithEnvironment& operator=(const WithEnvironment&) = delete;

 private:
  static void Set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  const char* name_;
  std::optional<std::string> old_;
};

// The answers of a form cut short that the output directory will not take
// go to $HOME, then $TMPDIR (or /tmp); where no place takes them, they are
// kept for the host to show.
TEST_F(SharedFolder, AnswersTheOutputDirectoryWillNotTakeGoToASecondPlace) {
  enum class Place { kOutput, kHome, kTemporary, kNowhere };
  ForEachRow(
      // Why the output directory fails, where else it fails ("" the output
      // directory, "home", "tmp"), whether HOME is set, where the answers go.
      Rows<std::string, FileFaults, std::vector<std::string>, bool, Place, std::string>{
          {"read-only", {EROFS, {}, 0}, {""}, true, Place::kHome, "Read-only file system"},
          {"full", {0, 100, 0}, {""}, true, Place::kHome, "No space left on device"},
          {"closing fails", {0, {}, EIO}, {""}, true, Place::kHome, "Input/output error"},
          {"home read-only too",
           {EACCES, {}, 0},
           {"", "home"},
           true,
           Place::kTemporary,
           "Permission denied"},
          {"no home", {EROFS, {}, 0}, {""}, false, Place::kTemporary, "Read-only file system"},
          {"nowhere",
           {ENOSPC, {}, 0},
           {"", "home", "tmp"},
           true,
           Place::kNowhere,
           "No space left on device"},
          {"nothing fails", {0, {}, 0}, {""}, true, Place::kOutput, ""},
      },
      [this](const std::string& why, const FileFaults& faults,
             const std::vector<std::string>& failing_in, bool home_set, Place place,
             const std::string& reason) {
        SCOPED_TRACE(why);
        for (const char* name : {"out", "home", "tmp"}) {
          fs::remove_all(directory_ / name);
          fs::create_directory(directory_ / name);
        }
        std::vector<std::string> located;
        for (const std::string& in : failing_in)
          located.push_back(in.empty() ? "" : (directory_ / in).string());
        const WithEnvironment home(
            "HOME", home_set ? std::optional((directory_ / "home").string()) : std::nullopt);
        const WithEnvironment tmp("TMPDIR", (directory_ / "tmp").string());
        saving::PosixFileServices posix;
        ASSERT_EQ(posix.SetDirectory("out"), 0);
        FailingFileServices failing(posix, faults, located);
        saving::UseFileServices use(failing);

        const int saved = RunTheForm(Course::kCutShort, "Bea");
        const fs::path went = place == Place::kHome        ? directory_ / "home"
                              : place == Place::kTemporary ? directory_ / "tmp"
                                                           : directory_ / "out";
        for (const char* name : {"out", "home", "tmp"}) {
          const bool there = place != Place::kNowhere && went == directory_ / name;
          EXPECT_EQ(Entries(directory_ / name),
                    there ? std::vector<std::string>{"dead-mlk!.app"} : std::vector<std::string>{})
              << name;
        }
        const std::string report = saving::TakeEndReport();
        if (place == Place::kNowhere) {
          EXPECT_EQ(saved, ENOSPC);
          EXPECT_TRUE(HoldsAlias(
              std::string(saving::UnsavedAnswers().begin(), saving::UnsavedAnswers().end()),
              "Bea"));
          EXPECT_EQ(report, "");
          return;
        }
        EXPECT_EQ(saved, 0) << std::strerror(saved);
        EXPECT_TRUE(saving::UnsavedAnswers().empty());
        EXPECT_TRUE(HoldsAlias(ReadBytes(went / "dead-mlk!.app"), "Bea"));
        EXPECT_EQ(report, place == Place::kOutput
                              ? ""
                              : "mlkapp: the answers typed so far could not be saved in the "
                                "output directory (" +
                                    reason + "); they were saved as " +
                                    (went / "dead-mlk!.app").string() + "\n");
      });
}

// A directory of the dead letter's name where a file would be replaced, and
// a place elsewhere that replaces nothing: an earlier letter there stays.
TEST_F(SharedFolder, TheSecondPlaceReplacesNothing) {
  fs::create_directory("out");
  fs::create_directory("out/dead-mlk!.app");
  fs::create_directory("home");
  WriteBytes("home/dead-mlk!.app", "Ada's");
  const WithEnvironment home("HOME", (directory_ / "home").string());
  saving::PosixFileServices services;  // replacing, as at the console
  ASSERT_EQ(services.SetDirectory("out"), 0);
  saving::UseFileServices use(services);

  EXPECT_EQ(RunTheForm(Course::kCutShort, "Bea"), 0);
  EXPECT_TRUE(fs::is_empty("out/dead-mlk!.app"));
  EXPECT_EQ(ReadBytes("home/dead-mlk!.app"), "Ada's");
  EXPECT_TRUE(HoldsAlias(ReadBytes("home/dead-2-mlk!.app"), "Bea"));
  EXPECT_EQ(saving::TakeEndReport(),
            "mlkapp: the answers typed so far could not be saved in the output directory (Is a "
            "directory); they were saved as " +
                (directory_ / "home" / "dead-2-mlk!.app").string() + "\n");
}

}  // namespace
