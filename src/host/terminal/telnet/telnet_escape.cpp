#include "telnet/telnet_escape.hpp"

#include "telnet/telnet_codes.hpp"

namespace host::terminal::telnet {

void AppendEscaped(std::string_view data, std::string& wire) {
  wire.reserve(wire.size() + data.size());
  for (const char byte : data) {
    wire.push_back(byte);
    if (static_cast<std::uint8_t>(byte) == kIac) wire.push_back(byte);
  }
}

DataTaken DataBytesTaken(std::string_view data, std::size_t taken) {
  DataTaken result;
  std::size_t wire = 0;
  while (result.bytes < data.size() && wire < taken) {
    const bool iac = static_cast<std::uint8_t>(data[result.bytes]) == kIac;
    ++result.bytes;
    ++wire;
    if (!iac) continue;
    if (wire == taken) {
      result.iac_owed = true;
      break;
    }
    ++wire;
  }
  return result;
}

}  // namespace host::terminal::telnet
