#pragma once
// Whole files read and replaced as mlkapp-send needs them: a read bounded in
// size, and a replacement written aside, synced and renamed over the name,
// so a reader (binkd, a second mlkapp-send) sees the old file or the new one,
// never a part.

#include <cstddef>
#include <filesystem>
#include <string>

namespace send {

constexpr std::size_t kLargestPacket = 64u << 20;

struct FileBytes {
  std::string bytes;
  int error = 0;  // errno; EFBIG past the limit, EINVAL for a file that is not regular
};

FileBytes ReadFileBytes(const std::filesystem::path& path, std::size_t limit);

// Answers errno, 0 when `bytes` are on disk under `path`.
int ReplaceFile(const std::filesystem::path& path, const std::string& bytes, unsigned mode);

}  // namespace send
