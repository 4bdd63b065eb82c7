#include "saving/file_services.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace saving {
namespace {

PosixFileServices g_posix_file_services;
FileServices* g_file_services = &g_posix_file_services;

// The files closed and named, for TakeNamesGiven.
std::vector<NameGiven> g_names_given;

void NoteNameGiven(const std::string& asked, const std::string& given) {
  g_names_given.push_back({asked, given});
}

// A name that stands for a file of the directory itself.
bool PlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Asks whether the file `name` may be replaced: an absent name or a symbolic
// link may; a file must open for writing (nothing is changed by opening it).
// On success `mode` holds an existing file's permission bits, to be kept.
int ProbeReplaceable(int directory_fd, const std::string& name, std::optional<mode_t>& mode) {
  const int fd =
      openat(directory_fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return (errno == ENOENT || errno == ELOOP) ? 0 : errno;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) mode = status.st_mode & 07777;
  close(fd);
  return 0;
}

// Gives `fd` the permission bits `mode` unless the umask already left it so.
int SettleMode(int fd, mode_t mode) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return errno;
  if ((status.st_mode & 07777) == mode) return 0;
  return fchmod(fd, mode) == 0 ? 0 : errno;
}

}  // namespace

std::vector<NameGiven> TakeNamesGiven() {
  return std::exchange(g_names_given, {});
}

PosixFileServices::~PosixFileServices() {
  open_files_.clear();  // abandoned: nothing of them is left
  if (directory_fd_ != AT_FDCWD) close(directory_fd_);
}

int PosixFileServices::SetDirectory(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  if (directory_fd_ != AT_FDCWD) close(directory_fd_);
  directory_fd_ = fd;
  return 0;
}

int PosixFileServices::RemoveLeftovers(std::int64_t min_age_seconds) {
  return aside::RemoveLeftovers(directory_fd_, min_age_seconds);
}

int PosixFileServices::Create(std::string_view name, FileHandle& handle) {
  if (!PlainFileName(name)) return EINVAL;
  OpenFile file{std::string(name), {}};
  std::optional<mode_t> kept_mode;  // none for a file that replaces nothing
  if (policy_ == NamePolicy::kReplace) {
    if (const int error = ProbeReplaceable(directory_fd_, file.name, kept_mode); error != 0) {
      return error;
    }
  }
  // Never setuid, setgid or sticky: the earlier file may be another user's.
  const mode_t mode = kept_mode ? (*kept_mode & 0777) : 0666;
  if (const int error = file.aside.Open(directory_fd_, mode, where_); error != 0) return error;
  if (kept_mode) {
    if (const int error = SettleMode(file.aside.Descriptor(), mode); error != 0) return error;
  }
  handle = file.aside.Descriptor();
  open_files_.emplace(handle, std::move(file));
  return 0;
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
  OpenFile file = std::move(found->second);
  open_files_.erase(found);
  const aside::Naming naming =
      policy_ == NamePolicy::kReplace ? aside::Naming::kReplace : aside::Naming::kNextFreeName;
  std::string given;
  const int error = file.aside.Name(file.name, naming, given);
  if (error == 0) NoteNameGiven(file.name, given);
  return error;
}

void PosixFileServices::Abandon(FileHandle handle) {
  open_files_.erase(handle);  // the file aside goes with it
}

UseFileServices::UseFileServices(FileServices& services) : SwitchedIn(g_file_services, services) {}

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

int SetOutputDirectory(const std::string& path) {
  return g_posix_file_services.SetDirectory(path);
}

void SetNamePolicy(NamePolicy policy) {
  g_posix_file_services.SetNamePolicy(policy);
}

void RemoveLeftovers() {
  g_posix_file_services.RemoveLeftovers(kLeftoverAgeSeconds);
}

void RemoveUnfinishedFile() noexcept {
  aside::RemoveUnfinished();
}

}  // namespace saving
