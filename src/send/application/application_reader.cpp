#include "send/application/application_reader.hpp"

#include <array>

namespace send {
namespace {

constexpr std::string_view kRule =
    "...............................................................................";
constexpr std::string_view kTitle = "                       Morlaknet! Dedicated To The Art Scene";

// Each line's fixed start, and whether the line is that text alone.
struct LineForm {
  std::string_view start;
  bool whole;
};

constexpr std::array<LineForm, kApplicationLines> kLineForms{{
    {kRule, true},
    {kTitle, true},
    {kRule, true},
    {"", true},
    {"GENERAL INFORMATION", true},
    {"", true},
    {"Alias              : ", false},
    {"Real Name          : ", false},
    {"Age                : ", false},
    {"Voice Phone Number : ", false},
    {"City               : ", false},
    {"State              : ", false},
    {"Country            : ", false},
    {"City/State Abbr.   : ", false},
    {"My Current Affils  : ", false},
    {"Email Address      : ", false},
    {"Method of Contact  : ", false},
    {"", true},
    {"BBS INFORMATION", true},
    {" ", true},
    {"BBS Name           : ", false},
    {"Baud Rate(s)       : ", false},
    {"Board Number(s)    : ", false},
    {"Type Of Mailer     : ", false},
    {"up 24 hours        : ", false},
    {"Megs Online        : ", false},
    {"Number Of Users    : ", false},
    {"Length Bbs Up      : ", false},
    {"Main Focus Of BBS  : ", false},
    {"BBS Affiliations 1 : ", false},
    {"BBS Affiliations 2 : ", false},
    {"Other Nets         : ", false},
    {"Bbs Rating         : ", false},
    {"", true},
    {"ESSAY QUESTION", true},
    {"", true},
    {"", false},
    {"", false},
    {"", false},
    {"", false},
    {"", false},
}};

constexpr int kAliasLine = 6;
constexpr int kBoardNameLine = 20;

std::string AnswerOn(const std::vector<std::string>& lines, int index) {
  return lines[index].substr(kLineForms[index].start.size());
}

ReadApplication Refuse(std::string fault) {
  return {std::nullopt, std::move(fault)};
}

}  // namespace

std::string_view LineStart(int index) {
  return kLineForms[index].start;
}

std::string Application::Alias() const {
  return AnswerOn(lines, kAliasLine);
}
std::string Application::BoardName() const {
  return AnswerOn(lines, kBoardNameLine);
}

bool IsDeadLetterName(std::string_view name) {
  constexpr std::string_view kDead = "dead";
  if (!name.starts_with(kDead) || !name.ends_with(kApplicationSuffix)) return false;
  std::string_view between = name.substr(kDead.size());
  between.remove_suffix(kApplicationSuffix.size());
  // "", or "-NUMBER" as a second name of the same is numbered.
  if (between.empty()) return true;
  return between.size() > 1 && between.front() == '-' &&
         between.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

ReadApplication ParseApplication(std::string bytes) {
  if (bytes.size() > kLargestApplication) return Refuse("larger than any application");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    // An answer never holds CR (Enter ends it), so every CR ends a line.
    const std::size_t cr = bytes.find('\r', start);
    if (cr == std::string::npos) return Refuse("its last line has no CR LF");
    if (cr + 1 >= bytes.size() || bytes[cr + 1] != '\n') {
      return Refuse("line " + std::to_string(lines.size() + 1) + " ends without CR LF");
    }
    if (lines.size() == kApplicationLines) return Refuse("more than 41 lines");
    lines.push_back(bytes.substr(start, cr - start));
    start = cr + 2;
  }
  if (lines.size() != kApplicationLines) {
    return Refuse(std::to_string(lines.size()) + " lines, not 41");
  }
  for (int index = 0; index < kApplicationLines; ++index) {
    const LineForm& form = kLineForms[index];
    const std::string& line = lines[index];
    const bool fits = form.whole ? line == form.start : line.starts_with(form.start);
    if (!fits) return Refuse("line " + std::to_string(index + 1) + " is not as mlkapp writes it");
  }
  return {Application{std::move(bytes), std::move(lines)}, {}};
}

}  // namespace send
