// A finished application is handed to the host's hook under the name it got,
// once it is on disk, and what the hook answers ends the run's report; a form
// cut short hands nothing on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_driver.hpp"
#include "saving/file_services.hpp"
#include "saving/work_in_progress.hpp"
#include "temp_directory.hpp"

namespace {

using application_test::Course;
using application_test::HoldsAlias;
using application_test::ReadBytes;
using application_test::RunTheForm;
using application_test::WriteBytes;

std::vector<std::string> g_handed;
std::vector<std::string> g_on_disk;

std::string Hand(const std::string& name) {
  g_handed.push_back(name);
  g_on_disk.push_back(ReadBytes(name));
  return "mlkapp: application " + name + " queued for the network";
}

class HandedOn : public application_test::InTempDirectory {
 protected:
  void SetUp() override {
    InTempDirectory::SetUp();
    g_handed.clear();
    g_on_disk.clear();
    saving::OnApplicationWritten(Hand);
  }
  void TearDown() override {
    saving::OnApplicationWritten(nullptr);
    saving::TakeEndReport();
    saving::TakeNamesGiven();
    InTempDirectory::TearDown();
  }
};

TEST_F(HandedOn, TheApplicationGoesUnderTheNameItGotOnceItIsOnDisk) {
  WriteBytes("AB-mlk!.app", "an earlier caller's\r\n");
  saving::PosixFileServices services;
  services.SetNamePolicy(saving::NamePolicy::kNeverReplace);
  saving::UseFileServices use(services);
  RunTheForm(Course::kWhole, "J", "AB");
  ASSERT_EQ(g_handed, std::vector<std::string>{"AB-2-mlk!.app"});
  EXPECT_TRUE(HoldsAlias(g_on_disk[0], "J")) << g_on_disk[0];
  EXPECT_EQ(saving::TakeEndReport(),
            "mlkapp: application saved as AB-2-mlk!.app\n"
            "mlkapp: application AB-2-mlk!.app queued for the network\n");
}

TEST_F(HandedOn, AnswersSavedFromAFormCutShortAreNotHandedOn) {
  saving::PosixFileServices services;
  saving::UseFileServices use(services);
  RunTheForm(Course::kCutShort, "J");
  EXPECT_TRUE(HoldsAlias(ReadBytes("dead-mlk!.app"), "J"));
  EXPECT_EQ(g_handed, std::vector<std::string>{});
  EXPECT_EQ(saving::TakeEndReport(), "");
}

}  // namespace
