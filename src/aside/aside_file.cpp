#include "aside/aside_file.hpp"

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

namespace aside {
namespace {

constexpr int kHiddenNameTries = 100;
constexpr std::string_view kHiddenSuffix = ".tmp";
constexpr int kRandomLetters = 12;  // 60 bits: a planted name is never guessed
constexpr std::string_view kRandomAlphabet = "abcdefghijklmnopqrstuvwxyz234567";
static_assert(kRandomLetters + kHiddenSuffix.size() == kHiddenTail);

// The file being written aside under a hidden name, for RemoveUnfinished: a
// fixed buffer and the directory's descriptor, so a signal handler can read
// them; the name is empty while no such file is open.
char g_unfinished_name[256] = {};  // NAME_MAX and its end
std::atomic<int> g_unfinished_directory{AT_FDCWD};
static_assert(std::atomic<int>::is_always_lock_free, "read from signal handlers");

void NoteUnfinished(int directory_fd, const std::string& hidden_name) {
  // Hidden from a handler while it is written: the first byte comes last.
  g_unfinished_name[0] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_unfinished_directory.store(directory_fd);
  const std::size_t length = std::min(hidden_name.size(), sizeof g_unfinished_name - 1);
  std::memcpy(g_unfinished_name + 1, hidden_name.data() + 1, length - 1);
  g_unfinished_name[length] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_unfinished_name[0] = hidden_name[0];
}

void ForgetUnfinished() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_unfinished_name[0] = '\0';
}

// A hidden name of `stem` no other program can foresee.
std::string RandomHiddenName(std::string_view stem) {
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
  std::string name(stem);
  for (std::uint8_t byte : random)
    name += kRandomAlphabet[byte % kRandomAlphabet.size()];
  name += kHiddenSuffix;
  return name;
}

// O_TMPFILE is not supported by this kernel (EISDIR) or file system.
bool UnnamedFilesUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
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

bool IsHiddenName(std::string_view name, std::string_view stem) {
  if (name.size() != stem.size() + kRandomLetters + kHiddenSuffix.size() ||
      !name.starts_with(stem) || !name.ends_with(kHiddenSuffix)) {
    return false;
  }
  const std::string_view letters = name.substr(stem.size(), kRandomLetters);
  return letters.find_first_not_of(kRandomAlphabet) == std::string_view::npos;
}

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

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      directory_fd_(other.directory_fd_),
      stem_(std::move(other.stem_)),
      hidden_name_(std::move(other.hidden_name_)) {
  other.hidden_name_.clear();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Abandon();
    fd_ = std::exchange(other.fd_, -1);
    directory_fd_ = other.directory_fd_;
    stem_ = std::move(other.stem_);
    hidden_name_ = std::move(other.hidden_name_);
    other.hidden_name_.clear();
  }
  return *this;
}

int File::Open(int directory_fd, mode_t mode, Where where, std::string_view stem) {
  Abandon();
  directory_fd_ = directory_fd;
  stem_ = stem;
  if (where == Where::kUnnamedWhereAllowed) {
    fd_ = openat(directory_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd_ >= 0) return 0;
    if (!UnnamedFilesUnsupported(errno)) return errno;
  }
  for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
    hidden_name_ = RandomHiddenName(stem_);
    // Noted before it exists, so a signal in between leaves nothing behind.
    NoteUnfinished(directory_fd_, hidden_name_);
    fd_ = openat(directory_fd_, hidden_name_.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0) return 0;
    const int error = errno;
    ForgetUnfinished();
    hidden_name_.clear();
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Gives an unnamed file a random hidden name, from which it is renamed over
// its own: linkat cannot replace a name.
int File::GiveHiddenName() {
  for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
    hidden_name_ = RandomHiddenName(stem_);
    NoteUnfinished(directory_fd_, hidden_name_);
    const int error = LinkByDescriptor(fd_, directory_fd_, hidden_name_.c_str());
    if (error == 0) return 0;
    ForgetUnfinished();
    hidden_name_.clear();
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Names the file under `name`, or the first free numbered one, never
// replacing an entry: an unnamed file by linking it in (while it is still
// open), a hidden one by renaming it. Answers EEXIST when every name is taken.
int File::NameFree(const std::string& name, std::string& given) {
  for (int number = 1; number <= kLastNumberedName; ++number) {
    given = number == 1 ? name : NumberedName(name, number);
    const int error = hidden_name_.empty()
                          ? LinkByDescriptor(fd_, directory_fd_, given.c_str())
                          : RenameWithoutReplacing(directory_fd_, hidden_name_, given);
    if (error != EEXIST) {
      if (error != 0) given.clear();
      return error;
    }
  }
  given.clear();
  return EEXIST;
}

int File::Name(const std::string& name, Naming naming, std::string& given) {
  given.clear();
  if (fd_ < 0) return EBADF;
  const bool replacing = naming == Naming::kReplace;
  int error = fsync(fd_) == 0 ? 0 : errno;
  if (error == 0 && hidden_name_.empty()) {
    // An unnamed file that may replace nothing is linked in under its name at
    // once; one that replaces goes through a hidden name, as linkat cannot.
    error = replacing ? GiveHiddenName() : NameFree(name, given);
  }
  if (close(std::exchange(fd_, -1)) != 0 && error == 0) {
    error = errno;
    if (!given.empty()) unlinkat(directory_fd_, given.c_str(), 0);
    given.clear();
  }
  if (error == 0 && given.empty()) {
    if (!replacing) {
      error = NameFree(name, given);
    } else if (renameat(directory_fd_, hidden_name_.c_str(), directory_fd_, name.c_str()) != 0) {
      error = errno;
    } else {
      given = name;
    }
  }
  if (error != 0 && !hidden_name_.empty()) unlinkat(directory_fd_, hidden_name_.c_str(), 0);
  hidden_name_.clear();
  ForgetUnfinished();
  return error;
}

void File::Abandon() {
  if (fd_ < 0) return;
  close(std::exchange(fd_, -1));
  if (!hidden_name_.empty()) {
    unlinkat(directory_fd_, hidden_name_.c_str(), 0);
    hidden_name_.clear();
    ForgetUnfinished();
  }
}

int RemoveLeftovers(int directory_fd, std::int64_t min_age_seconds) {
  const int listing_fd = openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return 0;
  DIR* listing = fdopendir(listing_fd);
  if (listing == nullptr) {
    close(listing_fd);
    return 0;
  }
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  while (const dirent* entry = readdir(listing)) {
    if (!IsHiddenName(entry->d_name)) continue;
    struct stat status {};
    if (fstatat(directory_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(status.st_mode) || now - status.st_mtime < min_age_seconds) continue;
    if (unlinkat(directory_fd, entry->d_name, 0) == 0) ++removed;
  }
  closedir(listing);
  return removed;
}

void RemoveUnfinished() noexcept {
  if (g_unfinished_name[0] != '\0') unlinkat(g_unfinished_directory.load(), g_unfinished_name, 0);
}

}  // namespace aside
