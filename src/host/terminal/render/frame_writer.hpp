#pragma once
// The writer of control sequences: appends a frame's bytes to a buffer made
// large enough for the largest frame, so nothing is checked or grown on the
// way. It knows how each sequence is spelled, never which one to send.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "sequences/control_sequences.hpp"

namespace host::terminal {

// How many decimal digits `value` is written with.
constexpr int DigitCount(unsigned value) {
  int count = 1;
  for (; value >= 10; value /= 10)
    ++count;
  return count;
}

class FrameWriter {
 public:
  explicit FrameWriter(char* start) : end_(start) {}

  char* End() const { return end_; }

  void Put(char byte) { *end_++ = byte; }
  void Append(std::string_view text) {
    std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
  }
  // Copies a whole small field at once (the buffer has the room past the
  // frame's end) and keeps `length` bytes of it.
  template <std::size_t kField>
  void AppendField(const char (&bytes)[kField], std::size_t length) {
    std::memcpy(end_, bytes, kField);
    end_ += length;
  }
  void Number(unsigned value);
  void Hex2(unsigned value);  // two lowercase hexadecimal digits

  // CUP; a row or column of 1 is left out, as the terminal takes it.
  void CursorTo(int row, int column);
  // CHA; column 1 is left out.
  void CursorToColumn(int column);
  // CUF; a count of 1 is left out.
  void CursorForward(int count);
  // DECSTBM over rows top..bottom (the cursor goes home).
  void ScrollRegion(int top, int bottom);
  // SU for `rows` > 0 (the region's rows move up), SD for `rows` < 0; a count
  // of 1 is left out.
  void Scroll(int rows);

  // OSC 4: begins the sequence, adds entries, ends it with ST.
  void BeginPalette() {
    Append(sequences::kOsc);
    Append(sequences::kOscSetPalette);
  }
  void PaletteEntry(int index, std::uint32_t rgb);  // ";index;rgb:rr/gg/bb"
  void EndString() { Append(sequences::kStringTerminator); }

 private:
  char* end_;
};

// The bytes FrameWriter spends on each move, for pricing them beforehand.
constexpr int CursorToBytes(int row, int column) {
  return 3 + (row == 1 ? 0 : DigitCount(static_cast<unsigned>(row))) +
         (column == 1 ? 0 : 1 + DigitCount(static_cast<unsigned>(column)));
}
constexpr int CursorToColumnBytes(int column) {
  return 3 + (column == 1 ? 0 : DigitCount(static_cast<unsigned>(column)));
}
constexpr int CursorForwardBytes(int count) {
  return 3 + (count == 1 ? 0 : DigitCount(static_cast<unsigned>(count)));
}

}  // namespace host::terminal
