#include "profile/terminal_probe.hpp"

#include <charconv>

#include "sequences/control_sequences.hpp"

namespace host::terminal {
namespace {

using sequences::kAskTrueColour;
constexpr std::string_view kAskDeviceAttributes = sequences::kDeviceAttributesRequest;
constexpr std::string_view kRgbAnswer = "1+r524742";  // "RGB" is known

// A number of 1 to `most` digits in `base` that is all of `text`.
std::optional<unsigned> ReadNumber(std::string_view text, int base, std::size_t most) {
  if (text.empty() || text.size() > most) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One colour component of an X11 "rgb:" colour, 1 to 4 hex digits, as 8 bits.
std::optional<std::uint32_t> ReadComponent(std::string_view text) {
  const std::optional<unsigned> value = ReadNumber(text, 16, 4);
  if (!value) return std::nullopt;
  const unsigned most = (1u << (4 * text.size())) - 1;
  return (*value * 255 + most / 2) / most;
}

// "rgb:RRRR/GGGG/BBBB" as 0xRRGGBB.
std::optional<std::uint32_t> ReadRgb(std::string_view text) {
  if (!text.starts_with("rgb:")) return std::nullopt;
  text.remove_prefix(4);
  std::uint32_t colour = 0;
  for (int component = 0; component < 3; ++component) {
    const std::size_t slash = text.find('/');
    if ((slash == std::string_view::npos) != (component == 2)) return std::nullopt;
    const std::optional<std::uint32_t> value = ReadComponent(text.substr(0, slash));
    if (!value) return std::nullopt;
    colour = colour << 8 | *value;
    text.remove_prefix(component == 2 ? text.size() : slash + 1);
  }
  return colour;
}

}  // namespace

std::string ProbeRequest(const ProbeQuestions& questions) {
  std::string request;
  if (questions.true_colour) request += kAskTrueColour;
  if (questions.palette) {
    // One entry for each request: some terminals answer only the first of several.
    for (int entry = 0; entry < 16; ++entry) {
      request.append(sequences::kOsc).append(sequences::kOscSetPalette).append(";");
      request.append(std::to_string(entry)).append(";").append(sequences::kOscQuery);
      request.append(sequences::kStringTerminator);
    }
  }
  request += kAskDeviceAttributes;
  return request;
}

bool ProbeReading::Take(const TerminalReply& reply) {
  if (AnswersDeviceAttributesRequest(reply)) {
    answers_.answered = true;
    answers_.device_attributes = reply.text;
    return true;
  }
  switch (reply.kind) {
    case TerminalReply::Kind::kDeviceAttributes:
      return false;  // the secondary attributes answer another question
    case TerminalReply::Kind::kDcs: {
      const std::string_view text = reply.text;
      if (text == kRgbAnswer || text.starts_with(std::string(kRgbAnswer) + "=")) {
        answers_.true_colour = true;
      }
      return false;
    }
    case TerminalReply::Kind::kOsc:
      TakePaletteEntry(reply.text);
      return false;
    case TerminalReply::Kind::kCursorPosition:
      return false;
  }
  return false;
}

void ProbeReading::TakePaletteEntry(std::string_view text) {
  if (!text.starts_with("4;")) return;
  text.remove_prefix(2);
  const std::size_t separator = text.find(';');
  if (separator == std::string_view::npos) return;
  const std::optional<unsigned> entry = ReadNumber(text.substr(0, separator), 10, 2);
  const std::optional<std::uint32_t> colour = ReadRgb(text.substr(separator + 1));
  if (!entry || *entry >= 16 || !colour) return;
  palette_[*entry] = *colour;
  palette_seen_ |= static_cast<std::uint16_t>(1u << *entry);
  if (palette_seen_ == 0xFFFF) answers_.palette = palette_;
}

}  // namespace host::terminal
