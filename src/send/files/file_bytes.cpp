#include "send/files/file_bytes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "aside/aside_file.hpp"

namespace send {

int WriteWhole(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

FileBytes ReadOpenFile(int fd, std::size_t limit) {
  FileBytes file;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    file.error = errno;
    return file;
  }
  if (!S_ISREG(status.st_mode)) {
    file.error = EINVAL;
    return file;
  }
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      file.error = errno;
      break;
    }
    if (got == 0) break;
    if (file.bytes.size() + static_cast<std::size_t>(got) > limit) {
      file.error = EFBIG;
      break;
    }
    file.bytes.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return file;
}

int OpenWithoutWaiting(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

FileBytes ReadFileBytes(const std::filesystem::path& path, std::size_t limit) {
  const int fd = OpenWithoutWaiting(path);
  if (fd < 0) {
    FileBytes file;
    file.error = errno;
    return file;
  }
  FileBytes file = ReadOpenFile(fd, limit);
  ::close(fd);
  return file;
}

std::string FileFault(int error) {
  if (error == EINVAL) return "not a regular file";
  return std::strerror(error);
}

int ReplaceFile(const std::filesystem::path& path, const std::string& bytes, unsigned mode) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  const std::string name = path.filename().string();
  aside::File file;
  int error = file.Open(dir, static_cast<mode_t>(mode), aside::Where::kUnnamedWhereAllowed,
                        AsideStem(name));
  if (error == 0) error = WriteWhole(file.Descriptor(), bytes);
  std::string given;
  if (error == 0) error = file.Name(name, aside::Naming::kReplace, given);
  if (error == 0) ::fsync(dir);
  ::close(dir);
  return error;
}

std::string AsideStem(std::string_view name) {
  return "." + std::string(name) + ".";
}

std::optional<std::string> NameWrittenAsideFor(std::string_view name) {
  if (!name.starts_with('.')) return std::nullopt;
  if (name.size() > aside::kHiddenTail + 2) {
    const std::string_view stem = name.substr(0, name.size() - aside::kHiddenTail);
    const std::string_view replaced = stem.substr(1, stem.size() - 2);
    if (stem.ends_with('.') && aside::IsHiddenName(name, stem)) return std::string(replaced);
  }
  // ".NAME." and the six letters, NAME not empty.
  if (name.size() <= 2 + kOldAsideLetters) return std::nullopt;
  if (name[name.size() - kOldAsideLetters - 1] != '.') return std::nullopt;
  return std::string(name.substr(1, name.size() - kOldAsideLetters - 2));
}

namespace {

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string PendingName(std::string_view name, long long stamp, long long pid) {
  return std::to_string(stamp) + "-" + std::to_string(pid) + "." + std::string(name);
}

std::string NameOfPending(std::string_view pending_name) {
  const std::size_t dot = pending_name.find('.');
  const std::size_t dash = pending_name.find('-');
  if (dot == std::string_view::npos || dash == std::string_view::npos || dash > dot ||
      !IsDigits(pending_name.substr(0, dash)) ||
      !IsDigits(pending_name.substr(dash + 1, dot - dash - 1))) {
    return std::string(pending_name);
  }
  return std::string(pending_name.substr(dot + 1));
}

}  // namespace send
