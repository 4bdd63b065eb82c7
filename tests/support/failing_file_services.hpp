#pragma once
// Test support: file services that pass everything on to the real ones but
// fail where a test tells them to, switched in with pc::UseFileServices.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "pc/file_services.hpp"

namespace test_support {

struct FileFaults {
  int create_error = 0;                  // Create answers this (0: no fault)
  std::optional<std::size_t> disk_free;  // bytes the disk takes before it is full
  int close_error = 0;                   // Close answers this after abandoning the file
};

class FailingFileServices final : public pc::FileServices {
 public:
  FailingFileServices(pc::FileServices& inner, FileFaults faults)
      : inner_(inner), faults_(faults) {}

  int Create(std::string_view name, pc::FileHandle& handle) override {
    if (faults_.create_error != 0) return faults_.create_error;
    return inner_.Create(name, handle);
  }

  // A full disk takes what room is left and answers ENOSPC for the rest.
  int Write(pc::FileHandle handle, std::span<const std::uint8_t> bytes,
            std::size_t& written) override {
    std::span<const std::uint8_t> taken = bytes;
    if (faults_.disk_free) {
      const std::size_t room = *faults_.disk_free - std::min(*faults_.disk_free, bytes_taken_);
      taken = bytes.first(std::min(room, bytes.size()));
    }
    const int error = inner_.Write(handle, taken, written);
    bytes_taken_ += written;
    if (error != 0) return error;
    return written < bytes.size() ? ENOSPC : 0;
  }

  int Close(pc::FileHandle handle) override {
    if (faults_.close_error == 0) return inner_.Close(handle);
    inner_.Abandon(handle);
    return faults_.close_error;
  }

  void Abandon(pc::FileHandle handle) override { inner_.Abandon(handle); }

 private:
  pc::FileServices& inner_;
  FileFaults faults_;
  std::size_t bytes_taken_ = 0;
};

}  // namespace test_support
