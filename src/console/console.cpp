#include "console/console.hpp"

#include <cstring>

#include "base/text_mode.hpp"
#include "console/text_colours.hpp"
#include "pc/services.hpp"

std::uint8_t TextAttribute = 0x07;

namespace {

constexpr int kColumns = pc::kScreenColumns;
constexpr int kRows = pc::kScreenRows;
constexpr int kRowBytes = pc::kScreenRowBytes;

int g_column = 1;
int g_row = 1;
// The scan code of an extended key whose 0 has been returned and whose code has not.
bool g_scan_code_pending = false;
std::uint8_t g_pending_scan_code = 0;

void MoveOutputPosition(int column, int row) {
  g_column = column;
  g_row = row;
  pc::SetCursorPosition(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
}

void BlankRow(int row) {
  std::uint8_t* cell = DisplayMemory() + (row - 1) * kRowBytes;
  for (int column = 0; column < kColumns; ++column, cell += 2) {
    cell[0] = ' ';
    cell[1] = TextAttribute;
  }
}

void ScrollUp() {
  std::memmove(DisplayMemory(), DisplayMemory() + kRowBytes, (kRows - 1) * kRowBytes);
  BlankRow(kRows);
}

// One row down from the output position; below row 25 the screen scrolls.
void LineFeed() {
  if (g_row == kRows) {
    ScrollUp();
    MoveOutputPosition(g_column, kRows);
  } else {
    MoveOutputPosition(g_column, g_row + 1);
  }
}

// PutChar without the Ctrl-Break check.
void Output(std::uint8_t ch) {
  switch (ch) {
    case 7:
      pc::RingBell();
      return;
    case 8:
      if (g_column > 1) MoveOutputPosition(g_column - 1, g_row);
      return;
    case 13:
      MoveOutputPosition(1, g_row);
      return;
    case 10:
      LineFeed();
      return;
    default:
      break;
  }
  std::uint8_t* cell = DisplayMemory() + (g_row - 1) * kRowBytes + (g_column - 1) * 2;
  cell[0] = ch;
  cell[1] = TextAttribute;
  if (g_column < kColumns) {
    MoveOutputPosition(g_column + 1, g_row);
  } else {
    MoveOutputPosition(1, g_row);
    LineFeed();
  }
}

// Ctrl-Break is acted on at the next key read or output: waiting keys are
// discarded, "^C" and a line end are written, and the program ends with 255.
void CheckBreak() {
  if (!pc::TakeBreak()) return;
  pc::FlushKeyboardBuffer();
  g_scan_code_pending = false;
  for (std::uint8_t ch : {'^', 'C', '\r', '\n'})
    Output(ch);
  pc::ExitProgram(255);
}

}  // namespace

std::uint8_t* DisplayMemory() {
  return pc::DisplayMemoryBase();
}

void InitConsole() {
  const pc::CursorPosition at = pc::CurrentMachine().GetCursorPosition();
  g_column = at.column;
  g_row = at.row;
  g_scan_code_pending = false;
  g_pending_scan_code = 0;
  const std::uint8_t under_cursor =
      DisplayMemory()[(g_row - 1) * kRowBytes + (g_column - 1) * 2 + 1];
  TextAttribute = under_cursor & 0x7F;
}

void PlaceCursor(int column, int row) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  MoveOutputPosition(column, row);
}

void SetForeground(int colour) {
  TextAttribute = static_cast<std::uint8_t>((TextAttribute & 0x70) | (colour & 0x0F));
  if (colour > 15) TextAttribute |= 0x80;
}

void SetBackground(int colour) {
  TextAttribute = static_cast<std::uint8_t>((TextAttribute & 0x8F) | ((colour & 7) << 4));
}

void SetNormalColours() {
  SetBackground(kBlack);
  SetForeground(kLightGrey);
}

void SetHighlightColours() {
  SetBackground(kLightGrey);
  SetForeground(kWhite);
}

void ClearScreen() {
  for (int row = 1; row <= kRows; ++row)
    BlankRow(row);
  MoveOutputPosition(1, 1);
}

void Pause(std::uint16_t ms) {
  pc::WaitMilliseconds(ms);
}

bool KeyWaiting() {
  return g_scan_code_pending || pc::KeyEventWaiting();
}

std::uint8_t GetKey() {
  CheckBreak();
  if (g_scan_code_pending) {
    g_scan_code_pending = false;
    return g_pending_scan_code;
  }
  pc::WaitForKeyEvent();
  CheckBreak();
  const pc::KeyEvent key = pc::ReadKeyEvent();
  if (key.character == 0) {
    g_scan_code_pending = true;
    g_pending_scan_code = key.scan_code;
  }
  return key.character;
}

void PutChar(std::uint8_t ch) {
  CheckBreak();
  Output(ch);
}

void PutText(const ShortString& text) {
  for (int i = 0; i < text.length; ++i)
    PutChar(text.chars[static_cast<std::size_t>(i)]);
}

void PutText(std::string_view text) {
  for (char ch : text)
    PutChar(static_cast<std::uint8_t>(ch));
}

void EndLine() {
  PutChar(13);
  PutChar(10);
}

void FlushKeyboard() {
  g_scan_code_pending = false;
  pc::FlushKeyboardBuffer();
}
