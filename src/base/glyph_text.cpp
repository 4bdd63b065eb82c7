#include "base/glyph_text.hpp"

#include "base/code_page_437.hpp"
#include "base/utf8.hpp"

namespace pc {

std::string GlyphText(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  char encoded[4];
  for (std::uint8_t byte : bytes) {
    text.append(encoded, EncodeUtf8(Cp437ToUnicode(byte), encoded));
  }
  return text;
}

std::string GlyphText(std::string_view bytes) {
  return GlyphText(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string SalvageText(std::span<const std::uint8_t> salvage) {
  std::string text;
  std::size_t line_start = 0;
  for (std::size_t at = 0; at < salvage.size(); ++at) {
    if (salvage[at] == '\r' && at + 1 < salvage.size() && salvage[at + 1] == '\n') {
      text += GlyphText(salvage.subspan(line_start, at - line_start));
      text += '\n';
      line_start = at + 2;
      ++at;
    }
  }
  if (line_start < salvage.size()) {
    text += GlyphText(salvage.subspan(line_start));
    text += '\n';
  }
  return text;
}

}  // namespace pc
