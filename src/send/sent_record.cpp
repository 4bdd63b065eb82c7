#include "send/sent_record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "send/file_bytes.hpp"

namespace send {
namespace {

constexpr std::size_t kLargestRecord = 1u << 20;

}  // namespace

std::filesystem::path SentRecordPath(const std::filesystem::path& application) {
  std::filesystem::path record = application;
  record += ".sent";
  return record;
}

std::string Fingerprint(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : bytes) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3u;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string RecordLine(std::string_view bytes, std::string_view way, std::string_view when) {
  return Fingerprint(bytes) + " " + std::string(way) + " " + std::string(when) + "\n";
}

bool WasSent(const std::filesystem::path& application, std::string_view bytes,
             std::string_view way) {
  const FileBytes record = ReadFileBytes(SentRecordPath(application), kLargestRecord);
  if (record.error != 0) return false;
  const std::string start = Fingerprint(bytes) + " " + std::string(way) + " ";
  std::size_t line = 0;
  while (line < record.bytes.size()) {
    if (std::string_view(record.bytes).substr(line).starts_with(start)) return true;
    const std::size_t end = record.bytes.find('\n', line);
    if (end == std::string::npos) break;
    line = end + 1;
  }
  return false;
}

int RecordSent(const std::filesystem::path& application, const std::string& line) {
  FileBytes record = ReadFileBytes(SentRecordPath(application), kLargestRecord);
  if (record.error != 0 && record.error != ENOENT) return record.error;
  if (record.error == ENOENT) record.bytes.clear();
  return ReplaceFile(SentRecordPath(application), record.bytes + line, 0644);
}

int CheckRecordWritable(const std::filesystem::path& application) {
  // A file written aside and removed again: what RecordSent will do.
  std::filesystem::path folder = application.parent_path();
  if (folder.empty()) folder = ".";
  std::string probe = (folder / ".mlkapp-send.XXXXXX").string();
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return 0;
}

}  // namespace send
