#pragma once
// The caller's data as it goes on the wire: every data byte 255 doubled (IAC
// IAC, RFC 854), so the client never takes a glyph for a command. The
// renderer's frames are escaped here, on their way to the socket, after they
// are made.

#include <cstddef>
#include <string>
#include <string_view>

namespace host::terminal::telnet {

// Appends `data`, escaped, to `wire`.
void AppendEscaped(std::string_view data, std::string& wire);

// What a send that took the first `taken` bytes of `data`'s escaped form
// carried of `data`: its whole bytes, and whether it stopped between an IAC
// and its double (the data byte 255 counts as sent, its second IAC is owed,
// and must go out before anything else).
struct DataTaken {
  std::size_t bytes = 0;
  bool iac_owed = false;
  friend bool operator==(const DataTaken&, const DataTaken&) = default;
};
DataTaken DataBytesTaken(std::string_view data, std::size_t taken);

}  // namespace host::terminal::telnet
