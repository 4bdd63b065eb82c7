#include "application/application_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/code_page_437.hpp"
#include "base/utf8.hpp"
#include "pc/services.hpp"
#include "saving/file_services.hpp"

namespace {

using AnswerOf = const ShortString& (*)(const ApplicationAnswers&);

template <ShortString ApplicationAnswers::*kAnswer>
const ShortString& Of(const ApplicationAnswers& answers) {
  return answers.*kAnswer;
}

template <auto kLines, int kIndex>
const ShortString& LineOf(const ApplicationAnswers& answers) {
  return (answers.*kLines)[kIndex];
}

// A line of the file: `text`, then an answer, then a second answer joined by
// one space; either answer may be absent.
struct FileLine {
  constexpr FileLine(std::string_view text) : text(text) {}
  constexpr FileLine(std::string_view text, AnswerOf first)
      : text(text), answers(1), first(first) {}
  constexpr FileLine(std::string_view text, AnswerOf first, AnswerOf second)
      : text(text), answers(2), first(first), second(second) {}

  std::string_view text;
  int answers = 0;  // how many of first and second are given
  AnswerOf first = nullptr;
  AnswerOf second = nullptr;
};

constexpr std::string_view kRule =
    "...............................................................................";
constexpr std::string_view kTitle = "                       Morlaknet! Dedicated To The Art Scene";

using Answers = ApplicationAnswers;

constexpr std::array<FileLine, kApplicationFileLines> kFileLines = {{
    {kRule},
    {kTitle},
    {kRule},
    {""},
    {"GENERAL INFORMATION"},
    {""},
    {"Alias              : ", &Of<&Answers::Alias>},
    {"Real Name          : ", &Of<&Answers::RealName>},
    {"Age                : ", &Of<&Answers::Age>},
    {"Voice Phone Number : ", &Of<&Answers::VoicePhone>},
    {"City               : ", &Of<&Answers::City>},
    {"State              : ", &Of<&Answers::State>},
    {"Country            : ", &Of<&Answers::Country>},
    {"City/State Abbr.   : ", &Of<&Answers::CityStateAbbreviation>},
    {"My Current Affils  : ", &Of<&Answers::CurrentAffiliations>},
    {"Email Address      : ", &Of<&Answers::EmailAddress>},
    {"Method of Contact  : ", &Of<&Answers::ContactMethod>},
    {""},
    {"BBS INFORMATION"},
    {" "},
    {"BBS Name           : ", &Of<&Answers::BoardName>},
    {"Baud Rate(s)       : ", &Of<&Answers::BaudRates>},
    {"Board Number(s)    : ", &Of<&Answers::BoardPhoneNumbers>},
    {"Type Of Mailer     : ", &Of<&Answers::MailerType>},
    {"up 24 hours        : ", &Of<&Answers::UpAllDay>},
    {"Megs Online        : ", &Of<&Answers::MegsOnline>},
    {"Number Of Users    : ", &Of<&Answers::UserCount>},
    {"Length Bbs Up      : ", &Of<&Answers::BoardAge>},
    {"Main Focus Of BBS  : ", &Of<&Answers::MainFocus>},
    {"BBS Affiliations 1 : ", &LineOf<&Answers::BoardAffiliations, 0>},
    {"BBS Affiliations 2 : ", &LineOf<&Answers::BoardAffiliations, 1>},
    {"Other Nets         : ", &LineOf<&Answers::OtherNets, 0>, &LineOf<&Answers::OtherNets, 1>},
    {"Bbs Rating         : ", &Of<&Answers::BoardRating>},
    {""},
    {"ESSAY QUESTION"},
    {""},
    {"", &LineOf<&Answers::Essay, 0>},
    {"", &LineOf<&Answers::Essay, 1>},
    {"", &LineOf<&Answers::Essay, 2>},
    {"", &LineOf<&Answers::Essay, 3>},
    {"", &LineOf<&Answers::Essay, 4>},
}};

constexpr std::size_t kLabelLength = 21;  // caption padded to 19, colon, space

constexpr bool LabelsAreWhole() {
  for (const FileLine& line : kFileLines) {
    if (line.answers > 0 && !line.text.empty() && line.text.size() != kLabelLength) return false;
  }
  return true;
}
static_assert(LabelsAreWhole(), "every label is 21 characters");

constexpr std::size_t LongestText() {
  std::size_t bytes = 0;
  for (const FileLine& line : kFileLines) {
    bytes += line.text.size() + 2;
    if (line.answers > 0) bytes += ShortString::kCapacity;
    if (line.answers > 1) bytes += 1 + ShortString::kCapacity;
  }
  return bytes;
}
static_assert(LongestText() <= ApplicationText::kCapacity, "room for every answer at its fullest");

void Append(ApplicationText& text, std::string_view bytes) {
  std::memcpy(text.bytes.data() + text.length, bytes.data(), bytes.size());
  text.length = static_cast<std::uint16_t>(text.length + bytes.size());
}

// Ends the program with "Runtime error <code> at WriteApplicationFile.<step>."
[[noreturn]] void Fail(int code, std::string_view step, const ApplicationText& text) {
  std::array<char, 80> report{};
  std::size_t length = 0;
  const auto add = [&](std::string_view part) {
    const std::size_t room = std::min(part.size(), report.size() - length);
    std::memcpy(report.data() + length, part.data(), room);
    length += room;
  };
  std::array<char, 12> digits{};
  std::size_t digit_count = 0;
  for (unsigned value = static_cast<unsigned>(code); digit_count == 0 || value != 0; value /= 10)
    digits[digit_count++] = static_cast<char>('0' + value % 10);
  std::reverse(digits.begin(), digits.begin() + static_cast<std::ptrdiff_t>(digit_count));
  add("Runtime error ");
  add({digits.data(), digit_count});
  add(" at WriteApplicationFile.");
  add(step);
  add(".");
  pc::RuntimeError(code, {report.data(), length}, text.All());
}

constexpr int kDiskWriteError = 101;

// Writes `text` as the file `name`, whole or not at all. Answers 0, or the
// errno of the step that failed, named in `failed_step`.
int PutFile(std::string_view name, const ApplicationText& text, std::string_view& failed_step) {
  saving::FileHandle file = 0;
  if (const int error = saving::CreateFile(name, file); error != 0) {
    failed_step = "Create";
    return error;
  }
  for (int index = 0; index < kApplicationFileLines; ++index) {
    const std::span<const std::uint8_t> line = text.Line(index);
    std::size_t written = 0;
    const int error = saving::WriteFile(file, line, written);
    if (error != 0 || written != line.size()) {
      saving::AbandonFile(file);
      failed_step = "Write";
      return error != 0 ? error : EIO;
    }
  }
  if (const int error = saving::CloseFile(file); error != 0) {
    failed_step = "Close";
    return error;
  }
  return 0;
}

}  // namespace

