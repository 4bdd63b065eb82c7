#pragma once
// The control sequences the terminal hosts send, named once, by ECMA-48's
// names where it has them (DEC's and xterm's own otherwise). Sequences with
// numbers are built from an introducer, the numbers and a final byte (see
// FrameWriter); the fixed ones are whole here.

#include <string_view>

namespace host::terminal::sequences {

// Introducers and terminators (ECMA-48 5.4 and 8.3).
constexpr std::string_view kCsi = "\x1b[";
constexpr std::string_view kOsc = "\x1b]";
constexpr std::string_view kStringTerminator = "\x1b\\";  // ST, as a 7-bit pair
constexpr char kBell = '\a';                              // BEL, also ends an OSC
constexpr char kCancel = 0x18;                            // CAN ends a sequence cut short

// Final bytes of the CSI sequences with numbers (ECMA-48 8.3; DECSTBM is DEC's).
constexpr char kCursorPosition = 'H';   // CUP row;column
constexpr char kCursorColumn = 'G';     // CHA column
constexpr char kCursorForward = 'C';    // CUF count
constexpr char kSelectRendition = 'm';  // SGR
constexpr char kSetScrollRegion = 'r';  // DECSTBM top;bottom
constexpr char kScrollUp = 'S';         // SU count: rows move up, a blank row comes in below
constexpr char kScrollDown = 'T';       // SD count: rows move down, a blank row comes in above
constexpr char kWindowOperation = 't';  // xterm window operations

// OSC numbers.
constexpr std::string_view kOscSetPalette = "4";      // 4;index;rgb:rr/gg/bb
constexpr std::string_view kOscResetPalette = "104";  // 104 all, 104;index one

// Whole sequences.
constexpr std::string_view kSyncBegin = "\x1b[?2026h";  // synchronized output (DEC mode 2026)
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::string_view kResetPen = "\x1b[0m";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kCursorUnderlineBlinking = "\x1b[3 q";  // DECSCUSR 3, the DOS cursor
constexpr std::string_view kCursorShapeDefault = "\x1b[0 q";       // the terminal's own shape
constexpr std::string_view kResetScrollRegion = "\x1b[r";          // the whole screen again
constexpr std::string_view kInsertLine = "\x1b[L";  // IL (ECMA-48): rows from the cursor's go down
constexpr std::string_view kDeleteLine = "\x1b[M";  // DL (ECMA-48): rows below the cursor's go up
constexpr std::string_view kEraseToEndOfLine = "\x1b[K";  // EL: from the cursor, in the pen
constexpr std::string_view kInsertCharacter = "\x1b[@";  // ICH: the row from the cursor moves right
constexpr std::string_view kAutowrapOff = "\x1b[?7l";    // DECAWM off
constexpr std::string_view kAutowrapOn = "\x1b[?7h";
// CTerm's "ANSI music setup" (CSI = p M, its manual), 0: music starts at
// CSI | alone, so a bare CSI M is DL. Only ever sent to CTerm: another
// terminal may read it as CSI 0 M.
constexpr std::string_view kCtermMusicOnlyAfterBar = "\x1b[=0M";
// iCE colours (private mode 33 in CTerm's manual): blink gives bright backgrounds.
constexpr std::string_view kIceColoursOn = "\x1b[?33h";
constexpr std::string_view kIceColoursOff = "\x1b[?33l";
constexpr std::string_view kCursorHome = "\x1b[H";
constexpr std::string_view kEraseScreen = "\x1b[2J";
constexpr std::string_view kClearTerminal = "\x1b[0m\x1b[H\x1b[2J";  // colours reset, home, clear
constexpr std::string_view kAskToGrow = "\x1b[8;25;80t";  // xterm: resize the window in characters
constexpr std::string_view kAskTrueColour = "\x1bP+q524742\x1b\\";  // XTGETTCAP "RGB"
constexpr std::string_view kOscQuery = "?";  // an OSC's value asked for instead of set
constexpr std::string_view kDeviceAttributesRequest =
    "\x1b[c";  // DA1, which every terminal answers

}  // namespace host::terminal::sequences
