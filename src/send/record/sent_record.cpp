/*
 * Keeps the list of sends beside an application and answers from it. A send is known by the hash
 * of the bytes and the way together; the time is stored but not compared. CheckRecordWritable and
 * LookUpSend are for before a send, RecordSent for after it. RecordedWay brings recipients to one
 * spelling, for callers and for lines read back, so comparing plain strings is enough.
 */
#include "send/record/sent_record.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "send/files/file_bytes.hpp"
#include "send/packet/ftn_address.hpp"

namespace send {
namespace {

constexpr std::size_t kLargestRecord = 1u << 20;

// The fingerprint and the way of one line of the record (the way as
// RecordedWay gives it), or nothing for a line that is no record of a send.
std::optional<std::pair<std::string, std::string>> ReadRecordLine(std::string_view line) {
  std::string_view fields[4];
  for (std::string_view& field : fields) {
    // A last field without a blank behind it gives npos, which is cut to the line's size. Two
    // blanks in a row make an empty field, and the line is refused.
    const std::size_t end = std::min(line.find(' '), line.size());
    field = line.substr(0, end);
    line.remove_prefix(std::min(end + 1, line.size()));
    if (field.empty()) return std::nullopt;
  }
  const std::string_view fingerprint = fields[0], way = fields[1], to = fields[2];
  if (fingerprint.size() != 16 ||
      fingerprint.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return std::nullopt;
  }
  if (way == "netmail" && ParseFtnAddress(to)) {
    return std::pair(std::string(fingerprint), RecordedWay(true, to));
  }
  if (way == "email" && to.find('@') != std::string_view::npos) {
    return std::pair(std::string(fingerprint), RecordedWay(false, to));
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path SentRecordPath(const std::filesystem::path& application) {
  std::filesystem::path record = application;
  record += ".sent";
  return record;
}

std::string Fingerprint(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  // The exclusive-or comes before the multiplication, which wraps modulo 2^64 as intended. The
  // cast keeps a byte above 0x7F from touching the upper bits. Empty input gives cbf29ce484222325.
  // A change here would make the lines already written match nothing.
  for (const char c : bytes) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3u;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string RecordedWay(bool netmail, std::string_view to) {
  if (netmail) {
    const std::optional<FtnAddress> node = ParseFtnAddress(to);
    return "netmail " + (node ? FormatFtnAddress(*node) : std::string(to));
  }
  std::string address(to);
  const std::size_t at = address.rfind('@');
  for (std::size_t i = at == std::string::npos ? address.size() : at; i < address.size(); ++i) {
    if (address[i] >= 'A' && address[i] <= 'Z') address[i] = static_cast<char>(address[i] + 32);
  }
  return "email " + address;
}

std::string RecordLine(std::string_view bytes, std::string_view way, std::string_view when) {
  return Fingerprint(bytes) + " " + std::string(way) + " " + std::string(when) + "\n";
}

SentLookUp LookUpSend(const std::filesystem::path& application, std::string_view bytes,
                      std::string_view way) {
  SentLookUp look_up;
  const std::filesystem::path path = SentRecordPath(application);
  const FileBytes record = ReadFileBytes(path, kLargestRecord);
  if (record.error == ENOENT) return look_up;
  if (record.error != 0) {
    look_up.fault = "cannot read the record " + path.string() + " (" + FileFault(record.error) +
                    "), so whether it went is unknown; nothing was sent";
    return look_up;
  }
  // A line that is no record of a send may have been this one: unless
  // another line shows the send, whether it went is unknown.
  const std::string fingerprint = Fingerprint(bytes);
  int unreadable_line = 0;
  std::string_view rest = record.bytes;
  // An empty line between others counts as unreadable, but the newline that ends the last line
  // leaves `rest` empty and starts no new one.
  for (int number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    const std::optional<std::pair<std::string, std::string>> line =
        ReadRecordLine(rest.substr(0, end));
    if (!line && unreadable_line == 0) unreadable_line = number;
    if (line && line->first == fingerprint && line->second == way) look_up.sent = true;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  if (!look_up.sent && unreadable_line != 0) {
    look_up.fault = path.string() + " line " + std::to_string(unreadable_line) +
                    " is no record of a send, so whether it went is unknown; nothing was sent";
  }
  return look_up;
}

int RecordSent(const std::filesystem::path& application, const std::string& line) {
  FileBytes record = ReadFileBytes(SentRecordPath(application), kLargestRecord);
  // Only a missing record counts as an empty one. Going on after another read error would replace
  // the old lines with the new one alone.
  if (record.error != 0 && record.error != ENOENT) return record.error;
  if (record.error == ENOENT) record.bytes.clear();
  return ReplaceFile(SentRecordPath(application), record.bytes + line, 0644);
}

int CheckRecordWritable(const std::filesystem::path& application) {
  // A file written aside and removed again: what RecordSent will do.
  std::filesystem::path folder = application.parent_path();
  if (folder.empty()) folder = ".";
  std::string probe = (folder / ".mlkapp-send.XXXXXX").string();
  // mkostemp writes the name it chose into `probe`, which is what the removal needs. The sweep of
  // the pending folder in send_run.cpp knows this name's pattern, so both have to change together.
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return 0;
}

}  // namespace send