std::span<const std::uint8_t> ApplicationText::Line(int index) const {
  const std::size_t start = line_starts[static_cast<std::size_t>(index)];
  const std::size_t end = line_starts[static_cast<std::size_t>(index) + 1];
  return {bytes.data() + start, end - start};
}

void ComposeApplicationText(const ApplicationAnswers& answers, ApplicationText& text) {
  text.length = 0;
  for (std::size_t index = 0; index < kFileLines.size(); ++index) {
    const FileLine& line = kFileLines[index];
    text.line_starts[index] = text.length;
    Append(text, line.text);
    if (line.answers > 0) Append(text, line.first(answers).View());
    if (line.answers > 1) {
      Append(text, " ");
      Append(text, line.second(answers).View());
    }
    Append(text, "\r\n");
  }
  text.line_starts[kFileLines.size()] = text.length;
}

void FormApplicationFileName(const ShortString& prefix, ApplicationFileName& name) {
  name.length = 0;
  const auto add = [&](std::string_view part) {
    std::memcpy(name.chars.data() + name.length, part.data(), part.size());
    name.length = static_cast<std::uint8_t>(name.length + part.size());
  };
  const int used = std::min<int>(prefix.length, ApplicationFileName::kPrefixBytes);
  for (int index = 0; index < used; ++index) {
    const std::uint8_t code = prefix.chars[static_cast<std::size_t>(index)];
    if (code < 32 || code == 127 || code == '/') {
      add("_");
      continue;
    }
    char utf8[4];
    const std::size_t length = pc::EncodeUtf8(pc::Cp437ToUnicode(code), utf8);
    add({utf8, length});
  }
  add(kApplicationFileSuffix);
}

void WriteApplicationFile(const ApplicationAnswers& answers) {
  static ApplicationText text;  // 10 KiB kept off the stack
  ComposeApplicationText(answers, text);
  ApplicationFileName name;
  FormApplicationFileName(answers.FilePrefix, name);
  std::string_view failed_step;
  const int error = PutFile(name.View(), text, failed_step);
  if (error == 0) return;
  Fail(failed_step == "Write" ? kDiskWriteError : error, failed_step, text);
}

int WriteCompleteForm(const ApplicationAnswers& answers, std::span<const std::uint8_t>& letter) {
  static ApplicationText text;  // apart from the others: never the same moment's
  ComposeApplicationText(answers, text);
  letter = text.All();
  ApplicationFileName name;
  FormApplicationFileName(answers.FilePrefix, name);
  std::string_view failed_step;
  return PutFile(name.View(), text, failed_step);
}

namespace {

// Whether any line of the file would hold a typed answer.
bool AnswersGiven(const ApplicationAnswers& answers) {
  for (const FileLine& line : kFileLines) {
    if (line.answers > 0 && line.first(answers).length > 0) return true;
    if (line.answers > 1 && line.second(answers).length > 0) return true;
  }
  return false;
}

}  // namespace

int WriteDeadLetter(const ApplicationAnswers& answers, std::span<const std::uint8_t>& letter) {
  letter = {};
  if (!AnswersGiven(answers)) return ENODATA;  // an earlier caller's letter stays
  static ApplicationText text;  // apart from the application's: never the same moment's
  ComposeApplicationText(answers, text);
  letter = text.All();
  std::string_view failed_step;
  return PutFile(kDeadLetterName, text, failed_step);
}
