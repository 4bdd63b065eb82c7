#include "telnet/telnet_reader.hpp"

#include "telnet/telnet_codes.hpp"

namespace host::terminal::telnet {
namespace {

// The options the board has settled with the client before the door starts.
bool SettledByTheBoard(std::uint8_t option) {
  return option == kBinary || option == kEcho || option == kSuppressGoAhead;
}

}  // namespace

std::size_t TelnetReader::Read(std::span<std::uint8_t> bytes, std::string& answers) {
  std::size_t kept = 0;  // never past the byte being read: the data shrinks in place
  for (const std::uint8_t byte : bytes) {
    std::uint8_t data = byte;
    bool is_data = false;
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kCommand;
        } else {
          is_data = true;
        }
        break;
      case State::kCommand:
        is_data = Command(byte, data);
        break;
      case State::kOption:
        Negotiate(byte, answers);
        state_ = State::kData;
        break;
      case State::kSubnegotiation:
        if (byte == kIac) state_ = State::kSubnegotiationIac;
        break;
      case State::kSubnegotiationIac:
        // IAC SE ends it and IAC IAC is its own data; any other command ends
        // it too (a client that left out the SE) and is read as a command.
        if (byte == kSe) {
          state_ = State::kData;
        } else if (byte == kIac) {
          state_ = State::kSubnegotiation;
        } else {
          is_data = Command(byte, data);
        }
        break;
    }
    if (is_data && KeepsData(data)) bytes[kept++] = data;
  }
  return kept;
}

bool TelnetReader::KeepsData(std::uint8_t byte) {
  const bool pair_end = after_cr_ && (byte == kNul || byte == kLf);
  after_cr_ = byte == kCr;
  return !pair_end;
}

bool TelnetReader::Command(std::uint8_t byte, std::uint8_t& data) {
  state_ = State::kData;
  switch (byte) {
    case kIac:
      data = kIac;
      return true;
    case kIp:
      data = kCtrlC;
      return true;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      verb_ = byte;
      state_ = State::kOption;
      return false;
    case kSb:
      state_ = State::kSubnegotiation;
      return false;
    default:
      return false;  // NOP, a data mark, go ahead, are you there...: nothing the door acts on
  }
}

void TelnetReader::Negotiate(std::uint8_t option, std::string& answers) {
  // WONT and DONT ask for what is already so; the settled options are kept.
  if (SettledByTheBoard(option) || (verb_ != kDo && verb_ != kWill)) return;
  std::bitset<256>& refused = verb_ == kDo ? refused_do_ : refused_will_;
  if (refused.test(option)) return;
  refused.set(option);
  answers.push_back(static_cast<char>(kIac));
  answers.push_back(static_cast<char>(verb_ == kDo ? kWont : kDont));
  answers.push_back(static_cast<char>(option));
}

}  // namespace host::terminal::telnet
