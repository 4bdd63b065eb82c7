// What a TELNET client sends, read into the caller's data, as a table: each
// case is the reads as they came (so a command may be cut between two), the
// data the door reads and the refusals it owes the client.

#include "telnet/telnet_reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/byte_strings.hpp"

namespace host::terminal::telnet {
namespace {

using test_support::Bytes;

struct Reads {
  std::string data;
  std::string answers;
};

Reads ReadAll(const std::vector<std::string>& reads) {
  TelnetReader reader;
  Reads result;
  for (const std::string& read : reads) {
    std::vector<std::uint8_t> bytes(read.begin(), read.end());
    const std::size_t kept = reader.Read(bytes, result.answers);
    EXPECT_LE(kept, bytes.size());
    result.data.append(bytes.begin(), bytes.begin() + static_cast<long>(kept));
  }
  return result;
}

constexpr int kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250;
constexpr int kSe = 240, kNop = 241, kIp = 244, kAyt = 246, kGa = 249;
constexpr int kBinary = 0, kEcho = 1, kSga = 3, kTtype = 24, kNaws = 31, kLinemode = 34;

TEST(TelnetReader, TakesTheCommandsOutOfTheCallersData) {
  const struct {
    const char* name;
    std::vector<std::string> reads;
    std::string data;
    std::string answers;
  } cases[] = {
      {"plain keys", {"Jo\x1b[A"}, "Jo\x1b[A", ""},
      {"commands between keys",
       {"J" + Bytes({kIac, kNop, kIac, kGa}) + "o" + Bytes({kIac, kAyt})},
       "Jo",
       ""},
      {"IAC IAC is a data byte 255", {"J" + Bytes({kIac, kIac}) + "o"}, "J\xffo", ""},
      {"IAC IAC cut between two reads", {"J" + Bytes({kIac}), Bytes({kIac}) + "o"}, "J\xffo", ""},
      {"a negotiation cut after the IAC",
       {"J" + Bytes({kIac}), Bytes({kDo, kTtype}) + "o"},
       "Jo",
       Bytes({kIac, kWont, kTtype})},
      {"a negotiation cut before the option",
       {"J" + Bytes({kIac, kWill}), Bytes({kNaws}) + "o"},
       "Jo",
       Bytes({kIac, kDont, kNaws})},
      {"a subnegotiation with an IAC IAC in it, cut",
       {"J" + Bytes({kIac, kSb, kNaws, 0, 80}), Bytes({0, kIac, kIac, kIac}), Bytes({kSe}) + "o"},
       "Jo",
       ""},
      {"a subnegotiation left without its SE ends at the next command",
       {Bytes({kIac, kSb, kTtype, 0, 'x', 't', kIac, kNop}) + "ok"},
       "ok",
       ""},
      {"each option refused once, however often it is asked",
       {Bytes({kIac, kDo, kTtype, kIac, kDo, kTtype, kIac, kWill, kTtype, kIac, kWill, kTtype}),
        Bytes({kIac, kDo, kLinemode, kIac, kDo, kTtype})},
       "",
       Bytes({kIac, kWont, kTtype, kIac, kDont, kTtype, kIac, kWont, kLinemode})},
      {"the options the board settled are left as they are",
       {Bytes({kIac,  kDo,  kBinary, kIac,  kWill, kBinary, kIac,  kDo,
               kEcho, kIac, kWill,   kEcho, kIac,  kDo,     kSga,  kIac,
               kWill, kSga, kIac,    kDont, kEcho, kIac,    kWont, kBinary})},
       "",
       ""},
      {"WONT and DONT are never answered",
       {Bytes({kIac, kWont, kTtype, kIac, kDont, kNaws})},
       "",
       ""},
      {"CR NUL is one Enter", {Bytes({'\r', 0, 'a', '\r', 0})}, "\ra\r", ""},
      {"CR LF is one Enter, cut between two reads", {"a\r", "\nb"}, "a\rb", ""},
      {"a NUL or LF of its own is kept",
       {Bytes({0, 'a', '\n', '\r', '\r', 0})},
       Bytes({0}) + "a\n\r\r",
       ""},
      {"a command between a CR and its NUL", {Bytes({'\r', kIac, kNop, 0, 'x'})}, "\rx", ""},
      {"the client's interrupt is Ctrl-C", {"J" + Bytes({kIac, kIp})}, "J\x03", ""},
  };
  for (const auto& run : cases) {
    const Reads got = ReadAll(run.reads);
    EXPECT_EQ(got.data, run.data) << run.name;
    EXPECT_EQ(got.answers, run.answers) << run.name;
  }
}

// However the reads cut a stream, the door reads the same data and owes the
// same answers as when it came in one read.
TEST(TelnetReader, ReadsTheSameWhereverTheReadsCutTheStream) {
  // Appended piece by piece: g++ 12 at -O3 takes "J" + string for an overlap.
  std::string stream = "J";
  stream += Bytes({kIac, kIac, '\r', 0, kIac, kSb, kNaws, 0, 80, kIac, kIac, 0, 25, kIac, kSe});
  stream += "o\r\n";
  stream += Bytes(
      {kIac, kDo, kTtype, kIac, kWill, kNaws, kIac, kNop, kIac, kIp, kIac, kDont, kEcho, '\r'});
  stream += Bytes({0, 'x', kIac, kSb, kTtype, 1, kIac, kNop});
  stream += "end";
  const Reads whole = ReadAll({stream});
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    for (std::size_t second = cut + 1; second <= stream.size(); ++second) {
      const Reads pieces =
          ReadAll({stream.substr(0, cut), stream.substr(cut, second - cut), stream.substr(second)});
      ASSERT_EQ(pieces.data, whole.data) << "cut at " << cut << " and " << second;
      ASSERT_EQ(pieces.answers, whole.answers) << "cut at " << cut << " and " << second;
    }
  }
}

}  // namespace
}  // namespace host::terminal::telnet
