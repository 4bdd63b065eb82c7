#pragma once
// Where the form asks its questions: every label and input position of the
// three form pages, with the most characters each input takes (the number of
// dots in its field). Columns and rows are 1-based, as PlaceCursor takes them.

#include <array>
#include <cstdint>
#include <string_view>

#include "application/application_answers.hpp"

// The answer an input fills.
using AnswerSlot = ShortString& (*)(ApplicationAnswers&);

template <ShortString ApplicationAnswers::*kAnswer>
ShortString& Answer(ApplicationAnswers& answers) {
  return answers.*kAnswer;
}

template <auto kLines, int kIndex>
ShortString& AnswerLine(ApplicationAnswers& answers) {
  return (answers.*kLines)[kIndex];
}

struct FieldInput {
  int column = 0;
  int row = 0;
  std::int16_t maximum = 0;
  AnswerSlot answer = nullptr;
};

// A question of pages 1 and 2: its label at column 6 and one or two inputs.
struct FormQuestion {
  std::string_view label;
  int label_row = 0;
  int input_count = 1;
  std::array<FieldInput, 2> inputs{};
};

constexpr int kLabelColumn = 6;
constexpr int kPage1Questions = 11;
constexpr int kPage2Questions = 12;

// clang-format off
inline constexpr std::array<FormQuestion, kPage1Questions> kPage1Form = {{
    {"alias", 9, 1, {{{14, 9, 26, &Answer<&ApplicationAnswers::Alias>}}}},
    {"real name", 10, 1, {{{18, 10, 22, &Answer<&ApplicationAnswers::RealName>}}}},
    {"age", 11, 1, {{{12, 11, 3, &Answer<&ApplicationAnswers::Age>}}}},
    {"voice phone number", 12, 1, {{{8, 13, 32, &Answer<&ApplicationAnswers::VoicePhone>}}}},
    {"city", 14, 1, {{{13, 14, 27, &Answer<&ApplicationAnswers::City>}}}},
    {"state", 15, 1, {{{14, 15, 26, &Answer<&ApplicationAnswers::State>}}}},
    {"country", 16, 1, {{{16, 16, 24, &Answer<&ApplicationAnswers::Country>}}}},
    {"city/state abbreviation", 17, 1, {{{32, 17, 8, &Answer<&ApplicationAnswers::CityStateAbbreviation>}}}},
    {"your current affils", 18, 1, {{{8, 19, 32, &Answer<&ApplicationAnswers::CurrentAffiliations>}}}},
    {"email address used", 20, 1, {{{8, 21, 32, &Answer<&ApplicationAnswers::EmailAddress>}}}},
    {"how should we contact you?", 22, 1, {{{8, 23, 32, &Answer<&ApplicationAnswers::ContactMethod>}}}},
}};

inline constexpr std::array<FormQuestion, kPage2Questions> kPage2Form = {{
    {"bbs name", 9, 1, {{{17, 9, 23, &Answer<&ApplicationAnswers::BoardName>}}}},
    {"baud rate(s)", 10, 1, {{{21, 10, 19, &Answer<&ApplicationAnswers::BaudRates>}}}},
    {"phone number(s)", 11, 1, {{{8, 12, 32, &Answer<&ApplicationAnswers::BoardPhoneNumbers>}}}},
    {"type of mailer", 13, 1, {{{23, 13, 17, &Answer<&ApplicationAnswers::MailerType>}}}},
    {"up 24 hours", 14, 1, {{{20, 14, 6, &Answer<&ApplicationAnswers::UpAllDay>}}}},
    {"megs online", 15, 1, {{{20, 15, 12, &Answer<&ApplicationAnswers::MegsOnline>}}}},
    {"number of users", 16, 1, {{{24, 16, 3, &Answer<&ApplicationAnswers::UserCount>}}}},
    {"length bbs up", 17, 1, {{{22, 17, 18, &Answer<&ApplicationAnswers::BoardAge>}}}},
    {"main focus of bbs", 18, 1, {{{26, 18, 14, &Answer<&ApplicationAnswers::MainFocus>}}}},
    {"bbs affils", 19, 2, {{{8, 20, 32, &AnswerLine<&ApplicationAnswers::BoardAffiliations, 0>},
                          {8, 21, 32, &AnswerLine<&ApplicationAnswers::BoardAffiliations, 1>}}}},
    {"other nets", 22, 2, {{{19, 22, 21, &AnswerLine<&ApplicationAnswers::OtherNets, 0>},
                          {8, 23, 32, &AnswerLine<&ApplicationAnswers::OtherNets, 1>}}}},
    {"bbs rating (1-10)", 24, 1, {{{26, 24, 2, &Answer<&ApplicationAnswers::BoardRating>}}}},
}};

// Page 3 lights no label: five essay lines, then the file name prefix.
constexpr int kEssayLines = 5;
inline constexpr std::array<FieldInput, kEssayLines + 1> kPage3Inputs = {{
    {5, 17, 71, &AnswerLine<&ApplicationAnswers::Essay, 0>},
    {5, 18, 71, &AnswerLine<&ApplicationAnswers::Essay, 1>},
    {5, 19, 71, &AnswerLine<&ApplicationAnswers::Essay, 2>},
    {5, 20, 71, &AnswerLine<&ApplicationAnswers::Essay, 3>},
    {5, 21, 71, &AnswerLine<&ApplicationAnswers::Essay, 4>},
    {47, 23, 3, &Answer<&ApplicationAnswers::FilePrefix>},
}};
// clang-format on
