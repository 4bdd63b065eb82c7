#pragma once
// Whole files read and replaced as mlkapp-send needs them: a read bounded in
// size, and a replacement written aside, synced and renamed over the name
// (aside::File, as mlkapp writes its files), so a reader (binkd, a second
// mlkapp-send) sees the old file or the new one, never a part.

#include <cstddef>
#include <filesystem>
#include <optional>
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

// A file read whole. It is opened without waiting, so a FIFO or a device
// given for a file is refused (EINVAL), never blocked on.
FileBytes ReadFileBytes(const std::filesystem::path& path, std::size_t limit);

// An open file read whole from its start, as ReadFileBytes does.
FileBytes ReadOpenFile(int fd, std::size_t limit);

// Opens `path` for reading without waiting for a FIFO's writer or a
// device; answers the descriptor (close-on-exec) or -1 with errno.
int OpenWithoutWaiting(const std::filesystem::path& path);

// A FileBytes error as a message says it ("not a regular file" for EINVAL).
std::string FileFault(int error);

// Answers errno, 0 when `bytes` are on disk under `path`, with the
// permission bits `mode` less the umask: an aside::File named over `path`.
// Until then it is written aside unnamed, or under a hidden name of
// AsideStem(path's name) where the file system has no unnamed files.
int ReplaceFile(const std::filesystem::path& path, const std::string& bytes, unsigned mode);

// The stem of the hidden names a replacement of `name` is written aside
// under: ".NAME." (aside::IsHiddenName tells them).
std::string AsideStem(std::string_view name);

// The NAME a file written aside as `name` was to replace: ReplaceFile's
// hidden name of AsideStem(NAME), or ".NAME.XXXXXX" (six letters), as
// earlier senders wrote replacements aside and mkostemp names the record's
// probe; nothing for a name of neither form. The run that holds the folder
// removes what killed runs left so.
std::optional<std::string> NameWrittenAsideFor(std::string_view name);

// The six letters ".NAME.XXXXXX" ends with.
constexpr std::size_t kOldAsideLetters = 6;

// The name a pending copy is kept under, "STAMP-PID.NAME" (STAMP the UTC time
// as YYYYMMDDhhmmss), so copies of one name never meet; and the name back
// (a name not of that form is its own).
std::string PendingName(std::string_view name, long long stamp, long long pid);
std::string NameOfPending(std::string_view pending_name);

}  // namespace send
