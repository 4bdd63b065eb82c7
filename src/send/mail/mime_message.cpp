#include "send/mail/mime_message.hpp"

#include <array>
#include <cstdio>

#include "base/glyph_text.hpp"
#include "base/utf8.hpp"

namespace send {
namespace {

constexpr std::string_view kBase64Digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) return false;
  }
  return true;
}

// Text of lines that a 7-bit transfer carries as it is.
bool IsSevenBit(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) > 0x7E) return false;
  }
  return true;
}

// A header value: as it is when plain ASCII, else one or more RFC 2047
// encoded words of UTF-8, each under the line length, split between characters.
std::string HeaderText(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  std::string words;
  std::string_view rest = utf8;
  while (!rest.empty()) {
    std::size_t take = 0;
    while (take < rest.size() && take < 45) {
      const std::size_t length = pc::DecodeUtf8(rest.substr(take)).length;
      if (take + length > 45 && take > 0) break;
      take += length == 0 ? 1 : length;
    }
    if (!words.empty()) words += "\n ";
    words += "=?UTF-8?B?" + Base64(rest.substr(0, take), 0) + "?=";
    rest.remove_prefix(take);
  }
  return words;
}

// A MIME parameter: quoted when plain ASCII, else RFC 2231's percent form.
std::string Parameter(std::string_view name, std::string_view value) {
  if (IsAscii(value) && value.find_first_of("\"\\") == std::string_view::npos) {
    return std::string(name) + "=\"" + std::string(value) + "\"";
  }
  std::string encoded = std::string(name) + "*=UTF-8''";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
                       (byte >= 'a' && byte <= 'z') || c == '-' || c == '.' || c == '_' ||
                       c == '!' || c == '~';
    if (plain) {
      encoded.push_back(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      encoded += hex;
    }
  }
  return encoded;
}

std::string TextPart(const EmailParts& parts) {
  const std::string alias = parts.alias.empty() ? "(no alias given)" : pc::GlyphText(parts.alias);
  const std::string board =
      parts.board_name.empty() ? "(no BBS name given)" : pc::GlyphText(parts.board_name);
  return "The Morlaknet! membership application of " + alias + ", sysop of " + board +
         ", is attached as " + parts.file_name +
         ":\nthe 41 lines of the form in code page 437, with CR LF line ends.\n"
         "\nSent by mlkapp-send " MLK_VERSION ".\n";
}

}  // namespace

bool IsPlainAddress(std::string_view address) {
  const std::size_t at = address.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size() ||
      address.find('@', at + 1) != std::string_view::npos || address.front() == '-' ||
      address.size() > 254) {
    return false;
  }
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
    if (std::string_view("\"(),:;<>[\\]").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string SubjectText(std::string_view board_name_cp437) {
  if (board_name_cp437.empty()) return "Morlaknet! application";
  return "Morlaknet! application: " + std::string(board_name_cp437);
}

std::string Base64(std::string_view bytes, std::size_t line_length) {
  std::string out;
  std::size_t column = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = bytes.size() - at;
    std::uint32_t group = static_cast<std::uint8_t>(bytes[at]) << 16;
    if (left > 1) group |= static_cast<std::uint8_t>(bytes[at + 1]) << 8;
    if (left > 2) group |= static_cast<std::uint8_t>(bytes[at + 2]);
    out.push_back(kBase64Digits[group >> 18 & 63]);
    out.push_back(kBase64Digits[group >> 12 & 63]);
    out.push_back(left > 1 ? kBase64Digits[group >> 6 & 63] : '=');
    out.push_back(left > 2 ? kBase64Digits[group & 63] : '=');
    column += 4;
    if (line_length != 0 && column >= line_length && at + 3 < bytes.size()) {
      out.push_back('\n');
      column = 0;
    }
  }
  return out;
}

std::string EmailDate(const std::tm& local, int utc_offset_minutes) {
  const int magnitude = utc_offset_minutes < 0 ? -utc_offset_minutes : utc_offset_minutes;
  char date[64];
  std::snprintf(date, sizeof date, "%s, %d %s %d %02d:%02d:%02d %c%02d%02d",
                kDays[static_cast<std::size_t>(local.tm_wday) % 7], local.tm_mday,
                kMonths[static_cast<std::size_t>(local.tm_mon) % 12], local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec, utc_offset_minutes < 0 ? '-' : '+',
                magnitude / 60, magnitude % 60);
  return date;
}

std::string ComposeEmail(const EmailParts& parts) {
  const std::string text = TextPart(parts);
  const bool plain_text = IsSevenBit(text);
  std::string mail;
  mail += "From: " + parts.from + "\n";
  mail += "To: " + parts.to + "\n";
  mail += "Date: " + EmailDate(parts.local, parts.utc_offset_minutes) + "\n";
  mail += "Message-ID: <" + parts.message_id + ">\n";
  mail += "Subject: " + HeaderText(pc::GlyphText(SubjectText(parts.board_name))) + "\n";
  mail += "MIME-Version: 1.0\n";
  mail += "Content-Type: multipart/mixed; boundary=\"" + parts.boundary + "\"\n";
  mail += "\nThis is a message in MIME format.\n";
  mail += "\n--" + parts.boundary + "\n";
  mail += "Content-Type: text/plain; charset=UTF-8\n";
  if (plain_text) {
    mail += "Content-Transfer-Encoding: 7bit\n\n" + text;
  } else {
    mail += "Content-Transfer-Encoding: base64\n\n" + Base64(text, 76) + "\n";
  }
  mail += "\n--" + parts.boundary + "\n";
  mail += "Content-Type: application/octet-stream; " + Parameter("name", parts.file_name) + "\n";
  mail += "Content-Disposition: attachment; " + Parameter("filename", parts.file_name) + "\n";
  mail += "Content-Transfer-Encoding: base64\n\n";
  mail += Base64(parts.file_bytes, 76) + "\n";
  mail += "\n--" + parts.boundary + "--\n";
  return mail;
}

}  // namespace send
