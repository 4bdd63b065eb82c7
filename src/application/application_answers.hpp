#pragma once
// The answers of one run of the form, each exactly as ReadField returned it.

#include <array>

#include "console/short_string.hpp"

struct ApplicationAnswers {
  ShortString Alias;
  ShortString RealName;
  ShortString Age;
  ShortString VoicePhone;
  ShortString City;
  ShortString State;
  ShortString Country;
  ShortString CityStateAbbreviation;
  ShortString CurrentAffiliations;
  ShortString EmailAddress;
  ShortString ContactMethod;
  ShortString BoardName;
  ShortString BaudRates;
  ShortString BoardPhoneNumbers;
  ShortString MailerType;
  ShortString UpAllDay;
  ShortString MegsOnline;
  ShortString UserCount;
  ShortString BoardAge;
  ShortString MainFocus;
  std::array<ShortString, 2> BoardAffiliations;  // lines 1 and 2
  std::array<ShortString, 2> OtherNets;          // parts 1 and 2
  ShortString BoardRating;
  std::array<ShortString, 5> Essay;  // lines 1 to 5
  ShortString FilePrefix;
};
