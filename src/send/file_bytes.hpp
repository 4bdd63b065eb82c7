#pragma once
// Whole files read and replaced as mlkapp-send needs them: a read bounded in
// size, and a replacement written aside, synced and renamed over the name,
// so a reader (binkd, a second mlkapp-send) sees the old file or the new one,
// never a part.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace send {

constexpr std::size_t kLargestPacket = 64u << 20;

struct FileBytes {
  std::string bytes;
  int error = 0;  // errno; EFBIG past the limit, EINVAL for a file that is not regular
};

// Writes all of `bytes` to `fd`, again after a signal; answers errno.
int WriteWhole(int fd, std::string_view bytes);

FileBytes ReadFileBytes(const std::filesystem::path& path, std::size_t limit);

// Answers errno, 0 when `bytes` are on disk under `path`, with the
// permission bits `mode` less the umask.
int ReplaceFile(const std::filesystem::path& path, const std::string& bytes, unsigned mode);

// The name a pending copy is kept under, "STAMP-PID.NAME" (STAMP the UTC time
// as YYYYMMDDhhmmss), so copies of one name never meet; and the name back
// (a name not of that form is its own).
std::string PendingName(std::string_view name, long long stamp, long long pid);
std::string NameOfPending(std::string_view pending_name);

}  // namespace send
