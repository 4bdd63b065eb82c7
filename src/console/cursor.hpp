#pragma once
// The text cursor's shape, through the video BIOS: lines 5-6 of the cell
// when shown; the start value's bit 5 switches it off when hidden.

void ShowCursor();
void HideCursor();
