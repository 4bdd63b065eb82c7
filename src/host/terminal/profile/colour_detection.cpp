#include "profile/colour_detection.hpp"

#include <algorithm>

#include "profile/terminal_families.hpp"

namespace host::terminal {
namespace {

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool ColourTermSaysTrueColour(const char* colorterm) {
  const std::string_view colour_term = colorterm != nullptr ? colorterm : "";
  return colour_term == "truecolor" || colour_term == "24bit";
}

bool IsPlainName(const TerminalFamily& family, std::string_view name) {
  return std::find(family.plain_names.begin(), family.plain_names.end(), name) !=
         family.plain_names.end();
}

}  // namespace

ColourDepth DetectColourDepth(const char* term, const char* colorterm) {
  if (ColourTermSaysTrueColour(colorterm)) return ColourDepth::kTrueColour;
  const std::string_view name = term != nullptr ? term : "";
  if (name.ends_with("-direct") || Contains(name, "truecolor") || Contains(name, "24bit")) {
    return ColourDepth::kTrueColour;
  }
  const TerminalFamily* family = FamilyOfTerm(name);
  if (family != nullptr && family->colours) return *family->colours;
  if (Contains(name, "256")) return ColourDepth::k256;
  if (family != nullptr && family->plain_colours && IsPlainName(*family, name)) {
    return *family->plain_colours;
  }
  return ColourDepth::k16;
}

std::optional<std::string_view> ColourlessModel(const char* term, const char* colorterm) {
  if (term == nullptr || ColourTermSaysTrueColour(colorterm)) return std::nullopt;
  const std::string_view name = term;
  // "vt100-color" and the like: whoever chose the name knows it has colour.
  if (Contains(name, "colo") || Contains(name, "256")) return std::nullopt;
  std::string_view model;
  const TerminalFamily* family = FamilyOfTerm(name, &model);
  if (family == nullptr || !family->colourless) return std::nullopt;
  return model;
}

}  // namespace host::terminal
