#pragma once
// The record of what was sent: a file beside the application, its name and
// ".sent", one line for each send: the application's fingerprint (FNV-1a,
// 64 bits, of its bytes), the way it went ("netmail 77:1/0",
// "email tarnhelm@example.com") and when (UTC). An application whose bytes
// and way are in the record went already; one rewritten under the same name
// is another application.

#include <filesystem>
#include <string>
#include <string_view>

namespace send {

std::filesystem::path SentRecordPath(const std::filesystem::path& application);

std::string Fingerprint(std::string_view bytes);

// Whether the record beside `application` holds this send.
bool WasSent(const std::filesystem::path& application, std::string_view bytes,
             std::string_view way);

// The line for one send, as the record holds it.
std::string RecordLine(std::string_view bytes, std::string_view way, std::string_view when);

// Adds the line to the record (replacing the record whole). Answers errno.
int RecordSent(const std::filesystem::path& application, const std::string& line);

// Whether the record can be written, asked before anything is sent: a send
// that could not be recorded would go again on the next try. Answers errno.
int CheckRecordWritable(const std::filesystem::path& application);

}  // namespace send
