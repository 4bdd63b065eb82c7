#pragma once
// UTF-8, strictly: the shortest form only, no surrogates, nothing above
// U+10FFFF. The one encoder and decoder of the terminal host, the picture
// compiler and the tests.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pc {

// Writes the UTF-8 form of `code_point` to `out` (room for 4 bytes); returns the length.
std::size_t EncodeUtf8(char32_t code_point, char* out);

struct Utf8Decoded {
  enum class Status : std::uint8_t {
    kComplete,    // `length` bytes are the sequence of `code_point`
    kIncomplete,  // the bytes are a sequence cut short: more may complete it
    kInvalid,     // the first `length` bytes begin no sequence and are to be skipped
  };
  Status status = Status::kInvalid;
  std::size_t length = 0;
  char32_t code_point = 0;
};

// Decodes the sequence at the start of `bytes` (precondition: not empty). An
// invalid sequence is as long as its lead and the continuation bytes that
// were right, so the byte that broke it begins the next step.
Utf8Decoded DecodeUtf8(std::span<const std::uint8_t> bytes);

inline Utf8Decoded DecodeUtf8(std::string_view text) {
  return DecodeUtf8({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace pc
