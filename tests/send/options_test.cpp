// mlkapp-send's command line and the configuration file mlkapp --send reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "send/options/send_options.hpp"
#include "support/case_table.hpp"
#include "support/scratch_directory.hpp"

namespace send {
namespace {

using test_support::ForEachRow;
using test_support::Rows;

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < line.size()) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

TEST(SendOptions, CommandLines) {
  // The command line, and the fault ("" when good).
  ForEachRow(
      Rows<std::string, std::string>{
          {"--netmail --from 2:5020/123 --outbound out A-mlk!.app", ""},
          {"--netmail --from=2:5020/123 --outbound=out --to 77:2/3 --to-name Boss A", ""},
          {"--email --from sysop@example.net --sendmail /usr/bin/msmtp A", ""},
          {"--email --from sysop@example.net --pending /srv/pending", ""},
          {"--email --from sysop@example.net -- -A-mlk!.app", ""},
          {"--help", ""},
          {"--version", ""},
          {"", "give --netmail or --email"},
          {"--netmail --email --from 2:5020/123 A", "give one of --netmail and --email"},
          {"--netmail --outbound out A", "give --from ZONE:NET/NODE"},
          {"--netmail --from 2:5020/123 A", "give --outbound OUT"},
          {"--netmail --from 2:5020/123.1 --outbound out A",
           "--from takes a node's address such as 2:5020/123, not '2:5020/123.1'"},
          {"--netmail --from 2:5020/123 --to tarnhelm@example.com --outbound out A",
           "--to takes a node's address such as 77:1/0, not 'tarnhelm@example.com'"},
          {"--netmail --from 2:5020/123 --outbound out --sendmail x A",
           "--sendmail is for --email only"},
          {"--email --from sysop@example.net --outbound out A", "--outbound is for --netmail only"},
          {"--email --from 2:5020/123 A",
           "--from takes an address such as sysop@example.net, not '2:5020/123'"},
          {"--email --from sysop@example.net --to -oQ/tmp@x A",
           "--to takes an address such as tarnhelm@example.com, not '-oQ/tmp@x'"},
          {"--email --from sysop@example.net", "give the application FILE to send"},
          {"--email --from sysop@example.net A B", "one FILE at a time, not also 'B'"},
          {"--email --from sysop@example.net --pending p A",
           "give a FILE or --pending DIR, not both"},
          {"--email --from sysop@example.net --from other@example.net A",
           "option --from given twice"},
          {"--netmail --from 2:5020/123 --outbound out --busy-wait 601 A",
           "--busy-wait takes whole seconds from 0 to 600, not '601'"},
          {"--netmail --from 2:5020/123 --outbound out --busy-wait 2s A",
           "--busy-wait takes whole seconds from 0 to 600, not '2s'"},
          {"--email --from sysop@example.net --again=yes A", "option --again takes no value"},
          {"--email --from", "option --from needs a value"},
          {"--email --from sysop@example.net --again --again A", "option --again given twice"},
          {"--email --from=sysop@example.net --to= A", "option --to needs a value"},
          {"--email --from sysop@example.net -x A", "unknown option '-x'"},
          {"--colours=16", "unknown option '--colours'"},
          {"--netmail --from 2:5020/123 --outbound out --check", ""},
          {"--email --from sysop@example.net --check A",
           "--check checks the options alone: give no FILE"},
          {"--email --from sysop@example.net --check --pending p",
           "--check checks the options alone: give no FILE"},
          {"--netmail --outbound out --check", "give --from ZONE:NET/NODE"},
          {"--netmail --from 2:5020/123 --outbound out --origin The_Pixel_Loft A", ""},
          {"--email --from sysop@example.net --origin Loft A", "--origin is for --netmail only"},
          {"--netmail --from 2:5020/123 --outbound out --origin= A",
           "option --origin needs a value"},
          {"--netmail --from 2:5020/123 --outbound out --origin \u2591\u2592\u2593x A", ""},
          {"--netmail --from 2:5020/123 --outbound out --origin \u20ac A",
           "--origin takes text of code page 437's printable characters, not '\u20ac'"},
          {"--netmail --from 2:5020/123 --outbound out --origin a\tb A",
           "--origin takes text of code page 437's printable characters, not 'a\\x09b'"},
          {"--netmail --from 2:5020/123 --outbound out --origin " + std::string(55, 'x') + " A",
           ""},
          {"--netmail --from 2:5020/123 --outbound out --origin " + std::string(56, 'x') + " A",
           "--origin is longer than 55 characters, the room on the origin line of 2:5020/123"},
      },
      [](const std::string& line, const std::string& fault) {
        EXPECT_EQ(ParseSendOptions(Words(line)).error, fault);
      });
}

// The origin line's name is kept in the code page the message is written in.
TEST(SendOptions, OriginInCodePage437) {
  const SendOptions netmail =
      ParseSendOptions(
          Words("--netmail --from 2:5020/123 --outbound out --origin \u2591Loft\u00e9 A"))
          .options;
  EXPECT_EQ(netmail.origin, "\xB0Loft\x82");
  EXPECT_EQ(OriginRoom("2:5020/123"), 55u);
  EXPECT_EQ(OriginRoom("65535:65535/65535"), 79u - 11 - 3 - 17);
}

TEST(SendOptions, DefaultsOfEachWay) {
  const SendOptions netmail =
      ParseSendOptions(Words("--netmail --from 2:5020/123 --outbound out A")).options;
  EXPECT_EQ(netmail.to, "77:1/0");
  EXPECT_EQ(netmail.to_name, "Tarnhelm");
  EXPECT_EQ(netmail.busy_wait_seconds, 5);
  const SendOptions email = ParseSendOptions(Words("--email --from sysop@example.net A")).options;
  EXPECT_EQ(email.to, "tarnhelm@example.com");
  EXPECT_EQ(email.sendmail, "/usr/sbin/sendmail");
  EXPECT_EQ(*email.file, "A");
}

TEST(SendOptions, HelpNamesEveryOptionAndTheStatusesWithin79Columns) {
  const std::string usage(SendUsageText());
  for (const char* option :
       {"--netmail", "--email", "--from", "--to", "--to-name", "--outbound", "--busy-wait",
        "--origin", "--sendmail", "--again", "--dry-run", "--pending", "--help", "--version",
        "--config", "--check", "Exit status: 0", "3 sent before", "75 try"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  std::size_t start = 0;
  for (std::size_t end = usage.find('\n'); end != std::string::npos;
       start = end + 1, end = usage.find('\n', start)) {
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
  }
  EXPECT_EQ(SendVersionText(), "mlkapp-send " MLK_VERSION);
}

TEST(SendConfig, FilesOfLongOptions) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-config");
  // The file's text, the arguments it gives, the fault.
  ForEachRow(
      Rows<std::string, std::vector<std::string>, std::string>{
          {"# the board's netmail\n--netmail\n\n  --from 2:5020/123  \r\n"
           "--outbound=/srv/ftn/out\n--to-name Tarnhelm the Coordinator\n",
           {"--netmail", "--from", "2:5020/123", "--outbound", "/srv/ftn/out", "--to-name",
            "Tarnhelm the Coordinator"},
           ""},
          {"--email\n--from sysop@example.net\n--again\n",
           {"--email", "--from", "sysop@example.net", "--again"},
           ""},
          {"--netmail\n--from 2:5020/123\n--outbound out\n--origin The Pixel Loft BBS\n",
           {"--netmail", "--from", "2:5020/123", "--outbound", "out", "--origin",
            "The Pixel Loft BBS"},
           ""},
          {"--netmail\n--from 2:5020/123\n", {}, "'send.conf': give --outbound OUT"},
          {"--email\nfrom sysop@example.net\n",
           {},
           "'send.conf' line 2: not an option of mlkapp-send: 'from'"},
          {"--email\n--pending /srv/p\n",
           {},
           "'send.conf' line 2: --pending belongs on a command line"},
          {"--email --from sysop@example.net\n", {}, "'send.conf' line 1: --email takes no value"},
          {"--email\n--from\n", {}, "'send.conf' line 2: --from needs a value"},
          {"--email\n--from sysop@example.net\nA-mlk!.app\n",
           {},
           "'send.conf' line 3: not an option of mlkapp-send: 'A-mlk!.app'"},
      },
      [](const std::string& text, const std::vector<std::string>& arguments,
         const std::string& fault) {
        test_support::WriteBytes("send.conf", text);
        const SendConfig config = ReadSendConfig("send.conf");
        EXPECT_EQ(config.error, fault);
        if (fault.empty()) {
          EXPECT_EQ(config.arguments, arguments);
        }
      });
  EXPECT_EQ(ReadSendConfig("missing.conf").error,
            "cannot read the send configuration 'missing.conf'");
}

TEST(SendConfig, ReadByMlkappSendItselfWithTheCommandLine) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-config-option");
  test_support::WriteBytes("send.conf", "--netmail\n--from\t2:5020/123\n--outbound out\n");
  test_support::WriteBytes("typo.conf", "--netmail\n--from 2:5020/123\n--outbond out\n");
  test_support::WriteBytes("nested.conf", "--netmail\n--config other.conf\n");
  // The command line, and the fault ("" when good).
  ForEachRow(
      Rows<std::string, std::string>{
          {"--config send.conf --check", ""},
          {"--config=send.conf A-mlk!.app", ""},
          {"--check --config send.conf --to 77:2/3", ""},
          {"--config send.conf --dry-run --pending p", ""},
          {"--config send.conf --from 2:5020/124 --check", "option --from given twice"},
          {"--config send.conf --email --check", "give one of --netmail and --email"},
          {"--config send.conf --config send.conf --check", "option --config given twice"},
          {"--config typo.conf --check",
           "'typo.conf' line 3: not an option of mlkapp-send: '--outbond'"},
          {"--config nested.conf --check",
           "'nested.conf' line 2: --config belongs on a command line"},
          {"--config missing.conf --check", "cannot read the send configuration 'missing.conf'"},
          {"--check --config", "option --config needs a value"},
          {"--email --from sysop@example.net -- --config", ""},
      },
      [](const std::string& line, const std::string& fault) {
        EXPECT_EQ(ParseSendOptions(Words(line)).error, fault) << line;
      });
  const SendOptions options =
      ParseSendOptions(Words("--config send.conf --to 77:2/3 A-mlk!.app")).options;
  EXPECT_EQ(options.from, "2:5020/123");
  EXPECT_EQ(options.to, "77:2/3");
  EXPECT_EQ(*options.file, "A-mlk!.app");
}

TEST(SendOptions, CheckFindsThePlacesASendWouldMiss) {
  test_support::ScratchDirectory scratch(testing::TempDir(), "send-check-places");
  test_support::WriteBytes("not-a-folder", "");
  // The command line, and what --check finds ("" when good).
  ForEachRow(
      Rows<std::string, std::string>{
          {"--netmail --from 2:5020/123 --outbound . --check", ""},
          {"--netmail --from 2:5020/123 --outbound missing --check",
           "--outbound 'missing' is no directory"},
          {"--netmail --from 2:5020/123 --outbound not-a-folder --check",
           "--outbound 'not-a-folder' is no directory"},
          {"--email --from sysop@example.net --sendmail /bin/true --check", ""},
          {"--email --from sysop@example.net --sendmail not-a-folder --check",
           "--sendmail 'not-a-folder' is no program this user can run"},
          {"--email --from sysop@example.net --sendmail /bin --check",
           "--sendmail '/bin' is no program this user can run"},
      },
      [](const std::string& line, const std::string& fault) {
        const ParsedSendOptions parsed = ParseSendOptions(Words(line));
        ASSERT_EQ(parsed.error, "") << line;
        EXPECT_EQ(PlacesFault(parsed.options), fault) << line;
      });
}

}  // namespace
}  // namespace send
