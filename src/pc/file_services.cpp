#include "pc/file_services.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace pc {
namespace {

PosixFileServices g_posix_file_services;
FileServices* g_file_services = &g_posix_file_services;

constexpr int kTemporaryNameTries = 100;

// The name of the file being written aside, for RemoveUnfinishedFile: a fixed
// buffer, so a signal handler can read it; empty while no file is open.
char g_unfinished_name[64] = {};

void NoteUnfinished(const std::string& temporary_name) {
  // Hidden from a handler while it is written: the first byte comes last.
  g_unfinished_name[0] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const std::size_t length = std::min(temporary_name.size(), sizeof g_unfinished_name - 1);
  std::memcpy(g_unfinished_name + 1, temporary_name.data() + 1, length - 1);
  g_unfinished_name[length] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_unfinished_name[0] = temporary_name[0];
}

void ForgetUnfinished() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_unfinished_name[0] = '\0';
}

// A name that stands for a file of the current directory itself.
bool PlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Asks whether the file `name` may be replaced: an absent name or a symbolic
// link may; a file must open for writing (nothing is changed by opening it).
// On success `mode` holds an existing file's permission bits, to be kept.
int ProbeReplaceable(const std::string& name, std::optional<mode_t>& mode) {
  const int fd = open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return (errno == ENOENT || errno == ELOOP) ? 0 : errno;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) mode = status.st_mode & 07777;
  close(fd);
  return 0;
}

}  // namespace

int PosixFileServices::Create(std::string_view name, FileHandle& handle) {
  if (!PlainFileName(name)) return EINVAL;
  OpenFile file{std::string(name), {}};
  std::optional<mode_t> kept_mode;
  if (const int error = ProbeReplaceable(file.name, kept_mode); error != 0) return error;
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    file.temporary_name =
        ".mlkapp-" + std::to_string(getpid()) + "-" + std::to_string(next_temporary_++) + ".tmp";
    const int fd = open(file.temporary_name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return errno;
    if (kept_mode) fchmod(fd, *kept_mode);
    NoteUnfinished(file.temporary_name);
    open_files_.emplace(fd, std::move(file));
    handle = fd;
    return 0;
  }
  return EEXIST;
}

int PosixFileServices::Write(FileHandle handle, std::span<const std::uint8_t> bytes,
                             std::size_t& written) {
  written = 0;
  if (open_files_.find(handle) == open_files_.end()) return EBADF;
  while (written < bytes.size()) {
    const ssize_t result = write(handle, bytes.data() + written, bytes.size() - written);
    if (result < 0 && errno == EINTR) continue;
    if (result < 0) return errno;
    if (result == 0) return ENOSPC;
    written += static_cast<std::size_t>(result);
  }
  return 0;
}

int PosixFileServices::Close(FileHandle handle) {
  const auto found = open_files_.find(handle);
  if (found == open_files_.end()) return EBADF;
  const OpenFile file = std::move(found->second);
  open_files_.erase(found);
  int error = fsync(handle) == 0 ? 0 : errno;
  if (close(handle) != 0 && error == 0) error = errno;
  if (error == 0 && rename(file.temporary_name.c_str(), file.name.c_str()) != 0) error = errno;
  if (error != 0) unlink(file.temporary_name.c_str());
  ForgetUnfinished();
  return error;
}

void PosixFileServices::Abandon(FileHandle handle) {
  const auto found = open_files_.find(handle);
  if (found == open_files_.end()) return;
  close(handle);
  unlink(found->second.temporary_name.c_str());
  ForgetUnfinished();
  open_files_.erase(found);
}

int FailingFileServices::Create(std::string_view name, FileHandle& handle) {
  if (faults_.create_error != 0) return faults_.create_error;
  return inner_.Create(name, handle);
}

int FailingFileServices::Write(FileHandle handle, std::span<const std::uint8_t> bytes,
                               std::size_t& written) {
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

int FailingFileServices::Close(FileHandle handle) {
  if (faults_.close_error == 0) return inner_.Close(handle);
  inner_.Abandon(handle);
  return faults_.close_error;
}

UseFileServices::UseFileServices(FileServices& services) : previous_(g_file_services) {
  g_file_services = &services;
}
UseFileServices::~UseFileServices() {
  g_file_services = previous_;
}

FileServices& CurrentFileServices() {
  return *g_file_services;
}

int CreateFile(std::string_view name, FileHandle& handle) {
  return CurrentFileServices().Create(name, handle);
}
int WriteFile(FileHandle handle, std::span<const std::uint8_t> bytes, std::size_t& written) {
  return CurrentFileServices().Write(handle, bytes, written);
}
int CloseFile(FileHandle handle) {
  return CurrentFileServices().Close(handle);
}
void AbandonFile(FileHandle handle) {
  CurrentFileServices().Abandon(handle);
}

void RemoveUnfinishedFile() noexcept {
  if (g_unfinished_name[0] != '\0') unlink(g_unfinished_name);
}

}  // namespace pc
