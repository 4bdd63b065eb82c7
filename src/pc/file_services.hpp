#pragma once
// The DOS file services the program uses: create (replacing), write, close.
// Each answers with the operating system's error code (errno), 0 for success.
//
// A created file is written aside and only takes its name when it is closed
// whole: until then an earlier file of that name stays as it was, and a file
// that is abandoned, or whose closing fails, leaves nothing behind.
//
// The services act through one FileServices implementation: the POSIX one
// unless a run switches in another with UseFileServices (tests fail on demand
// with FailingFileServices).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pc {

using FileHandle = int;

class FileServices {
 public:
  virtual ~FileServices() = default;

  // Opens a new file for writing that is to replace `name` in the current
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
};

// The real file system. The file is written under a temporary name of the
// current directory (".mlkapp-<pid>-<n>.tmp", never an application file's
// name), made with O_CREAT|O_EXCL, fsync'ed and renamed over its name. It
// takes the permission bits of the file it replaces, as emptying that file
// in place would have kept them.
class PosixFileServices final : public FileServices {
 public:
  int Create(std::string_view name, FileHandle& handle) override;
  int Write(FileHandle handle, std::span<const std::uint8_t> bytes, std::size_t& written) override;
  int Close(FileHandle handle) override;
  void Abandon(FileHandle handle) override;

 private:
  struct OpenFile {
    std::string name;
    std::string temporary_name;
  };
  std::map<FileHandle, OpenFile> open_files_;
  unsigned next_temporary_ = 0;
};

// A test seam: passes everything on to `inner` but fails where it is told to.
struct FileFaults {
  int create_error = 0;                  // Create answers this (0: no fault)
  std::optional<std::size_t> disk_free;  // bytes the disk takes before it is full
  int close_error = 0;                   // Close answers this after abandoning the file
};

class FailingFileServices final : public FileServices {
 public:
  FailingFileServices(FileServices& inner, FileFaults faults) : inner_(inner), faults_(faults) {}

  int Create(std::string_view name, FileHandle& handle) override;
  int Write(FileHandle handle, std::span<const std::uint8_t> bytes, std::size_t& written) override;
  int Close(FileHandle handle) override;
  void Abandon(FileHandle handle) override { inner_.Abandon(handle); }

 private:
  FileServices& inner_;
  FileFaults faults_;
  std::size_t bytes_taken_ = 0;
};

// Makes `services` the file services of the run while the guard lives.
class UseFileServices {
 public:
  explicit UseFileServices(FileServices& services);
  ~UseFileServices();
  UseFileServices(const UseFileServices&) = delete;
  UseFileServices& operator=(const UseFileServices&) = delete;

 private:
  FileServices* previous_;
};

FileServices& CurrentFileServices();

// The DOS services, as the program's Parts call them.
int CreateFile(std::string_view name, FileHandle& handle);
int WriteFile(FileHandle handle, std::span<const std::uint8_t> bytes, std::size_t& written);
int CloseFile(FileHandle handle);
void AbandonFile(FileHandle handle);

// Removes the file the POSIX services are writing aside, if one is open. Made
// only of async-signal-safe calls: a host runs it when a signal ends the
// program, so that no temporary file is left behind.
void RemoveUnfinishedFile() noexcept;

}  // namespace pc
