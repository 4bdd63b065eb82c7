#pragma once
// A fresh directory under /tmp that a test works in (the current directory
// while it lives) and that is removed afterwards, and small file helpers.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/scratch_directory.hpp"

namespace application_test {

using test_support::Entries;
using test_support::ReadBytes;
using test_support::WriteBytes;

class InTempDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<test_support::ScratchDirectory>("/tmp", "mlkapp-application");
    directory_ = scratch_->Path();
  }
  void TearDown() override { scratch_.reset(); }

  std::filesystem::path directory_;

 private:
  std::unique_ptr<test_support::ScratchDirectory> scratch_;
};

inline std::string Golden(const std::string& name) {
  return ReadBytes(std::filesystem::path(MLK_APPLICATION_GOLDEN_DIR) / name);
}

}  // namespace application_test
