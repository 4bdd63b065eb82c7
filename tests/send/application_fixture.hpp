#pragma once
// mlkapp-send's tests: application files as mlkapp itself writes them, and
// reading the words a packet holds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "application/application_file.hpp"

namespace send_test {

struct Answers {
  std::string alias = "Rust Pixel";
  std::string board_name = "The Pixel Loft";
  std::array<std::string, 5> essay = {"We draw in the shades \xB0\xB1\xB2\xDB of code page 437.",
                                      "", "", "", ""};
  std::string other = "555-0100";  // every other answer
};

inline std::string ApplicationBytes(const Answers& given) {
  ApplicationAnswers answers;
  const ShortString other = ShortString::From(given.other);
  for (ShortString* answer : {&answers.RealName,
                              &answers.Age,
                              &answers.VoicePhone,
                              &answers.City,
                              &answers.State,
                              &answers.Country,
                              &answers.CityStateAbbreviation,
                              &answers.CurrentAffiliations,
                              &answers.EmailAddress,
                              &answers.ContactMethod,
                              &answers.BaudRates,
                              &answers.BoardPhoneNumbers,
                              &answers.MailerType,
                              &answers.UpAllDay,
                              &answers.MegsOnline,
                              &answers.UserCount,
                              &answers.BoardAge,
                              &answers.MainFocus,
                              &answers.BoardAffiliations[0],
                              &answers.BoardAffiliations[1],
                              &answers.OtherNets[0],
                              &answers.OtherNets[1],
                              &answers.BoardRating}) {
    *answer = other;
  }
  answers.Alias = ShortString::From(given.alias);
  answers.BoardName = ShortString::From(given.board_name);
  for (std::size_t line = 0; line < 5; ++line)
    answers.Essay[line] = ShortString::From(given.essay[line]);
  ApplicationText text;
  ComposeApplicationText(answers, text);
  const auto bytes = text.All();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The lines of a file, without their CR LF.
inline std::vector<std::string> CrLfLines(std::string_view bytes) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", start);
    lines.emplace_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The 16-bit word at `at`, low byte first, as a packet stores its numbers.
inline std::uint16_t WordAt(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

}  // namespace send_test
