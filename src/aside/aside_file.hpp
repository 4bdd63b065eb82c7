#pragma once
// A file written aside and named only once it is whole: the one way mlkapp
// and mlkapp-send put a file in a directory. Until it is named, a reader of
// the directory sees the earlier file of that name as it was, or nothing; a
// file abandoned, or whose naming fails, leaves nothing behind.
//
// Written aside means an unnamed file (O_TMPFILE) where the file system
// allows it, so nothing is left even after SIGKILL; elsewhere a random
// hidden name made with O_EXCL: a stem, 12 random letters and ".tmp"
// (".mlkapp-XXXXXXXXXXXX.tmp", never a name the program gives a file of its
// own; mlkapp-send's stem names the file it replaces, so the run that holds
// that file's folder knows what a killed run left), known by IsHiddenName.
//
// Named means: synced, then either renamed over the name (replacing, never
// following a symbolic link of that name), or linked in under the name or
// the next free numbered one, never replacing an entry (linkat, renameat2
// with RENAME_NOREPLACE), so two programs naming files alike at the same
// moment both keep theirs.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace aside {

// The numbered name `number` (2, 3, ...) of `name`: "-NUMBER" put in front of
// the name's ending, which starts at its last '-' ("ABC-mlk!.app" gives
// "ABC-2-mlk!.app"), or at its extension's dot where it has no '-'.
std::string NumberedName(std::string_view name, int number);

// The highest number a taken name is tried with; past it the naming fails
// with EEXIST.
constexpr int kLastNumberedName = 99;

// The stem of mlkapp's hidden names.
constexpr std::string_view kProgramStem = ".mlkapp-";

// What follows the stem in a hidden name: 12 random letters and ".tmp".
constexpr std::size_t kHiddenTail = 16;

// Whether `name` is a hidden name of `stem` a File could have made.
bool IsHiddenName(std::string_view name, std::string_view stem = kProgramStem);

// What naming does with a name already taken.
enum class Naming {
  kReplace,       // the new file replaces the entry of that name
  kNextFreeName,  // the entry stays; the new file takes the next free numbered name
};

// How the file is written aside.
enum class Where {
  kUnnamedWhereAllowed,  // O_TMPFILE, the random name where it is not supported
  kNamedOnly,            // always the random name (the fallback, for tests)
};

class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Abandon(); }

  // Opens a file aside in the directory open on `directory_fd` (AT_FDCWD for
  // the current one), with the permission bits `mode` less the umask; a
  // hidden name it takes starts with `stem`. The directory's descriptor must
  // outlive the file. Answers errno.
  int Open(int directory_fd, mode_t mode, Where where = Where::kUnnamedWhereAllowed,
           std::string_view stem = kProgramStem);

  // The descriptor to write on; -1 once named or abandoned.
  int Descriptor() const { return fd_; }

  // Syncs and closes the file and names it `name` in its directory, as
  // `naming` says; `given` is the name it got (the name itself, or a
  // numbered one). Answers errno, EEXIST where no name up to
  // kLastNumberedName was free; on failure nothing of the file is left.
  int Name(const std::string& name, Naming naming, std::string& given);

  // Closes and removes a file that will not be finished.
  void Abandon();

 private:
  int GiveHiddenName();
  int NameFree(const std::string& name, std::string& given);

  int fd_ = -1;
  int directory_fd_ = -1;
  std::string stem_;
  std::string hidden_name_;  // empty for an unnamed file
};

// Removes what a program killed while writing aside under a random name
// (SIGKILL: no handler runs) left in the directory open on `directory_fd`:
// regular files named exactly as mlkapp's hidden names are, last modified at
// least `min_age_seconds` ago, longer than any write takes. Answers how many.
int RemoveLeftovers(int directory_fd, std::int64_t min_age_seconds);

// Removes the file being written aside under a random name, if there is
// one. Made only of async-signal-safe calls: run when a signal ends the
// program, so that no hidden file is left behind.
void RemoveUnfinished() noexcept;

}  // namespace aside
