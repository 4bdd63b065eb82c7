#pragma once
// Test support: file services that pass everything on to the real ones but
// fail where a test tells them to, switched in with saving::UseFileServices.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "saving/file_services.hpp"

namespace test_support {

struct FileFaults {
  int create_error = 0;                  // Create answers this (0: no fault)
  std::optional<std::size_t> disk_free;  // bytes the disk takes before it is full
  int close_error = 0;                   // Close answers this after abandoning the file
};

class FailingFileServices final : public saving::FileServices {
 public:
  // The faults hold in the directories `in_directories` names, by the path
  // given to SetDirectory ("" for the one before any); none: everywhere.
  FailingFileServices(saving::FileServices& inner, FileFaults faults,
                      std::vector<std::string> in_directories = {})
      : inner_(inner), faults_(faults), in_directories_(std::move(in_directories)) {}

  int Create(std::string_view name, saving::FileHandle& handle) override {
    if (Faulty() && faults_.create_error != 0) return faults_.create_error;
    return inner_.Create(name, handle);
  }

  // A full disk takes what room is left and answers ENOSPC for the rest.
  int Write(saving::FileHandle handle, std::span<const std::uint8_t> bytes,
            std::size_t& written) override {
    std::span<const std::uint8_t> taken = bytes;
    if (Faulty() && faults_.disk_free) {
      const std::size_t room = *faults_.disk_free - std::min(*faults_.disk_free, bytes_taken_);
      taken = bytes.first(std::min(room, bytes.size()));
    }
    const int error = inner_.Write(handle, taken, written);
    bytes_taken_ += written;
    if (error != 0) return error;
    return written < bytes.size() ? ENOSPC : 0;
  }

  int Close(saving::FileHandle handle) override {
    if (!Faulty() || faults_.close_error == 0) return inner_.Close(handle);
    inner_.Abandon(handle);
    return faults_.close_error;
  }

  void Abandon(saving::FileHandle handle) override { inner_.Abandon(handle); }

  int SetDirectory(const std::string& path) override {
    const int error = inner_.SetDirectory(path);
    if (error == 0) directory_ = path;
    return error;
  }
  void SetNamePolicy(saving::NamePolicy policy) override { inner_.SetNamePolicy(policy); }

 private:
  bool Faulty() const {
    return in_directories_.empty() || std::find(in_directories_.begin(), in_directories_.end(),
                                                directory_) != in_directories_.end();
  }

  saving::FileServices& inner_;
  std::string directory_;
  FileFaults faults_;
  std::vector<std::string> in_directories_;
  std::size_t bytes_taken_ = 0;
};

}  // namespace test_support
