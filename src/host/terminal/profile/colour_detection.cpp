#include "profile/colour_detection.hpp"

namespace host::terminal {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool IsDigit(char character) {
  return character >= '0' && character <= '9';
}

// `name` is `model` or one of its variants ("vt220", "vt220-8bit", "vt100nam"),
// never another model whose number merely starts the same ("vt525" is no vt52).
bool IsModel(std::string_view name, std::string_view model) {
  return StartsWith(name, model) && (name.size() == model.size() || !IsDigit(name[model.size()]));
}

bool ColourTermSaysTrueColour(const char* colorterm) {
  const std::string_view colour_term = colorterm != nullptr ? colorterm : "";
  return colour_term == "truecolor" || colour_term == "24bit";
}

// Terminals that take 24-bit colour whatever their type's name says.
constexpr std::string_view kTrueColourFamilies[] = {
    "xterm-kitty", "alacritty", "foot", "wezterm", "contour", "xterm-ghostty", "iterm2"};

// Names without "256" in them whose terminals have the xterm 256 colours.
constexpr std::string_view kNames256[] = {"xterm", "xterm-new", "tmux"};

// Terminal types whose terminfo entries have no colours: the DEC VT models
// before the VT525, and the common glass terminals.
constexpr std::string_view kColourlessModels[] = {
    "vt50",   "vt52",  "vt61",  "vt100", "vt102", "vt125",  "vt131",  "vt132",     "vt200",
    "vt220",  "vt320", "vt340", "vt400", "vt420", "vt510",  "vt520",  "dec-vt100", "dec-vt220",
    "adm3a",  "adm3",  "adm5",  "adm31", "adm42", "tvi910", "tvi912", "tvi920",    "tvi925",
    "tvi950", "wy30",  "wy50",  "wy60",  "wy75",  "wy85",   "wy100",  "wy120",     "wy160"};

}  // namespace

ColourDepth DetectColourDepth(const char* term, const char* colorterm) {
  if (ColourTermSaysTrueColour(colorterm)) return ColourDepth::kTrueColour;
  const std::string_view name = term != nullptr ? term : "";
  if (EndsWith(name, "-direct") || Contains(name, "truecolor") || Contains(name, "24bit")) {
    return ColourDepth::kTrueColour;
  }
  for (std::string_view family : kTrueColourFamilies) {
    if (StartsWith(name, family)) return ColourDepth::kTrueColour;
  }
  if (Contains(name, "256")) return ColourDepth::k256;
  for (std::string_view known : kNames256) {
    if (name == known) return ColourDepth::k256;
  }
  return ColourDepth::k16;
}

bool MayAskForTrueColour(const char* term) {
  return term == nullptr || !StartsWith(term, "linux");
}

std::optional<std::string_view> ColourlessModel(const char* term, const char* colorterm) {
  if (term == nullptr || ColourTermSaysTrueColour(colorterm)) return std::nullopt;
  const std::string_view name = term;
  // "vt100-color" and the like: whoever chose the name knows it has colour.
  if (Contains(name, "colo") || Contains(name, "256")) return std::nullopt;
  for (std::string_view model : kColourlessModels) {
    if (IsModel(name, model)) return model;
  }
  return std::nullopt;
}

}  // namespace host::terminal
