#pragma once
// The text console: the program's path to the 80 x 25 colour text screen and
// the keyboard. Positions are 1-based: column 1..80, row 1..25.

#include <cstdint>
#include <string_view>

#include "console/short_string.hpp"

// The attribute used by character output and screen clearing: bits 0-3
// foreground, 4-6 background, 7 blink.
extern std::uint8_t TextAttribute;

// The screen's cells: 160 bytes a row from row 1, character then attribute.
std::uint8_t* DisplayMemory();

// Start-up: TextAttribute := the attribute under the cursor, bit 7 cleared.
void InitConsole();

// Moves the output position, and the cursor with it; a position off the screen is ignored.
void PlaceCursor(int column, int row);

void SetForeground(int colour);
void SetBackground(int colour);
void SetNormalColours();     // 0x07
void SetHighlightColours();  // 0x7F

void ClearScreen();
void Pause(std::uint16_t ms);

bool KeyWaiting();
std::uint8_t GetKey();  // an extended key gives 0, then its scan code at the next call

void PutChar(std::uint8_t ch);
void PutText(const ShortString& text);
void PutText(std::string_view text);
void EndLine();

void FlushKeyboard();
