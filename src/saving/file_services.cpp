#include "saving/file_services.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace pc {
namespace {

PosixFileServices g_posix_file_services;
FileServices* g_file_services = &g_posix_file_services;

constexpr int kTemporaryNameTries = 100;
constexpr std::string_view kTemporaryPrefix = ".mlkapp-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr int kRandomLetters = 12;  // 60 bits: a planted name is never guessed
constexpr std::string_view kRandomAlphabet = "abcdefghijklmnopqrstuvwxyz234567";

// The file being written aside under a name, for RemoveUnfinishedFile: a
// fixed buffer and the directory's descriptor, so a signal handler can read
// them; the name is empty while no named file is open.
char g_unfinished_name[64] = {};
std::atomic<int> g_unfinished_directory{AT_FDCWD};
static_assert(std::atomic<int>::is_always_lock_free, "read from signal handlers");

void NoteUnfinished(int directory_fd, const std::string& temporary_name) {
  // Hidden from a handler while it is written: the first byte comes last.
  g_unfinished_name[0] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_unfinished_directory.store(directory_fd);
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

// A hidden name no other program can foresee.
std::string RandomTemporaryName() {
  std::uint8_t random[kRandomLetters] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // No entropy to be had: the clock and the address space still differ from run to run.
    std::uint64_t mix = static_cast<std::uint64_t>(clock()) ^
                        reinterpret_cast<std::uintptr_t>(&random) ^
                        (static_cast<std::uint64_t>(getpid()) << 32);
    for (std::uint8_t& byte : random) {
      mix = mix * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<std::uint8_t>(mix >> 56);
    }
  }
  std::string name(kTemporaryPrefix);
  for (std::uint8_t byte : random)
    name += kRandomAlphabet[byte % kRandomAlphabet.size()];
  name += kTemporarySuffix;
  return name;
}

// A name RandomTemporaryName could have made, and nothing else.
bool TemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kRandomLetters + kTemporarySuffix.size() ||
      !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  const std::string_view letters = name.substr(kTemporaryPrefix.size(), kRandomLetters);
  return letters.find_first_not_of(kRandomAlphabet) == std::string_view::npos;
}

// O_TMPFILE is not supported by this kernel (EISDIR) or file system.
bool UnnamedFilesUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Gives `fd` the permission bits `mode` unless the umask already left it so.
int SettleMode(int fd, mode_t mode) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return errno;
  if ((status.st_mode & 07777) == mode) return 0;
  return fchmod(fd, mode) == 0 ? 0 : errno;
}

