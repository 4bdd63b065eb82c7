#pragma once
// The record of what was sent: a file beside the application, its name and
// ".sent", one line for each send: the application's fingerprint (FNV-1a,
// 64 bits, of its bytes), the way it went ("netmail 77:1/0",
// "email tarnhelm@example.com") and when (UTC). An application whose bytes
// and way are in the record went already; one rewritten under the same name
// is another application. Recipients are compared as addresses: 77:01/0 is
// 77:1/0, and a mail domain is the same in any case.

#include <filesystem>
#include <string>
#include <string_view>

namespace send {

std::filesystem::path SentRecordPath(const std::filesystem::path& application);

std::string Fingerprint(std::string_view bytes);

// The way as the record keeps it: "netmail " and the node's address in its
// plain form, or "email " and the address with its domain in lower case.
// `to` is a checked --to of that way.
std::string RecordedWay(bool netmail, std::string_view to);

struct SentLookUp {
  bool sent = false;
  std::string fault;  // the record is there but cannot be read: whether it went is unknown
};

// Whether the record beside `application` holds this send (`way` as
// RecordedWay gives it). No record: not sent.
SentLookUp LookUpSend(const std::filesystem::path& application, std::string_view bytes,
                      std::string_view way);

// The line for one send, as the record holds it.
std::string RecordLine(std::string_view bytes, std::string_view way, std::string_view when);

// Adds the line to the record (replacing the record whole). Answers errno.
int RecordSent(const std::filesystem::path& application, const std::string& line);

// Whether the record can be written, asked before anything is sent: a send
// that could not be recorded would go again on the next try. Answers errno.
int CheckRecordWritable(const std::filesystem::path& application);

}  // namespace send
