#pragma once
// Test support: whole strings through the program's one UTF-8 encoder and decoder.

#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace test_support {

inline void AppendUtf8(char32_t code_point, std::string& out) {
  char bytes[4];
  out.append(bytes, pc::EncodeUtf8(code_point, bytes));
}

// The code points of `text`; each malformed sequence gives one U+FFFD.
inline std::u32string DecodeUtf8Text(std::string_view text) {
  std::u32string decoded;
  while (!text.empty()) {
    const pc::Utf8Decoded step = pc::DecodeUtf8(text);
    if (step.status == pc::Utf8Decoded::Status::kComplete) {
      decoded.push_back(step.code_point);
      text.remove_prefix(step.length);
    } else {
      decoded.push_back(U'\uFFFD');
      text.remove_prefix(step.status == pc::Utf8Decoded::Status::kInvalid ? step.length
                                                                          : text.size());
    }
  }
  return decoded;
}

}  // namespace test_support
