#pragma once
// The DOS file services the program uses: create (replacing), write, close.
// Each answers with the operating system's error code (errno), 0 for success.
//
// A created file is written aside and only takes its name when it is closed
// whole: until then an earlier file of that name stays as it was, and a file
// that is abandoned, or whose closing fails, leaves nothing behind.
//
// Whether a file replaces an earlier one of its name is the host's setting,
// not the program's: the program always asks for a plain create. Where many
// callers share one output directory the host has the earlier file kept, and
// the new one takes the next free name (see NamePolicy).
//
// The services act through one FileServices implementation: the POSIX one
// unless a run switches in another with UseFileServices (as tests do, to fail
// on demand).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/types.h>

#include "aside/aside_file.hpp"
#include "pc/switched_in.hpp"

namespace saving {

using FileHandle = int;

// What a file closed under a name already taken does.
enum class NamePolicy {
  kReplace,       // it replaces the file of that name (the program's own rule)
  kNeverReplace,  // the file of that name stays; the new one takes the next free name
};

// A file closed and named: `given` differs from the name it was created
// for, `asked`, where that was taken (NamePolicy::kNeverReplace).
struct NameGiven {
  std::string asked;
  std::string given;
  friend bool operator==(const NameGiven&, const NameGiven&) = default;
};

// The files the POSIX services closed and named since the last call, in the
// order they were closed; the list is emptied.
std::vector<NameGiven> TakeNamesGiven();

class FileServices {
 public:
  virtual ~FileServices() = default;

  // Opens a new file for writing that is to replace `name` in the output
  // directory. An existing file of that name that may not be written, or a
  // directory of that name, refuses; a symbolic link of that name is replaced
  // when the file is closed, never followed.
  virtual int Create(std::string_view name, FileHandle& handle) = 0;

  // Writes `bytes` at the end of the file; `written` says how many went through.
  virtual int Write(FileHandle handle, std::span<const std::uint8_t> bytes,
                    std::size_t& written) = 0;

  // Flushes the file to disk, closes it and gives it its name. On failure the
  // file is removed and an earlier file of the name stays untouched.
  virtual int Close(FileHandle handle) = 0;

  // Closes and removes a file that will not be finished.
  virtual void Abandon(FileHandle handle) = 0;

  // Makes the directory at `path` the one files are created in. Answers
  // errno (ENOTDIR, ENOENT, EACCES...); on failure the directory stays as it was.
  virtual int SetDirectory(const std::string& path) = 0;

  virtual void SetNamePolicy(NamePolicy policy) = 0;
};

// The real file system. Files go to the output directory, held open by its
// descriptor (the current directory until SetDirectory), so a rename of its
// path meanwhile does not move them. Each file is an aside::File, named when
// it is closed whole: replacing its name (NamePolicy::kReplace), or under it
// or the next free numbered name, never replacing (kNeverReplace). The file
// is created with the permission bits of the file it replaces (as emptying
// that file in place would have kept them), less setuid, setgid and sticky;
// a new name gets 0666 less the umask.
class PosixFileServices final : public FileServices {
 public:
  explicit PosixFileServices(aside::Where where = aside::Where::kUnnamedWhereAllowed)
      : where_(where) {}
  ~PosixFileServices() override;
  PosixFileServices(const PosixFileServices&) = delete;
  PosixFileServices& operator=(const PosixFileServices&) = delete;

  int SetDirectory(const std::string& path) override;
  void SetNamePolicy(NamePolicy policy) override { policy_ = policy; }

  // Removes what a program killed while writing aside under a random name
  // (SIGKILL: no handler runs) left in the directory: regular files named
  // exactly as those names are, last modified at least `min_age_seconds`
  // ago, longer than any write takes. Answers how many were removed.
  int RemoveLeftovers(std::int64_t min_age_seconds);

  int Create(std::string_view name, FileHandle& handle) override;
  int Write(FileHandle handle, std::span<const std::uint8_t> bytes, std::size_t& written) override;
  int Close(FileHandle handle) override;
  void Abandon(FileHandle handle) override;

 private:
  struct OpenFile {
    std::string name;
    aside::File aside;
  };

  aside::Where where_;
  NamePolicy policy_ = NamePolicy::kReplace;
  int directory_fd_ = AT_FDCWD;
  std::map<FileHandle, OpenFile> open_files_;
};

// Makes `services` the file services of the run while the guard lives.
class UseFileServices : private pc::SwitchedIn<FileServices> {
 public:
  explicit UseFileServices(FileServices& services);
};

FileServices& CurrentFileServices();

// Sets the directory the default (POSIX) services create files in; called
// once before the program runs. Answers errno, 0 when the directory is open.
int SetOutputDirectory(const std::string& path);

// How old a file written aside must be before it is taken for a leftover.
constexpr std::int64_t kLeftoverAgeSeconds = 3600;

// Removes the leftovers in the default (POSIX) services' directory; called
// once at start, once the directory is set.
void RemoveLeftovers();

// Sets what the default (POSIX) services do with a name already taken;
// called once before the program runs. kReplace until then.
void SetNamePolicy(NamePolicy policy);

// The DOS services, as the program calls them.
int CreateFile(std::string_view name, FileHandle& handle);
int WriteFile(FileHandle handle, std::span<const std::uint8_t> bytes, std::size_t& written);
int CloseFile(FileHandle handle);
void AbandonFile(FileHandle handle);

// Removes the file the POSIX services are writing aside, if one has a name
// (aside::RemoveUnfinished): a host runs it when a signal ends the program.
void RemoveUnfinishedFile() noexcept;

}  // namespace saving
