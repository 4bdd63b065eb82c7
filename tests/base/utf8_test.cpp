#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/case_table.hpp"

namespace {

using Status = pc::Utf8Decoded::Status;

TEST(Utf8, EncodesEachLength) {
  const test_support::Rows<char32_t, std::string> rows = {
      {U'A', "A"},
      {U'\u00E9', "\xC3\xA9"},
      {U'\u2588', "\xE2\x96\x88"},
      {U'\U0001F600', "\xF0\x9F\x98\x80"},
  };
  test_support::ForEachRow(rows, [](char32_t code_point, const std::string& bytes) {
    char out[4];
    const std::size_t length = pc::EncodeUtf8(code_point, out);
    EXPECT_EQ(std::string(out, length), bytes);
  });
}

// Every well-formed sequence at the edges of its length decodes whole; the
// bytes after it are left alone.
TEST(Utf8, DecodesTheShortestFormsAtTheirBounds) {
  const test_support::Rows<std::string, char32_t, std::size_t> rows = {
      {std::string(1, '\0'), 0, 1},
      {"\x7F", 0x7F, 1},
      {"A\x80", U'A', 1},
      {"\xC2\x80", 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEE\x80\x80", 0xE000, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xE2\x96\x88\xE2", 0x2588, 3},
  };
  test_support::ForEachRow(rows,
                           [](const std::string& bytes, char32_t code_point, std::size_t length) {
                             const pc::Utf8Decoded decoded = pc::DecodeUtf8(bytes);
                             EXPECT_EQ(decoded.status, Status::kComplete);
                             EXPECT_EQ(decoded.code_point, code_point);
                             EXPECT_EQ(decoded.length, length);
                           });
}

// A broken sequence is skipped as far as it was right, so the byte that
// broke it is looked at again; a sequence cut short waits for more.
TEST(Utf8, RefusesOverlongFormsSurrogatesAndBrokenSequences) {
  const test_support::Rows<std::string, Status, std::size_t> rows = {
      {"\x80", Status::kInvalid, 1},  // a continuation byte alone
      {"\xBF", Status::kInvalid, 1},
      {"\xC0\x80", Status::kInvalid, 1},  // overlong forms
      {"\xC1\xBF", Status::kInvalid, 1},
      {"\xE0\x9F\xBF", Status::kInvalid, 1},
      {"\xF0\x8F\xBF\xBF", Status::kInvalid, 1},
      {"\xED\xA0\x80", Status::kInvalid, 1},  // surrogates
      {"\xED\xBF\xBF", Status::kInvalid, 1},
      {"\xF4\x90\x80\x80", Status::kInvalid, 1},  // above U+10FFFF
      {"\xF5\x80\x80\x80", Status::kInvalid, 1},
      {"\xFF", Status::kInvalid, 1},
      {"\xC3"
       "A",
       Status::kInvalid, 1},  // text where a continuation belongs
      {"\xE2\x96"
       "A",
       Status::kInvalid, 2},
      {"\xF0\x9F\x98\xC3", Status::kInvalid, 3},
      {"\xC3", Status::kIncomplete, 0},
      {"\xE2\x96", Status::kIncomplete, 0},
      {"\xF0\x9F\x98", Status::kIncomplete, 0},
  };
  test_support::ForEachRow(rows, [](const std::string& bytes, Status status, std::size_t length) {
    const pc::Utf8Decoded decoded = pc::DecodeUtf8(bytes);
    EXPECT_EQ(decoded.status, status);
    EXPECT_EQ(decoded.length, length);
  });
}

// Encoding then decoding gives back every scalar value.
TEST(Utf8, EveryScalarValueComesBack) {
  for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    char out[4];
    const std::size_t length = pc::EncodeUtf8(code_point, out);
    const pc::Utf8Decoded decoded = pc::DecodeUtf8(std::string_view(out, length));
    if (decoded.status != Status::kComplete || decoded.code_point != code_point ||
        decoded.length != length) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(code_point);
      break;
    }
  }
}

}  // namespace