// Links the unnamed file open on `fd` in as `name`. Linking by the
// descriptor itself needs a privilege; its entry in /proc does not.
int LinkByDescriptor(int fd, int directory_fd, const char* name) {
  if (linkat(fd, "", directory_fd, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  char proc_path[40];
  std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, proc_path, directory_fd, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// Renames `from` to `to` only where `to` does not exist. A file system
// without RENAME_NOREPLACE gets a hard link, which never replaces either,
// and the old name removed.
int RenameWithoutReplacing(int directory_fd, const std::string& from, const std::string& to) {
  if (renameat2(directory_fd, from.c_str(), directory_fd, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (linkat(directory_fd, from.c_str(), directory_fd, to.c_str(), 0) != 0) return errno;
  unlinkat(directory_fd, from.c_str(), 0);
  return 0;
}

}  // namespace

std::string NumberedName(std::string_view name, int number) {
  std::size_t ending = name.rfind('-');
  if (ending == std::string_view::npos) {
    ending = name.rfind('.');
    if (ending == std::string_view::npos || ending == 0)
      ending = name.size();  // ".name": no extension
  }
  std::string numbered(name.substr(0, ending));
  numbered += '-';
  numbered += std::to_string(number);
  numbered += name.substr(ending);
  return numbered;
}

std::vector<NameGiven> TakeNamesGiven() {
  return std::exchange(g_names_given, {});
}

PosixFileServices::~PosixFileServices() {
  for (const auto& [fd, file] : open_files_) {
    close(fd);
    if (!file.temporary_name.empty()) unlinkat(directory_fd_, file.temporary_name.c_str(), 0);
  }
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
  const int listing_fd = openat(directory_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return 0;
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    close(listing_fd);
    return 0;
  }
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  while (const dirent* entry = readdir(listing)) {
    if (!TemporaryName(entry->d_name)) continue;
    struct stat status {};
    if (fstatat(directory_fd_, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(status.st_mode) || now - status.st_mtime < min_age_seconds) continue;
    if (unlinkat(directory_fd_, entry->d_name, 0) == 0) ++removed;
  }
  closedir(listing);
  return removed;
}

// Opens the file written aside with the final permission bits `mode` (less
// the umask, which only ever takes bits away).
int PosixFileServices::OpenAside(OpenFile& file, mode_t mode, int& fd) {
  if (aside_ == Aside::kUnnamedWhereAllowed) {
    fd = openat(directory_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) return 0;
    if (!UnnamedFilesUnsupported(errno)) return errno;
  }
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    file.temporary_name = RandomTemporaryName();
    // Noted before it exists, so a signal in between leaves nothing behind.
    NoteUnfinished(directory_fd_, file.temporary_name);
    fd = openat(directory_fd_, file.temporary_name.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return 0;
    const int error = errno;
    ForgetUnfinished();
    if (error != EEXIST) return error;
  }
  file.temporary_name.clear();
  return EEXIST;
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
  int fd = -1;
  if (const int error = OpenAside(file, mode, fd); error != 0) return error;
  if (kept_mode) {
    if (const int error = SettleMode(fd, mode); error != 0) {
      close(fd);
      if (!file.temporary_name.empty()) {
        unlinkat(directory_fd_, file.temporary_name.c_str(), 0);
        ForgetUnfinished();
      }
      return error;
    }
  }
  open_files_.emplace(fd, std::move(file));
  handle = fd;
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

// Gives an unnamed file a random hidden name, from which it is renamed over
// its own: linkat cannot replace a name.
int PosixFileServices::LinkAside(int fd, OpenFile& file) {
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    file.temporary_name = RandomTemporaryName();
    NoteUnfinished(directory_fd_, file.temporary_name);
    const int error = LinkByDescriptor(fd, directory_fd_, file.temporary_name.c_str());
    if (error == 0) return 0;
    ForgetUnfinished();
    file.temporary_name.clear();
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Names the file under its own name, or the first free numbered one, never
// replacing an entry: an unnamed file by linking it in (`fd`), a named one
// by renaming it. Answers EEXIST when every name is taken.
int PosixFileServices::NameWithoutReplacing(int fd, const OpenFile& file, std::string& given) {
  for (int number = 1; number <= kLastNumberedName; ++number) {
    given = number == 1 ? file.name : NumberedName(file.name, number);
    const int error = file.temporary_name.empty()
                          ? LinkByDescriptor(fd, directory_fd_, given.c_str())
                          : RenameWithoutReplacing(directory_fd_, file.temporary_name, given);
    if (error != EEXIST) return error;
  }
  given.clear();
  return EEXIST;
}

int PosixFileServices::Close(FileHandle handle) {
  const auto found = open_files_.find(handle);
  if (found == open_files_.end()) return EBADF;
  OpenFile file = std::move(found->second);
  open_files_.erase(found);
  const bool replacing = policy_ == NamePolicy::kReplace;
  std::string given;  // set once the file has its name
  int error = fsync(handle) == 0 ? 0 : errno;
  if (error == 0 && file.temporary_name.empty()) {
    // An unnamed file that may replace nothing is linked in under its name at
    // once; one that replaces goes through a hidden name, as linkat cannot.
    error = replacing ? LinkAside(handle, file) : NameWithoutReplacing(handle, file, given);
  }
  if (close(handle) != 0 && error == 0) {
    error = errno;
    if (!given.empty()) unlinkat(directory_fd_, given.c_str(), 0);
  }
  if (error == 0 && given.empty()) {
    if (!replacing) {
      error = NameWithoutReplacing(-1, file, given);
    } else if (renameat(directory_fd_, file.temporary_name.c_str(), directory_fd_,
                        file.name.c_str()) != 0) {
      error = errno;
    }
  }
  if (error != 0 && !file.temporary_name.empty()) {
    unlinkat(directory_fd_, file.temporary_name.c_str(), 0);
  }
  ForgetUnfinished();
  if (error == 0) NoteNameGiven(file.name, given.empty() ? file.name : given);
  return error;
}

void PosixFileServices::Abandon(FileHandle handle) {
  const auto found = open_files_.find(handle);
  if (found == open_files_.end()) return;
  close(handle);
  if (!found->second.temporary_name.empty()) {
    unlinkat(directory_fd_, found->second.temporary_name.c_str(), 0);
  }
  ForgetUnfinished();
  open_files_.erase(found);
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
  if (g_unfinished_name[0] != '\0') unlinkat(g_unfinished_directory.load(), g_unfinished_name, 0);
}

}  // namespace pc
