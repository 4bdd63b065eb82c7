#include "long_options/long_options.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/case_table.hpp"

// The rules both programs read their options by; each program's own
// options and faults are tested with it (tests/cli, tests/send).

namespace {

using long_options::Takes;
using test_support::ForEachRow;
using test_support::Rows;

constexpr long_options::Option kTable[] = {
    {"--flag", Takes::kNothing},
    {"--name", Takes::kValue},
    {"--other", Takes::kValue},
};

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

// What was read, as one line: each option as NAME or NAME=VALUE, then the
// operands after "|".
std::string Shown(const long_options::Reading& reading) {
  std::string shown;
  for (const long_options::Given& given : reading.options) {
    shown += std::string(given.name) + (given.value.empty() ? "" : "=" + given.value) + " ";
  }
  shown += "|";
  for (const std::string& operand : reading.operands)
    shown += " " + operand;
  return shown;
}

TEST(LongOptions, ReadByOneSetOfRules) {
  ForEachRow(
      Rows<std::string, std::string, std::string>{
          {"", "|", ""},
          {"--flag --name a", "--flag --name=a |", ""},
          {"--name=a=b", "--name=a=b |", ""},
          // A value is the next argument whatever it looks like.
          {"--name --flag", "--name=--flag |", ""},
          {"--name --", "--name=-- |", ""},
          // Operands anywhere; after "--" everything is one, and "-" always.
          {"a --flag b", "--flag | a b", ""},
          {"- --flag -- --name -x", "--flag | - --name -x", ""},
          {"--flag=yes", "", "option --flag takes no value"},
          {"--name", "", "option --name needs a value"},
          {"--name=", "", "option --name needs a value"},
          {"--nam=a", "", "unknown option '--nam'"},
          {"-n", "", "unknown option '-n'"},
          {"--flag --flag", "", "option --flag given twice"},
          {"--name a --name=b", "", "option --name given twice"},
          // The first fault is the one named.
          {"--bogus --flag=x", "", "unknown option '--bogus'"},
      },
      [](const std::string& line, const std::string& read, const std::string& error) {
        const long_options::Reading reading = long_options::Read(kTable, Words(line));
        EXPECT_EQ(reading.error, error);
        if (error.empty()) {
          EXPECT_EQ(Shown(reading), read);
        }
      });
}

TEST(LongOptions, OutsideTextInAFaultCannotDriveTheTerminal) {
  const std::vector<std::string> words{"--\x1b]0;owned\a"};
  EXPECT_EQ(long_options::Read(kTable, words).error, "unknown option '--\\x1b]0;owned\\x07'");
}

// Options of two readings together (a configuration file's and a command
// line's) come once each too.
TEST(LongOptions, GivenTwiceAcrossReadings) {
  std::vector<long_options::Given> given = long_options::Read(kTable, Words("--name a")).options;
  const std::vector<long_options::Given> more = long_options::Read(kTable, Words("--flag")).options;
  given.insert(given.end(), more.begin(), more.end());
  EXPECT_EQ(long_options::GivenTwice(given), "");
  given.push_back({"--name", "b"});
  EXPECT_EQ(long_options::GivenTwice(given), "option --name given twice");
}

}  // namespace
