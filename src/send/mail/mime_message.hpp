#pragma once
// The e-mail that carries an application: a MIME message (RFC 2045) of a
// short text and the file attached byte for byte (base64, RFC 2045), with LF
// line ends as the sendmail interface takes a message on its standard input.

#include <ctime>
#include <string>
#include <string_view>

namespace send {

struct EmailParts {
  std::string from;  // an address as checked by IsPlainAddress
  std::string to;
  std::string message_id;  // without the angle brackets
  std::tm local{};         // the Date
  int utc_offset_minutes = 0;
  std::string alias;       // code page 437, from the file
  std::string board_name;  // code page 437, from the file
  std::string file_name;   // the attachment's name (UTF-8)
  std::string file_bytes;
  std::string boundary;  // found by the caller in none of the parts
};

// local@domain in printable ASCII with no space, quote, bracket, comma or
// backslash, not starting with "-": safe as a header and as an argument.
bool IsPlainAddress(std::string_view address);

// "Morlaknet! application: <BBS name>" (or without the name when it is empty).
std::string SubjectText(std::string_view board_name_cp437);

std::string Base64(std::string_view bytes, std::size_t line_length);

// "Fri, 25 Dec 2026 13:05:09 +0100".
std::string EmailDate(const std::tm& local, int utc_offset_minutes);

std::string ComposeEmail(const EmailParts& parts);

}  // namespace send
